// The VLAN glue's structure: construction and destruction order, its
// reactors and what each forwards, the watched entities and the child
// collections, notification and zombie walks.
#include "IgmpSnooping/glue/GlueSmVlan.h"

#include <cstdio>
#include <ostream>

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
    : moxFwkActivity_(moxFwkActivity),
      primaryVlan_(primaryVlan),
      igmpVlanStatus_(igmpVlanStatus),
      igmpProtocolConfig_(igmpProtocolConfig),
      igmpProtocolStatus_(igmpProtocolStatus),
      counterDir_(counterDir),
      parent_(parent) {
  // Reactors bound to the arguments, without running their handlers.
  if (topoVlan) topoVlan_ = newQuietReactor<MoxTopoVlan>(topoVlan);
  if (igmpVlanConfig) igmpVlanConfig_ = newQuietReactor<MoxIgmpVlanConfig>(igmpVlanConfig);
  if (coreStatus) coreStatus_ = newQuietReactor<MoxCoreStatus>(coreStatus);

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
  auto detach = [](auto& r) {
    if (r) r->ownerIs(nullptr);
  };
  detach(topoVlan_);
  detach(igmpVlanConfig_);
  detach(coreStatus_);
  for (auto it = routerInterface_.cursor(nullptr); it; ++it) detach(it.value());
  for (auto it = ethernetGroup_.cursor(nullptr); it; ++it) detach(it.value());
  detach(vlanQuerierConfig_);
  for (auto it = group_.cursor(nullptr); it; ++it) detach(it.value());
  for (auto it = glueTopoPort_.cursor(nullptr); it; ++it) detach(it.value());
  for (auto it = igmpGroup_.cursor(nullptr); it; ++it) detach(it.value());
  for (auto it = ethGroup_.cursor(nullptr); it; ++it) detach(it.value());
  // The synchronisation children go first: nothing of theirs may call back
  // into the glue while its groups are removed.
  doSyncChildrenRelease();
  addrIntfMapDelAll();
  // Removing the own Ethernet groups withdraws their ports from the VLAN
  // status this glue still designates.
  ethernetGroupDelAll();
  if (flooder_) flooder_->glueVlanSmIs(nullptr);
  Mox::reactorDrop(topoVlan_);
  Mox::reactorDrop(igmpVlanConfig_);
  Mox::reactorDrop(coreStatus_);
  Mox::reactorDrop(vlanQuerierConfig_);
  while (const Zenap::IntfId* k = routerInterface_.firstKey()) {
    Mox::Ptr<MoxRouterInterface> r = routerInterface_.take(*k);
    Mox::reactorDrop(r);
  }
  groupDelAll();
  glueTopoPortDelAll();
  igmpGroupDelAll();
  ethGroupDelAll();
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

template <class R, class N>
Mox::Ptr<R> GlueVlanSm::newQuietReactor(const N& n) {
  // Bound while ownerless, so that the binding reaches no handler.
  Mox::Ptr<R> r = Mox::make<R>(nullptr);
  r->hasNotificationActiveIs(notificationActive_);
  if (zombie_) r->moxDoZombieReactors(true);
  r->notifierIs(n);
  r->ownerIs(this);
  return r;
}

void GlueVlanSm::handleInitialized() {
  if (initialized_) return;
  char name[8];
  std::snprintf(name, sizeof name, "%d", int(vlanId().value()));
  flooderIs(Mox::make<SoftFlooder>(name, this,
                                   parent_ ? parent_->glueVlanMultiplexerDir() : nullptr));
  initializedIs(true);
}

// --- framework -------------------------------------------------------------------

void GlueVlanSm::hasNotificationActiveIs(bool b) {
  if (b == notificationActive_) return;
  notificationActive_ = b;
  auto set = [b](auto& r) {
    if (r) r->hasNotificationActiveIs(b);
  };
  set(topoVlan_);
  set(igmpVlanConfig_);
  set(coreStatus_);
  for (auto it = routerInterface_.cursor(this); it; ++it) set(it.value());
  for (auto it = addrIntfMap_.cursor(this); it; ++it) set(it.value());
  for (auto it = ethernetGroup_.cursor(this); it; ++it) set(it.value());
  set(vlanQuerierConfig_);
  for (auto it = group_.cursor(this); it; ++it) set(it.value());
  for (auto it = glueTopoPort_.cursor(this); it; ++it) set(it.value());
  for (auto it = igmpGroup_.cursor(this); it; ++it) set(it.value());
  for (auto it = ethGroup_.cursor(this); it; ++it) set(it.value());
  if (coreSm_ && primaryVlan_.isNone()) coreSm_->hasNotificationActiveIs(b);
  doSyncChildrenDeliveryIs(b);
}

void GlueVlanSm::moxDoZombieReactors(bool zombie) {
  zombie_ = zombie;
  auto mark = [zombie](auto& r) {
    if (r) r->moxDoZombieReactors(zombie);
  };
  mark(topoVlan_);
  mark(igmpVlanConfig_);
  mark(coreStatus_);
  for (auto it = routerInterface_.cursor(nullptr); it; ++it) mark(it.value());
  for (auto it = addrIntfMap_.cursor(nullptr); it; ++it) mark(it.value());
  for (auto it = ethernetGroup_.cursor(nullptr); it; ++it) mark(it.value());
  mark(vlanQuerierConfig_);
  for (auto it = group_.cursor(nullptr); it; ++it) mark(it.value());
  for (auto it = glueTopoPort_.cursor(nullptr); it; ++it) mark(it.value());
  for (auto it = igmpGroup_.cursor(nullptr); it; ++it) mark(it.value());
  for (auto it = ethGroup_.cursor(nullptr); it; ++it) mark(it.value());
  doSyncChildrenZombieIs(zombie);
}

// --- identity ----------------------------------------------------------------------

Bridging::VlanId GlueVlanSm::vlanId() const {
  Mox::Ptr<TopoVlan const> v = topoVlan();
  return v ? v->vlanId() : Bridging::VlanId(1);
}

bool GlueVlanSm::hasTopoVlan() const { return bool(topoVlan()); }

Mox::Name GlueVlanSm::querierName() const { return std::to_string(vlanId().value()); }

// --- watched entities --------------------------------------------------------------

Mox::Ptr<GlueVlanSm::TopoVlan const> GlueVlanSm::topoVlan() const {
  return topoVlan_ ? topoVlan_->notifier() : nullptr;
}

void GlueVlanSm::topoVlanIs(const Mox::Ptr<TopoVlan const>& v) {
  if (!v) {
    Mox::reactorDrop(topoVlan_);
    return;
  }
  if (!topoVlan_) {
    topoVlan_ = newQuietReactor<MoxTopoVlan>(v);
    return;
  }
  topoVlan_->notifierIs(v);
}

Mox::Ptr<GlueVlanSm::TopoPort const> GlueVlanSm::topoPort(const Zenap::IntfId& intf) const {
  Mox::Ptr<TopoVlan const> v = topoVlan();
  return v ? Mox::Ptr<TopoPort const>(v->topoPort(intf)) : nullptr;
}

Mox::Ptr<GlueVlanSm::VlanConfig const> GlueVlanSm::igmpVlanConfig() const {
  return igmpVlanConfig_ ? igmpVlanConfig_->notifier() : nullptr;
}

Mox::Ptr<GlueVlanSm::VlanQuerierConfig const> GlueVlanSm::vlanQuerierConfig() const {
  return vlanQuerierConfig_ ? vlanQuerierConfig_->notifier() : nullptr;
}

void GlueVlanSm::vlanQuerierConfigIs(const Mox::Ptr<VlanQuerierConfig const>& c) {
  if (vlanQuerierConfig() == c && (c || !vlanQuerierConfig_)) return;
  if (!c) {
    Mox::Ptr<MoxVlanQuerierConfig> old = vlanQuerierConfig_;
    vlanQuerierConfig_ = nullptr;
    old->moxDoZombieReactors(true);
    doReplayQuerierSettings();
    Mox::reactorDrop(old);
    return;
  }
  if (vlanQuerierConfig_) {
    vlanQuerierConfig_->notifierIs(c);
  } else {
    vlanQuerierConfig_ = newQuietReactor<MoxVlanQuerierConfig>(c);
  }
  doReplayQuerierSettings();
}

Mox::Ptr<GlueVlanSm::IgmpContextStatus> GlueVlanSm::coreStatus() const {
  return coreStatus_ ? coreStatus_->notifier() : nullptr;
}

void GlueVlanSm::coreStatusIs(const Mox::Ptr<IgmpContextStatus>& s) {
  if (coreStatus() == s && (s || !coreStatus_)) return;
  if (!s) {
    Mox::reactorDrop(coreStatus_);
  } else if (coreStatus_) {
    coreStatus_->notifierIs(s);
  } else {
    coreStatus_ = newQuietReactor<MoxCoreStatus>(s);
  }
  handleSwitchPort();
  handleReportFloodingEnabled();
}

void GlueVlanSm::coreSmIs(const Mox::Ptr<CoreSm>& core) {
  if (core == coreSm_) return;
  coreSm_ = core;
  handleQuerierEnabled();
}

void GlueVlanSm::stateIs(Snoop::IgmpSnoopingState s) {
  if (s == state_) return;
  state_ = s;
  handleState();
}

// --- reactors ------------------------------------------------------------------------

void GlueVlanSm::MoxTopoVlan::onTopoPort(Zenap::IntfId intf) {
  run([this, intf] {
    GlueVlanSm* g = owner();
    Mox::Ptr<TopoVlan const> v = notifier();
    Mox::Ptr<TopoPort const> port = v ? Mox::Ptr<TopoPort const>(v->topoPort(intf)) : nullptr;
    if (port) {
      g->glueTopoPortIs(port);
    } else {
      g->glueTopoPortDel(intf);
    }
  });
  run([this, intf] { owner()->handleSwitchPort(intf); });
  run([this, intf] { owner()->handleStaticRouter(intf); });
  run([this, intf] { owner()->handleStaticMember(intf); });
  run([this, intf] { owner()->handleRouterInterface(intf); });
  run([this, intf] { owner()->handleFloodset(intf); });
  run([this, intf] { owner()->handleVlanIntf(intf); });
}

void GlueVlanSm::MoxTopoVlan::onTopoPort() {
  run([this] { owner()->doSyncGlueTopoPorts(); });
  run([this] { owner()->handleStaticRouter(); });
  run([this] { owner()->handleStaticMember(); });
  run([this] { owner()->handleRouterInterface(); });
  run([this] { owner()->handleFloodset(); });
  void (GlueVlanSm::*all)() = &GlueVlanSm::handleVlanIntf;
  run([this, all] { (owner()->*all)(); });
}

void GlueVlanSm::MoxTopoVlan::onNotifierRebound() {
  run([this] { owner()->handleStaticRouter(); });
  run([this] { owner()->handleStaticMember(); });
  run([this] { owner()->doSyncGlueTopoPorts(); });
  run([this] { owner()->handleRouterInterface(); });
  run([this] { owner()->handleFloodset(); });
  void (GlueVlanSm::*all)() = &GlueVlanSm::handleVlanIntf;
  run([this, all] { (owner()->*all)(); });
}

void GlueVlanSm::MoxIgmpVlanConfig::onEnabled() {
  run([this] { owner()->handleIgmpSnoopingEnabled(); });
}
void GlueVlanSm::MoxIgmpVlanConfig::onVlanQuerierConfig() {
  run([this] { owner()->handleVlanQuerierConfig(); });
}
void GlueVlanSm::MoxIgmpVlanConfig::onRouterIntf(Zenap::IntfId intf) {
  run([this, intf] { owner()->handleStaticRouter(intf); });
}
void GlueVlanSm::MoxIgmpVlanConfig::onRouterIntf() {
  run([this] { owner()->handleStaticRouter(); });
}
void GlueVlanSm::MoxIgmpVlanConfig::onIpGroup(Zenap::IpAddr addr) {
  run([this, addr] {
    GlueVlanSm* g = owner();
    Mox::Ptr<VlanConfig const> c = notifier();
    Mox::Ptr<IpGroup const> group = c ? Mox::Ptr<IpGroup const>(c->ipGroup(addr)) : nullptr;
    if (group) {
      g->groupIs(group);
    } else {
      g->groupDel(addr);
    }
    g->handleIgmpIpGroup(addr);
  });
}
void GlueVlanSm::MoxIgmpVlanConfig::onIpGroupmoxImmediate() {
  run([this] { owner()->doSyncGroups(); });
}
void GlueVlanSm::MoxIgmpVlanConfig::onIpGroup() {
  run([this] { owner()->handleIgmpIpGroup(); });
}
void GlueVlanSm::MoxIgmpVlanConfig::onMaxGroups() {
  run([this] { owner()->handleMaxGroups(); });
}
void GlueVlanSm::MoxIgmpVlanConfig::onImmediateLeave() {
  run([this] { owner()->handleVlanImmediateLeave(); });
}
void GlueVlanSm::MoxIgmpVlanConfig::onReportFloodingConfig() {
  run([this] { owner()->handleReportFloodingEnabled(); });
}
void GlueVlanSm::MoxIgmpVlanConfig::onSwitchPort(Zenap::IntfId intf) {
  run([this, intf] { owner()->handleSwitchPort(intf); });
}
void GlueVlanSm::MoxIgmpVlanConfig::onSwitchPort() {
  run([this] { owner()->handleSwitchPort(); });
}
void GlueVlanSm::MoxIgmpVlanConfig::onNotifierRebound() {
  run([this] { owner()->handleIgmpSnoopingEnabled(); });
  run([this] { owner()->handleMaxGroups(); });
  run([this] { owner()->handleVlanImmediateLeave(); });
  run([this] { owner()->handleVlanQuerierConfig(); });
  run([this] { owner()->handleIgmpIpGroup(); });
  run([this] { owner()->doSyncGroups(); });
  run([this] { owner()->handleSwitchPort(); });
  run([this] { owner()->handleReportFloodingEnabled(); });
  run([this] { owner()->handleStaticRouter(); });
}

void GlueVlanSm::MoxVlanQuerierConfig::onEnabledConfigured() {
  run([this] { owner()->handleQuerierEnabled(); });
}
void GlueVlanSm::MoxVlanQuerierConfig::onIpAddrConfigured() {
  run([this] { owner()->handleQuerierIpAddr(); });
}
void GlueVlanSm::MoxVlanQuerierConfig::onQueryIntervalConfigured() {
  run([this] { owner()->handleQuerierQueryInterval(); });
}
void GlueVlanSm::MoxVlanQuerierConfig::onQueryResponseIntervalConfigured() {
  run([this] { owner()->handleQuerierQueryResponseInterval(); });
}
void GlueVlanSm::MoxVlanQuerierConfig::onQuerierVersionConfigured() {
  run([this] { owner()->handleQuerierVersion(); });
}
void GlueVlanSm::MoxVlanQuerierConfig::onLastMemberQueryCountConfigured() {
  run([this] { owner()->handleQuerierLastMemberQueryCount(); });
}
void GlueVlanSm::MoxVlanQuerierConfig::onLastMemberQueryIntervalConfigured() {
  run([this] { owner()->handleQuerierLastMemberQueryInterval(); });
}
void GlueVlanSm::MoxVlanQuerierConfig::onStartupQueryCountConfigured() {
  run([this] { owner()->handleQuerierStartupQueryCount(); });
}
void GlueVlanSm::MoxVlanQuerierConfig::onStartupQueryIntervalConfigured() {
  run([this] { owner()->handleQuerierStartupQueryInterval(); });
}
void GlueVlanSm::MoxVlanQuerierConfig::onMtuConfigured() {
  run([this] { owner()->handleMtu(); });
}

void GlueVlanSm::MoxCoreStatus::onConfident() {
  run([this] { owner()->handleConfident(); });
}
void GlueVlanSm::MoxCoreStatus::onRouter(Zenap::IpAddr addr) {
  run([this, addr] { owner()->handleRouter(addr); });
}
void GlueVlanSm::MoxCoreStatus::onRouter() {
  run([this] { owner()->handleRouter(); });
}
void GlueVlanSm::MoxCoreStatus::onReportFloodingEnabled() {
  run([this] { owner()->handleRouterInterface(); });
}
void GlueVlanSm::MoxCoreStatus::onGroup(Zenap::IpAddr addr) {
  run([this, addr] {
    GlueVlanSm* g = owner();
    Mox::Ptr<IgmpContextStatus> s = notifier();
    Mox::Ptr<IgmpGroup> group = s ? s->group(addr) : nullptr;
    if (group) {
      g->igmpGroupIs(group);
    } else {
      g->igmpGroupDel(addr);
    }
    g->handleIgmpGroup(addr);
  });
}
void GlueVlanSm::MoxCoreStatus::onGroup() {
  run([this] {
    owner()->doSyncIgmpGroups();
    void (GlueVlanSm::*all)() = &GlueVlanSm::handleIgmpGroup;
    (owner()->*all)();
  });
}
void GlueVlanSm::MoxCoreStatus::onCoreSmStateRebuilding() {
  run([this] { owner()->handleCoreSmStateRebuilding(); });
}
void GlueVlanSm::MoxCoreStatus::onNotifierRebound() {
  run([this] { owner()->handleRouter(); });
  run([this] { owner()->handleRouterInterface(); });
  void (GlueVlanSm::*all)() = &GlueVlanSm::handleIgmpGroup;
  run([this, all] { (owner()->*all)(); });
  run([this] { owner()->doSyncIgmpGroups(); });
  run([this] { owner()->handleConfident(); });
  run([this] { owner()->handleCoreSmStateRebuilding(); });
}

GlueVlanSm::MoxEthernetGroup::MoxEthernetGroup(GlueVlanSm* owner, const Zenap::EthAddr& addr)
    : GlueReactor(owner), group_(Mox::make<EthernetGroup>(addr)) {
  notifierIs(group_);
}

GlueVlanSm::MoxRouterInterface::MoxRouterInterface(GlueVlanSm* owner, const Zenap::IntfId& intf)
    : GlueReactor(owner), record_(Mox::make<InterfaceStatus>(intf)) {
  notifierIs(record_);
}

// --- child collections ---------------------------------------------------------------

Mox::Ptr<InterfaceStatus> GlueVlanSm::routerInterface(const Zenap::IntfId& intf) const {
  Mox::Ptr<MoxRouterInterface> r = routerInterface_.get(intf);
  return r ? r->record() : nullptr;
}

Mox::Ptr<InterfaceStatus> GlueVlanSm::routerInterfaceIs(const Zenap::IntfId& intf) {
  if (Mox::Ptr<MoxRouterInterface> r = routerInterface_.get(intf)) return r->record();
  Mox::Ptr<MoxRouterInterface> r = Mox::make<MoxRouterInterface>(this, intf);
  r->hasNotificationActiveIs(notificationActive_);
  routerInterface_.set(intf, r);
  Mox::Ptr<InterfaceStatus> record = r->record();
  handleRouterInterface(intf);
  return record;
}

Mox::Ptr<InterfaceStatus> GlueVlanSm::routerInterfaceDel(const Zenap::IntfId& intf) {
  Mox::Ptr<MoxRouterInterface> r = routerInterface_.take(intf);
  if (!r) return nullptr;
  Mox::Ptr<InterfaceStatus> record = r->record();
  r->moxDoZombieReactors(true);
  Mox::reactorDrop(r);
  handleRouterInterface(intf);
  return record;
}

Mox::Ptr<EthernetGroup> GlueVlanSm::ethernetGroup(const Zenap::EthAddr& addr) const {
  Mox::Ptr<MoxEthernetGroup> h = ethernetGroup_.get(addr);
  return h ? h->group() : nullptr;
}

Mox::Ptr<EthernetGroup> GlueVlanSm::ethernetGroupIs(const Zenap::EthAddr& addr) {
  if (Mox::Ptr<EthernetGroup> g = ethernetGroup(addr)) return g;
  Mox::Ptr<MoxEthernetGroup> h = Mox::make<MoxEthernetGroup>(this, addr);
  h->hasNotificationActiveIs(notificationActive_);
  ethernetGroup_.set(addr, h);
  handleEthGroup(addr);
  ethGroupIs(h->group());
  return h->group();
}

Mox::Ptr<EthernetGroup> GlueVlanSm::ethernetGroupDel(const Zenap::EthAddr& addr) {
  Mox::Ptr<MoxEthernetGroup> h = ethernetGroup_.take(addr);
  if (!h) return nullptr;
  h->moxDoZombieReactors(true);
  handleEthGroup(addr);
  ethGroupDel(addr);
  Mox::Ptr<EthernetGroup> group = h->group();
  group->parentIs(nullptr);
  Mox::reactorDrop(h);
  return group;
}

void GlueVlanSm::ethernetGroupDelAll() {
  for (auto it = ethernetGroup_.cursor(references() ? this : nullptr); it; ++it) {
    ethernetGroupDel(it.key());
  }
}

Mox::Ptr<GlueVlanSm::MoxGlueTopoPort> GlueVlanSm::glueTopoPortIs(const Mox::Ptr<TopoPort const>& port) {
  if (!port) {
    throw Mox::RangeException(
        "null _glueTopoPort parameter to mutator for IgmpShim::GlueVlanSm::glueTopoPort not "
        "allowed\"");
  }
  const Zenap::IntfId intf = port->intfId();
  Mox::Ptr<MoxGlueTopoPort> r = glueTopoPort_.get(intf);
  if (r) {
    r->notifierIs(port);
    return r;
  }
  r = Mox::make<MoxGlueTopoPort>(this);
  r->hasNotificationActiveIs(notificationActive_);
  if (zombie_) r->moxDoZombieReactors(true);
  // Its binding runs the blocked handling once; the reactor is not in the
  // collection yet, so that run stops early.
  r->notifierIs(port);
  glueTopoPort_.set(intf, r);
  return r;
}

void GlueVlanSm::glueTopoPortDel(const Zenap::IntfId& intf) {
  Mox::Ptr<MoxGlueTopoPort> r = glueTopoPort_.take(intf);
  if (r) r->moxDoZombieReactors(true);
  Mox::reactorDrop(r);
}

void GlueVlanSm::glueTopoPortDelAll() {
  while (const Zenap::IntfId* k = glueTopoPort_.firstKey()) glueTopoPortDel(Zenap::IntfId(*k));
}

void GlueVlanSm::doSyncGlueTopoPorts() {
  Mox::Ptr<TopoVlan const> v = topoVlan();
  if (v) {
    for (auto it = v->topoPortIterator(); it; ++it) glueTopoPortIs(it.ptr());
  }
  for (auto it = glueTopoPort_.cursor(references() ? this : nullptr); it; ++it) {
    if (!v || !v->topoPort(it.key())) glueTopoPortDel(it.key());
  }
}

Mox::Ptr<GlueVlanSm::MoxIgmpGroup> GlueVlanSm::igmpGroupIs(const Mox::Ptr<IgmpGroup const>& group) {
  if (!group) {
    throw Mox::RangeException(
        "null _igmpGroup parameter to mutator for IgmpShim::GlueVlanSm::igmpGroup not allowed\"");
  }
  const Zenap::IpAddr addr = group->addr();
  Mox::Ptr<MoxIgmpGroup> r = igmpGroup_.get(addr);
  if (r) {
    r->notifierIs(group);
    return r;
  }
  r = Mox::make<MoxIgmpGroup>(this);
  r->hasNotificationActiveIs(notificationActive_);
  if (zombie_) r->moxDoZombieReactors(true);
  r->notifierIs(group);
  igmpGroup_.set(addr, r);
  return r;
}

void GlueVlanSm::igmpGroupDel(Zenap::IpAddr addr) {
  Mox::Ptr<MoxIgmpGroup> r = igmpGroup_.take(addr);
  if (r) r->moxDoZombieReactors(true);
  Mox::reactorDrop(r);
}

void GlueVlanSm::igmpGroupDelAll() {
  while (const Zenap::IpAddr* k = igmpGroup_.firstKey()) igmpGroupDel(*k);
}

void GlueVlanSm::doSyncIgmpGroups() {
  Mox::Ptr<IgmpContextStatus> s = coreStatus();
  if (s) {
    for (auto it = s->groupIterator(); it; ++it) igmpGroupIs(it.ptr());
  }
  for (auto it = igmpGroup_.cursor(references() ? this : nullptr); it; ++it) {
    if (!s || !s->group(it.key())) igmpGroupDel(it.key());
  }
}

}  // namespace IgmpShim
