#include "Linux/BridgeMdb.h"

#include <arpa/inet.h>
#include <errno.h>
#include <libmnl/libmnl.h>
#include <linux/if_bridge.h>
#include <linux/if_ether.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <string.h>

#include <sstream>

#include "Bridging/IgmpSnooping/IgmpGroup.h"
#include "Mox/EventLoop.h"
#include "Mox/Trace.h"
#include "Zenap/Pkt.h"

namespace Linux {

using Mox::Ptr;
using Zenap::EthAddr;
using Zenap::IntfId;
using Zenap::IpAddr;

namespace {

const Mox::TraceHandle trace("BridgeMdb");

// The attributes in `len` bytes at `start`; a malformed one ends the walk.
template <class F>
void forEachAttrIn(const void* start, size_t len, F&& f) {
  const auto* a = static_cast<const nlattr*>(start);
  int rem = static_cast<int>(len);
  while (rem > 0 && mnl_attr_ok(a, rem)) {
    f(a);
    const auto* next = mnl_attr_next(a);
    rem -= static_cast<int>(reinterpret_cast<const char*>(next) - reinterpret_cast<const char*>(a));
    a = next;
  }
}

template <class F>
void forEachAttr(const nlattr* nest, F&& f) {
  forEachAttrIn(mnl_attr_get_payload(nest), mnl_attr_get_payload_len(nest), f);
}

// The attributes of a message behind its fixed header of `hdr` bytes.
template <class F>
void forEachMsgAttr(const nlmsghdr* m, size_t hdr, F&& f) {
  const size_t payload = mnl_nlmsg_get_payload_len(m);
  if (payload < MNL_ALIGN(hdr)) return;
  forEachAttrIn(static_cast<const char*>(mnl_nlmsg_get_payload(m)) + MNL_ALIGN(hdr),
                payload - MNL_ALIGN(hdr), f);
}

}  // namespace

std::string MdbEntry::stringValue() const {
  std::ostringstream os;
  if (isIp) {
    os << ip;
  } else {
    os << mac;
  }
  os << " on port " << port;
  return os.str();
}

// ---------------------------------------------------------------------------

bool BridgeMdb::fail(const std::string& what) {
  error_ = bridge_ + ": " + what;
  MOX_TRACE(trace, 3, error_);
  return false;
}

bool BridgeMdb::open() {
  ifindex_ = static_cast<int>(if_nametoindex(bridge_.c_str()));
  if (ifindex_ <= 0) return fail(std::string("no such bridge: ") + strerror(errno));
  if (!nl_.open(0, false)) return fail(nl_.error());
  return true;
}

bool BridgeMdb::entries(std::vector<MdbEntry>* out) {
  out->clear();
  NetlinkRequest r = nl_.newRequest(RTM_GETMDB, NLM_F_DUMP, sizeof(br_port_msg));
  r.fixedHdr<br_port_msg>()->family = AF_BRIDGE;
  r.fixedHdr<br_port_msg>()->ifindex = static_cast<__u32>(ifindex_);
  const int bridge = ifindex_;
  const bool ok = nl_.request(r.nlh, [out, bridge](const nlmsghdr* m) {
    // The kernel answers a dump in RTM_GETMDB messages.
    if ((m->nlmsg_type != RTM_NEWMDB && m->nlmsg_type != RTM_GETMDB) ||
        mnl_nlmsg_get_payload_len(m) < sizeof(br_port_msg)) {
      return;
    }
    const auto* p = static_cast<const br_port_msg*>(mnl_nlmsg_get_payload(m));
    if (p->ifindex != static_cast<__u32>(bridge)) return;  // another bridge
    forEachMsgAttr(m, sizeof(br_port_msg), [&](const nlattr* top) {
      if (mnl_attr_get_type(top) != MDBA_MDB) return;
      forEachAttr(top, [&](const nlattr* ent) {
        if (mnl_attr_get_type(ent) != MDBA_MDB_ENTRY) return;
        forEachAttr(ent, [&](const nlattr* info) {
          if (mnl_attr_get_type(info) != MDBA_MDB_ENTRY_INFO ||
              mnl_attr_get_payload_len(info) < sizeof(br_mdb_entry)) {
            return;
          }
          br_mdb_entry e;
          memcpy(&e, mnl_attr_get_payload(info), sizeof(e));
          if (e.state != MDB_PERMANENT || static_cast<int>(e.ifindex) == bridge) return;
          MdbEntry me;
          me.port = static_cast<int>(e.ifindex);
          if (e.addr.proto == htons(ETH_P_IP)) {
            me.ip = IpAddr(ntohl(e.addr.u.ip4));
          } else if (e.addr.proto == 0) {
            me.isIp = false;
            const auto* m6 = e.addr.u.mac_addr;
            me.mac = EthAddr(m6[0], m6[1], m6[2], m6[3], m6[4], m6[5]);
          } else {
            return;  // IPv6: not this programmer's
          }
          out->push_back(me);
        });
      });
    });
  });
  return ok ? true : fail("reading the database: " + nl_.error());
}

bool BridgeMdb::entryRequest(int type, const MdbEntry& e) {
  NetlinkRequest r = nl_.newRequest(static_cast<unsigned short>(type),
                                    type == RTM_NEWMDB ? NLM_F_CREATE | NLM_F_REPLACE : 0,
                                    sizeof(br_port_msg));
  r.fixedHdr<br_port_msg>()->family = AF_BRIDGE;
  r.fixedHdr<br_port_msg>()->ifindex = static_cast<__u32>(ifindex_);
  nlmsghdr* nlh = r.nlh;
  br_mdb_entry be{};
  be.ifindex = static_cast<__u32>(e.port);
  be.state = MDB_PERMANENT;
  if (e.isIp) {
    be.addr.proto = htons(ETH_P_IP);
    be.addr.u.ip4 = htonl(e.ip.value());
  } else {
    memcpy(be.addr.u.mac_addr, e.mac.bytes().data(), 6);
  }
  mnl_attr_put(nlh, MDBA_SET_ENTRY, sizeof(be), &be);
  if (nl_.request(nlh)) return true;
  if (type == RTM_DELMDB && errno == ENOENT) return true;
  if (type == RTM_NEWMDB && errno == EEXIST) return true;
  return fail((type == RTM_NEWMDB ? "adding " : "removing ") + e.stringValue() + ": " + nl_.error());
}

bool BridgeMdb::entryIs(const MdbEntry& e) { return entryRequest(RTM_NEWMDB, e); }
bool BridgeMdb::entryDel(const MdbEntry& e) { return entryRequest(RTM_DELMDB, e); }

bool BridgeMdb::ports(std::map<int, PortRouterMode>* out) {
  out->clear();
  NetlinkRequest r = nl_.newRequest(RTM_GETLINK, NLM_F_DUMP, sizeof(ifinfomsg));
  r.fixedHdr<ifinfomsg>()->ifi_family = AF_BRIDGE;
  const int bridge = ifindex_;
  const bool ok = nl_.request(r.nlh, [out, bridge](const nlmsghdr* m) {
    if (m->nlmsg_type != RTM_NEWLINK || mnl_nlmsg_get_payload_len(m) < sizeof(ifinfomsg)) return;
    const auto* i = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(m));
    int master = 0;
    int mode = -1;
    forEachMsgAttr(m, sizeof(ifinfomsg), [&](const nlattr* a) {
      const int t = mnl_attr_get_type(a);
      if (t == IFLA_MASTER && mnl_attr_get_payload_len(a) >= 4) master = static_cast<int>(mnl_attr_get_u32(a));
      if (t == IFLA_PROTINFO) {
        forEachAttr(a, [&](const nlattr* b) {
          if (mnl_attr_get_type(b) == IFLA_BRPORT_MULTICAST_ROUTER && mnl_attr_get_payload_len(b) >= 1) {
            mode = mnl_attr_get_u8(b);
          }
        });
      }
    });
    if (master == bridge && i->ifi_index != bridge && mode >= 0) {
      (*out)[i->ifi_index] = static_cast<PortRouterMode>(mode);
    }
  });
  return ok ? true : fail("reading the ports: " + nl_.error());
}

