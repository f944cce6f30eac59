// The VLAN glue's structure: construction and destruction order, the
// watched entities, the handlers of the reaction tables that do more than
// call one handler, and the child collections with what their changes run.
#include "IgmpSnooping/glue/GlueSmVlan.h"

#include <cstdio>
#include <ostream>
#include <utility>

#include "IgmpSnooping/glue/GlueSmMultiplexer.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "Mox/Exception.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

GlueVlanSm::GlueVlanSm(const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
                       const Mox::Ptr<TopoVlan const>& topoVlan, Bridging::VlanIdOrNone primaryVlan,
                       const Mox::Ptr<VlanConfig const>& igmpVlanConfig,
                       const Mox::Ptr<VlanStatus>& igmpVlanStatus,
                       const Mox::Ptr<Snoop::IgmpProtocolConfig>& igmpProtocolConfig,
                       const Mox::Ptr<Snoop::IgmpProtocolStatus>& igmpProtocolStatus,
                       const Mox::Ptr<IgmpContextStatus>& coreStatus,
                       const Mox::Ptr<Snoop::IgmpCounterDir>& counterDir, GlueServices* parent)
    : StateMachine(moxFwkActivity),
      primaryVlan_(primaryVlan),
      igmpVlanStatus_(igmpVlanStatus),
      igmpProtocolConfig_(igmpProtocolConfig),
      igmpProtocolStatus_(igmpProtocolStatus),
      counterDir_(counterDir),
      parent_(parent) {
  // Reactors bound to the arguments, without running their handlers.
  topoVlan_.is(topoVlan);
  igmpVlanConfig_.is(igmpVlanConfig);
  coreStatus_.is(coreStatus);

  handleStaticRouter();
  handleStaticMember();
  handleRouterInterface();
  handleFloodset();
  handleVlanIntf();
  handleIgmpSnoopingEnabled();
  handleIgmpIpGroup();
  handleRouter();
  handleIgmpGroup();
  handleConfident();

  doSyncGroups();
  doSyncGlueTopoPorts();
  doSyncIgmpGroups();

  handleInitialized();
}

GlueVlanSm::~GlueVlanSm() {
  moxDoZombieReactors(true);
  // The synchronisation children go first: nothing of theirs may call back
  // into the glue while its groups are removed.
  ipGroupSyncSm_.del();
  syncInitSm_.del();
  syncVlanSm_.del();
  clock_.del();
  reviewTimer_ = nullptr;
  addrIntfMap_.delAll();
  // Removing the own Ethernet groups withdraws their ports from the VLAN
  // status this glue still designates.
  ethernetGroupDelAll();
  if (flooder_) flooder_->glueVlanSmIs(nullptr);
  moxTeardown();
}

Mox::ValidPtr<GlueVlanSm> glueVlanSmFactory(
    const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
    const Mox::Ptr<Topology::Library::Vlan::TopoVlan const>& topoVlan,
    Bridging::VlanIdOrNone primaryVlan, const Mox::Ptr<Snoop::VlanConfig const>& igmpVlanConfig,
    const Mox::Ptr<Snoop::VlanStatus>& igmpVlanStatus,
    const Mox::Ptr<Snoop::IgmpProtocolConfig>& igmpProtocolConfig,
    const Mox::Ptr<Snoop::IgmpProtocolStatus>& igmpProtocolStatus,
    const Mox::Ptr<Snoop::IgmpContextStatus>& coreStatus,
    const Mox::Ptr<Snoop::IgmpCounterDir>& counterDir, GlueServices* parent) {
  Mox::ValidPtr<GlueVlanSm> glue(new GlueVlanSm(moxFwkActivity, topoVlan, primaryVlan,
                                                igmpVlanConfig, igmpVlanStatus, igmpProtocolConfig,
                                                igmpProtocolStatus, coreStatus, counterDir, parent));
  glue->hasNotificationActiveIs(true);
  return glue;
}

