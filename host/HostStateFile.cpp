// Saving and loading the state file. The entities are walked through their
// type records, so every stored attribute of the status and counter types is
// kept without a list here to maintain; on loading, each value goes through
// the attribute's own text reader, and anything that does not read ends the
// load.
#include "HostStateFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace GroupWardenHost {

namespace {

constexpr const char* kFormat = "groupwarden-state";
constexpr const char* kChildKey = "=key";

struct StateFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool isBytes(const Mox::Attribute& a) { return a.typeName == "Mox::String8"; }

// Not kept: what the last "no querier" message named, whose text form does
// not read back while its interface is empty. It only holds back repeats
// of that message.
bool isKept(const Mox::Attribute& a) { return a.name != "noQuerierLogInfo"; }

std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string unhex(const std::string& s, const std::string& where) {
  auto val = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw StateFault(where + ": not a hexadecimal byte string");
  };
  if (s.size() % 2) throw StateFault(where + ": not a hexadecimal byte string");
  std::string out;
  for (size_t i = 0; i < s.size(); i += 2) out += char(val(s[i]) << 4 | val(s[i + 1]));
  return out;
}

// The text of the key attribute of an entity; empty when its type has none.
std::string keyText(const Mox::PtrInterface& obj) {
  const Mox::Type* t = obj.fwkType();
  if (!t) return {};
  for (const Mox::Attribute* a : t->allAttributes()) {
    if (a->kind == Mox::AttributeKind::key && a->get) return a->get(obj);
  }
  return {};
}

YAML::Node dump(const Mox::PtrInterface& obj) {
  YAML::Node n(YAML::NodeType::Map);
  const Mox::Type* t = obj.fwkType();
  if (!t) return n;
  for (const Mox::Attribute* a : t->allAttributes()) {
    switch (a->kind) {
      case Mox::AttributeKind::scalar:
      case Mox::AttributeKind::counter:
        if (a->get && a->set && isKept(*a)) n[a->name] = isBytes(*a) ? hex(a->get(obj)) : a->get(obj);
        break;
      case Mox::AttributeKind::valueColl:
        if (a->keys && a->getAt && a->setAt) {
          YAML::Node m(YAML::NodeType::Map);
          for (const std::string& k : a->keys(obj)) m[k] = a->getAt(obj, k);
          n[a->name] = m;
        }
        break;
      case Mox::AttributeKind::childColl:
        if (a->keys && a->entityAt) {
          YAML::Node m(YAML::NodeType::Map);
          for (const std::string& k : a->keys(obj)) {
            if (Mox::Ptr<Mox::Entity> c = a->entityAt(obj, k)) m[k] = dump(*c);
          }
          n[a->name] = m;
        }
        break;
      case Mox::AttributeKind::child:
        if (a->entityAt && a->newAt) {
          if (Mox::Ptr<Mox::Entity> c = a->entityAt(obj, "")) {
            YAML::Node m = dump(*c);
            m[kChildKey] = keyText(*c).empty() ? std::string(c->name()) : keyText(*c);
            n[a->name] = m;
          }
        }
        break;
      default:
        break;
    }
  }
  return n;
}

void load(const YAML::Node& n, Mox::PtrInterface& obj, const std::string& where,
          const Mox::Ptr<Snoop::IgmpProtocolConfig>& protocolConfig);

const YAML::Node& requireMap(const YAML::Node& n, const std::string& where) {
  if (!n.IsMap()) throw StateFault(where + ": expected a mapping");
  return n;
}
std::string scalarOf(const YAML::Node& n, const std::string& where) {
  if (!n.IsScalar()) throw StateFault(where + ": expected a value");
  return n.Scalar();
}

