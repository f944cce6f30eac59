// Reading the configuration file: YAML through yaml-cpp, every key checked
// against what its place allows, every value against its range. The first
// fault ends the read with one line naming the place and the problem.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <sstream>

#include "HostConfig.h"
#include "HostConfigReader.h"

namespace GroupWardenHost {

namespace {

using Reader = ConfigReader;

// Floor for the response, last-member and startup intervals in readQuerier; queryInterval has a
// higher one of 1 s.
constexpr double kMinInterval = 0.1;
constexpr double kMaxInterval = 1e6;

// Sets only the keys that are present, so an empty optional keeps meaning "not given" for the
// checks and the apply step. checkKeys and the chain below must list the same keys: one added only
// to the first would be accepted and then ignored.
void readQuerier(Reader& r, const YAML::Node& n, QuerierSettings* q) {
  r.checkKeys(n, {"enabled", "address", "queryInterval", "queryResponseInterval", "version",
                  "lastMemberQueryInterval", "lastMemberQueryCount", "startupQueryInterval",
                  "startupQueryCount", "mtu"});
  for (const auto& kv : n) {
    const std::string k = kv.first.Scalar();
    // Adds the key to the path that a fault line carries. It has to be a named local that lives
    // across the reads below, since a temporary would end with its own statement.
    Reader::Step s(r, k);
    const YAML::Node& v = kv.second;
    if (k == "enabled") q->enabled = r.boolean(v);
    else if (k == "address") q->address = r.ipv4(v);
    else if (k == "queryInterval") q->queryInterval = r.seconds(v, 1.0, 31744.0);
    else if (k == "queryResponseInterval") q->queryResponseInterval = r.seconds(v, kMinInterval, 3174.4);
    else if (k == "version") q->version = int(r.integer(v, 1, 3, "the IGMP version"));
    else if (k == "lastMemberQueryInterval") q->lastMemberQueryInterval = r.seconds(v, kMinInterval, 3174.4);
    else if (k == "lastMemberQueryCount") q->lastMemberQueryCount = uint32_t(r.integer(v, 1, 255, "a count"));
    else if (k == "startupQueryInterval") q->startupQueryInterval = r.seconds(v, kMinInterval, 31744.0);
    else if (k == "startupQueryCount") q->startupQueryCount = uint32_t(r.integer(v, 1, 255, "a count"));
    else if (k == "mtu") q->mtu = uint32_t(r.integer(v, 576, 65535, "the MTU"));
  }
}

// Streamed rather than passed to std::to_string, so that 125 reads "125 s" and not "125.000000 s".
std::string secondsText(double v) {
  std::ostringstream m;
  m << v << " s";
  return m.str();
}

// The query response interval in force must be shorter than the query
// interval in force: a block's own value, else the switch-wide one (for a
// VLAN's block, `outer`), else the default. A block that sets neither is
// left to the block it follows.
void checkResponseInterval(Reader& r, const YAML::Node& block, const QuerierSettings& own,
                           const QuerierSettings* outer, const std::string& vlanText) {
  // When neither interval is set here, both come from the switch-wide block or the defaults, a
  // pair that is checked with that block.
  if (!own.queryInterval && !own.queryResponseInterval) return;
  // Taking a pointer to member lets one lookup serve both intervals. `from` receives the source of
  // the value, so the fault line can tell the reader where a number they did not write comes from.
  auto inForce = [&](const std::optional<double> QuerierSettings::*key, const char* name, double dflt,
                     std::string* from) {
    if (own.*key) {
      *from = "given here";
      return *(own.*key);
    }
    // `outer` is null when the switch-wide block itself is checked, and the default then follows
    // directly.
    if (outer && outer->*key) {
      *from = std::string("from querier.") + name;
      return *(outer->*key);
    }
    *from = "the default";
    return dflt;
  };
  std::string qiFrom, qriFrom;
  const double qi = inForce(&QuerierSettings::queryInterval, "queryInterval", kQueryIntervalDefault, &qiFrom);
  const double qri = inForce(&QuerierSettings::queryResponseInterval, "queryResponseInterval",
                             kQueryResponseIntervalDefault, &qriFrom);
  // Equal values are refused as well. A VLAN that sets only queryInterval to 8, with nothing
  // switch-wide, has 8 against the default response of 10 and fails.
  if (qri < qi) return;
  // The fault is put on a key this block really has: the early return ensured that at least one is
  // set. With both set, the response interval is named.
  const char* key = own.queryResponseInterval ? "queryResponseInterval" : "queryInterval";
  Reader::Step s(r, key);
  r.fail(block[key], "queryResponseInterval (" + secondsText(qri) + ", " + qriFrom +
                         ") must be shorter than queryInterval (" + secondsText(qi) + ", " + qiFrom + ")" +
                         (vlanText.empty() ? "" : " in force for VLAN " + vlanText));
}

// The ports of a list (read already) must all carry `vlan`.
void checkPortsInVlan(Reader& r, const YAML::Node& list, const HostConfig& c, uint16_t vlan) {
  // Scalar() is taken without a check because portList has already read the same list. The entry's
  // index goes into the key path, so the fault points at one port and not at the list.
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string p = list[i].Scalar();
    const PortConfig* port = c.port(p);
    // An unknown port gives null and is refused the same way as a port outside the VLAN.
    if (port && port->vlans.count(vlan)) continue;
    Reader::Step s(r, std::to_string(i));
    r.fail(list[i], "'" + p + "' is not a port of VLAN " + std::to_string(vlan));
  }
}

// The mode is settled first because it decides which other keys may appear. checkKeys lets the
// keys of both modes through, so that a misplaced one gets the more helpful message further down.
void readPort(Reader& r, const YAML::Node& n, PortConfig* p) {
  r.checkKeys(n, {"device", "mode", "vlan", "vlans", "nativeVlan", "untagged", "profile"});
  std::string mode = "access";
  if (n["mode"]) {
    Reader::Step s(r, "mode");
    mode = r.scalar(n["mode"]);
    if (mode != "access" && mode != "trunk") r.fail(n["mode"], "mode must be access or trunk");
  }
  p->trunk = mode == "trunk";
  if (n["device"]) {
    Reader::Step s(r, "device");
    p->device = r.name(n["device"], "a device name");
    // A Linux interface name fits in 16 bytes with its terminating NUL, which leaves 15
    // characters.
    if (p->device.size() >= 16) r.fail(n["device"], "a kernel device name has at most 15 characters");
  }
  if (n["profile"]) {
    Reader::Step s(r, "profile");
    p->profile = r.name(n["profile"], "a profile name");
  }
  if (!p->trunk) {
    // Trunk keys on an access port are refused rather than ignored, so a forgotten "mode: trunk"
    // shows up at load.
    for (const char* k : {"vlans", "nativeVlan", "untagged"}) {
      if (n[k]) {
        Reader::Step s(r, k);
        r.fail(n[k], "an access port has one 'vlan'; use mode: trunk for this");
      }
    }
    if (!n["vlan"]) r.fail(n, "an access port needs its 'vlan'");
    Reader::Step s(r, "vlan");
    uint16_t v = r.vlan(n["vlan"]);
    // One VLAN fills all three fields: vlan 10 gives vlans {10}, nativeVlan 10 and untagged {10}.
    // Later code can treat access and trunk ports alike, and applyPorts makes this port an
    // untagged member of VLAN 10.
    p->vlans = {v};
    p->nativeVlan = v;
    p->untagged = {v};
    return;
  }
  if (n["vlan"]) {
    Reader::Step s(r, "vlan");
    r.fail(n["vlan"], "a trunk port lists its 'vlans'");
  }
  if (!n["vlans"]) r.fail(n, "a trunk port needs its 'vlans'");
  {
    Reader::Step s(r, "vlans");
    p->vlans = r.vlanList(n["vlans"]);
  }
  // Has to follow the reading of vlans, which the native VLAN is checked against. Left out,
  // nativeVlan stays 0, meaning none.
  if (n["nativeVlan"]) {
    Reader::Step s(r, "nativeVlan");
    p->nativeVlan = r.vlan(n["nativeVlan"]);
    if (!p->vlans.count(p->nativeVlan)) r.fail(n["nativeVlan"], "the native VLAN must be one of the port's vlans");
    // The native VLAN leaves untagged by default. An explicit list below replaces this set instead
    // of adding to it: vlans 10 and 20, nativeVlan 10 and untagged 20 send VLAN 10 tagged and VLAN
    // 20 untagged.
    p->untagged = {p->nativeVlan};
  }
  if (n["untagged"]) {
    Reader::Step s(r, "untagged");
    p->untagged = r.vlanList(n["untagged"]);
    for (uint16_t v : p->untagged) {
      if (!p->vlans.count(v)) r.fail(n["untagged"], "VLAN " + std::to_string(v) + " is not one of the port's vlans");
    }
  }
}

// `c` must already hold the ports and the switch-wide querier, because the port lists and querier
// checks here consult them. With those in place, the order of keys within the VLAN's block does
// not matter.
void readVlan(Reader& r, const YAML::Node& n, const HostConfig& c, uint16_t id, VlanSnooping* v) {
  r.checkKeys(n, {"enabled", "maxGroups", "immediateLeave", "reportFlooding", "reportFloodingPorts",
                  "routers", "groups", "querier"});
  for (const auto& kv : n) {
    const std::string k = kv.first.Scalar();
    Reader::Step s(r, k);
    const YAML::Node& x = kv.second;
    if (k == "enabled") v->enabled = r.boolean(x);
    else if (k == "maxGroups") v->maxGroups = uint16_t(r.integer(x, 1, 65535, "maxGroups"));
    else if (k == "immediateLeave") v->immediateLeave = r.boolean(x);
    else if (k == "reportFlooding") v->reportFlooding = r.boolean(x);
    else if (k == "reportFloodingPorts") v->reportFloodingPorts = r.portList(x, c);
    else if (k == "routers") {
      v->routers = r.portList(x, c);
      checkPortsInVlan(r, x, c, id);
    } else if (k == "querier") {
      // Read in full before the two checks that follow, as they compare settings with each other.
      readQuerier(r, x, &v->querier);
      const std::string vt = std::to_string(id);
      checkResponseInterval(r, x, v->querier, &c.querier, vt);
      // Covers the VLANs that switch their querier on themselves. checkQuerierAddresses passes
      // over every VLAN with its own `enabled`, so without this test such a VLAN could run with no
      // address at all.
      if (v->querier.enabled.value_or(false) && !v->querier.address && !c.querier.address) {
        Reader::Step es(r, "enabled");
        r.fail(x["enabled"], "the querier is enabled without an address: give snooping.vlans." + vt +
                                 ".querier.address or querier.address");
      }
    } else if (k == "groups") {
      r.requireMap(x);
      for (const auto& g : x) {
        Reader::Step gs(r, Reader::keyText(g.first));
        uint32_t addr = r.multicastGroup(g.first);
        // Has to come before the assignment, since operator[] would replace the first port list
        // without a word.
        if (v->groups.count(addr)) r.fail(g.first, "group given twice");
        v->groups[addr] = r.portList(g.second, c);
        checkPortsInVlan(r, g.second, c, id);
      }
    }
  }
}

// Without an action the profile permits. Without ranges it is still defined, so ports may name it,
// but its list is empty.
void readProfile(Reader& r, const YAML::Node& n, ProfileSettings* p) {
  r.checkKeys(n, {"action", "ranges"});
  if (n["action"]) {
    Reader::Step s(r, "action");
    const std::string a = r.scalar(n["action"]);
    if (a != "permit" && a != "deny") r.fail(n["action"], "action must be permit or deny");
    p->deny = a == "deny";
  }
  if (!n["ranges"]) return;
  Reader::Step s(r, "ranges");
  const YAML::Node& l = n["ranges"];
  if (!l.IsSequence()) r.fail(l, "expected a list of groups and LOW-HIGH group ranges");
  for (size_t i = 0; i < l.size(); ++i) {
    Reader::Step is(r, std::to_string(i));
    const std::string t = r.scalar(l[i]);
    // Splits at the first dash. A second dash stays in the high part, where inet_pton refuses it,
    // as it does blanks around the dash.
    const size_t dash = t.find('-');
    ProfileRange range;
    auto one = [&](const std::string& text) {
      in_addr a{};
      if (::inet_pton(AF_INET, text.c_str(), &a) != 1 || (ntohl(a.s_addr) >> 28) != 0xe) {
        r.fail(l[i], "expected a multicast group or LOW-HIGH range, not '" + t + "'");
      }
      return uint32_t(ntohl(a.s_addr));
    };
    range.low = one(dash == std::string::npos ? t : t.substr(0, dash));
    range.high = dash == std::string::npos ? range.low : one(t.substr(dash + 1));
    if (range.low > range.high) r.fail(l[i], "the range's low group is above its high group");
    p->ranges.push_back(range);
  }
}

// Needs the ports and the switch-wide querier in `c` already, for its port lists and for each
// VLAN's checks. Keys left out keep the defaults of HostConfig.
void readSnooping(Reader& r, const YAML::Node& n, HostConfig* c) {
  r.checkKeys(n, {"enabled", "robustness", "restartQueryInterval", "immediateLeave", "reportFlooding",
                  "reportFloodingPorts", "forceEnabledPorts", "forceDisabledReason", "vlans"});
  for (const auto& kv : n) {
    const std::string k = kv.first.Scalar();
    Reader::Step s(r, k);
    const YAML::Node& x = kv.second;
    if (k == "enabled") c->snoopingEnabled = r.boolean(x);
    else if (k == "robustness") c->robustness = uint32_t(r.integer(x, 1, 7, "robustness"));
    else if (k == "restartQueryInterval") c->restartQueryInterval = r.seconds(x, 1.0, 3600.0);
    else if (k == "immediateLeave") c->immediateLeave = r.boolean(x);
    else if (k == "reportFlooding") c->reportFlooding = r.boolean(x);
    else if (k == "reportFloodingPorts") c->reportFloodingPorts = r.portList(x, *c);
    else if (k == "forceEnabledPorts") c->forceEnabledPorts = r.portList(x, *c);
    else if (k == "forceDisabledReason") {
      c->forceDisabledReason = r.scalar(x);
      if (c->forceDisabledReason.size() > 200) r.fail(x, "at most 200 characters");
    } else if (k == "vlans") {
      r.requireMap(x);
      for (const auto& v : x) {
        Reader::Step vs(r, Reader::keyText(v.first));
        uint16_t id = r.vlan(v.first);
        // Tested before the next line, where operator[] creates the entry.
        if (c->vlans.count(id)) r.fail(v.first, "VLAN given twice");
        // readVlan gets the whole configuration as const while it fills one entry of it. That
        // works because it reads only the ports and the switch-wide querier from `c`.
        readVlan(r, v.second, *c, id, &c->vlans[id]);
      }
    }
  }
}

// A querier enabled switch-wide needs an address for every VLAN that does
// not decide for itself: its own, or the switch-wide one.
void checkQuerierAddresses(Reader& r, const YAML::Node& root, const HostConfig& c) {
  // With a switch-wide address every VLAN has one to fall back on, and with the querier off
  // switch-wide readVlan has checked the VLANs that enable it.
  if (!c.querier.enabled.value_or(false) || c.querier.address) return;
  std::set<uint16_t> vlans;
  // Both the VLANs that ports carry and those with a snooping block count, because a VLAN without
  // a block follows the switch-wide querier too.
  for (const auto& [name, p] : c.ports) vlans.insert(p.vlans.begin(), p.vlans.end());
  for (const auto& [id, v] : c.vlans) vlans.insert(id);
  std::string missing;
  for (uint16_t id : vlans) {
    const VlanSnooping* v = c.vlans.count(id) ? &c.vlans.at(id) : nullptr;
    // An own `enabled` settles it either way: false needs no address and true was checked by
    // readVlan. With ports in VLANs 10 and 20 and an address given for 10 only, the loop reports
    // 20.
    if (v && (v->querier.enabled || v->querier.address)) continue;
    missing = std::to_string(id);
    break;
  }
  // With no VLANs at all the fault is still raised, in its shorter wording, so an enabled querier
  // without an address does not pass just because no port is configured yet.
  if (!vlans.empty() && missing.empty()) return;
  Reader::Step s(r, "querier");
  Reader::Step e(r, "enabled");
  r.fail(root["querier"]["enabled"],
         missing.empty() ? std::string("the querier is enabled without an address: give querier.address")
                         : "the querier is enabled without an address for VLAN " + missing +
                               ": give querier.address or snooping.vlans." + missing + ".querier.address");
}

// The order follows what refers to what, not the order in the file: ports, then profiles, then the
// switch-wide querier, then snooping. Moving a section ahead of one it refers to would make valid
// files fail. Sections left out keep the defaults already in `c`.
void readTop(Reader& r, const YAML::Node& root, HostConfig* c) {
  if (root.IsNull()) r.fail(root, "the file is empty");
  r.checkKeys(root, {"dataPlane", "stateFile", "stateInterval", "runDirectory", "bridgeMac", "ports",
                     "snooping", "querier", "profiles", "softwareFlood", "eventMonitor", "mlag"});
  // `root` is const, so looking up a missing key yields an undefined node, which tests false, and
  // adds nothing to the tree. A key with an empty value is defined and does enter the block.
  if (const YAML::Node d = root["dataPlane"]) {
    Reader::Step s(r, "dataPlane");
    r.checkKeys(d, {"mode", "bridge", "vlan", "mcastHashMax"});
    if (d["mode"]) {
      Reader::Step m(r, "mode");
      const std::string mode = r.scalar(d["mode"]);
      if (mode != "memory" && mode != "linux") r.fail(d["mode"], "mode must be memory or linux");
      c->dataPlane = mode == "linux" ? DataPlane::linux : DataPlane::memory;
    }
    if (d["bridge"]) {
      Reader::Step b(r, "bridge");
      c->bridge = r.name(d["bridge"], "a bridge name");
      if (c->bridge.size() >= 16) r.fail(d["bridge"], "a kernel device name has at most 15 characters");
    }
    if (d["vlan"]) {
      Reader::Step v(r, "vlan");
      c->bridgeVlan = r.vlan(d["vlan"]);
    }
    if (d["mcastHashMax"]) {
      Reader::Step v(r, "mcastHashMax");
      // The range leaves out 0, since 0 in this field means "not given" to bridgeTableSize().
      c->mcastHashMax = uint32_t(r.integer(d["mcastHashMax"], 64, 16777216, "a table size"));
    }
  }
  if (const YAML::Node f = root["stateFile"]) {
    Reader::Step s(r, "stateFile");
    c->stateFile = r.scalar(f);
    // The raw text holds no NUL byte by now, but a double-quoted YAML string can still produce one
    // through an escape, and a C string call would cut the path short there.
    if (c->stateFile.empty() || c->stateFile.size() > 4000 || c->stateFile.find('\0') != std::string::npos) {
      r.fail(f, "expected a file path");
    }
  }
  if (const YAML::Node f = root["runDirectory"]) {
    Reader::Step s(r, "runDirectory");
    c->runDirectory = r.scalar(f);
    if (c->runDirectory.empty() || c->runDirectory.size() > 4000 ||
        c->runDirectory.find('\0') != std::string::npos) {
      r.fail(f, "expected a directory path");
    }
  }
  if (const YAML::Node f = root["stateInterval"]) {
    Reader::Step s(r, "stateInterval");
    c->stateInterval = r.seconds(f, 1.0, 3600.0);
  }
  if (const YAML::Node f = root["bridgeMac"]) {
    Reader::Step s(r, "bridgeMac");
    // Kept in the parsed address's own text form and not as the file spells it. applyPorts builds
    // the address from this text again.
    c->bridgeMac = r.unicastMac(f).stringValue();
  }
  // Ports first: the other sections name them.
  if (const YAML::Node p = root["ports"]) {
    Reader::Step s(r, "ports");
    r.requireMap(p);
    // Kernel devices in use so far, across all ports.
    std::set<std::string> devices;
    for (const auto& kv : p) {
      Reader::Step ps(r, Reader::keyText(kv.first));
      const std::string name = r.name(kv.first, "a port name");
      if (c->ports.count(name)) r.fail(kv.first, "port given twice");
      // The agent takes packets only on switch interfaces of these names.
      if (name.rfind("Ethernet", 0) != 0 && name.rfind("Port-Channel", 0) != 0 && name.rfind("Peer", 0) != 0) {
        r.fail(kv.first, "a port name starts with Ethernet, Port-Channel or Peer (give the kernel "
                         "device with 'device:')");
      }
      PortConfig& port = c->ports[name];
      readPort(r, kv.second, &port);
      // A port without a device counts under its own name, so Ethernet1 with none clashes with an
      // Ethernet2 that says "device: Ethernet1". portOfDevice relies on this for a single answer.
      const std::string dev = port.device.empty() ? name : port.device;
      if (!devices.insert(dev).second) r.fail(kv.first, "device '" + dev + "' carries another port too");
    }
  }
  if (const YAML::Node p = root["profiles"]) {
    Reader::Step s(r, "profiles");
    r.requireMap(p);
    for (const auto& kv : p) {
      Reader::Step ps(r, Reader::keyText(kv.first));
      const std::string name = r.name(kv.first, "a profile name");
      if (c->profiles.count(name)) r.fail(kv.first, "profile given twice");
      readProfile(r, kv.second, &c->profiles[name]);
    }
  }
  // Runs once both sections are read, because readPort takes the profile's name before any profile
  // is known.
  for (const auto& [name, port] : c->ports) {
    if (!port.profile.empty() && !c->profiles.count(port.profile)) {
      Reader::Step s(r, "ports");
      Reader::Step ps(r, name);
      Reader::Step pp(r, "profile");
      r.fail(root["ports"][name]["profile"], "profile '" + port.profile + "' is not defined under profiles");
    }
  }
  // The switch-wide querier before the VLANs, whose settings follow it.
  if (const YAML::Node q = root["querier"]) {
    Reader::Step s(r, "querier");
    readQuerier(r, q, &c->querier);
    // No outer block stands behind the switch-wide one, so a missing interval is checked at its
    // default.
    checkResponseInterval(r, q, c->querier, nullptr, "");
  }
  if (const YAML::Node sn = root["snooping"]) {
    Reader::Step s(r, "snooping");
    readSnooping(r, sn, c);
  }
  checkQuerierAddresses(r, root, *c);
  if (const YAML::Node f = root["softwareFlood"]) {
    Reader::Step s(r, "softwareFlood");
    r.checkKeys(f, {"pim", "linkLocal", "igmpNoCore", "pimNoCore", "otherNoCore"});
    for (const auto& kv : f) {
      const std::string k = kv.first.Scalar();
      Reader::Step ks(r, k);
      bool b = r.boolean(kv.second);
      // The conditional chain picks the field to assign to. Its last arm stands for otherNoCore
      // without testing the name, which holds only while checkKeys admits just these five keys; a
      // new key needs its own arm.
      SoftwareFlood& sf = c->softwareFlood;
      (k == "pim" ? sf.pim : k == "linkLocal" ? sf.linkLocal : k == "igmpNoCore" ? sf.igmpNoCore
                    : k == "pimNoCore" ? sf.pimNoCore : sf.otherNoCore) = b;
    }
  }
  if (const YAML::Node e = root["eventMonitor"]) {
    Reader::Step s(r, "eventMonitor");
    r.checkKeys(e, {"enabled", "foreverLog", "cleanupThreshold"});
    for (const auto& kv : e) {
      // As above, the final else takes cleanupThreshold for granted because checkKeys admits only
      // three names.
      const std::string k = kv.first.Scalar();
      Reader::Step ks(r, k);
      if (k == "enabled") c->eventMonitor.enabled = r.boolean(kv.second);
      else if (k == "foreverLog") c->eventMonitor.foreverLog = r.boolean(kv.second);
      else c->eventMonitor.cleanupThreshold = uint32_t(r.integer(kv.second, 0, 100000000, "cleanupThreshold"));
    }
  }
  if (const YAML::Node m = root["mlag"]) {
    Reader::Step s(r, "mlag");
    r.checkKeys(m, {"peerSync", "peerLink", "interfaces", "localAddress", "peerAddress", "port",
                    "keyFile", "holdTime", "keepaliveInterval"});
    if (m["peerSync"]) {
      Reader::Step ks(r, "peerSync");
      c->mlag.peerSync = r.boolean(m["peerSync"]);
    }
    if (m["peerLink"]) {
      Reader::Step ks(r, "peerLink");
      c->mlag.peerLink = r.portRef(m["peerLink"], *c);
    }
    // A missing key leaves the string empty, which is what the both-or-neither test below looks
    // at. The address is checked in both families but stored as written.
    auto address = [&](const char* key, std::string* out) {
      if (!m[key]) return;
      Reader::Step ks(r, key);
      const std::string text = r.scalar(m[key]);
      in6_addr a6{};
      in_addr a4{};
      if (::inet_pton(AF_INET, text.c_str(), &a4) != 1 && ::inet_pton(AF_INET6, text.c_str(), &a6) != 1) {
        r.fail(m[key], "expected an IPv4 or IPv6 address, not '" + text + "'");
      }
      *out = text;
    };
    address("localAddress", &c->mlag.localAddress);
    address("peerAddress", &c->mlag.peerAddress);
    // channel() looks at localAddress alone, which is enough only because this test makes the two
    // go together.
    if (c->mlag.localAddress.empty() != c->mlag.peerAddress.empty()) {
      r.fail(m, "the peer channel needs both localAddress and peerAddress");
    }
    if (!c->mlag.localAddress.empty()) {
      // Both texts have passed inet_pton, so a colon is a sure sign of the family: IPv6 text has
      // at least two, IPv4 text none.
      const bool v4a = c->mlag.localAddress.find(':') == std::string::npos;
      const bool v4b = c->mlag.peerAddress.find(':') == std::string::npos;
      if (v4a != v4b) r.fail(m["peerAddress"], "localAddress and peerAddress must be of one family");
      // The addresses are compared in binary, so "::1" and "0:0:0:0:0:0:0:1" count as the same.
      // in6_addr has room for either family, and zeroing both keeps the 12 bytes an IPv4 address
      // leaves unused from making a difference.
      in6_addr x{}, y{};
      const int fam = v4a ? AF_INET : AF_INET6;
      ::inet_pton(fam, c->mlag.localAddress.c_str(), &x);
      ::inet_pton(fam, c->mlag.peerAddress.c_str(), &y);
      if (std::memcmp(&x, &y, sizeof x) == 0) r.fail(m["peerAddress"], "the peer address is the local address");
    }
    if (m["port"]) {
      Reader::Step ks(r, "port");
      c->mlag.port = uint16_t(r.integer(m["port"], 1, 65535, "a port"));
    }
    if (m["keyFile"]) {
      Reader::Step ks(r, "keyFile");
      c->mlag.keyFile = r.scalar(m["keyFile"]);
      // The empty test guards the look at the first character. Being absolute, the path does not
      // depend on the directory the process runs in.
      if (c->mlag.keyFile.empty() || c->mlag.keyFile[0] != '/') {
        r.fail(m["keyFile"], "the key file must be an absolute path");
      }
      // Works because both addresses have been read above, wherever they stand in the file.
      if (!c->mlag.channel()) r.fail(m["keyFile"], "a key file needs the peer channel (localAddress, peerAddress)");
    }
    if (m["holdTime"]) {
      Reader::Step ks(r, "holdTime");
      c->mlag.holdTime = r.seconds(m["holdTime"], 0.3, 3600.0);
    }
    if (m["keepaliveInterval"]) {
      Reader::Step ks(r, "keepaliveInterval");
      c->mlag.keepaliveInterval = r.seconds(m["keepaliveInterval"], 0.1, 3600.0);
    }
    // Stands outside the tests for the keys so that defaults are compared as well: holdTime 0.8
    // alone fails against the default keepalive of 1.0. The fault then points at the whole mlag
    // block, as there is no keepaliveInterval to point at.
    if (c->mlag.keepaliveInterval >= c->mlag.holdTime) {
      r.fail(m["keepaliveInterval"] ? m["keepaliveInterval"] : m, "keepaliveInterval must be shorter than holdTime");
    }
    if (m["interfaces"]) {
      Reader::Step ks(r, "interfaces");
      c->mlag.interfaces = r.portList(m["interfaces"], *c);
      // peerLink was read earlier in this block, so the order of the two keys in the file does not
      // matter.
      if (c->mlag.interfaces.count(c->mlag.peerLink)) r.fail(m["interfaces"], "the peer link cannot be an MLAG interface");
    }
  }
}

}  // namespace