void GlueVlanSm::handleInitialized() {
  if (initialized_) return;
  char name[8];
  std::snprintf(name, sizeof name, "%d", int(vlanId().value()));
  flooderIs(Mox::make<SoftFlooder>(name, this,
                                   parent_ ? parent_->glueVlanMultiplexerDir() : nullptr));
  initializedIs(true);
}

// --- identity ----------------------------------------------------------------------

Bridging::VlanId GlueVlanSm::vlanId() const {
  Mox::Ptr<TopoVlan const> v = topoVlan();
  return v ? v->vlanId() : Bridging::VlanId(1);
}

bool GlueVlanSm::hasTopoVlan() const { return bool(topoVlan()); }

Mox::Name GlueVlanSm::querierName() const { return std::to_string(vlanId().value()); }

// --- watched entities --------------------------------------------------------------

Mox::Ptr<GlueVlanSm::TopoPort const> GlueVlanSm::topoPort(const Zenap::IntfId& intf) const {
  Mox::Ptr<TopoVlan const> v = topoVlan();
  return v ? Mox::Ptr<TopoPort const>(v->topoPort(intf)) : nullptr;
}

void GlueVlanSm::vlanQuerierConfigIs(const Mox::Ptr<VlanQuerierConfig const>& c) {
  if (vlanQuerierConfig() == c && (c || !vlanQuerierConfig_)) return;
  if (c) {
    vlanQuerierConfig_.is(c);
  } else {
    vlanQuerierConfig_.del();
  }
  doReplayQuerierSettings();
}

void GlueVlanSm::coreStatusIs(const Mox::Ptr<IgmpContextStatus>& s) {
  if (coreStatus() == s && (s || !coreStatus_)) return;
  if (s) {
    coreStatus_.is(s);
  } else {
    coreStatus_.del();
  }
  handleSwitchPort();
  handleReportFloodingEnabled();
}

void GlueVlanSm::coreSmIs(const Mox::Ptr<CoreSm>& core) {
  if (core == coreSm_.get()) return;
  coreSm_.is(core);
  handleQuerierEnabled();
}

void GlueVlanSm::stateIs(Snoop::IgmpSnoopingState s) {
  if (s == state_) return;
  state_ = s;
  handleState();
}

// --- the handlers of the reaction tables ------------------------------------------------

void GlueVlanSm::doTopoPort(const Zenap::IntfId& intf) {
  Mox::Ptr<TopoPort const> port = topoPort(intf);
  if (port) {
    glueTopoPortIs(port);
  } else {
    glueTopoPortDel(intf);
  }
}

void GlueVlanSm::doIpGroup(Zenap::IpAddr addr) {
  Mox::Ptr<VlanConfig const> c = igmpVlanConfig();
  Mox::Ptr<IpGroup const> g = c ? Mox::Ptr<IpGroup const>(c->ipGroup(addr)) : nullptr;
  if (g) {
    groupIs(g);
  } else {
    groupDel(addr);
  }
  handleIgmpIpGroup(addr);
}

void GlueVlanSm::doCoreGroup(Zenap::IpAddr addr) {
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  Mox::Ptr<IgmpGroup> g = s ? s->group(addr) : nullptr;
  igmpGroupSettled_ = false;
  if (g) {
    igmpGroupIs(g);
  } else {
    igmpGroupDel(addr);
  }
  // A new group's watcher ran handleIgmpGroup(addr) as it was bound; when
  // that pass found nothing to do, this one only writes its trace.
  if (g && igmpGroupSettled_ && settledIgmpGroup_ == addr) {
    igmpGroupSettled_ = false;
    MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleIgmpGroup " << addr);
    return;
  }
  doIgmpGroup(addr, g.ptr());
}

void GlueVlanSm::doCoreGroups() {
  doSyncIgmpGroups();
  handleIgmpGroup();
}

// --- child collections ---------------------------------------------------------------

