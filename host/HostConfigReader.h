// The generic part of reading the configuration file: a reader of YAML
// nodes that keeps the key path it is at, checks a mapping's keys and each
// kind of value, and ends the read with one ConfigFault naming the place
// (the node's line and column, and the key path) and the problem. What the
// sections mean is HostConfigLoad.cpp's business.
//
//   ConfigReader r;
//   ConfigReader::Step s(r, "snooping");     // the path is "snooping" while s lives
//   r.checkKeys(node, {"enabled", "robustness"});
//   bool on = r.boolean(node["enabled"]);    // or a ConfigFault
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "HostConfig.h"
#include "Zenap/EthAddr.h"

namespace GroupWardenHost {

// A fault found while reading; carries the place.
struct ConfigFault {
  YAML::Mark mark;
  std::string path;
  std::string problem;
};

class ConfigReader {
 public:
  [[noreturn]] void fail(const YAML::Node& n, const std::string& problem) const;

  // Descends into `key` for the life of the returned guard.
  struct Step {
    ConfigReader& r;
    Step(ConfigReader& rd, std::string key) : r(rd) { r.path_.push_back(std::move(key)); }
    ~Step() { r.path_.pop_back(); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
  };

  void requireMap(const YAML::Node& n);
  // Every key of the mapping `n` must be one of `allowed`, and none may be
  // given twice.
  void checkKeys(const YAML::Node& n, std::initializer_list<const char*> allowed);
  // The text of a mapping's key as the path shows it ("?" for one that is
  // no plain value).
  static std::string keyText(const YAML::Node& key);

  std::string scalar(const YAML::Node& n);
  bool boolean(const YAML::Node& n);
  // A whole number written in decimal digits (a leading '-' for negative
  // ones), from lo to hi.
  long long integer(const YAML::Node& n, long long lo, long long hi, const char* what);
  uint16_t vlan(const YAML::Node& n);
  double seconds(const YAML::Node& n, double lo, double hi);
  uint32_t ipv4(const YAML::Node& n);
  uint32_t multicastGroup(const YAML::Node& n);
  // A unicast Ethernet address as Zenap::EthAddr reads one ("02:00:00:00:00:01").
  Zenap::EthAddr unicastMac(const YAML::Node& n);
  // A name of at most 64 characters of A-Z a-z 0-9 - _ . / :
  std::string name(const YAML::Node& n, const char* what);
  // A port named in a list: it must be one of the configured ports.
  std::string portRef(const YAML::Node& n, const HostConfig& c);
  std::set<std::string> portList(const YAML::Node& n, const HostConfig& c);
  // A list of VLANs: numbers and "LOW-HIGH" ranges (digits only on either side).
  std::set<uint16_t> vlanList(const YAML::Node& n);

  std::string pathText() const;

 private:
  void addVlans(const YAML::Node& n, std::set<uint16_t>* out);
  std::vector<std::string> path_;
};

}  // namespace GroupWardenHost
