// Reading the configuration file: what a good file gives, and one clear
// error, naming the place, for each kind of bad file.
#include <gtest/gtest.h>

#include <string>

#include "HostConfig.h"

namespace GroupWardenHost {
namespace {

uint32_t ip(const char* s) {
  unsigned a, b, c, d;
  std::sscanf(s, "%u.%u.%u.%u", &a, &b, &c, &d);
  return a << 24 | b << 16 | c << 8 | d;
}

// Runs on the example file itself, found through GW_HOST_EXAMPLES, a string literal the build has
// to define since it is joined to the file name at compile time. The expected values below are
// that file's contents, so an edit to its ports, VLANs or profiles has to be matched here.
TEST(HostConfigTest, TheExampleFileReadsWithEveryKindOfPort) {
  HostConfig c;
  std::string error;
  ASSERT_TRUE(loadHostConfigFile(GW_HOST_EXAMPLES "/groupwarden.yaml", &c, &error)) << error;
  EXPECT_EQ(c.dataPlane, DataPlane::linux);
  ASSERT_TRUE(c.port("Ethernet1"));
  EXPECT_FALSE(c.port("Ethernet1")->trunk);
  // An access port is stored in the same form as a trunk: its one VLAN is both the whole VLAN set
  // and the native VLAN, so code using the sets need not treat it apart.
  EXPECT_EQ(c.port("Ethernet1")->vlans, std::set<uint16_t>{1});
  EXPECT_EQ(c.port("Ethernet1")->nativeVlan, 1);
  const PortConfig* trunk = c.port("Ethernet4");
  // Asserted rather than expected, because the lines below go through the pointer and a port
  // missing from the file would crash the test program.
  ASSERT_TRUE(trunk);
  EXPECT_TRUE(trunk->trunk);
  // A range is stored as its single VLANs with both ends included: 100-110 gives 11, and VLAN 1
  // makes 12.
  EXPECT_EQ(trunk->vlans.size(), 12u);  // 1 and 100-110
  EXPECT_TRUE(trunk->vlans.count(105));
  EXPECT_EQ(trunk->untagged, std::set<uint16_t>{1});
  EXPECT_EQ(c.portOfDevice("eth4"), "Ethernet4");
  // The lookup goes one way, from device to port. A port's own name is not accepted in place of
  // its device, and an unknown device gives an empty string, not an error.
  EXPECT_EQ(c.portOfDevice("Ethernet4"), "");
  // Checked with count first, because operator[] on a map adds a default entry for a key that is
  // not there; the lines after it would then be testing an entry the file never gave.
  ASSERT_TRUE(c.vlans.count(1));
  // A group missing from the file would come back as an empty set here and so fail the comparison.
  EXPECT_EQ(c.vlans[1].groups[ip("239.10.10.10")], std::set<std::string>{"Ethernet3"});
  EXPECT_EQ(c.vlans[1].routers, std::set<std::string>{"Ethernet4"});
  EXPECT_EQ(c.vlans[1].querier.version, 3);
  EXPECT_EQ(c.vlans[105].enabled, false);
  ASSERT_TRUE(c.profiles.count("tv"));
  // Must stop the test on a wrong size, since ranges[0] and ranges[1] are read next without a
  // bounds check.
  ASSERT_EQ(c.profiles["tv"].ranges.size(), 2u);
  EXPECT_EQ(c.profiles["tv"].ranges[0].low, ip("239.1.0.0"));
  EXPECT_EQ(c.profiles["tv"].ranges[1].high, ip("239.2.2.2"));
}

TEST(HostConfigTest, TrunkTaggingDefaultsToTheNativeVlanUntagged) {
  HostConfig c;
  std::string error;
  ASSERT_TRUE(loadHostConfigText("ports:\n"
                                 "  Ethernet1: {mode: trunk, vlans: [10, 20-22], nativeVlan: 20}\n"
                                 "  Ethernet2: {mode: trunk, vlans: 30}\n",
                                 "t", &c, &error))
      << error;
  // No 'untagged' key was given, so the set holds just the native VLAN, 20; VLANs 10, 21 and 22
  // leave tagged.
  EXPECT_EQ(c.port("Ethernet1")->untagged, std::set<uint16_t>{20});
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas in the list would split it into several macro arguments.
  EXPECT_EQ(c.port("Ethernet1")->vlans, (std::set<uint16_t>{10, 20, 21, 22}));
  // A trunk without a nativeVlan key has 0 here, which is no valid VLAN number, and then nothing
  // leaves untagged. This port also shows that 'vlans' takes a single number as well as a list.
  EXPECT_EQ(c.port("Ethernet2")->nativeVlan, 0);
  EXPECT_TRUE(c.port("Ethernet2")->untagged.empty());
}

// The bridge's table: as configured, or by default room for an IPv4 and an
// Ethernet entry per group of the bridge VLAN's maxGroups, plus the
// kernel's own default for the bridge's own entries.
TEST(HostConfigTest, TheBridgeTableHoldsEveryGroupTheVlanMayHave) {
  HostConfig c;
  std::string error;
  ASSERT_TRUE(loadHostConfigText("dataPlane: {mode: linux}\n", "t", &c, &error)) << error;
  // 0 stands for "not configured" and makes bridgeTableSize() work the size out. It cannot be
  // mistaken for a setting, as the reader refuses sizes below 64.
  EXPECT_EQ(c.mcastHashMax, 0u);
  // Without a maxGroups the VLAN counts as having 65535 groups: 2 * 65535 + 4096 = 135166 entries.
  EXPECT_EQ(c.bridgeTableSize(), 2u * 65535u + 4096u);
  ASSERT_TRUE(loadHostConfigText("dataPlane: {mode: linux, vlan: 7}\n"
                                 "snooping: {vlans: {7: {maxGroups: 1000}, 8: {maxGroups: 5}}}\n",
                                 "t", &c, &error))
      << error;
  // Only the VLAN named under dataPlane counts: VLAN 7 gives 2 * 1000 + 4096 = 6096, and the 5
  // groups of VLAN 8 change nothing.
  EXPECT_EQ(c.bridgeTableSize(), 2u * 1000u + 4096u);
  ASSERT_TRUE(loadHostConfigText("dataPlane: {mode: linux, mcastHashMax: 512}\n", "t", &c, &error)) << error;
  // A configured size is taken as it stands, even though it is far below what the default
  // calculation would give.
  EXPECT_EQ(c.bridgeTableSize(), 512u);
}

// Each bad file is refused with one line holding the place and the
// problem, and the configuration handed in stays as it was.
TEST(HostConfigTest, BadFilesAreRefusedNamingThePlace) {
  const std::string port = "ports:\n  Ethernet1: {vlan: 10}\n";
  struct Case {
    // A std::string and not a C string, because one case ends in a NUL byte, which a C string
    // would lose before the reader saw it.
    std::string text;
    // Starts with "t:" and a position where the place matters, "t" being the name the loop hands
    // to the reader. A bare "t:" asks only for some position, for cases where the wording comes
    // from the YAML parser.
    std::string expect;  // a piece of the error line
  } cases[] = {
      {"ports: [\n", "t:2:1: (top): end of sequence flow not found"},
      {"ports:\n  Ethernet1: {vlan: 10\n", "t:"},
      {"", "the file is empty"},
      {"- a\n- b\n", "(top): expected a mapping"},
      {"colour: red\n", "t:1:1: colour: unknown key"},
      {port + "snooping: {vlans: {10: {colour: red}}}\n", "snooping.vlans.10.colour: unknown key"},
      {"ports:\n  Ethernet1: {vlan: 4095}\n", "t:2:21: ports.Ethernet1.vlan: a VLAN must be a whole number from 1 to 4094, not '4095'"},
      {"ports:\n  Ethernet1: {vlan: 0}\n", "ports.Ethernet1.vlan: a VLAN must be"},
      {"ports:\n  Ethernet1: {vlan: ten}\n", "not 'ten'"},
      {"ports:\n  Ethernet1: {vlan: 99999999999999999999}\n", "a VLAN must be"},
      {"ports:\n  Ethernet1: {mode: trunk, vlans: [10-5]}\n", "ports.Ethernet1.vlans.0: a VLAN range"},
      {"ports:\n  Ethernet1: {mode: trunk, vlans: [1-4095]}\n", "a VLAN range"},
      {"ports:\n  Ethernet1: {mode: trunk, vlans: [10], nativeVlan: 20}\n", "native VLAN must be one of"},
      {"ports:\n  Ethernet1: {mode: trunk, vlans: [10], untagged: [11]}\n", "VLAN 11 is not one of"},
      {"ports:\n  Ethernet1: {mode: trunk}\n", "a trunk port needs its 'vlans'"},
      {"ports:\n  Ethernet1: {vlans: [10]}\n", "use mode: trunk"},
      {"ports:\n  Ethernet1: {mode: hybrid, vlan: 1}\n", "mode must be access or trunk"},
      {"ports:\n  eth1: {vlan: 1}\n", "ports.eth1: a port name starts with Ethernet"},
      {"ports:\n  Ethernet1: {vlan: 1, device: eth1}\n  Ethernet2: {vlan: 1, device: eth1}\n",
       "device 'eth1' carries another port too"},
      {"ports:\n  Ethernet1: {vlan: 1, device: a-very-long-device-name}\n", "at most 15 characters"},
      {"ports:\n  Ethernet1: {vlan: 1, profile: nope}\n", "profile 'nope' is not defined"},
      {"ports:\n  \"Ethernet1;rm -rf /\": {vlan: 1}\n", "has a character outside"},
      {port + "snooping: {vlans: {10: {routers: [Ethernet9]}}}\n", "snooping.vlans.10.routers.0: 'Ethernet9' is not a configured port"},
      {port + "snooping: {vlans: {10: {groups: {10.0.0.1: [Ethernet1]}}}}\n", "expected an IPv4 multicast group"},
      {port + "snooping: {vlans: {10: {groups: {239.1.1.300: [Ethernet1]}}}}\n", "expected an IPv4 address"},
      {port + "snooping: {vlans: {5000: {}}}\n", "snooping.vlans.5000: a VLAN must be"},
      {port + "snooping: {robustness: 0}\n", "snooping.robustness: robustness must be"},
      {port + "snooping: {restartQueryInterval: 0}\n", "snooping.restartQueryInterval: an interval must be"},
      {port + "snooping: {restartQueryInterval: nan}\n", "an interval must be"},
      {port + "snooping: {restartQueryInterval: 1e400}\n", "an interval must be"},
      {port + "snooping: {immediateLeave: maybe}\n", "expected true or false, not 'maybe'"},
      {"querier: {queryInterval: 0.01}\n", "querier.queryInterval: an interval must be"},
      {"querier: {queryResponseInterval: -1}\n", "querier.queryResponseInterval: an interval must be"},
      {"querier: {queryInterval: 10, queryResponseInterval: 10}\n", "must be shorter than queryInterval"},
      {"querier: {version: 4}\n", "querier.version: the IGMP version"},
      {"querier: {address: [1, 2]}\n", "querier.address: expected a plain value"},
      {"stateInterval: 0\n", "stateInterval: an interval must be"},
      {"dataPlane: {mode: fpga}\n", "dataPlane.mode: mode must be memory or linux"},
      {"dataPlane: {mcastHashMax: 10}\n", "dataPlane.mcastHashMax: a table size must be a whole number from 64"},
      {"dataPlane: {mcastHashMax: lots}\n", "dataPlane.mcastHashMax: a table size must be"},
      {"bridgeMac: 02:00:00:00:00\n", "bridgeMac: expected a MAC address"},
      {"profiles: {p: {ranges: [239.2.0.0-239.1.0.0]}}\n", "the range's low group is above"},
      {"profiles: {p: {action: maybe}}\n", "action must be permit or deny"},
      {port + "mlag: {peerLink: Ethernet1, interfaces: [Ethernet1]}\n", "the peer link cannot be an MLAG interface"},
      // The query response interval against the query interval in force
      // for the VLAN (its own, the switch-wide one, the default 125 s).
      {port + "snooping: {vlans: {10: {querier: {queryResponseInterval: 200}}}}\n",
       "t:3:58: snooping.vlans.10.querier.queryResponseInterval: queryResponseInterval (200 s, given here) "
       "must be shorter than queryInterval (125 s, the default) in force for VLAN 10"},
      {"querier: {queryInterval: 20}\n" + port +
           "snooping: {vlans: {10: {querier: {queryResponseInterval: 30}}}}\n",
       "queryResponseInterval (30 s, given here) must be shorter than queryInterval (20 s, from "
       "querier.queryInterval) in force for VLAN 10"},
      {"querier: {queryResponseInterval: 15}\n" + port + "snooping: {vlans: {10: {querier: {queryInterval: 12}}}}\n",
       "snooping.vlans.10.querier.queryInterval: queryResponseInterval (15 s, from querier.queryResponseInterval)"},
      {"querier: {queryInterval: 8}\n", "t:1:26: querier.queryInterval: queryResponseInterval (10 s, the default)"},
      // A querier enabled without an address, in the VLAN or switch-wide.
      {port + "snooping: {vlans: {10: {querier: {enabled: true}}}}\n",
       "snooping.vlans.10.querier.enabled: the querier is enabled without an address"},
      {port + "querier: {enabled: true}\n",
       "querier.enabled: the querier is enabled without an address for VLAN 10"},
      {"querier: {enabled: true}\n", "querier.enabled: the querier is enabled without an address"},
      // A key given twice inside one mapping.
      {"ports:\n  Ethernet1: {vlan: 10, vlan: 20}\n", "t:2:25: ports.Ethernet1.vlan: key given twice"},
      {"querier: {version: 2, version: 3}\n", "querier.version: key given twice"},
      {port + "snooping:\n  robustness: 2\n  robustness: 3\n", "t:5:3: snooping.robustness: key given twice"},
      {"stateInterval: 5\nstateInterval: 6\n", "t:2:1: stateInterval: key given twice"},
      {port + "snooping: {vlans: {10: {groups: {239.1.1.1: [Ethernet1], 239.1.1.1: []}}}}\n",
       "snooping.vlans.10.groups.239.1.1.1: group given twice"},
      {"profiles: {p: {action: deny}, p: {action: permit}}\n", "profiles.p: profile given twice"},
      // MAC addresses as Zenap::EthAddr reads them, and only unicast ones.
      {"bridgeMac: +1:+2:+3:+4:+5:+6\n", "bridgeMac: expected a MAC address such as 02:00:00:00:00:01, not"},
      {"bridgeMac: 01:00:5e:00:00:01\n", "bridgeMac: '01:00:5e:00:00:01' is a multicast address"},
      {"bridgeMac: 02:00:00:00:00:0g\n", "bridgeMac: expected a MAC address"},
      // Static groups and routers only on ports of the VLAN.
      {"ports:\n  Ethernet1: {vlan: 10}\n  Ethernet2: {vlan: 20}\n"
       "snooping: {vlans: {10: {routers: [Ethernet1, Ethernet2]}}}\n",
       "snooping.vlans.10.routers.1: 'Ethernet2' is not a port of VLAN 10"},
      {"ports:\n  Ethernet1: {vlan: 10}\n  Ethernet2: {mode: trunk, vlans: [20, 30]}\n"
       "snooping: {vlans: {10: {groups: {239.1.1.1: [Ethernet2]}}}}\n",
       "snooping.vlans.10.groups.239.1.1.1.0: 'Ethernet2' is not a port of VLAN 10"},
      // VLAN ranges and numbers of digits only.
      {"ports:\n  Ethernet1: {mode: trunk, vlans: [\"10- 20\"]}\n",
       "ports.Ethernet1.vlans.0: a VLAN range must be LOW-HIGH within 1 to 4094, not '10- 20'"},
      {"ports:\n  Ethernet1: {mode: trunk, vlans: [\"10-+20\"]}\n", "a VLAN range must be"},
      {"ports:\n  Ethernet1: {mode: trunk, vlans: [\" 10-20\"]}\n", "a VLAN range must be"},
      {"ports:\n  Ethernet1: {vlan: \" 10\"}\n", "ports.Ethernet1.vlan: a VLAN must be"},
      {"ports:\n  Ethernet1: {vlan: +10}\n", "ports.Ethernet1.vlan: a VLAN must be"},
      {"runDirectory: \"\"\n", "runDirectory: expected a directory path"},
      {std::string("ports: {}\n") + '\0', "NUL byte"},
      {std::string(3000, '[') , "t:"},
  };
  // Uses EXPECT throughout, so one failing case does not hide those after it; the text streamed
  // into the messages tells which case it was.
  for (const Case& k : cases) {
    HostConfig c;
    // A marker to show whether a failed load wrote to the caller's object. No case sets a bridge,
    // so a different value afterwards means the configuration was overwritten, if only with
    // defaults. Both objects are made anew for each case so that nothing carries over.
    c.bridge = "untouched";
    std::string error;
    EXPECT_FALSE(loadHostConfigText(k.text, "t", &c, &error)) << k.text;
    // An empty error fails here too, so a refusal without a message does not pass.
    EXPECT_NE(error.find(k.expect), std::string::npos) << k.text << "\n  gave: " << error;
    // Holds for the parser's own messages as well, such as those for the unclosed list and the
    // 3000 open brackets: they have to be brought down to one line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(c.bridge, "untouched");
  }
}

TEST(HostConfigTest, FilesThatCannotBeReadAreRefused) {
  HostConfig c;
  std::string error;
  EXPECT_FALSE(loadHostConfigFile("/nonexistent/groupwarden.yaml", &c, &error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  // On Linux /proc/self leads to a directory, which exists and can be opened, so this reaches the
  // file type check and not the failure above. The error string is reused, but the two expected
  // texts differ, so the first message cannot satisfy the second check.
  EXPECT_FALSE(loadHostConfigFile("/proc/self", &c, &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

}  // namespace
}  // namespace GroupWardenHost