Mox::Ptr<InterfaceStatus> GlueVlanSm::routerInterfaceIs(const Zenap::IntfId& intf) {
  if (Mox::Ptr<InterfaceStatus> record = routerInterface(intf)) return record;
  Mox::Ptr<InterfaceStatus> record = Mox::make<InterfaceStatus>(intf);
  routerInterface_.is(intf, record);
  handleRouterInterface(intf);
  return record;
}

Mox::Ptr<InterfaceStatus> GlueVlanSm::routerInterfaceDel(const Zenap::IntfId& intf) {
  Mox::Ptr<InterfaceStatus> record = routerInterface_.del(intf);
  if (record) handleRouterInterface(intf);
  return record;
}

Mox::Ptr<EthernetGroup> GlueVlanSm::ethernetGroupIs(const Zenap::EthAddr& addr) {
  if (Mox::Ptr<EthernetGroup> g = ethernetGroup(addr)) return g;
  return doNewEthernetGroup(addr);
}

Mox::Ptr<EthernetGroup> GlueVlanSm::doNewEthernetGroup(const Zenap::EthAddr& addr) {
  Mox::Ptr<EthernetGroup> g = Mox::make<EthernetGroup>(addr);
  Mox::Ptr<MoxEthernetGroup> holder = ethernetGroup_.is(addr, g);
  // The address is reconciled, then the new watcher's binding reconciles it
  // again. The group has no port yet: once nothing is published under the
  // address the second pass can change and report nothing, and it stops
  // after its trace.
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleEthGroup " << addr);
  const bool settled = !igmpVlanStatus_ || !doReconcileEthGroup(addr, g);
  if (ethGroup_.contains(addr)) {
    ethGroupIs(g);
    return g;
  }
  struct Settled {
    GlueVlanSm* glue;
    bool was;
    Zenap::EthAddr wasAddr;
    ~Settled() {
      glue->newEthGroupSettled_ = was;
      glue->newEthGroup_ = wasAddr;
    }
  } restore{this, newEthGroupSettled_, newEthGroup_};
  newEthGroupSettled_ = settled;
  newEthGroup_ = addr;
  doHeldEthGroupIs(*holder, g);
  return g;
}

namespace {
// An own Ethernet group that leaves: out of the collection, its publication
// and its watcher follow before it is released.
struct EthernetGroupLeaving {
  GlueVlanSm* glue;
  void operator()(const Zenap::EthAddr& addr, GlueVlanSm::MoxEthernetGroup& r) const {
    glue->handleEthGroup(addr);
    glue->ethGroupDel(addr, r);
    r.group()->parentIs(nullptr);
  }
};
}  // namespace

// --- the watchers of the own groups ------------------------------------------------
//
// A watcher made for an own group lives in the group's holder; the
// collection ethGroup_ keeps only those of addresses with no own group (and
// one made before its address got its group, which stays there).

Mox::Ptr<GlueVlanSm::MoxEthGroup> GlueVlanSm::ethGroup(const Zenap::EthAddr& addr) const {
  if (MoxEthernetGroup* h = ethernetGroup_.reactor(addr)) {
    if (MoxEthGroup* w = h->watcher()) return w;
  }
  return ethGroup_.reactor(addr);
}

Mox::Ptr<GlueVlanSm::MoxEthGroup> GlueVlanSm::ethGroupIs(
    const Mox::Ptr<EthernetGroup const>& group) {
  const Zenap::EthAddr addr = refuseNull(group, "ethGroup")->groupId();
  MoxEthernetGroup* h = ethernetGroup_.reactor(addr);
  if (!h || ethGroup_.contains(addr)) return ethGroup_.isBinding(addr, group);
  return doHeldEthGroupIs(*h, group);
}

