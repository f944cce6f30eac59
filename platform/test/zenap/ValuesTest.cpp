// The network value types: order, text forms and ranges.
#include <gtest/gtest.h>

#include <sstream>
#include <unordered_set>
#include <vector>

#include "Bridging/VlanId.h"
#include "Mox/Exception.h"
#include "Mox/Text.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"

namespace {

using Zenap::EthAddr;
using Zenap::IntfId;
using Zenap::IpAddr;

// The text of the range exception that f raises, or "" when it raises none.
template <class F>
std::string rangeText(F f) {
  // Only a range exception is turned into text. Any other exception leaves this function, so it
  // cannot pass for a range error or for success.
  try {
    f();
  } catch (const Mox::RangeException& e) {
    return e.what();
  }
  return "";
}

// Goes through operator<<, so that tests can check the stream output separately from stringValue.
template <class T>
std::string streamed(const T& v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

// Runs of digits compare as numbers, so Ethernet2 comes before Ethernet10. Ethernet02 and
// Ethernet2 have the same number but remain different names, with the leading zero first.
TEST(IntfIdTest, SortsNaturally) {
  // Each name sorts strictly before the next.
  const std::vector<std::string> ordered = {
      "",          "Cpu",        "Ethernet1",    "Ethernet1/2", "Ethernet1/10",  "Ethernet02",
      "Ethernet2", "Ethernet10", "Ethernet10/1", "Ethernet100", "Port-Channel9", "Port-Channel10",
      "Switch",    "Vlan2",      "Vlan4094",
  };
  // All 15 * 15 pairs are compared, in both directions and each name with itself, so an order that
  // contradicts itself fails as well.
  for (size_t i = 0; i < ordered.size(); ++i) {
    for (size_t j = 0; j < ordered.size(); ++j) {
      IntfId a(ordered[i]), b(ordered[j]);
      EXPECT_EQ(a < b, i < j) << ordered[i] << " vs " << ordered[j];
      EXPECT_EQ(a == b, i == j) << ordered[i] << " vs " << ordered[j];
    }
  }
}

// Names interned in an order that keeps landing between the same two
// neighbours, and in a scattered order, still order as their texts do.
TEST(IntfIdTest, OrderSurvivesAnyInterningOrder) {
  std::vector<std::string> names;
  std::string squeezed = "zz";
  for (int i = 0; i < 80; ++i) {
    // The names run "Rankazz", "Rankaazz" and so on. Each sorts below the one before it, because
    // its next letter is 'a' where the older name has 'z'.
    squeezed = "a" + squeezed;  // each one sorts just above the empty name
    names.push_back("Rank" + squeezed);
  }
  // 7919 shares no factor with 1000, so the 300 numbers are all different and jump about: 0, 919,
  // 838, 757.
  for (int i = 0; i < 300; ++i) names.push_back("Ethernet" + std::to_string((i * 7919) % 1000));
  // All names are interned before the first comparison, so the checks below see the order after
  // every insertion.
  for (const std::string& n : names) IntfId id(n);
  // Steps of 3 and 5 compare 127 * 76 of the 380 * 380 pairs. The indexes meet at multiples of 15,
  // so equal names are covered too.
  for (size_t i = 0; i < names.size(); i += 3) {
    for (size_t j = 0; j < names.size(); j += 5) {
      IntfId a(names[i]), b(names[j]);
      EXPECT_EQ(a <=> b, Zenap::naturalNameOrder(names[i], names[j]))
          << names[i] << " vs " << names[j];
    }
  }
  EXPECT_EQ(IntfId(names[5]).stringValue(), names[5]);
  EXPECT_EQ(IntfId(names[5]).id(), IntfId(std::string_view(names[5])).id());
}

TEST(IntfIdTest, ShortNames) {
  // A type name is shortened only when a number follows, so "Ethernet" alone stays whole. A "Peer"
  // prefix is kept and the rest shortened, with the dash between them dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"Ethernet3", "Et3"},
      {"Ethernet1/2", "Et1/2"},
      {"Port-Channel5", "Po5"},
      {"Vlan10", "Vl10"},
      {"Peer-Ethernet1", "PeerEt1"},
      {"PeerPort-Channel7", "PeerPo7"},
      {"Management1", "Ma1"},
      {"Switch", "Switch"},
      {"Cpu", "Cpu"},
      {"Ethernet", "Ethernet"},
      {"Peer", "Peer"},
      {"", ""},
  };
  for (const auto& [name, shortName] : cases) {
    EXPECT_EQ(IntfId(name).shortName(), shortName) << name;
  }
}

TEST(IntfIdTest, TextAndHash) {
  IntfId e1("Ethernet1");
  EXPECT_EQ(e1.stringValue(), "Ethernet1");
  EXPECT_EQ(streamed(e1), "Ethernet1");
  EXPECT_TRUE(IntfId().empty());
  EXPECT_EQ(Mox::fromText<IntfId>("Port-Channel2"), IntfId("Port-Channel2"));
  // The two spellings "Ethernet1" collapse into one entry. "Ethernet01" is a name of its own
  // despite the equal number, which makes two.
  std::unordered_set<IntfId> set = {e1, IntfId("Ethernet1"), IntfId("Ethernet01")};
  EXPECT_EQ(set.size(), 2u);
}

TEST(IpAddrTest, Text) {
  const std::pair<const char*, Mox::U32> good[] = {
      {"0.0.0.0", 0},
      {"10.0.0.1", 0x0a000001},
      {"239.255.1.2", 0xefff0102},
      {"255.255.255.255", 0xffffffff},
  };
  for (const auto& [text, value] : good) {
    IpAddr a(text);
    EXPECT_EQ(a.value(), value) << text;
    EXPECT_EQ(a.stringValue(), text);
    EXPECT_EQ(streamed(a), text);
    EXPECT_EQ(Mox::fromText<IpAddr>(text), a);
  }
  // Each text breaks one rule: the count of parts, the limit of 255, an empty part, a stray
  // character or more than three digits. fromString reports failure in its result, and the
  // constructor throws for the same texts.
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.0.0.1", "1..2.3", "1.2.3.4 ", "a.b.c.d",
                          "-1.2.3.4", "1.2.3.0004", "1.2.3.4."}) {
    EXPECT_FALSE(IpAddr::fromString(bad)) << bad;
    EXPECT_THROW(IpAddr{std::string_view(bad)}, Mox::DeserializationException) << bad;
  }
  EXPECT_EQ(IpAddr(), IpAddr("0.0.0.0"));
  EXPECT_EQ(IpAddr(239, 1, 2, 3), IpAddr("239.1.2.3"));
}