bool BridgeMdb::portRouterIs(int port, PortRouterMode mode) {
  NetlinkRequest r = nl_.newRequest(RTM_SETLINK, 0, sizeof(ifinfomsg));
  r.fixedHdr<ifinfomsg>()->ifi_family = AF_BRIDGE;
  r.fixedHdr<ifinfomsg>()->ifi_index = port;
  nlmsghdr* nlh = r.nlh;
  nlattr* nest = mnl_attr_nest_start(nlh, IFLA_PROTINFO);
  mnl_attr_put_u8(nlh, IFLA_BRPORT_MULTICAST_ROUTER, static_cast<Mox::U8>(mode));
  mnl_attr_nest_end(nlh, nest);
  if (nl_.request(nlh)) return true;
  return fail("router mode of port " + std::to_string(port) + ": " + nl_.error());
}

// ---------------------------------------------------------------------------
// Watchers: every change of what the programmer reads brings one write on a
// later turn; rebinding follows groups and contexts that come and go.

struct MdbProgrammer::StatusWatch : Watch<Bridging::IgmpSnooping::Status> {
  using Watch::Watch;
  void onVlanStatus(Bridging::VlanId v) override {
    if (v == owner->vlan_) owner->changedAll();
  }
  void onVlanStatus() override { owner->changedAll(); }
};

