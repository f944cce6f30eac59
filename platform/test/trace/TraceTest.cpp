/*
 * Checks the two outputs of MOX_TRACE: text lines, which go to the current sink when the
 * facility's level is enabled, and compact records, which go to the process's trace file even when
 * it is not. A facility is found by name and holds its levels as a bit mask, where bit n is level
 * n; handles, pattern rules and capturing sinks change that mask. Levels, coverage output, sink
 * and trace file are shared by the whole process, so the fixture and the scoped capture objects
 * put them back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "CaptureSinks.h"
#include "Mox/Trace.h"
#include "Rapilog/Reader.h"

namespace {

using Mox::Testing::CaptureFastTrace;
using Mox::Testing::CaptureTraceSink;

class TraceTest : public ::testing::Test {
 protected:
  // gtest runs this even after a failed ASSERT has left the test early, so changed levels do not
  // reach the next test.
  void TearDown() override {
    Mox::traceLevelsReset();
    Mox::traceCoverageIs(false);
  }
};

// Counts how often a trace point's operands are evaluated.
int evaluations = 0;
int evaluated() { return ++evaluations; }

TEST_F(TraceTest, HandlesWithOneNameShareOneFacility) {
  Mox::TraceHandle a("TraceTest.Shared");
  Mox::TraceHandle b("TraceTest.Shared");
  Mox::TraceHandle other("TraceTest.Other");
  a.levelsIs(1u << 8);
  EXPECT_TRUE(b.enabled(8));
  EXPECT_FALSE(b.enabled(7));
  EXPECT_FALSE(other.enabled(8));

  // A handle made with the flag set enables its facility at every level.
  Mox::TraceHandle loud("TraceTest.Loud", true);
  EXPECT_EQ(Mox::TraceHandle("TraceTest.Loud").levels(), Mox::traceAllLevels);
  // Levels run from 0 to 9; a number outside that range gives false even with every level on.
  EXPECT_FALSE(loud.enabled(10));
  EXPECT_FALSE(loud.enabled(-1));
}

TEST_F(TraceTest, PatternRulesReachExistingAndLaterFacilities) {
  Mox::TraceHandle early("TraceTestRule.Early");
  Mox::TraceHandle bystander("TraceTestOther");
  ASSERT_TRUE(Mox::traceLevelIs("TraceTestRule*", "8"));
  EXPECT_TRUE(early.enabled(8));
  // The rule is kept and not just applied once: this facility is created after it and still starts
  // with level 8.
  Mox::TraceHandle late("TraceTestRule.Late");
  EXPECT_TRUE(late.enabled(8));
  EXPECT_FALSE(bystander.enabled(8));

  // A later rule overrides an earlier one where both match.
  ASSERT_TRUE(Mox::traceSettingsIs("TraceTestRule.L*/0-2;  TraceTestOther/9"));
  // The later rule replaces the mask and does not add to it: 0-2 gives bits 0, 1 and 2, and the
  // earlier level 8 is gone. Early does not match L*, so it keeps its 8.
  EXPECT_EQ(late.levels(), 0x7);
  EXPECT_EQ(early.levels(), 1u << 8);
  EXPECT_TRUE(bystander.enabled(9));

  // A malformed list changes nothing.
  EXPECT_FALSE(Mox::traceLevelIs("TraceTestRule*", "3-1"));
  // The first entry is well formed, but one bad entry refuses the whole string, so level 9 stays
  // off.
  EXPECT_FALSE(Mox::traceSettingsIs("TraceTestRule*/9 TraceTestOther"));
  EXPECT_EQ(early.levels(), 1u << 8);
  // Entries whose pattern or levels are no such thing, and no entry at all.
  struct Bad {
    const char* settings;
    const char* error;
  } bad[] = {
      {"TraceTestRule//", "'TraceTestRule//': levels are digits"},
      {"TraceTestRule/9/9", "'TraceTestRule/9/9': levels are digits"},
      {"/9", "'/9': no facility before the '/'"},
      {"Trace$Test/9", "'Trace$Test/9': a facility pattern holds"},
      {"TraceTestRule/9;Other", "'Other': expected FACILITY/LEVELS"},
      {"", "no FACILITY/LEVELS entry"},
      {" ; ", "no FACILITY/LEVELS entry"},
  };
  for (const Bad& b : bad) {
    std::string error;
    EXPECT_FALSE(Mox::traceSettingsCheck(b.settings, &error)) << b.settings;
    // rfind limited to position 0 tests that the message starts with the expected words, leaving
    // the rest of it free.
    EXPECT_EQ(error.rfind(b.error, 0), 0u) << b.settings << " gave: " << error;
    EXPECT_FALSE(Mox::traceSettingsIs(b.settings)) << b.settings;
  }
  std::string none;
  EXPECT_TRUE(Mox::traceSettingsCheck("TraceTestNone/ TraceTest?ule*/0,3-4", &none)) << none;
  EXPECT_EQ(early.levels(), 1u << 8);  // checking sets nothing

  Mox::traceLevelsReset();
  EXPECT_EQ(early.levels(), 0);
  EXPECT_EQ(late.levels(), 0);

  // A capturing sink given a pattern enables it for its own life.
  {
    CaptureTraceSink sink("TraceTestRule*", "3");
    MOX_TRACE(late, 3, "seen");
    MOX_TRACE(bystander, 3, "unseen");
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"seen"});
  }
  EXPECT_EQ(late.levels(), 0);
}