std::string ipText(uint32_t addr) {
  char b[INET_ADDRSTRLEN];
  in_addr a{htonl(addr)};
  ::inet_ntop(AF_INET, &a, b, sizeof b);
  return b;
}

// Null when there is no such port. The pointer leads into the map, so it lasts only as long as
// that entry of this configuration.
const PortConfig* HostConfig::port(const std::string& name) const {
  auto it = ports.find(name);
  return it == ports.end() ? nullptr : &it->second;
}

uint32_t HostConfig::bridgeTableSize() const {
  if (mcastHashMax) return mcastHashMax;
  auto v = vlans.find(bridgeVlan);
  // A bridge VLAN without a block of its own counts with the default maxGroups of 65535, giving 2
  // * 65535 + 4096 = 135166. With maxGroups 1000 the result is 6096. The largest result is far
  // below the limit of 32 bits.
  const uint32_t groups = v == vlans.end() ? VlanSnooping().maxGroups : v->second.maxGroups;
  return 2 * groups + 4096;
}

std::string HostConfig::portOfDevice(const std::string& device) const {
  for (const auto& [name, p] : ports) {
    // The same fallback to the port's own name as in readTop, which refuses two ports on one
    // device, so the first match is the only one.
    if ((p.device.empty() ? name : p.device) == device) return name;
  }
  return {};
}