// The contexts of the protocol status carry the protocol settings they were
// built on, which come from the protocol configuration loaded before.
void loadContexts(const YAML::Node& m, Snoop::IgmpProtocolStatus& ps, const std::string& where,
                  const Mox::Ptr<Snoop::IgmpProtocolConfig>& protocolConfig) {
  for (const auto& kv : requireMap(m, where)) {
    const std::string k = scalarOf(kv.first, where);
    const std::string at = where + "." + k;
    const Bridging::VlanId v = Mox::fromText<Bridging::VlanId>(k, "VLAN");
    Mox::Ptr<Snoop::IgmpContextConfig> cfg =
        protocolConfig ? protocolConfig->contextConfig(v) : nullptr;
    if (!cfg) throw StateFault(at + ": no protocol configuration for this VLAN");
    Mox::Ptr<Snoop::IgmpContextStatus> s = ps.contextStatusIs(cfg);
    load(kv.second, *s, at, protocolConfig);
  }
}

void load(const YAML::Node& n, Mox::PtrInterface& obj, const std::string& where,
          const Mox::Ptr<Snoop::IgmpProtocolConfig>& protocolConfig) {
  requireMap(n, where);
  const Mox::Type* t = obj.fwkType();
  if (!t) throw StateFault(where + ": not a stored type");
  for (const auto& kv : n) {
    const std::string name = scalarOf(kv.first, where);
    if (name == kChildKey) continue;
    const std::string at = where + "." + name;
    const Mox::Attribute* a = t->attribute(name);
    if (!a) throw StateFault(at + ": not an attribute of " + t->name());
    const YAML::Node& v = kv.second;
    switch (a->kind) {
      case Mox::AttributeKind::scalar:
      case Mox::AttributeKind::counter: {
        if (!a->set) throw StateFault(at + ": not stored");
        const std::string text = scalarOf(v, at);
        a->set(obj, isBytes(*a) ? unhex(text, at) : text);
        break;
      }
      case Mox::AttributeKind::valueColl:
        if (!a->setAt) throw StateFault(at + ": not stored");
        for (const auto& e : requireMap(v, at)) a->setAt(obj, scalarOf(e.first, at), scalarOf(e.second, at));
        break;
      case Mox::AttributeKind::childColl:
        if (auto* ps = dynamic_cast<Snoop::IgmpProtocolStatus*>(&obj); ps && name == "contextStatus") {
          loadContexts(v, *ps, at, protocolConfig);
          break;
        }
        if (!a->newAt) throw StateFault(at + ": not stored");
        for (const auto& e : requireMap(v, at)) {
          const std::string k = scalarOf(e.first, at);
          Mox::Ptr<Mox::Entity> c = a->newAt(obj, k);
          if (!c) throw StateFault(at + "." + k + ": could not be created");
          load(e.second, *c, at + "." + k, protocolConfig);
        }
        break;
      case Mox::AttributeKind::child: {
        if (!a->newAt) throw StateFault(at + ": not stored");
        const YAML::Node key = requireMap(v, at)[kChildKey];
        if (!key) throw StateFault(at + ": the child's key is missing");
        Mox::Ptr<Mox::Entity> c = a->newAt(obj, scalarOf(key, at));
        if (!c) throw StateFault(at + ": could not be created");
        load(v, *c, at, protocolConfig);
        break;
      }
      default:
        throw StateFault(at + ": not stored");
    }
  }
}

// The enumerations' text readers take any number; what the core is handed
// must be one of the values it knows.
void checkEnums(const Snoop::IgmpProtocolStatus& ps) {
  auto require = [](bool ok, const std::string& what) {
    if (!ok) throw StateFault("protocolStatus: " + what + " out of range");
  };
  auto router = [&](const Snoop::MulticastRouter& r, const std::string& at) {
    require(unsigned(r.routerType()) <= Snoop::routerTypeQuerier, at + " routerType");
  };
  for (auto c = ps.contextStatusIterator(); c; ++c) {
    const std::string v = "VLAN " + Mox::toText(c.key());
    require(unsigned(c->querierVersion()) <= Gmp::Igmp::igmpVersion3, v + " querierVersion");
    require(unsigned(c->glueState()) <= Snoop::igmpSnoopingStateTopologyChange, v + " glueState");
    if (auto q = c->querier()) router(*q, v + " querier");
    for (auto r = c->routerIterator(); r; ++r) router(*r.value(), v + " router");
    for (auto g = c->groupIterator(); g; ++g) {
      for (auto i = g->intfIterator(); i; ++i) {
        require(unsigned(i->lowestVersion()) <= Gmp::Igmp::igmpVersion3, v + " lowestVersion");
        for (auto m = i->membershipIterator(); m; ++m) {
          require(m->igmpVersion() >= Gmp::Igmp::igmpVersion1 && m->igmpVersion() <= Gmp::Igmp::igmpVersion3,
                  v + " igmpVersion");
          require(unsigned(m->filterMode()) <= Gmp::Igmp::include, v + " filterMode");
          require(unsigned(m->state()) <= Snoop::reportedWhilePending, v + " membership state");
        }
      }
    }
  }
}

}  // namespace