TEST_F(TraceTest, LevelListsAndNamePatterns) {
  struct {
    const char* text;
    bool ok;
    // The expected mask: "0,5-7" is 1 + 0x20 + 0x40 + 0x80 = 0xe1.
    uint16_t levels;
  } lists[] = {
      {"0-9", true, 0x3ff}, {"8", true, 0x100}, {"0,5-7", true, 0xe1}, {"", true, 0},
      {"9-9", true, 0x200}, {"10", false, 0},   {"5-3", false, 0},     {"a", false, 0},
      {"1,", false, 0},     {"-1", false, 0},   {"1-", false, 0},      {"1 ", false, 0},
  };
  for (const auto& c : lists) {
    // Starts with every bit set, so that the 0 expected for the empty list proves the call has
    // written it.
    uint16_t levels = 0xffff;
    EXPECT_EQ(Mox::traceLevelsParse(c.text, &levels), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(levels, c.levels) << c.text;
    }
  }

  struct {
    const char* pattern;
    const char* name;
    bool matches;
  } globs[] = {
      {"IgmpSnooping*", "IgmpSnoopingCore", true},
      {"IgmpSnooping*", "IgmpSnooping", true},
      {"IgmpSnooping*", "IgmpQuerier", false},
      {"*Core", "IgmpSnoopingCore", true},
      {"Igmp*Sync", "IgmpSnoopingSync", true},
      {"Igmp*Sync", "IgmpSnoopingSyncX", false},
      {"Igmp?uerier", "IgmpQuerier", true},
      {"*", "", true},
      {"", "x", false},
      {"a*b*c", "aXbYbZc", true},
  };
  for (const auto& g : globs) {
    EXPECT_EQ(Mox::traceNameMatches(g.pattern, g.name), g.matches) << g.pattern << " " << g.name;
  }
}

TEST_F(TraceTest, TextIsBuiltOnlyWhenTheLevelIsEnabled) {
  Mox::TraceHandle h("TraceTest.Build");
  CaptureTraceSink sink;
  auto point = [&] { MOX_TRACE(h, 8, "value " << evaluated() << " end"); };

  evaluations = 0;
  point();
  h.levelsIs(1u << 7);
  point();
  EXPECT_EQ(evaluations, 0);
  EXPECT_TRUE(sink.lines().empty());

  h.levelsIs(1u << 8);
  point();
  ASSERT_EQ(sink.lines().size(), 1u);
  const auto& line = sink.lines()[0];
  EXPECT_EQ(line.facility, "TraceTest.Build");
  EXPECT_EQ(line.level, 8);
  EXPECT_EQ(line.module, "TraceTest");
  EXPECT_EQ(line.text, "value 1 end");

  // Coverage output builds every text but writes only enabled lines.
  h.levelsIs(0);
  Mox::traceCoverageIs(true);
  point();
  EXPECT_EQ(evaluations, 2);
  EXPECT_EQ(sink.lines().size(), 1u);
}