// Everything is read into a local configuration that moves to `out` as the last step, so a fault
// at any point leaves the caller's running values alone. The readers report by throwing, and the
// catch clauses below turn each kind into one line.
bool loadHostConfigText(const std::string& text, const std::string& source, HostConfig* out,
                        std::string* error) {
  HostConfig c;
  Reader r;
  try {
    if (text.find('\0') != std::string::npos) {
      *error = source + ": the file holds a NUL byte; it is not a text file";
      return false;
    }
    YAML::Node root = YAML::Load(text);
    readTop(r, root, &c);
  } catch (const ConfigFault& f) {
    std::ostringstream m;
    m << source;
    if (!f.mark.is_null()) m << ":" << f.mark.line + 1 << ":" << f.mark.column + 1;
    m << ": " << f.path << ": " << f.problem;
    *error = m.str();
    // The clauses go from special to general. YAML::Exception derives from std::exception, so the
    // general clause placed first would catch it and lose the position.
    return false;
  } catch (const YAML::Exception& e) {
    std::ostringstream m;
    m << source;
    if (!e.mark.is_null()) m << ":" << e.mark.line + 1 << ":" << e.mark.column + 1;
    m << ": " << r.pathText() << ": " << e.msg;
    *error = m.str();
    return false;
  } catch (const std::exception& e) {
    *error = source + ": " + r.pathText() + ": " + e.what();
    return false;
  }
  *out = std::move(c);
  return true;
}