TEST(IpAddrTest, OrderIsNumeric) {
  EXPECT_LT(IpAddr("9.255.255.255"), IpAddr("10.0.0.0"));
  EXPECT_LT(IpAddr("10.0.0.2"), IpAddr("10.0.0.10"));
  EXPECT_LT(IpAddr("127.0.0.1"), IpAddr("128.0.0.0"));  // no sign trouble at the top bit
  EXPECT_LT(IpAddr("128.0.0.0"), IpAddr("224.0.0.1"));
}

TEST(IpAddrTest, MulticastBlocks) {
  struct Case {
    const char* addr;
    bool multicast;
    bool reserved;
  };
  const Case cases[] = {
      {"223.255.255.255", false, false}, {"224.0.0.0", true, true},   {"224.0.0.1", true, true},
      {"224.0.0.255", true, true},       {"224.0.1.0", true, false},  {"239.1.1.1", true, false},
      {"239.255.255.255", true, false},  {"240.0.0.0", false, false}, {"0.0.0.0", false, false},
  };
  for (const auto& c : cases) {
    IpAddr a(c.addr);
    EXPECT_EQ(a.isMulticast(), c.multicast) << c.addr;
    EXPECT_EQ(a.isReservedMulticast(), c.reserved) << c.addr;
  }
}

TEST(EthAddrTest, TextOrderAndDefault) {
  EthAddr a("01:00:5E:01:02:03");
  EXPECT_EQ(a, EthAddr(0x01, 0x00, 0x5e, 0x01, 0x02, 0x03));
  EXPECT_EQ(a.stringValue(), "01:00:5e:01:02:03");
  EXPECT_EQ(streamed(a), "01:00:5e:01:02:03");
  // A group may have one digit or two, in either case, but the output is always two lowercase
  // digits. Three digits are refused even when the value would fit, as in "003".
  EXPECT_EQ(EthAddr("1:0:5e:1:2:3"), a);
  EXPECT_TRUE(a.isMulticast());
  EXPECT_TRUE(EthAddr().isZero());
  EXPECT_EQ(EthAddr().stringValue(), "00:00:00:00:00:00");
  for (const char* bad : {"", "01:00:5e:01:02", "01:00:5e:01:02:03:04", "01:00:5e:01:02:003",
                          "01:00:5e:01:02:0g", "01-00-5e-01-02-03", "01:00:5e::02:03"}) {
    EXPECT_FALSE(EthAddr::fromString(bad)) << bad;
  }
  EXPECT_THROW(EthAddr("zz"), Mox::DeserializationException);
  // Byte order, first byte most significant.
  EXPECT_LT(EthAddr("00:ff:ff:ff:ff:ff"), EthAddr("01:00:00:00:00:00"));
  EXPECT_LT(EthAddr("01:00:5e:00:00:01"), EthAddr("01:00:5e:00:01:00"));
}

