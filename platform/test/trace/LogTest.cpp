/*
 * Checks how log messages are formatted and how repeats are held back. A fixture captures what is
 * written and replaces the log clock with a number that the tests move by hand, so that intervals
 * pass without waiting. A call makes a key from the message's identity and the texts of its
 * leading arguments, and the budget of that key decides whether the message goes out. The tests
 * build their own handles, so budget spent in one does not carry over to the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "CaptureSinks.h"
#include "Mox/Log.h"

namespace {

using Mox::Testing::CaptureLogSink;

// A value whose text form counts how often it is asked for.
struct Counted {
  std::string text;
  // Points to a counter of the test, shared by several values, so it gives the total over all of
  // them.
  int* formats;
};
std::ostream& operator<<(std::ostream& os, const Counted& c) {
  ++*c.formats;
  return os << c.text;
}

class LogTest : public ::testing::Test {
 protected:
  LogTest() {
    Mox::logClockIs([this] { return now; });
  }
  // The installed function reads `now` through the fixture, so it has to be taken back before the
  // fixture is gone.
  ~LogTest() override { Mox::logClockIs({}); }

  double now = 1000.0;
  CaptureLogSink sink;
};

TEST_F(LogTest, EveryPlaceholderGetsItsArgumentsText) {
  const Mox::LogHandle h("TEST_NO_QUERIER", Mox::LogSeverity::info,
                         "No querier in VLAN %d. Report from %d on %d for %d (100%%)", "why",
                         Mox::NoActionRequired, 0.0, 1.0, 0);
  // `%d` stands for the text of an argument of whatever type: strings fit as well, and the
  // `uint8_t` appears as the number 7, not as a character. `%%` gives one percent sign.
  Mox::log(h, uint16_t{10}, "10.0.0.1", std::string("Ethernet1"), uint8_t{7});
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0].name, "TEST_NO_QUERIER");
  EXPECT_EQ(sink.messages()[0].severity, Mox::LogSeverity::info);
  EXPECT_EQ(sink.messages()[0].text,
            "No querier in VLAN 10. Report from 10.0.0.1 on Ethernet1 for 7 (100%)");

  const Mox::LogHandle short_("TEST_SHORT", Mox::LogSeverity::warning, "%d of %d", "", "", 0.0, 1.0,
                              0);
  // One argument for two placeholders: the second is written as it stands.
  Mox::log(short_, 3);
  EXPECT_EQ(sink.texts("TEST_SHORT"), std::vector<std::string>{"3 of %d"});
}

// Two calls of a four-argument message, one second apart, with a repeat limit
// of one message per 10 s: whether the second is written depends on which
// arguments make its key.
TEST_F(LogTest, RepeatKeyIsMadeOfTheLeadingArguments) {
  struct Call {
    int vlan;
    const char* reporter;
    const char* intf;
    const char* group;
  };
  const Call first{10, "10.0.0.1", "Ethernet1", "239.1.1.1"};
  struct {
    uint8_t rateLimitArgs;
    Call second;
    bool written;
  } cases[] = {
      {0, {20, "10.0.0.9", "Ethernet9", "239.9.9.9"}, false},  // the message as a whole
      {1, {10, "10.0.0.9", "Ethernet9", "239.9.9.9"}, false},  // one key per VLAN
      {1, {20, "10.0.0.1", "Ethernet1", "239.1.1.1"}, true},
      {4, {10, "10.0.0.1", "Ethernet1", "239.1.1.1"}, false},
      {4, {10, "10.0.0.2", "Ethernet1", "239.1.1.1"}, true},
      {4, {10, "10.0.0.1", "Ethernet2", "239.1.1.1"}, true},
      {4, {10, "10.0.0.1", "Ethernet1", "239.1.1.2"}, true},
      {9, {10, "10.0.0.1", "Ethernet1", "239.1.1.2"}, true},  // more than the arguments: all
      {9, {10, "10.0.0.1", "Ethernet1", "239.1.1.1"}, false},
      {2, {1, "010.0.0.1", "Ethernet7", "239.1.1.1"}, false},  // texts join without separators
  };
  for (const auto& c : cases) {
    // A new handle for each row starts with a full budget, so the first call is always written and
    // the count is 1 or 2.
    Mox::LogHandle h("TEST_KEYED", Mox::LogSeverity::info, "%d %d %d %d", "", "", 10.0, 1.0, 0);
    h.rateLimitArgsIs(c.rateLimitArgs);
    sink.clear();
    Mox::log(h, first.vlan, first.reporter, first.intf, first.group);
    // One second earns a tenth of a message, so a second call with the same key is refused.
    now += 1.0;
    Mox::log(h, c.second.vlan, c.second.reporter, c.second.intf, c.second.group);
    EXPECT_EQ(sink.messages().size(), c.written ? 2u : 1u)
        << int(c.rateLimitArgs) << " " << c.second.vlan << " " << c.second.reporter << " "
        << c.second.intf << " " << c.second.group;
  }
}

TEST_F(LogTest, KeysAreSpecificToTheMessage) {
  const Mox::LogHandle a("TEST_A", Mox::LogSeverity::info, "%d", "", "", 10.0, 1.0, 1);
  const Mox::LogHandle b("TEST_B", Mox::LogSeverity::info, "%d", "", "", 10.0, 1.0, 1);
  EXPECT_NE(a.idHash(), b.idHash());
  // Taking the identity out again leaves the same value for both: the key is the hash of the text
  // combined by XOR with that of the message.
  EXPECT_EQ(a.keyOf("5") ^ a.idHash(), b.keyOf("5") ^ b.idHash());
  Mox::log(a, 5);
  Mox::log(b, 5);
  EXPECT_EQ(sink.messages().size(), 2u);
  EXPECT_FALSE(a.okToLog(a.keyOf("5")));
  EXPECT_TRUE(a.okToLog(a.keyOf("6")));
}

TEST_F(LogTest, BudgetRefillsAtOneMessagePerInterval) {
  // Times since the start at which the message is offered, and whether it goes out.
  struct Step {
    double at;
    bool written;
  };
  struct {
    double minInterval;
    double burst;
    std::vector<Step> steps;
  } cases[] = {
      {10.0, 1.0, {{0, true}, {0, false}, {9.9, false}, {10, true}, {25, true}, {30, false}}},
      {10.0, 2.0, {{0, true}, {0, true}, {0, false}, {5, false}, {10, true}, {10, false}}},
      {10.0, 2.0, {{0, true}, {100, true}, {100, true}, {100, false}}},
      {60.0, 0.0, {{0, true}, {59, false}, {60, true}}},
      {0.0, 1.0, {{0, true}, {0, true}, {0, true}}},
  };
  for (const auto& c : cases) {
    Mox::LogHandle h("TEST_BUDGET", Mox::LogSeverity::warning, "%d", "", "", c.minInterval, c.burst,
                     0);
    const double start = now;
    for (const Step& s : c.steps) {
      // Steps are offsets from the row's start, not from the step before.
      now = start + s.at;
      sink.clear();
      Mox::log(h, 1);
      EXPECT_EQ(sink.messages().size(), s.written ? 1u : 0u)
          << c.minInterval << "/" << c.burst << " at " << s.at;
    }
    now = start + 1000.0;
  }
}

TEST_F(LogTest, OnlyKeyArgumentsAreFormattedForARefusedMessage) {
  const Mox::LogHandle h("TEST_LAZY", Mox::LogSeverity::info, "%d %d %d", "", "", 10.0, 1.0, 1);
  int formats = 0;
  Mox::log(h, Counted{"a", &formats}, Counted{"b", &formats}, Counted{"c", &formats});
  EXPECT_EQ(formats, 3);
  EXPECT_EQ(sink.texts(), std::vector<std::string>{"a b c"});
  Mox::log(h, Counted{"a", &formats}, Counted{"x", &formats}, Counted{"y", &formats});
  // Three from the first call and one from the second: the key needs "a", and the refusal comes
  // before the other two are formatted.
  EXPECT_EQ(formats, 4);
  EXPECT_EQ(sink.messages().size(), 1u);
}

}  // namespace
