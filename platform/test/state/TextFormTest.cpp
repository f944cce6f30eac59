// Text forms of primitives, generated enums and generated value types, and
// reading them back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Mox/Entity.h"
#include "Mox/Text.h"
#include "MoxTest/Mood.h"
#include "MoxTest/Sample.h"

namespace MoxTest {
namespace {

// Integers, doubles, strings and references all go through the one toText call, so these lines pin
// the choices that plain stream output would not make by itself, such as words for booleans and
// "null" for an empty reference.
TEST(TextFormTest, PrimitivesWriteTheirFrameworkForm) {
  EXPECT_EQ(Mox::toText(true), "true");
  EXPECT_EQ(Mox::toText(false), "false");
  // An eight-bit value has to come out as the number 200; streaming a plain uint8_t would write a
  // single character instead.
  EXPECT_EQ(Mox::toText(Mox::U8(200)), "200");
  // This is 2^64 - 1. A detour through a signed type or a double would lose digits, so all twenty
  // are compared.
  EXPECT_EQ(Mox::toText(Mox::U64(18446744073709551615ull)), "18446744073709551615");
  EXPECT_EQ(Mox::toText(int64_t(-5)), "-5");
  EXPECT_EQ(Mox::toText(0.1), "0.1");
  EXPECT_EQ(Mox::toText(2.0), "2");
  EXPECT_EQ(Mox::toText(Mox::inf), "inf");
  EXPECT_EQ(Mox::toText(-Mox::inf), "-inf");
  EXPECT_EQ(Mox::toText(Mox::String8("a b")), "a b");
  EXPECT_EQ(Mox::toText(Mox::Ptr<Mox::Entity>()), "null");
}

TEST(TextFormTest, DoublesReadBackExactly) {
  for (double d : {0.0, 0.1, 1e-300, 123456.789, 1e300, Mox::inf, -Mox::inf, -2.5}) {
    // The comparison is exact, with no tolerance, so toText has to write enough digits to recover
    // the very same double. NaN cannot join this list because it never equals itself; it gets the
    // isnan check below.
    EXPECT_EQ(Mox::fromText<double>(Mox::toText(d)), d) << d;
  }
  EXPECT_EQ(Mox::fromText<double>("+inf"), Mox::inf);
  EXPECT_EQ(Mox::fromText<double>("infinity"), Mox::inf);
  EXPECT_EQ(Mox::fromText<double>("1e3"), 1000.0);
  EXPECT_TRUE(std::isnan(Mox::fromText<double>("nan")));
}

TEST(TextFormTest, BadTextRaisesDeserialization) {
  // The sample argument only carries the type to read, as a lambda called this way cannot be given
  // a template argument; its value is not used. The second argument of fromText is the word that
  // names the thing in the message, so "256" gives: invalid number text "256".
  auto bad = [](auto sample, const char* text) {
    using T = decltype(sample);
    try {
      Mox::fromText<T>(text, "number");
      // Reached only if the bad text was accepted. The failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << "read \"" << text << "\"";
    } catch (const Mox::DeserializationException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("invalid number text \"") + text + "\"");
    }
  };
  bad(Mox::U32(), "");
  bad(Mox::U32(), "-1");
  bad(Mox::U32(), "1 ");
  bad(Mox::U32(), "0x10");
  // One past the largest U8. Together with the accepted "255" below it fixes the limit from both
  // sides, as 2147483648 and -2147483648 do for int32_t.
  bad(Mox::U8(), "256");
  bad(int32_t(), "2147483648");
  bad(int32_t(), "+-5");
  bad(double(), "1.5x");
  bad(double(), "");
  bad(double(), "--1");
  bad(bool(), "yes");
  // The form is right but the last part is 256, which moxReadText refuses because a part may be at
  // most 255.
  bad(Addr(), "1.2.3.256");
  EXPECT_EQ(Mox::fromText<Mox::U8>("255"), 255);
  EXPECT_EQ(Mox::fromText<int32_t>("-2147483648"), INT32_MIN);
  EXPECT_EQ(Mox::fromText<bool>("1"), true);
}

TEST(TextFormTest, EnumTextHelpers) {
  EXPECT_EQ(stringValue(lost), "lost");
  // No enumerator has the value 3, so the text falls back to the type name with the number in
  // parentheses instead of raising.
  EXPECT_EQ(stringValue(Mood(3)), "Mood(3)");
  EXPECT_EQ(Mox::toText(busy), "busy");
  EXPECT_EQ(valueToStrep(busy), "'busy'");
  EXPECT_EQ(MoodInstance("lost"), lost);
  EXPECT_EQ(MoodInstance(1), busy);
  // Names must match exactly, in case and without blanks. A number as text is refused here too,
  // although MoodInstance(1) takes a number as an integer.
  for (const char* text : {"Busy", "busy ", "", "3"}) {
    try {
      MoodInstance(text);
      ADD_FAILURE() << text;
    } catch (const Mox::RangeException& e) {
      EXPECT_EQ(std::string(e.what()), "Mood");
    }
  }
  EXPECT_THROW(MoodInstance(2), Mox::RangeException);
  EXPECT_THROW(MoodInstance(-1), Mox::RangeException);

  std::string text = "'busy' rest";
  Mood m = calm;
  auto it = text.cbegin();
  // The iterator is passed by reference and moved just past the closing quote, so a caller can go
  // on reading from there; here " rest" is left.
  sequenceToValue(it, text.cend(), &m);
  EXPECT_EQ(m, busy);
  EXPECT_EQ(std::string(it, text.cend()), " rest");
  std::string wrong = "'Busy'";
  auto wit = wrong.cbegin();
  EXPECT_THROW(sequenceToValue(wit, wrong.cend(), &m), Mox::RangeException);
  std::string empty;
  auto eit = empty.cbegin();
  EXPECT_THROW(sequenceToValue(eit, empty.cend(), &m), Mox::RangeException);
}

TEST(TextFormTest, ValueTextRoundTrip) {
  // The quote inside the port makes the writer escape it, so the round trip below also covers the
  // unescaping.
  Sample s(addr(10, 0, 0, 1), "it's", 3, lost);
  const std::string text = valueToStrep(s);
  EXPECT_EQ(text,
            "Value('MoxTest::Sample', ** {'addr': 10.0.0.1, 'port': 'it\\'s', 'weight': 3, "
            "'mood': 'lost'})");
  std::ostringstream os;
  os << s;
  EXPECT_EQ(os.str(), text);
  EXPECT_EQ(Mox::fromText<Sample>(text), s);
}

TEST(TextFormTest, ValueReaderAcceptsAnyOrderAndKeepsMissingFieldsEmpty) {
  // Blanks around every token, an unquoted key and an unquoted value are all accepted. The weight
  // appears twice and the later one wins: 5 is stored first, then 6.
  Sample s = Mox::fromText<Sample>(
      "Value ( 'MoxTest::Sample' , ** { 'weight' : 5 , 'weight': 6, port: p } )");
  EXPECT_EQ(s.weight, 6u);
  EXPECT_EQ(s.port, "p");
  EXPECT_EQ(s.addr, Addr());
  EXPECT_EQ(s.mood, busy);  // the declared default
  EXPECT_EQ(Mox::fromText<Sample>("Value('MoxTest::Sample', ** {})"), Sample());
}

TEST(TextFormTest, ValueReaderErrors) {
  struct Case {
    const char* text;
    bool range;  // RangeException, else DeserializationException
    const char* what;
  };
  // Input that ends too early gives the same message wherever it is cut. A bad attribute value
  // keeps its inner message behind a prefix naming the attribute; the plain "Mood" that
  // MoodInstance raises as a RangeException arrives here inside a DeserializationException.
  const Case cases[] = {
      {"Value('MoxTest::Sample', ** {'colour': 1})", true, "Sample has no such attribute: colour"},
      {"Value('MoxTest::Sample', ** {'weight': 1", true, "premature end of value type Sample"},
      {"Value('MoxTest::Sample', ** {'weight': ", true, "premature end of value type Sample"},
      {"Value('MoxTest::Sample'", true, "premature end of value type Sample"},
      {"Value('MoxTest::Sample', ** {'weight': x})", false,
       "attribute weight of value type Sample: invalid weight text \"x\""},
      {"Value('MoxTest::Sample', ** {'mood': 'Lost'})", false,
       "attribute mood of value type Sample: Mood"},
      {"Value('MoxTest::Other', ** {})", false,
       "value of type MoxTest::Sample expected, not \"MoxTest::Other\""},
      {"Sample(1)", false, "expected \"Value\" in value of type Sample at \"Sample(1)\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      Mox::fromText<Sample>(c.text);
      ADD_FAILURE();
    } catch (const Mox::RangeException& e) {
      // The message alone is not enough: each handler also checks that this was the exception type
      // the case asked for.
      EXPECT_TRUE(c.range);
      EXPECT_EQ(std::string(e.what()), c.what);
    } catch (const Mox::DeserializationException& e) {
      EXPECT_FALSE(c.range);
      EXPECT_EQ(std::string(e.what()), c.what);
    }
  }
}

TEST(TextFormTest, ReaderTokens) {
  Mox::TextReader r("  'a\\'b' plain,{x}");
  std::string tok;
  ASSERT_TRUE(r.token(&tok));
  EXPECT_EQ(tok, "a'b");
  ASSERT_TRUE(r.token(&tok));
  EXPECT_EQ(tok, "plain");
  // The failed read must leave the comma in place, since the accept that follows still has to find
  // it.
  EXPECT_FALSE(r.token(&tok));  // a delimiter
  EXPECT_TRUE(r.accept(","));
  EXPECT_EQ(r.peek(), '{');
  Mox::TextReader open("'unterminated");
  EXPECT_FALSE(open.token(&tok));
}

}  // namespace
}  // namespace MoxTest