TEST(EthAddrTest, WireBytesComeBackInTheirOrder) {
  // Each byte a different value, high bits set in some, so that a byte
  // read from the wrong place or sign-extended shows.
  const Mox::U8 wire[6] = {0xf1, 0x02, 0x83, 0x7f, 0x80, 0xfe};
  const EthAddr a = EthAddr::fromBytes(wire);
  EXPECT_EQ(a.stringValue(), "f1:02:83:7f:80:fe");
  // The first wire byte ends up as the highest of the 48 bits.
  EXPECT_EQ(a.value(), 0xf102837f80feULL);
  EXPECT_EQ(a, EthAddr(a.bytes()));
  // The last two bytes are guards: copyTo must write six bytes and leave the 0xaa behind them
  // alone.
  Mox::U8 out[8] = {0, 0, 0, 0, 0, 0, 0xaa, 0xaa};
  a.copyTo(out);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(out[i], wire[i]) << i;
    EXPECT_EQ(a.byte(i), wire[i]) << i;
    EXPECT_EQ(a.bytes()[size_t(i)], wire[i]) << i;
  }
  EXPECT_EQ(out[6], 0xaa) << "wrote past the address";
  // These are checked while compiling, so they also require the constructor, isMulticast and the
  // comparison to work in constant expressions.
  static_assert(EthAddr(0x01, 0x00, 0x5e, 0x00, 0x00, 0x01).isMulticast());
  static_assert(EthAddr(0x01, 0x00, 0x5e, 0x00, 0x00, 0x01) < EthAddr(0x01, 0x00, 0x5e, 0x00, 0x01, 0x00));
}

TEST(EthAddrTest, ReadsBackFromValueText) {
  // ':' ends a plain token in value texts, so the address travels quoted.
  EthAddr a("01:00:5e:7f:00:01");
  // The text after the address shows where reading stops: the comma can be accepted only if the
  // value was consumed completely and nothing beyond it.
  std::string text = Mox::strep(a) + ", next";
  Mox::TextReader r(text);
  EthAddr back;
  Mox::readValue(r, &back);
  EXPECT_EQ(back, a);
  EXPECT_TRUE(r.accept(","));
}

TEST(VlanIdTest, Range) {
  using Bridging::VlanId;
  using Bridging::VlanIdOrNone;
  // The messages are compared word for word, so a change to their wording breaks this test.
  const char* vlanText = "VlanId::value < 1 or > 4094 not allowed";
  const char* noneText = "VlanIdOrNone::value > 4094 not allowed";
  struct Case {
    int64_t value;
    bool vlanOk;
    bool noneOk;
  };
  // 65536 + 10 would turn into a valid 10 if it were narrowed to 16 bits before the range check.
  // Zero is the one value on which the two types differ.
  const Case cases[] = {{-1, false, false}, {0, false, true},     {1, true, true},
                        {4094, true, true}, {4095, false, false}, {65536 + 10, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(rangeText([&] { (void)VlanId(c.value); }), c.vlanOk ? "" : vlanText) << c.value;
    EXPECT_EQ(rangeText([&] { (void)VlanIdOrNone(c.value); }), c.noneOk ? "" : noneText) << c.value;
    if (c.vlanOk) {
      EXPECT_EQ(VlanId(c.value).value(), c.value);
    }
    if (c.noneOk) {
      EXPECT_EQ(VlanIdOrNone(c.value).value(), c.value);
    }
  }
  // Zero is no VlanId, so the default is the lowest valid one, whereas VlanIdOrNone defaults to 0
  // for none. Asking that one for its vlanId therefore throws.
  EXPECT_EQ(VlanId().value(), 1);
  EXPECT_TRUE(VlanIdOrNone().isNone());
  EXPECT_EQ(VlanIdOrNone(VlanId(7)).vlanId(), VlanId(7));
  EXPECT_THROW(VlanIdOrNone().vlanId(), Mox::RangeException);
  EXPECT_LT(VlanId(2), VlanId(10));
  EXPECT_EQ(streamed(VlanId(10)), "10");
  EXPECT_EQ(streamed(VlanIdOrNone()), "0");
}

TEST(VlanIdTest, Text) {
  using Bridging::VlanId;
  using Bridging::VlanIdOrNone;
  EXPECT_EQ(VlanId(std::string_view("4094")), VlanId(4094));
  EXPECT_EQ(Mox::fromText<VlanId>("10"), VlanId(10));
  EXPECT_EQ(Mox::fromText<VlanIdOrNone>("0"), VlanIdOrNone());
  EXPECT_FALSE(VlanId::fromString("0"));
  // A sign is refused even though the number itself is in range.
  EXPECT_FALSE(VlanId::fromString("+5"));
  // fromString returns an empty result for a number out of range as well, where fromText throws a
  // RangeException.
  EXPECT_FALSE(VlanIdOrNone::fromString("4095"));
  EXPECT_THROW(VlanId(std::string_view("ten")), Mox::DeserializationException);
  EXPECT_THROW(Mox::fromText<VlanId>(""), Mox::DeserializationException);
  // A number out of range is a range error, not a text error.
  EXPECT_THROW(Mox::fromText<VlanId>("4095"), Mox::RangeException);
  EXPECT_THROW(Mox::fromText<VlanIdOrNone>("5000"), Mox::RangeException);
}

}  // namespace
