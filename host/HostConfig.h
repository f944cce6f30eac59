// The host's configuration: what the configuration file says, read and
// checked in full before anything of it is applied.
//
//   HostConfig c;
//   std::string error;
//   if (!loadHostConfigText(text, "groupwarden.yaml", &c, &error)) ... // one line, nothing applied
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace GroupWardenHost {

enum class DataPlane { memory, linux };

struct PortConfig {
  std::string device;              // the kernel device (Linux); empty: the port's own name
  bool trunk = false;              // access or trunk
  std::set<uint16_t> vlans;        // member VLANs
  uint16_t nativeVlan = 0;         // VLAN of untagged frames received; 0: none
  std::set<uint16_t> untagged;     // VLANs that leave the port without the tag
  std::string profile;             // the IGMP profile of its reports; empty: none
  bool operator==(const PortConfig&) const = default;
};

// The switch-wide querier's intervals when the file gives none.
inline constexpr double kQueryIntervalDefault = 125.0;
inline constexpr double kQueryResponseIntervalDefault = 10.0;

// A querier's settings; a value left out stays at the entity's default
// (switch-wide) or follows the switch-wide value (per VLAN).
struct QuerierSettings {
  std::optional<bool> enabled;
  std::optional<uint32_t> address;  // IPv4, host order
  std::optional<double> queryInterval;
  std::optional<double> queryResponseInterval;
  std::optional<int> version;       // 1..3
  std::optional<double> lastMemberQueryInterval;
  std::optional<uint32_t> lastMemberQueryCount;
  std::optional<double> startupQueryInterval;
  std::optional<uint32_t> startupQueryCount;
  std::optional<uint32_t> mtu;
  bool operator==(const QuerierSettings&) const = default;
};

struct VlanSnooping {
  std::optional<bool> enabled;            // absent: the switch-wide default
  uint16_t maxGroups = 65535;
  std::optional<bool> immediateLeave;     // absent: the switch-wide setting
  std::optional<bool> reportFlooding;     // absent: not flooded
  std::set<std::string> reportFloodingPorts;
  std::set<std::string> routers;          // static multicast router ports
  std::map<uint32_t, std::set<std::string>> groups;  // static groups (IPv4, host order)
  QuerierSettings querier;
  bool operator==(const VlanSnooping&) const = default;
};

struct ProfileRange {
  uint32_t low = 0, high = 0;
  bool operator==(const ProfileRange&) const = default;
};
struct ProfileSettings {
  bool deny = false;
  std::vector<ProfileRange> ranges;
  bool operator==(const ProfileSettings&) const = default;
};

struct SoftwareFlood {
  bool pim = true, linkLocal = true, igmpNoCore = true, pimNoCore = true, otherNoCore = true;
  bool operator==(const SoftwareFlood&) const = default;
};

struct EventMonitorSettings {
  bool enabled = false;
  bool foreverLog = false;
  uint32_t cleanupThreshold = 0;
  bool operator==(const EventMonitorSettings&) const = default;
};

struct MlagSettings {
  bool peerSync = false;
  std::string peerLink;
  std::set<std::string> interfaces;
  // The peer channel (docs/sync.md): both addresses or neither.
  std::string localAddress, peerAddress;  // numeric IPv4 or IPv6
  uint16_t port = 4432;
  std::string keyFile;                    // the TCP MD5 key's file; empty: no key
  double holdTime = 3.0;                  // seconds
  double keepaliveInterval = 1.0;         // seconds, shorter than holdTime
  bool channel() const { return !localAddress.empty(); }
  bool operator==(const MlagSettings&) const = default;
};

struct HostConfig {
  // Settings fixed for the life of the process.
  DataPlane dataPlane = DataPlane::memory;
  std::string bridge = "br0";
  uint16_t bridgeVlan = 1;      // the one VLAN the Linux bridge carries
  uint32_t mcastHashMax = 0;    // the bridge's table size (mcast_hash_max); 0: bridgeTableSize()'s default
  std::string stateFile;        // empty: no state file
  double stateInterval = 5.0;   // seconds between state saves
  std::string runDirectory;     // the fast-trace files; empty: HostRunFiles.h's default
  std::string bridgeMac;        // "" or six hex octets

  std::map<std::string, PortConfig> ports;

  // Switch-wide snooping.
  bool snoopingEnabled = true;
  uint32_t robustness = 2;
  double restartQueryInterval = 31.25;
  bool immediateLeave = false;
  bool reportFlooding = false;
  std::set<std::string> reportFloodingPorts;
  std::set<std::string> forceEnabledPorts;
  std::string forceDisabledReason;
  std::map<uint16_t, VlanSnooping> vlans;
  QuerierSettings querier;

  std::map<std::string, ProfileSettings> profiles;
  SoftwareFlood softwareFlood;
  EventMonitorSettings eventMonitor;
  MlagSettings mlag;

  bool operator==(const HostConfig&) const = default;

  // The size the host gives the bridge's multicast table: mcastHashMax, or
  // by default room for two entries (the IPv4 group and its Ethernet
  // group) per group of every VLAN's maxGroups on the bridge, plus the
  // kernel's default of 4096 for the bridge's own.
  uint32_t bridgeTableSize() const;

  // The port that carries `device` as its kernel device; empty when none.
  std::string portOfDevice(const std::string& device) const;
  const PortConfig* port(const std::string& name) const;
};

// Reads and checks a configuration text. On any fault, false with one line
// in `error`: "<source>:<line>:<column>: <key path>: <problem>"; `out` is
// left as it was.
bool loadHostConfigText(const std::string& text, const std::string& source, HostConfig* out,
                        std::string* error);
// The same for a file (at most kMaxConfigBytes).
bool loadHostConfigFile(const std::string& path, HostConfig* out, std::string* error);
inline constexpr size_t kMaxConfigBytes = 4u << 20;

// Reads a whole file of at most `limit` bytes; false with `error` otherwise.
bool readWholeFile(const std::string& path, size_t limit, std::string* out, std::string* error);

std::string ipText(uint32_t addr);

}  // namespace GroupWardenHost
