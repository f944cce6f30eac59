// Text forms of values, and reading them back.
//
// toText(v) gives the framework text form of any value:
//   bool          "true" / "false"
//   integers      decimal (U8 too: a number, never a character)
//   double        the shortest text that reads back to the same number;
//                 "inf", "-inf", "nan"
//   String8/Name  the string itself
//   Ptr<T>        the entity's name, or "null"
//   anything else what operator<< writes
//
// fromText<T>(text) reads a value back and raises DeserializationException
// on text that is not a value of T. A type outside the primitives becomes
// readable by providing, in its own namespace,
//   bool moxReadText(std::string_view text, T* out);   // false when bad
// or else an operator>> on std::istream that consumes the whole text.
//
// valueToStrep(v) is the quoted form used inside value texts: strings and
// enumerators between single quotes, numbers and other values plain.
// TextReader reads such texts token by token; sequenceToValue(it, end, v*)
// reads one value from a character range.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "Mox/Exception.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"

namespace Mox {

class Entity;

namespace text_detail {

template <class T>
struct IsPtr : std::false_type {};
template <class T>
struct IsPtr<Ptr<T>> : std::true_type {};
template <class T>
struct IsPtr<ValidPtr<T>> : std::true_type {};

template <class T, class = void>
struct HasReadText : std::false_type {};
template <class T>
struct HasReadText<T, std::void_t<decltype(moxReadText(std::declval<std::string_view>(),
                                                       std::declval<T*>()))>>
    : std::true_type {};

template <class T, class = void>
struct HasExtract : std::false_type {};
template <class T>
struct HasExtract<T,
                  std::void_t<decltype(std::declval<std::istream&>() >> std::declval<T&>())>>
    : std::true_type {};

template <class T, class = void>
struct HasInsert : std::false_type {};
template <class T>
struct HasInsert<T, std::void_t<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>>
    : std::true_type {};

template <class T, class = void>
struct HasStringValue : std::false_type {};
template <class T>
struct HasStringValue<T, std::void_t<decltype(std::string(std::declval<const T&>().stringValue()))>>
    : std::true_type {};

template <class T, class = void>
struct HasStrep : std::false_type {};
template <class T>
struct HasStrep<T, std::void_t<decltype(valueToStrep(std::declval<const T&>()))>>
    : std::true_type {};

std::string entityNameText(const PtrInterface* p);
std::string doubleText(double d);
bool readDouble(std::string_view s, double* out);
bool readBool(std::string_view s, bool* out);

}  // namespace text_detail

// The framework text form of a value.
template <class T>
std::string toText(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return v ? "true" : "false";
  } else if constexpr (std::is_enum_v<T>) {
    if constexpr (text_detail::HasInsert<T>::value) {
      std::ostringstream os;
      os << v;
      return os.str();
    } else {
      return std::to_string(static_cast<std::underlying_type_t<T>>(v) + 0);
    }
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (sizeof(T) == 1) {
      return std::to_string(static_cast<int>(v));
    } else {
      return std::to_string(v);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    return text_detail::doubleText(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(v));
  } else if constexpr (text_detail::IsPtr<T>::value) {
    return text_detail::entityNameText(v.ptr());
  } else if constexpr (text_detail::HasStringValue<T>::value) {
    // Value types with their own text form skip the stream.
    return std::string(v.stringValue());
  } else {
    std::ostringstream os;
    os << v;
    return os.str();
  }
}

// Whether fromText<T> can read a T.
template <class T>
inline constexpr bool isTextReadable =
    std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
    text_detail::HasReadText<T>::value || text_detail::HasExtract<T>::value;

// Reads a value; false (and *out untouched) when the text is not one.
template <class T>
bool readText(std::string_view s, T* out) {
  if constexpr (std::is_same_v<T, bool>) {
    return text_detail::readBool(s, out);
  } else if constexpr (std::is_integral_v<T>) {
    T v{};
    const char* end = s.data() + s.size();
    const char* b = s.data();
    if (b != end && *b == '+') {
      if (++b != end && *b == '-') return false;
    }
    auto r = std::from_chars(b, end, v);
    if (s.empty() || r.ec != std::errc() || r.ptr != end) return false;
    *out = v;
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    double d = 0;
    if (!text_detail::readDouble(s, &d)) return false;
    *out = static_cast<T>(d);
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    out->assign(s.data(), s.size());
    return true;
  } else if constexpr (text_detail::HasReadText<T>::value) {
    return moxReadText(s, out);
  } else if constexpr (text_detail::HasExtract<T>::value) {
    std::istringstream is{std::string(s)};
    T v{};
    if (!(is >> v)) return false;
    is >> std::ws;
    if (!is.eof()) return false;
    *out = std::move(v);
    return true;
  } else {
    static_assert(isTextReadable<T>, "no text reader for this type");
    return false;
  }
}

// Reads a value or raises DeserializationException naming the text.
[[noreturn]] void throwBadText(std::string_view text, std::string_view what);

template <class T>
T fromText(std::string_view s, std::string_view what = "value") {
  T v{};
  if (!readText(s, &v)) throwBadText(s, what);
  return v;
}

// The quoted form used inside value texts.
std::string quoteText(std::string_view s);

template <class T>
std::string strep(const T& v) {
  if constexpr (text_detail::HasStrep<T>::value) {
    return valueToStrep(v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return quoteText(v);
  } else {
    return toText(v);
  }
}

inline std::string valueToStrep(const std::string& s) { return quoteText(s); }
inline std::string valueToStrep(bool b) { return toText(b); }
inline std::string valueToStrep(double d) { return toText(d); }

// Reads the texts that valueToStrep and the value writers produce, one
// token at a time. Leading blanks before every token are skipped.
class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  bool atEnd();
  size_t position() const { return pos_; }
  std::string_view rest() const { return text_.substr(pos_); }
  // The next character after blanks, or 0 at the end.
  char peek();
  // Consumes `literal` (after blanks) when it comes next.
  bool accept(std::string_view literal);
  // One token: a single-quoted string (backslash escapes its next
  // character) or a run of characters up to a blank or one of ",:{}()".
  // False at the end, on a delimiter, or on an unterminated quote.
  bool token(std::string* out);

 private:
  void skipBlanks();
  std::string_view text_;
  size_t pos_ = 0;
};

// Reads one value of T: its own structured reader when T has one
// (moxReadValue(TextReader&, T*)), else one token read with fromText.
template <class T, class = void>
struct HasReadValue : std::false_type {};
template <class T>
struct HasReadValue<T, std::void_t<decltype(moxReadValue(std::declval<TextReader&>(),
                                                        std::declval<T*>()))>>
    : std::true_type {};

template <class T>
void readValue(TextReader& r, T* out, std::string_view what = "value") {
  if constexpr (HasReadValue<T>::value) {
    moxReadValue(r, out);
  } else {
    std::string tok;
    if (!r.token(&tok)) throwBadText(r.rest(), what);
    *out = fromText<T>(tok, what);
  }
}

// Reads one value from [it, end) and leaves `it` after it.
template <class It, class T>
void sequenceToValue(It& it, It end, T* v) {
  std::string_view sv;
  if (it != end) sv = std::string_view(&*it, static_cast<size_t>(end - it));
  TextReader r(sv);
  readValue(r, v);
  it += static_cast<std::ptrdiff_t>(r.position());
}

// Writes and reads the text of a structured value:
//   Value('Ns::Type', ** {'a': <strep of a>, 'b': <strep of b>})
class ValueTextWriter {
 public:
  explicit ValueTextWriter(std::string_view qualifiedName);
  template <class T>
  ValueTextWriter& field(std::string_view name, const T& v) {
    fieldText(name, strep(v));
    return *this;
  }
  std::string done();

 private:
  void fieldText(std::string_view name, const std::string& text);
  std::string out_;
  bool first_ = true;
};

// The reader side. Fields may come in any order, a repeated one takes the
// last value, a missing one keeps what *out held. An unknown field raises
// RangeException "<Type> has no such attribute: <name>", text that ends
// before the closing brace raises RangeException "premature end of value
// type <Type>", and a field whose value does not read raises
// DeserializationException naming the field.
class ValueTextReader {
 public:
  // `shortName` names the type in error texts, `qualifiedName` is expected
  // after "Value(".
  ValueTextReader(TextReader& r, std::string_view shortName, std::string_view qualifiedName);
  // The next field's name, or false after the closing brace and paren.
  bool nextField(std::string* name);
  template <class T>
  void value(std::string_view field, T* out) {
    try {
      readValue(reader_, out, field);
    } catch (const std::exception& e) {
      throwBadField(field, e.what());
    }
  }
  [[noreturn]] void unknownField(std::string_view name) const;

 private:
  [[noreturn]] void premature() const;
  [[noreturn]] void throwBadField(std::string_view field, const char* what) const;
  TextReader& reader_;
  std::string shortName_;
  bool first_ = true;
};

}  // namespace Mox
