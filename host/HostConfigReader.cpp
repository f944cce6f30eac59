#include "HostConfigReader.h"

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace GroupWardenHost {

namespace {

// Decimal digits only, with a '-' in front for a negative number.
bool decimalText(const std::string& s) {
  size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

}  // namespace

void ConfigReader::fail(const YAML::Node& n, const std::string& problem) const {
  throw ConfigFault{n.Mark(), pathText(), problem};
}

void ConfigReader::requireMap(const YAML::Node& n) {
  if (!n.IsMap()) fail(n, "expected a mapping");
}

std::string ConfigReader::keyText(const YAML::Node& key) { return key.IsScalar() ? key.Scalar() : "?"; }

void ConfigReader::checkKeys(const YAML::Node& n, std::initializer_list<const char*> allowed) {
  requireMap(n);
  std::set<std::string> seen;
  for (const auto& kv : n) {
    const std::string k = scalar(kv.first);
    bool ok = false;
    for (const char* a : allowed) ok = ok || k == a;
    Step s(*this, k);
    if (!ok) fail(kv.first, "unknown key");
    // yaml-cpp keeps both; the file means one of them.
    if (!seen.insert(k).second) fail(kv.first, "key given twice");
  }
}

std::string ConfigReader::scalar(const YAML::Node& n) {
  if (!n.IsScalar()) fail(n, "expected a plain value");
  return n.Scalar();
}

bool ConfigReader::boolean(const YAML::Node& n) {
  const std::string s = scalar(n);
  bool b = false;
  if (!YAML::convert<bool>::decode(n, b)) fail(n, "expected true or false, not '" + s + "'");
  return b;
}

long long ConfigReader::integer(const YAML::Node& n, long long lo, long long hi, const char* what) {
  const std::string s = scalar(n);
  char* end = nullptr;
  errno = 0;
  const long long v = decimalText(s) ? std::strtoll(s.c_str(), &end, 10) : 0;
  if (!decimalText(s) || *end != '\0' || errno != 0 || v < lo || v > hi) {
    fail(n, std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                std::to_string(hi) + ", not '" + s + "'");
  }
  return v;
}

uint16_t ConfigReader::vlan(const YAML::Node& n) { return uint16_t(integer(n, 1, 4094, "a VLAN")); }

double ConfigReader::seconds(const YAML::Node& n, double lo, double hi) {
  const std::string s = scalar(n);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || std::isspace(static_cast<unsigned char>(s[0])) || *end != '\0' || errno != 0 ||
      !std::isfinite(v) || v < lo || v > hi) {
    std::ostringstream m;
    m << "an interval must be from " << lo << " to " << hi << " seconds, not '" << s << "'";
    fail(n, m.str());
  }
  return v;
}

uint32_t ConfigReader::ipv4(const YAML::Node& n) {
  const std::string s = scalar(n);
  in_addr a{};
  if (::inet_pton(AF_INET, s.c_str(), &a) != 1) fail(n, "expected an IPv4 address, not '" + s + "'");
  return ntohl(a.s_addr);
}

uint32_t ConfigReader::multicastGroup(const YAML::Node& n) {
  const uint32_t a = ipv4(n);
  if ((a >> 28) != 0xe) fail(n, "expected an IPv4 multicast group, not '" + ipText(a) + "'");
  return a;
}

Zenap::EthAddr ConfigReader::unicastMac(const YAML::Node& n) {
  const std::string s = scalar(n);
  const std::optional<Zenap::EthAddr> a = Zenap::EthAddr::fromString(s);
  if (!a) fail(n, "expected a MAC address such as 02:00:00:00:00:01, not '" + s + "'");
  if (a->isMulticast()) fail(n, "'" + s + "' is a multicast address; a bridge's own address is unicast");
  return *a;
}

std::string ConfigReader::name(const YAML::Node& n, const char* what) {
  const std::string s = scalar(n);
  if (s.empty() || s.size() > 64) fail(n, std::string(what) + " must be 1 to 64 characters");
  for (unsigned char c : s) {
    if (!(std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/' || c == ':')) {
      fail(n, std::string(what) + " '" + s + "' has a character outside A-Z a-z 0-9 - _ . / :");
    }
  }
  return s;
}

std::string ConfigReader::portRef(const YAML::Node& n, const HostConfig& c) {
  std::string p = name(n, "a port name");
  if (!c.ports.count(p)) fail(n, "'" + p + "' is not a configured port");
  return p;
}

std::set<std::string> ConfigReader::portList(const YAML::Node& n, const HostConfig& c) {
  if (!n.IsSequence()) fail(n, "expected a list of ports");
  std::set<std::string> out;
  for (size_t i = 0; i < n.size(); ++i) {
    Step s(*this, std::to_string(i));
    out.insert(portRef(n[i], c));
  }
  return out;
}

std::set<uint16_t> ConfigReader::vlanList(const YAML::Node& n) {
  std::set<uint16_t> out;
  if (n.IsScalar()) {
    addVlans(n, &out);
    return out;
  }
  if (!n.IsSequence()) fail(n, "expected a VLAN or a list of VLANs");
  for (size_t i = 0; i < n.size(); ++i) {
    Step s(*this, std::to_string(i));
    addVlans(n[i], &out);
  }
  return out;
}

std::string ConfigReader::pathText() const {
  std::string s;
  for (const auto& p : path_) s += (s.empty() ? "" : ".") + p;
  return s.empty() ? "(top)" : s;
}

void ConfigReader::addVlans(const YAML::Node& n, std::set<uint16_t>* out) {
  const std::string s = scalar(n);
  const size_t dash = s.find('-');
  if (dash == std::string::npos) {
    out->insert(vlan(n));
    return;
  }
  const std::string bad = "a VLAN range must be LOW-HIGH within 1 to 4094, not '" + s + "'";
  auto num = [&](const std::string& t) {
    if (t.empty() || t[0] == '-' || !decimalText(t) || t.size() > 4) fail(n, bad);
    const long v = std::strtol(t.c_str(), nullptr, 10);
    if (v < 1 || v > 4094) fail(n, bad);
    return uint16_t(v);
  };
  const uint16_t lo = num(s.substr(0, dash)), hi = num(s.substr(dash + 1));
  if (lo > hi) fail(n, bad);
  for (unsigned v = lo; v <= hi; ++v) out->insert(uint16_t(v));
}

}  // namespace GroupWardenHost
