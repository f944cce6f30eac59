// groupwarden-cli's own check of a command before it is sent: the line the
// agent takes for each way of writing it, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliCommands.h"

namespace {

using GroupWardenCli::commandLine;

std::string lineOf(const std::vector<std::string>& words) {
  std::string line, error;
  return commandLine(words, &line, &error) ? line : "refused: " + error;
}

TEST(CliCommandsTest, ValuesApartOrGluedGiveTheAgentsGluedText) {
  EXPECT_EQ(lineOf({"showGroups", "-v", "10", "-g", "239.1.1.1"}), "showGroups -v10 -g239.1.1.1");
  EXPECT_EQ(lineOf({"showGroups", "-v10", "-g239.1.1.1"}), "showGroups -v10 -g239.1.1.1");
  EXPECT_EQ(lineOf({"showGroups -v 10 -g 239.1.1.1 -g239.2.2.2 -d"}),
            "showGroups -v10 -g239.1.1.1 -g239.2.2.2 -d");
  EXPECT_EQ(lineOf({"showGroups", "-g239.1.1.1", "-i", "Ethernet1", "-iEthernet2", "-u", "-c"}),
            "showGroups -g239.1.1.1 -iEthernet1 -iEthernet2 -u -c");
  EXPECT_EQ(lineOf({"ethDevPamsCounters"}), "ethDevPamsCounters");
}

TEST(CliCommandsTest, WhatTheAgentWouldNotTakeIsRefusedWithTheReason) {
  struct Case {
    std::vector<std::string> words;
    std::string error;  // the error's start
  } cases[] = {
      {{"showgroups", "-v10"}, "unknown command 'showgroups' (did you mean showGroups?)"},
      {{"help2"}, "unknown command 'help2'; groupwarden-cli help lists the commands"},
      {{}, "no command given"},
      {{"showGroups", "-v", "-g239.1.1.1"}, "showGroups: -v needs a VLAN"},
      {{"showGroups", "-g239.1.1.1", "-v"}, "showGroups: -v needs a VLAN"},
      {{"showGroups", "-v", "0", "-g239.1.1.1"}, "showGroups: -v '0': a VLAN is a whole number from 1 to 4094"},
      {{"showGroups", "-v4095", "-g239.1.1.1"}, "showGroups: -v '4095'"},
      {{"showGroups", "-v+1", "-g239.1.1.1"}, "showGroups: -v '+1'"},
      {{"showGroups", "-v1", "-v2", "-g239.1.1.1"}, "showGroups: -v given twice"},
      {{"showGroups", "-g10.0.0.1"}, "showGroups: -g '10.0.0.1': a group is an IPv4 multicast address"},
      {{"showGroups", "-g", "239.1.1"}, "showGroups: -g '239.1.1'"},
      {{"showGroups", "-g239.1.1.1", "-i", "Eth;1"}, "showGroups: -i 'Eth;1': an interface is a name"},
      {{"showGroups", "-g239.1.1.1", "-dx"}, "showGroups: -d takes no value, not 'x'"},
      {{"showGroups", "-g239.1.1.1", "-x"}, "showGroups: unknown option '-x'"},
      {{"showGroups", "-g239.1.1.1", "10"}, "showGroups: unexpected '10'"},
      {{"showGroups", "-v10"}, "showGroups: name at least one GROUP with -g"},
      {{"ethDevPamsCounters", "-v1"}, "ethDevPamsCounters: unknown option '-v1'"},
  };
  for (const Case& c : cases) {
    std::string line = "untouched", error;
    EXPECT_FALSE(commandLine(c.words, &line, &error)) << c.error;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << "gave: " << error;
    EXPECT_EQ(line, "untouched");
  }
}

TEST(CliCommandsTest, TheHelpNamesEveryCommandAndOption) {
  const std::string help = GroupWardenCli::commandsHelp();
  for (const auto& c : GroupWardenCli::cliCommands()) {
    EXPECT_NE(help.find(std::string("  ") + c.name), std::string::npos) << c.name;
    for (const auto& o : c.options) {
      EXPECT_NE(help.find(std::string("      -") + o.letter), std::string::npos) << c.name << " -" << o.letter;
    }
  }
  EXPECT_NE(help.find("showGroups [-v VLAN] -g GROUP..."), std::string::npos) << help;
  EXPECT_NE(help.find("  help\n"), std::string::npos);
}

}  // namespace