Mox::Ptr<GlueVlanSm::MoxEthGroup> GlueVlanSm::doHeldEthGroupIs(
    MoxEthernetGroup& holder, const Mox::Ptr<EthernetGroup const>& group) {
  Mox::Ptr<MoxEthernetGroup> keepHolder(&holder);
  if (MoxEthGroup* cur = holder.watcher()) {
    Mox::Ptr<MoxEthGroup> keep(cur);
    if (cur->notifier() != group) {
      cur->notifierIs(group);
      Mox::sm_detail::follow(*cur, this);
    }
    return keep;
  }
  // As ReactorColl::isBinding: the new watcher takes the delivery state and
  // the zombie mark, its binding runs its handlers, then it is stored.
  Mox::Ptr<MoxEthGroup> r = Mox::make<MoxEthGroup>(this);
  Mox::sm_detail::follow(*r, this);
  r->notifierIs(group);
  if (ethernetGroup_.reactor(group->groupId()) != &holder) {
    // The own group left while the binding ran: so does its watcher.
    Mox::sm_detail::retire(r);
    return nullptr;
  }
  Mox::Ptr<MoxEthGroup> other = std::exchange(holder.watcher_, r);
  if (other) {
    Mox::sm_detail::retire(other);
  } else {
    ++heldEthGroups_;
  }
  return r;
}

void GlueVlanSm::ethGroupDel(const Zenap::EthAddr& addr) {
  if (MoxEthernetGroup* h = ethernetGroup_.reactor(addr)) doHeldEthGroupDel(*h);
  ethGroup_.del(addr);
}

void GlueVlanSm::ethGroupDel(const Zenap::EthAddr& addr, MoxEthernetGroup& holder) {
  doHeldEthGroupDel(holder);
  ethGroup_.del(addr);
}

void GlueVlanSm::doHeldEthGroupDel(MoxEthernetGroup& holder) {
  Mox::Ptr<MoxEthGroup> r = std::move(holder.watcher_);
  if (!r) return;
  --heldEthGroups_;
  Mox::sm_detail::retire(r);
}

void GlueVlanSm::ethGroupDelAll() {
  for (auto it = ethernetGroup_.iterator(); it; ++it) {
    if (MoxEthernetGroup* h = it.value().ptr()) doHeldEthGroupDel(*h);
  }
  ethGroup_.delAll();
}

template <class F>
void GlueVlanSm::HeldEthGroups::each(F f) {
  for (auto it = glue_->ethernetGroup_.iterator(); it; ++it) {
    MoxEthernetGroup* h = it.value().ptr();
    if (MoxEthGroup* w = h ? h->watcher() : nullptr) f(*w);
  }
}

void GlueVlanSm::HeldEthGroups::moxDeliveryIs(bool on) {
  each([on](MoxEthGroup& w) { w.hasNotificationActiveIs(on); });
}

void GlueVlanSm::HeldEthGroups::moxZombieIs(bool z) {
  each([this, z](MoxEthGroup& w) { Mox::sm_detail::markZombie(w, z, sm()); });
}

void GlueVlanSm::HeldEthGroups::moxDetach() {
  each([](MoxEthGroup& w) { w.ownerIs(nullptr); });
}

Mox::Ptr<EthernetGroup> GlueVlanSm::ethernetGroupDel(const Zenap::EthAddr& addr) {
  Mox::Ptr<EthernetGroup> group = ethernetGroup(addr);
  ethernetGroup_.del(addr, EthernetGroupLeaving{this});
  return group;
}

void GlueVlanSm::ethernetGroupDelAll() { ethernetGroup_.delAll(EthernetGroupLeaving{this}); }

void GlueVlanSm::doSyncGlueTopoPorts() {
  Mox::Ptr<TopoVlan const> v = topoVlan();
  if (v) {
    for (auto it = v->topoPortIterator(); it; ++it) glueTopoPortIs(it.ptr());
  }
  for (auto it = glueTopoPort_.iterator(); it; ++it) {
    if (!v || !v->topoPort(it.key())) glueTopoPortDel(it.key());
  }
}

void GlueVlanSm::doSyncIgmpGroups() {
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  if (s) {
    for (auto it = s->groupIterator(); it; ++it) igmpGroupIs(it.ptr());
  }
  for (auto it = igmpGroup_.iterator(); it; ++it) {
    if (!s || !s->group(it.key())) igmpGroupDel(it.key());
  }
}

}  // namespace IgmpShim