TEST_F(TraceTest, EveryRunLeavesACompactRecordWhileTheProcessFileIsOpen) {
  Mox::TraceHandle h("TraceTest.Fast");
  evaluations = 0;
  int line = 0;
  auto point = [&] {
    // This must stay directly above the trace call: the descriptor stores the macro's line, which
    // is compared below.
    line = __LINE__ + 1;
    MOX_TRACE(h, 6, "count " << evaluated() << ", b: " << 'x' << 7);
  };

  point();  // no process file: nothing to write into
  {
    CaptureFastTrace fast;
    point();
    point();
    auto img = Rapilog::FileImage::of(fast.file());
    ASSERT_TRUE(img);
    ASSERT_EQ(img->descriptors().size(), 1u);
    const Rapilog::Descriptor& d = img->descriptors()[0];
    EXPECT_EQ(d.module, "TraceTest");
    EXPECT_EQ(d.line, static_cast<uint32_t>(line));
    // The values are not recorded, so there are no letters. The descriptor's text shows %s in
    // their places, while the literal 'x' is kept as text.
    EXPECT_EQ(d.typeLetters, "");
    EXPECT_EQ(d.text, "TraceTest.Fast count %s, b: x%s");
    ASSERT_EQ(img->records().size(), 2u);
    for (const auto& r : img->records()) {
      EXPECT_EQ(r.level, 6u);
      EXPECT_EQ(r.msgId, d.id);
      EXPECT_TRUE(r.values.empty());
    }
    EXPECT_EQ(evaluations, 0);  // the records need no text

    // The next file gets the site's descriptor afresh.
    CaptureFastTrace second;
    // The second capture is now the process file, so this record goes there and the first file
    // stays at two.
    point();
    EXPECT_EQ(second.file().descriptorCount(), 1u);
    EXPECT_EQ(second.texts(), std::vector<std::string>{"TraceTest.Fast count %s, b: x%s"});
    EXPECT_EQ(fast.file().recordsWritten(), 2u);
  }
  EXPECT_EQ(Rapilog::theTraceFile, nullptr);
}

TEST_F(TraceTest, SiteTextKeepsLiteralsAndMarksValues) {
  // The input is the source text of a trace expression, hence the raw strings. A << inside
  // parentheses, brackets or quotes does not split it. Neighbouring literals join, a literal % is
  // doubled as in a format string, and a part that is not purely literal, such as "b" + s, counts
  // as a value.
  struct {
    const char* expression;
    const char* text;
  } cases[] = {
      {R"("a " << x << ", b: " << y)", "a %s, b: %s"},
      {R"("x" "y" << f(a << b, "<<") << z[i << 1])", "xy%s%s"},
      {R"("100%" << v)", "100%%%s"},
      {R"(':' << "q\"t\n" << '\'')", ":q\"t\n'"},
      {R"(value)", "%s"},
      {R"("only")", "only"},
      {R"("a" << "b" + s)", "a%s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Mox::traceSiteText(c.expression), c.text) << c.expression;
  }
}

TEST_F(TraceTest, DescriptorSinkWritesOneLinePerTrace) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    Mox::FdTraceSink fdSink(fds[1], true);
    // The earlier sink goes back before fdSink's scope ends, since the process would otherwise
    // keep a pointer to a dead object.
    Mox::TraceSink* previous = Mox::traceSinkIs(&fdSink);
    Mox::TraceHandle h("TraceTest.Fd");
    h.levelsIs(Mox::traceAllLevels);
    MOX_TRACE(h, 3, "hello " << 42);
    Mox::traceSinkIs(previous);
  }
  char buf[256] = {};
  const ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  ASSERT_GT(n, 0);
  const std::string out(buf, static_cast<size_t>(n));
  EXPECT_NE(out.find(" TraceTest.Fd/3 TraceTest:"), std::string::npos) << out;
  // " hello 42\n" is ten characters long, so this checks that the text ends the line.
  EXPECT_EQ(out.substr(out.size() - 10), " hello 42\n") << out;
}

}  // namespace