struct MdbProgrammer::VlanWatch : Watch<Bridging::IgmpSnooping::VlanStatus> {
  using Watch::Watch;
  void onRouterIntf(IntfId) override { owner->changedRouters(); }
  void onRouterIntf() override { owner->changedRouters(); }
  void onEthGroup(EthAddr mac) override { owner->changedGroup(mac); }
  void onEthGroup() override { owner->changedAll(); }
};

struct MdbProgrammer::GroupWatch : Watch<Bridging::EthGroup> {
  GroupWatch(MdbProgrammer* o, EthAddr m) : Watch(o), mac(m) {}
  void onIntf(IntfId) override { owner->changedGroup(mac); }
  void onIntf() override { owner->changedGroup(mac); }
  EthAddr mac;
};

struct MdbProgrammer::ProtocolWatch : Watch<Bridging::IgmpSnooping::IgmpProtocolStatus> {
  using Watch::Watch;
  void onContextStatus(Bridging::VlanId v) override {
    if (v == owner->vlan_) owner->changedAll();
  }
  void onContextStatus() override { owner->changedAll(); }
};

struct MdbProgrammer::ContextWatch : Watch<Bridging::IgmpSnooping::IgmpContextStatus> {
  using Watch::Watch;
  void onGroup(IpAddr ip) override { owner->changedIpGroup(ip); }
  void onGroup() override { owner->changedAll(); }
  // The MLAG peer's IPv4 groups, behind the members the peer lists.
  void onPeerGroupList(IpAddr ip) override { owner->changedIpGroup(ip); }
  void onPeerGroupList() override { owner->changedAll(); }
};

MdbProgrammer::MdbProgrammer(BridgeMdb* mdb, Bridging::VlanId vlan,
                             Ptr<Bridging::IgmpSnooping::Status const> status, PortOf portOf,
                             Ptr<Bridging::IgmpSnooping::IgmpProtocolStatus const> protocolStatus)
    : mdb_(mdb), vlan_(vlan), status_(std::move(status)), portOf_(std::move(portOf)),
      protocolStatus_(std::move(protocolStatus)) {
  if (status_) {
    statusWatch_ = Mox::make<StatusWatch>(this);
    statusWatch_->notifierIs(status_);
  }
  if (protocolStatus_) {
    protocolWatch_ = Mox::make<ProtocolWatch>(this);
    protocolWatch_->notifierIs(protocolStatus_);
  }
  rebind();
}

