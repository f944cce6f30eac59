// Two agents as the two switches of an MLAG pair, in one process on one
// shared manual loop. Each switch has its own in-memory devices under the
// same port names: "Port-Channel1" is an MLAG interface on both, "Port-Channel10" the peer
// link; switch a has a host port "Ethernet1", switch b "Ethernet2". What
// each switch advertises is copied into the other's peer status by the
// test (exchange), as the channel between the two would carry it.
//
//   MlagPair p;
//   p.start();                                  // both synchronising VLAN 10
//   p.a.inject("Port-Channel1", report);  p.exchange();
//   p.members(p.b.published(), group);          // "Port-Channel1"
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "agent/AgentFixture.h"
#include "Bridging/IgmpSnooping/EthernetGroup.h"
#include "Bridging/IgmpSnooping/GroupMembershipStatus.h"
#include "Bridging/IgmpSnooping/InterfaceStatus.h"
#include "Bridging/IgmpSnooping/IntfMembershipStatus.h"
#include "Bridging/IgmpSnooping/ReporterStatus.h"
#include "Bridging/IgmpSnooping/SyncStatus.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "Bridging/IgmpSnooping/VlanStatus.h"
#include "IgmpSnooping/MlagInfo.h"
#include "PktBuilder.h"

namespace GroupWarden::Testing {

// The MLAG facts a host hands its switch's agent.
class PairMlagInfo : public ::IgmpSnooping::MlagInfo {
 public:
  bool isMlagIntf(const Zenap::IntfId& i) const override { return mlag.count(i.stringValue()) != 0; }
  bool isMlagIntfDown(const Zenap::IntfId& i) const override {
    return down.count(i.stringValue()) != 0;
  }
  Zenap::IntfId peerLinkIntf() const override { return Zenap::IntfId(peerLink); }

