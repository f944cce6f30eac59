/*
 * Converts values to text and back. TextReader is a cursor over a text; accept() and token() skip
 * blanks first and, when they fail, move the cursor no further than that. ValueTextWriter builds
 * Value('name', ** {'a': 1, 'b': 2}) field by field, and ValueTextReader parses the same form: its
 * constructor consumes everything through the opening brace, then nextField() yields one name at a
 * time, and that field's value has to be read before the next call.
 */
#include "Mox/Text.h"

#include <cstring>

#include "Mox/Entity.h"

namespace Mox {

namespace text_detail {

std::string entityNameText(const PtrInterface* p) {
  if (!p) return "null";
  if (auto* e = dynamic_cast<const Entity*>(p)) return e->name();
  return "<object>";
}

std::string doubleText(double d) {
  // Handled ahead of to_chars, which may add a sign to a NaN; here each NaN becomes plain "nan".
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

bool readDouble(std::string_view s, double* out) {
  if (s.empty()) return false;
  std::string_view body = s;
  bool negative = false;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == "inf" || body == "infinity") {
    *out = negative ? -inf : inf;
    return true;
  }
  if (body == "nan") {
    *out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // One sign is already taken off, and from_chars accepts a minus of its own, so without this
  // check "--5" would read as 5.
  if (body.empty() || body[0] == '+' || body[0] == '-') return false;
  double d = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), d);
  // The number must fill the whole text: "1.5x" stops at the x and fails, as does a value outside
  // double's range. *out is then left alone.
  if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return false;
  *out = negative ? -d : d;
  return true;
}

bool readBool(std::string_view s, bool* out) {
  if (s == "true" || s == "1") {
    *out = true;
  } else if (s == "false" || s == "0") {
    *out = false;
  } else {
    return false;
  }
  return true;
}

}  // namespace text_detail

void throwBadText(std::string_view text, std::string_view what) {
  throw DeserializationException("invalid " + std::string(what) + " text \"" + std::string(text) +
                                 "\"");
}

std::string quoteText(std::string_view s) {
  // The text it's becomes 'it\'s'; token() drops the backslash and takes the next character as it
  // is, which restores the original.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

// --- TextReader -------------------------------------------------------------

void TextReader::skipBlanks() {
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                 text_[pos_] == '\n' || text_[pos_] == '\r')) {
    ++pos_;
  }
}

bool TextReader::atEnd() {
  skipBlanks();
  return pos_ >= text_.size();
}

char TextReader::peek() {
  skipBlanks();
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

bool TextReader::accept(std::string_view literal) {
  skipBlanks();
  // substr() shortens itself near the end, so a literal longer than the rest simply fails to
  // match. No word boundary is checked: "Value" also matches the start of "Values".
  if (text_.substr(pos_, literal.size()) != literal) return false;
  pos_ += literal.size();
  return true;
}

bool TextReader::token(std::string* out) {
  skipBlanks();
  if (pos_ >= text_.size()) return false;
  out->clear();
  if (text_[pos_] == '\'') {
    size_t p = pos_ + 1;
    while (p < text_.size() && text_[p] != '\'') {
      if (text_[p] == '\\') {
        // A backslash as the last character leaves nothing to take, so the token counts as
        // unterminated; pos_ has not moved, but *out may hold part of it.
        if (++p >= text_.size()) return false;
      }
      *out += text_[p++];
    }
    if (p >= text_.size()) return false;
    pos_ = p + 1;
    return true;
  }
  // A bare token ends at a colon, so a name such as Mox::Dir must be quoted to be read whole.
  static constexpr const char* kDelims = " \t\r\n,:{}()";
  size_t p = pos_;
  while (p < text_.size() && !std::strchr(kDelims, text_[p])) ++p;
  if (p == pos_) return false;
  out->assign(text_.substr(pos_, p - pos_));
  pos_ = p;
  return true;
}

// --- Value texts ------------------------------------------------------------

ValueTextWriter::ValueTextWriter(std::string_view qualifiedName)
    : out_("Value(" + quoteText(qualifiedName) + ", ** {") {}

// The value text is appended as given, so a string that needs quoting must arrive quoted.
void ValueTextWriter::fieldText(std::string_view name, const std::string& text) {
  if (!first_) out_ += ", ";
  first_ = false;
  out_ += quoteText(name);
  out_ += ": ";
  out_ += text;
}

std::string ValueTextWriter::done() {
  out_ += "})";
  return std::move(out_);
}

ValueTextReader::ValueTextReader(TextReader& r, std::string_view shortName,
                                 std::string_view qualifiedName)
    : reader_(r), shortName_(shortName) {
  auto expect = [&](std::string_view lit) {
    if (reader_.atEnd()) premature();
    if (!reader_.accept(lit)) {
      throw DeserializationException("expected \"" + std::string(lit) + "\" in value of type " +
                                     shortName_ + " at \"" + std::string(reader_.rest()) + "\"");
    }
  };
  expect("Value");
  expect("(");
  std::string name;
  if (reader_.atEnd()) premature();
  if (!reader_.token(&name) || name != qualifiedName) {
    throw DeserializationException("value of type " + std::string(qualifiedName) +
                                   " expected, not \"" + name + "\"");
  }
  expect(",");
  expect("**");
  expect("{");
}

bool ValueTextReader::nextField(std::string* name) {
  if (reader_.atEnd()) premature();
  // Tested before the comma, so an empty field list ends at once. What follows the closing
  // parenthesis stays unread.
  if (reader_.accept("}")) {
    if (reader_.atEnd()) premature();
    if (!reader_.accept(")")) {
      throw DeserializationException("expected \")\" after the fields of value type " +
                                     shortName_);
    }
    return false;
  }
  if (!first_ && !reader_.accept(",")) {
    throw DeserializationException("expected \",\" between the fields of value type " +
                                   shortName_ + " at \"" + std::string(reader_.rest()) + "\"");
  }
  first_ = false;
  // After a comma a name is required: a closing brace here is a delimiter, token() fails on it,
  // and a trailing comma is thus refused.
  if (!reader_.token(name)) premature();
  if (reader_.atEnd()) premature();
  if (!reader_.accept(":")) {
    throw DeserializationException("expected \":\" after field " + *name + " of value type " +
                                   shortName_);
  }
  if (reader_.atEnd()) premature();
  return true;
}

void ValueTextReader::unknownField(std::string_view name) const {
  throw RangeException(shortName_ + " has no such attribute: " + std::string(name));
}

void ValueTextReader::premature() const {
  throw RangeException("premature end of value type " + shortName_);
}

void ValueTextReader::throwBadField(std::string_view field, const char* what) const {
  throw DeserializationException("attribute " + std::string(field) + " of value type " +
                                 shortName_ + ": " + what);
}

}  // namespace Mox