MdbProgrammer::~MdbProgrammer() {
  for (auto& [mac, w] : groupWatch_) w->notifierIs(nullptr);
  if (statusWatch_) statusWatch_->notifierIs(nullptr);
  if (vlanWatch_) vlanWatch_->notifierIs(nullptr);
  if (protocolWatch_) protocolWatch_->notifierIs(nullptr);
  if (contextWatch_) contextWatch_->notifierIs(nullptr);
}

void MdbProgrammer::rebind() {
  Ptr<Bridging::IgmpSnooping::VlanStatus const> vs = status_ ? status_->vlanStatus(vlan_) : nullptr;
  if (!vlanWatch_) vlanWatch_ = Mox::make<VlanWatch>(this);
  if (vlanWatch_->notifier() != vs) vlanWatch_->notifierIs(vs);
  std::map<EthAddr, Ptr<GroupWatch>> groups;
  if (vs) {
    for (auto it = vs->ethGroupIterator(); it; ++it) {
      Ptr<Bridging::EthGroup const> g = it.value();
      auto old = groupWatch_.find(it.key());
      Ptr<GroupWatch> w = old != groupWatch_.end() ? old->second : Mox::make<GroupWatch>(this, it.key());
      if (w->notifier() != g) w->notifierIs(g);
      groups[it.key()] = w;
    }
  }
  for (auto& [mac, w] : groupWatch_) {
    if (!groups.count(mac)) w->notifierIs(nullptr);
  }
  groupWatch_ = std::move(groups);
  if (protocolStatus_) {
    Ptr<Bridging::IgmpSnooping::IgmpContextStatus const> cs = protocolStatus_->contextStatus(vlan_);
    if (!contextWatch_) contextWatch_ = Mox::make<ContextWatch>(this);
    if (contextWatch_->notifier() != cs) contextWatch_->notifierIs(cs);
  }
}

void MdbProgrammer::handleChange() {
  if (posted_) return;
  posted_ = true;
  Ptr<MdbProgrammer> self(this);
  Mox::activityManager()->post([self] {
    self->posted_ = false;
    self->write();
  });
}

void MdbProgrammer::changedIpGroup(IpAddr ip) {
  const EthAddr mac = Zenap::ipMcastMacAddr(ip);
  auto cs = protocolStatus_ ? protocolStatus_->contextStatus(vlan_) : nullptr;
  if (cs && (cs->group(ip) || cs->peerGroupListContains(ip))) {
    ipsOf_[mac].insert(ip);
  } else if (auto it = ipsOf_.find(mac); it != ipsOf_.end()) {
    it->second.erase(ip);
    if (it->second.empty()) ipsOf_.erase(it);
  }
  changedGroup(mac);
}

void MdbProgrammer::write() {
  if (!programming_) {
    // Switching programming on again writes everything.
    all_ = true;
    return;
  }
  if (all_) {
    rebind();
    indexIpGroups();
    all_ = false;
    changed_.clear();
    routersChanged_ = false;
    sync();
    return;
  }
  std::set<EthAddr> groups;
  groups.swap(changed_);
  for (const EthAddr& mac : groups) {
    rebindGroup(mac);
    applyGroup(mac, desiredEntries(mac));
  }
  if (routersChanged_) {
    routersChanged_ = false;
    applyRouters(desiredRouterPorts());
  }
}

void MdbProgrammer::programmingIs(bool on) {
  if (on == programming_) return;
  programming_ = on;
  if (on) changedAll();
}