  std::set<std::string> mlag{"Port-Channel1"};
  std::set<std::string> down;
  std::string peerLink = "Port-Channel10";
};

// --- copying an advertised status ---------------------------------------------------------

namespace mirror_detail {

// Every key of the cursor's collection that `keep` refuses is deleted with
// `del`, after the walk.
template <class Cursor, class Keep, class Del>
bool dropOthers(Cursor it, Keep keep, Del del) {
  std::vector<std::decay_t<decltype(it.key())>> gone;
  for (; it; ++it) {
    if (!keep(it.key())) gone.push_back(it.key());
  }
  for (const auto& k : gone) del(k);
  return !gone.empty();
}

// A key-to-value collection: `to` takes the entries of `from` that differ.
#define GW_MIRROR_VALUES(from, to, attr, changed)                                     \
  do {                                                                                \
    for (auto it = (from).attr##Iterator(); it; ++it) {                               \
      if (!(to).attr##Contains(it.key()) || !((to).attr(it.key()) == it.value())) {   \
        (to).attr##Is(it.key(), it.value());                                          \
        changed = true;                                                               \
      }                                                                               \
    }                                                                                 \
    changed |= dropOthers(                                                            \
        (to).attr##Iterator(), [&](const auto& k) { return (from).attr##Contains(k); }, \
        [&](const auto& k) { (to).attr##Del(k); });                                   \
  } while (false)

// A key-to-child collection: each child of `from` is mirrored into the one
// of `to` under its key (made when missing) with `child`.
#define GW_MIRROR_CHILDREN(from, to, attr, child, changed)                            \
  do {                                                                                \
    for (auto it = (from).attr##Iterator(); it; ++it) {                               \
      if (!(to).attr##Contains(it.key())) changed = true;                             \
      changed |= child(*(from).attr(it.key()), *(to).attr##Is(it.key()));             \
    }                                                                                 \
    changed |= dropOthers(                                                            \
        (to).attr##Iterator(), [&](const auto& k) { return (from).attr##Contains(k); }, \
        [&](const auto& k) { (to).attr##Del(k); });                                   \
  } while (false)

namespace Snoop = Bridging::IgmpSnooping;

inline bool reporter(const Snoop::ReporterStatus& from, Snoop::ReporterStatus& to) {
  bool changed = false;
  if (!(to.mode() == from.mode())) {
    to.modeIs(from.mode());
    changed = true;
  }
  GW_MIRROR_VALUES(from, to, src, changed);
  return changed;
}
inline bool intfMembership(const Snoop::IntfMembershipStatus& from,
                           Snoop::IntfMembershipStatus& to) {
  bool changed = false;
  GW_MIRROR_CHILDREN(from, to, repStatus, reporter, changed);
  return changed;
}
inline bool groupMembership(const Snoop::GroupMembershipStatus& from,
                            Snoop::GroupMembershipStatus& to) {
  bool changed = false;
  GW_MIRROR_CHILDREN(from, to, intfStatus, intfMembership, changed);
  return changed;
}
inline bool groupIntf(const Snoop::InterfaceStatus& from, Snoop::InterfaceStatus& to) {
  bool changed = false;
  GW_MIRROR_VALUES(from, to, intfAddr, changed);
  return changed;
}
inline bool ethGroup(const Snoop::EthernetGroup& from, Snoop::EthernetGroup& to) {
  bool changed = false;
  GW_MIRROR_CHILDREN(from, to, groupIntf, groupIntf, changed);
  return changed;
}
inline bool vlan(const Snoop::SyncVlanStatus& from, Snoop::SyncVlanStatus& to) {
  bool changed = false;
  GW_MIRROR_VALUES(from, to, routerIntf, changed);
  GW_MIRROR_CHILDREN(from, to, ethGroup, ethGroup, changed);
  if (to.querierStatus() != from.querierStatus()) {
    to.querierStatusIs(from.querierStatus());
    changed = true;
  }
  GW_MIRROR_CHILDREN(from, to, negStatus, groupMembership, changed);
  return changed;
}

#undef GW_MIRROR_VALUES
#undef GW_MIRROR_CHILDREN

}  // namespace mirror_detail

// Brings `to` in line with `from`, writing only what differs; a VLAN entry
// that `from` lacks goes from `to` in one step. True when anything changed.
inline bool mirror(const Bridging::IgmpSnooping::SyncStatus& from,
                   Bridging::IgmpSnooping::SyncStatus& to) {
  bool changed = false;
  for (auto it = from.vlanStatusIterator(); it; ++it) {
    if (!to.vlanStatusContains(it.key())) changed = true;
    changed |= mirror_detail::vlan(*from.vlanStatus(it.key()), *to.vlanStatusIs(it.key()));
  }
  changed |= mirror_detail::dropOthers(
      to.vlanStatusIterator(), [&](const auto& v) { return from.vlanStatusContains(v); },
      [&](const auto& v) { to.vlanStatusDel(v); });
  return changed;
}

// --- the pair -------------------------------------------------------------------------------

inline const Bridging::VlanId kPairVlan{10};

struct MlagSwitch {
  MlagSwitch(Mox::Testing::ManualLoop& loop, const char* hostPort)
      : scene(loop), hostPort(hostPort) {}

  AgentScene scene;
  const char* hostPort;
  Mox::Ptr<PairMlagInfo> mlag = Mox::make<PairMlagInfo>();
  // The other switch's advertised status as this switch receives it.
  Mox::Ptr<Bridging::IgmpSnooping::SyncStatus> peerStatus =
      Mox::make<Bridging::IgmpSnooping::SyncStatus>("peerStatus");

  Mox::Ptr<IgmpShim::GlueSm> glue() const { return scene.glue(); }
  Mox::Ptr<Bridging::IgmpSnooping::VlanStatus> published() const {
    return scene.in.status->vlanStatus(kPairVlan);
  }
  Mox::Ptr<Bridging::IgmpSnooping::VlanStatus> local() const {
    Mox::Ptr<Bridging::IgmpSnooping::Status> l = glue() ? glue()->localStatus() : nullptr;
    return l ? l->vlanStatus(kPairVlan) : nullptr;
  }
  Mox::Ptr<Bridging::IgmpSnooping::SyncVlanStatus> advertised() const {
    return scene.in.advStatus->vlanStatus(kPairVlan);
  }
  // The VLAN's merge runs (its initial synchronisation has finished).
  bool merging() const {
    Mox::Ptr<IgmpShim::GlueVlanSm> v = glue() ? glue()->vlanSm(kPairVlan) : nullptr;
    return v && v->syncVlanSm();
  }
  void inject(const char* port, const std::string& bytes) { scene.inject(port, bytes); }
};

struct MlagPair {
  static constexpr const char* kReporter = "10.0.0.5";

  Mox::Testing::ManualLoop manual{AgentScene::kStart};
  MlagSwitch a{manual, "Ethernet1"};
  MlagSwitch b{manual, "Ethernet2"};

  // Ports and VLAN 10 on both switches, both agents started (each on its
  // own devices), the MLAG facts and the peer statuses handed over, both
  // VLANs confident (a router's general queries on each host port), peer
  // synchronisation switched on, and the loop run until both VLANs merge.
  void start() {
    for (MlagSwitch* s : {&a, &b}) {
      for (const char* p : {"Port-Channel1", "Port-Channel10", s->hostPort}) s->scene.port(p, 10);
      s->scene.vlan(10, {"Port-Channel1", "Port-Channel10", s->hostPort});
    }
    a.scene.start();
    b.scene.start();
    for (MlagSwitch* s : {&a, &b}) {
      s->glue()->mlagInfoIs(s->mlag);
      s->glue()->peerStatusIs(s->peerStatus);
    }
    for (int i = 0; i < 2; ++i) {
      query();
      manual.advanceBy(1);
    }
    for (MlagSwitch* s : {&a, &b}) s->glue()->snoopingSyncIs(true);
    for (int i = 0; i < 100 && !(a.merging() && b.merging()); ++i) step();
    exchange();
  }

  // Copies each switch's advertised status into the other's peer status
  // until neither changes any more.
  void exchange() {
    for (int i = 0; i < 10; ++i) {
      bool changed = mirror(*a.scene.in.advStatus, *b.peerStatus);
      changed |= mirror(*b.scene.in.advStatus, *a.peerStatus);
      manual.drain();
      if (!changed) return;
    }
    ADD_FAILURE() << "the advertised statuses do not settle";
  }
  // A router behind each switch's host port sends a general query; it
  // keeps doing so every 125 s while the test steps the loop, so the
  // VLANs stay confident.
  void query() {
    const std::string q = Zenap::PktBuilder().src(Zenap::ip("10.0.0.254")).igmpV2Query().bytes();
    for (MlagSwitch* s : {&a, &b}) s->inject(s->hostPort, q);
    nextQuery = manual.now() + 125;
  }
  // One second of the loop, then the exchange.
  void step() {
    manual.advanceBy(1);
    if (manual.now() >= nextQuery) query();
    exchange();
  }
  Mox::Seconds nextQuery = 0;
  // Steps until the loop's time is `t`.
  void runTo(Mox::Seconds t) {
    while (manual.now() + 1 <= t) step();
    manual.advanceTo(t);
    exchange();
  }

  static std::string report(const char* group) {
    return Zenap::PktBuilder().src(Zenap::ip(kReporter)).igmpV2Report(Zenap::ip(group)).bytes();
  }
  static Zenap::EthAddr ethGroup(const char* group) {
    return IgmpShim::IpToEthGroupMap(Zenap::ip(group));
  }
  // The members of a group, sorted and blank-separated; "-" without the group.
  static std::string members(const Mox::Ptr<Bridging::IgmpSnooping::VlanStatus>& s,
                             const char* group) {
    Mox::Ptr<Bridging::EthGroup> g = s ? s->ethGroup(ethGroup(group)) : nullptr;
    if (!g) return "-";
    std::vector<std::string> names;
    for (auto it = g->intfIterator(); it; ++it) {
      if (it.value()) names.push_back(it.key().stringValue());
    }
    return joined(names);
  }
  static std::string members(const Mox::Ptr<Bridging::IgmpSnooping::SyncVlanStatus>& s,
                             const char* group) {
    Mox::Ptr<Bridging::IgmpSnooping::EthernetGroup> g = s ? s->ethGroup(ethGroup(group)) : nullptr;
    if (!g) return "-";
    std::vector<std::string> names;
    for (auto it = g->groupIntfIterator(); it; ++it) names.push_back(it.key().stringValue());
    return joined(names);
  }
  static std::string joined(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
  }
};

}  // namespace GroupWarden::Testing