bool readWholeFile(const std::string& path, size_t limit, std::string* out, std::string* error) {
  // Non-blocking, so that a FIFO at the path cannot hold the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Asks about the open descriptor and not the path, so the answer is for the very file that is
  // read. A directory can be opened for reading too and is turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = path + ": not a regular file";
    return false;
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal that interrupts the read before any data came is no fault, and the read is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    // The message is built before close(), which may change errno.
    if (n < 0) {
      *error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // Counts the bytes actually read and not the size from fstat, as the file may grow meanwhile.
    // A file of exactly `limit` bytes passes, and testing before the append keeps `data` within
    // the limit.
    if (data.size() + size_t(n) > limit) {
      *error = path + ": larger than " + std::to_string(limit) + " bytes";
      ::close(fd);
      return false;
    }
    data.append(buf, size_t(n));
  }
  ::close(fd);
  *out = std::move(data);
  return true;
}

// The path doubles as the source name that opens each fault line. A read failure comes back with
// readWholeFile's own message and `out` untouched.
bool loadHostConfigFile(const std::string& path, HostConfig* out, std::string* error) {
  std::string text;
  if (!readWholeFile(path, kMaxConfigBytes, &text, error)) return false;
  return loadHostConfigText(text, path, out, error);
}

}  // namespace GroupWardenHost