void MdbProgrammer::indexIpGroups() {
  ipsOf_.clear();
  auto cs = protocolStatus_ ? protocolStatus_->contextStatus(vlan_) : nullptr;
  if (!cs) return;
  for (auto it = cs->groupIterator(); it; ++it) ipsOf_[Zenap::ipMcastMacAddr(it.key())].insert(it.key());
  for (auto it = cs->peerGroupListIterator(); it; ++it) {
    ipsOf_[Zenap::ipMcastMacAddr(it.key())].insert(it.key());
  }
}

void MdbProgrammer::rebindGroup(const EthAddr& mac) {
  Ptr<Bridging::IgmpSnooping::VlanStatus const> vs = status_ ? status_->vlanStatus(vlan_) : nullptr;
  Ptr<Bridging::EthGroup const> g = vs ? vs->ethGroup(mac) : nullptr;
  auto it = groupWatch_.find(mac);
  if (!g) {
    if (it != groupWatch_.end()) {
      it->second->notifierIs(nullptr);
      groupWatch_.erase(it);
    }
    return;
  }
  if (it == groupWatch_.end()) it = groupWatch_.emplace(mac, Mox::make<GroupWatch>(this, mac)).first;
  if (it->second->notifier() != g) it->second->notifierIs(g);
}

std::set<MdbEntry> MdbProgrammer::desiredEntries(const EthAddr& mac) const {
  std::set<MdbEntry> want;
  Ptr<Bridging::IgmpSnooping::VlanStatus const> vs = status_ ? status_->vlanStatus(vlan_) : nullptr;
  Ptr<Bridging::EthGroup const> g = vs ? vs->ethGroup(mac) : nullptr;
  if (!g || !portOf_) return want;
  auto ips = ipsOf_.find(mac);
  for (auto i = g->intfIterator(); i; ++i) {
    if (!i.value()) continue;
    const int port = portOf_(i.key());
    if (port <= 0) continue;
    want.insert(MdbEntry{port, false, IpAddr(), mac});
    if (ips == ipsOf_.end()) continue;
    for (IpAddr ip : ips->second) want.insert(MdbEntry{port, true, ip, EthAddr()});
  }
  return want;
}

namespace {
EthAddr groupOf(const MdbEntry& e) { return e.isIp ? Zenap::ipMcastMacAddr(e.ip) : e.mac; }
}  // namespace

void MdbProgrammer::programmedAdd(const MdbEntry& e) {
  programmed_.insert(e);
  programmedOf_[groupOf(e)].insert(e);
}

void MdbProgrammer::programmedDel(const MdbEntry& e) {
  programmed_.erase(e);
  auto it = programmedOf_.find(groupOf(e));
  if (it == programmedOf_.end()) return;
  it->second.erase(e);
  if (it->second.empty()) programmedOf_.erase(it);
}

std::set<MdbEntry> MdbProgrammer::desiredEntries() const {
  std::set<MdbEntry> want;
  Ptr<Bridging::IgmpSnooping::VlanStatus const> vs = status_ ? status_->vlanStatus(vlan_) : nullptr;
  if (!vs || !portOf_) return want;
  // IPv4 groups of the VLAN by their Ethernet address.
  std::map<EthAddr, std::vector<IpAddr>> ipOf;
  if (protocolStatus_) {
    if (auto cs = protocolStatus_->contextStatus(vlan_)) {
      for (auto it = cs->groupIterator(); it; ++it) {
        ipOf[Zenap::ipMcastMacAddr(it.key())].push_back(it.key());
      }
      for (auto it = cs->peerGroupListIterator(); it; ++it) {
        if (!cs->group(it.key())) ipOf[Zenap::ipMcastMacAddr(it.key())].push_back(it.key());
      }
    }
  }
  for (auto g = vs->ethGroupIterator(); g; ++g) {
    auto ips = ipOf.find(g.key());
    for (auto i = g.value()->intfIterator(); i; ++i) {
      if (!i.value()) continue;
      const int port = portOf_(i.key());
      if (port <= 0) continue;
      MdbEntry e;
      e.port = port;
      e.isIp = false;
      e.mac = g.key();
      want.insert(e);
      if (ips == ipOf.end()) continue;
      for (IpAddr ip : ips->second) want.insert(MdbEntry{port, true, ip, EthAddr()});
    }
  }
  return want;
}