std::string currentBootId() {
  std::string id, error;
  if (!readWholeFile("/proc/sys/kernel/random/boot_id", 256, &id, &error)) return {};
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

std::string stateText(const HostEntities& e, double now, const std::string& bootId) {
  YAML::Node root(YAML::NodeType::Map);
  root["format"] = kFormat;
  root["version"] = kStateVersion;
  root["boot"] = bootId;
  root["savedAt"] = Mox::toText(now);
  root["status"] = dump(*e.status);
  root["protocolConfig"] = dump(*e.protocolConfig);
  root["protocolStatus"] = dump(*e.protocolStatus);
  root["counters"] = dump(*e.mountedCounterDir);
  YAML::Emitter out;
  out << root;
  return std::string(out.c_str(), out.size()) + "\n";
}

bool loadStateText(const std::string& text, const HostEntities& e, const std::string& bootId,
                   std::string* error) {
  try {
    if (text.find('\0') != std::string::npos) throw StateFault("a NUL byte: not a text file");
    YAML::Node root = YAML::Load(text);
    if (!root.IsMap()) throw StateFault("not a state file (no mapping)");
    const YAML::Node f = root["format"];
    if (!f || !f.IsScalar() || f.Scalar() != kFormat) throw StateFault("not a state file (format)");
    const YAML::Node v = root["version"];
    if (!v || !v.IsScalar() || v.Scalar() != std::to_string(kStateVersion)) {
      throw StateFault("version " + (v && v.IsScalar() ? v.Scalar() : std::string("?")) +
                       " is not the version this program reads (" + std::to_string(kStateVersion) + ")");
    }
    const YAML::Node b = root["boot"];
    if (!b || !b.IsScalar() || bootId.empty() || b.Scalar() != bootId) {
      throw StateFault("written before the system last started; its times do not hold");
    }
    for (const auto& kv : root) {
      const std::string k = scalarOf(kv.first, "(top)");
      if (k != "format" && k != "version" && k != "boot" && k != "savedAt" && k != "status" &&
          k != "protocolConfig" && k != "protocolStatus" && k != "counters") {
        throw StateFault(k + ": unknown section");
      }
    }
    for (const char* k : {"status", "protocolConfig", "protocolStatus", "counters"}) {
      if (!root[k]) throw StateFault(std::string(k) + ": missing (the file is cut short?)");
    }
    load(root["status"], *e.status, "status", e.protocolConfig);
    load(root["protocolConfig"], *e.protocolConfig, "protocolConfig", e.protocolConfig);
    load(root["protocolStatus"], *e.protocolStatus, "protocolStatus", e.protocolConfig);
    load(root["counters"], *e.mountedCounterDir, "counters", e.protocolConfig);
    checkEnums(*e.protocolStatus);
  } catch (const YAML::Exception& x) {
    *error = "line " + std::to_string(x.mark.line + 1) + ": " + x.msg;
    return false;
  } catch (const std::exception& x) {
    *error = x.what();
    return false;
  }
  return true;
}

bool writeFileAtomically(const std::string& path, const std::string& text, std::string* error) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string tmp = path + ".tmp." + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = tmp + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = tmp + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += size_t(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    *error = tmp + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = path + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace GroupWardenHost