std::set<int> MdbProgrammer::desiredRouterPorts() const {
  std::set<int> want;
  Ptr<Bridging::IgmpSnooping::VlanStatus const> vs = status_ ? status_->vlanStatus(vlan_) : nullptr;
  if (!vs || !portOf_) return want;
  for (auto it = vs->routerIntfIterator(); it; ++it) {
    if (!it.value()) continue;
    if (const int port = portOf_(it.key()); port > 0) want.insert(port);
  }
  return want;
}

bool MdbProgrammer::applyGroup(const EthAddr& mac, const std::set<MdbEntry>& want) {
  auto it = programmedOf_.find(mac);
  return applyEntries(it != programmedOf_.end() ? it->second : std::set<MdbEntry>(), want);
}

bool MdbProgrammer::applyEntries(const std::set<MdbEntry>& have, const std::set<MdbEntry>& want) {
  bool ok = true;
  std::vector<MdbEntry> gone;
  for (const MdbEntry& e : have) {
    if (!want.count(e)) gone.push_back(e);
  }
  for (const MdbEntry& e : gone) {
    if (mdb_->entryDel(e)) {
      ++removed_;
      programmedDel(e);
    } else {
      ++failures_;
      ok = false;
    }
  }
  for (const MdbEntry& e : want) {
    if (programmed_.count(e)) continue;
    if (mdb_->entryIs(e)) {
      ++added_;
      programmedAdd(e);
    } else {
      ++failures_;
      ok = false;
    }
  }
  return ok;
}

bool MdbProgrammer::apply(const std::set<MdbEntry>& want, const std::set<int>& routers) {
  const bool ok = applyEntries(programmed_, want);
  return applyRouters(routers) && ok;
}

bool MdbProgrammer::applyRouters(const std::set<int>& routers) {
  bool ok = true;
  for (int port : routers) knownPorts_.insert(port);
  for (int port : knownPorts_) {
    const bool want2 = routers.count(port) != 0;
    if (want2 == (routerPorts_.count(port) != 0)) continue;
    if (mdb_->portRouterIs(port, want2 ? PortRouterMode::permanent : PortRouterMode::none)) {
      if (want2) {
        routerPorts_.insert(port);
      } else {
        routerPorts_.erase(port);
      }
    } else {
      ++failures_;
      ok = false;
    }
  }
  return ok;
}

bool MdbProgrammer::sync() { return apply(desiredEntries(), desiredRouterPorts()); }

bool MdbProgrammer::reconcile() {
  rebind();
  std::vector<MdbEntry> have;
  std::map<int, PortRouterMode> ports;
  if (!mdb_->entries(&have) || !mdb_->ports(&ports)) {
    ++failures_;
    return false;
  }
  programmed_.clear();
  programmedOf_.clear();
  for (const MdbEntry& e : have) programmedAdd(e);
  routerPorts_.clear();
  knownPorts_.clear();
  for (const auto& [port, mode] : ports) {
    knownPorts_.insert(port);
    // Anything but "no router" is changed unless wanted as permanent.
    if (mode == PortRouterMode::permanent) routerPorts_.insert(port);
  }
  std::set<int> routers = desiredRouterPorts();
  // A port in another mode than the two this programmer writes is set anew.
  for (const auto& [port, mode] : ports) {
    if (mode != PortRouterMode::none && mode != PortRouterMode::permanent) {
      if (routers.count(port)) continue;
      if (mdb_->portRouterIs(port, PortRouterMode::none)) continue;
      ++failures_;
    }
  }
  return apply(desiredEntries(), routers);
}

}  // namespace Linux
