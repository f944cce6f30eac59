// Peer synchronisation for the whole switch: switching it on and off, the
// local status and the record of finished initial synchronisations, and the
// watch of the peer's status, whose VLAN entries reach each VLAN's merge and
// core peer synchronisation.
#include <ostream>
#include <vector>

#include "IgmpSnooping/switch/GlueSmSwitch.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

namespace {

// The core peer synchronisation that belongs to a VLAN glue: a private-VLAN
// secondary holds its primary's core, whose peer synchronisation is the
// primary's.
Mox::Ptr<Snoop::CorePeerSyncSm> ownCoreSync(const GlueVlanSm& glue) {
  if (!glue.primaryVlan().isNone() || !glue.coreSm()) return nullptr;
  return glue.coreSm()->syncSm();
}

constexpr const char* kPeerVlanStatusSig = "void IgmpShim::GlueSm::handlePeerVlanStatus(Bridging::VlanId)";
constexpr const char* kPeerStatusSig = "void IgmpShim::GlueSm::handlePeerStatus()";
constexpr const char* kPeerVlanStatusDelSig =
    "void IgmpShim::GlueSm::MoxPeerVlanStatus::handlePeerVlanStatusDel()";

}  // namespace

// --- the switch-wide objects -------------------------------------------------------------

Mox::Ptr<Snoop::Status> GlueSm::localStatusIs(const Mox::Name& name) {
  if (localStatus_ && localStatus_->name() == name) return localStatus_;
  localStatusDel();
  localStatus_ = Mox::make<Snoop::Status>(name);
  return localStatus_;
}

Mox::Ptr<Snoop::Status> GlueSm::localStatusDel() { return std::move(localStatus_); }

Mox::Ptr<Snoop::Sync::SyncInitStatus> GlueSm::syncInitStatusIs(const Mox::Name& name) {
  Mox::Ptr<Snoop::Sync::SyncInitStatus> present = syncInitStatus_.entity();
  if (present && present->name() == name) return present;
  syncInitStatus_.del();
  syncInitStatus_.is(Snoop::Sync::syncInitStatusFactory(name));
  return syncInitStatus_.entity();
}

Mox::Ptr<Snoop::Sync::SyncInitStatus> GlueSm::syncInitStatusDel() { return syncInitStatus_.del(); }

// --- on and off ----------------------------------------------------------------------------

void GlueSm::handleSnoopingSync() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleSnoopingSync()");
  if (snoopingSync_) {
    handleSnoopingSyncEnable();
  } else {
    handleSnoopingSyncDisable();
  }
}

void GlueSm::handleSnoopingSyncEnable() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleSnoopingSyncEnable()");
  if (!localStatus_) localStatusIs("localStatus");
  if (!syncInitStatus_.entity()) syncInitStatusIs("syncInitStatus");
  // Each VLAN glue that publishes and is not synchronised yet starts.
  forEachVlanSm([](GlueVlanSm& g) { g.doSyncStart(); });
}

void GlueSm::handleSnoopingSyncDisable() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleSnoopingSyncDisable()");
  if (!localStatus_) {
    MOX_TRACE(glueTraceHandle(), 8, " No local status");
    return;
  }
  forEachVlanSm([this](GlueVlanSm& g) { doSnoopingSyncOff(g); });
  localStatusDel();
  syncInitStatusDel();
}

void GlueSm::doSnoopingSyncOff(GlueVlanSm& g) {
  const Bridging::VlanId v = g.vlanId();
  // Every VLAN with anything of the synchronisation is brought back, also
  // one that lacks its local or its published entry: otherwise it would
  // keep its state machines and publish into the local status, which goes.
  const bool synced = g.syncInitSm() || g.syncVlanSm() || ownCoreSync(g) ||
                      localStatus_->vlanStatus(v) || (advStatus_ && advStatus_->vlanStatus(v));
  if (!synced) return;
  Mox::Ptr<GlueVlanSm> keep(&g);
  g.doSyncStop();
  if (g.igmpVlanStatus() && status_ && g.hasTopoVlan()) g.igmpVlanStatusIs(status_->vlanStatusIs(v));
  g.setupVlanStatusReview();
}

void GlueSm::handleSyncInitStatus(Bridging::VlanId v) {
  MOX_TRACE(glueTraceHandle(), 8,
            "void IgmpShim::GlueSm::handleSyncInitStatus(Bridging::VlanId) VlanId: " << v);
  Mox::Ptr<GlueVlanSm> glue = vlanSm(v);
  if (!glue) return;
  Mox::Ptr<Snoop::Sync::SyncInitStatus> record = syncInitStatus();
  glue->handleSyncInitState(record ? record->build(v) : false);
}

// --- the peer's status ------------------------------------------------------------------------

void GlueSm::MoxPeerStatus::onNotifierRebound() {
  held_ = notifier();
  forward(&GlueSm::doPeerVlanStatusResync);
}

void GlueSm::peerStatusIs(const Mox::Ptr<SyncStatus>& s) {
  if (!s) {
    if (!peerStatus_) return;
    peerStatusDel();
    return;
  }
  if (peerStatus_.entity() == s) return;
  const bool fresh = !peerStatus_;
  // A rebound watcher re-synchronises itself; a new one is built quietly.
  peerStatus_.is(s);
  if (fresh) doPeerVlanStatusResync();
  handlePeerStatus();
}

void GlueSm::peerStatusDel() {
  peerStatus_.del();
  handlePeerStatus();
}

Mox::Ptr<Snoop::SyncVlanStatus const> GlueSm::peerEntry(Bridging::VlanId v) const {
  Mox::Ptr<SyncStatus const> p = peerStatus();
  return p ? Mox::Ptr<Snoop::SyncVlanStatus const>(p->vlanStatus(v)) : nullptr;
}

void GlueSm::peerVlanStatusIs(const Mox::Ptr<Snoop::SyncVlanStatus const>& entry) {
  if (!entry) return;
  peerVlanStatus_.is(entry->vlanId(), entry);
}

namespace {
// A watcher that leaves, already a zombie, hands its VLAN's synchronisation
// back before it is switched off.
void peerVlanStatusLeaving(Bridging::VlanId v, GlueSm::MoxPeerVlanStatus& r) {
  r.handlePeerVlanStatusDel(v);
}
}  // namespace

Mox::Ptr<Snoop::SyncVlanStatus const> GlueSm::peerVlanStatusDel(Bridging::VlanId v) {
  return peerVlanStatus_.del(v, peerVlanStatusLeaving);
}

void GlueSm::peerVlanStatusDelAll() { peerVlanStatus_.delAll(peerVlanStatusLeaving); }

void GlueSm::doPeerVlanStatusResync() {
  Mox::Ptr<SyncStatus const> p = peerStatus();
  if (!p) return;
  for (auto it = p->vlanStatusIterator(); it; ++it) {
    peerVlanStatusIs(Mox::Ptr<Snoop::SyncVlanStatus const>(it.ptr()));
  }
  std::vector<Bridging::VlanId> gone;
  for (auto it = peerVlanStatus_.iterator(); it; ++it) {
    if (!p->vlanStatus(it.key())) gone.push_back(it.key());
  }
  for (Bridging::VlanId v : gone) peerVlanStatusDel(v);
}

void GlueSm::doPeerVlanStatusWatch(Bridging::VlanId v) {
  if (!peerStatus_) return;
  if (Mox::Ptr<Snoop::SyncVlanStatus const> entry = peerEntry(v)) {
    peerVlanStatusIs(entry);
  } else {
    peerVlanStatusDel(v);
  }
}

void GlueSm::handlePeerVlanStatus(Bridging::VlanId v) {
  MOX_TRACE(glueTraceHandle(), 8, kPeerVlanStatusSig << " vlanId: " << v);
  Mox::Ptr<GlueVlanSm> glue = vlanSm(v);
  if (!glue) return;
  Mox::Ptr<Snoop::SyncVlanStatus const> peer = peerEntry(v);
  if (Mox::Ptr<Snoop::Sync::SyncVlanSm> merge = glue->syncVlanSm()) merge->peerVlanStatusIs(peer);
  if (Mox::Ptr<Snoop::CorePeerSyncSm> core = ownCoreSync(*glue)) {
    MOX_TRACE(glueTraceHandle(), 8,
              kPeerVlanStatusSig << ", set peerVlanStatus for CorePeerSyncSm, " << v);
    core->peerVlanStatusIs(peer);
  }
}

void GlueSm::handlePeerStatus() {
  MOX_TRACE(glueTraceHandle(), 8, kPeerStatusSig);
  const bool present = bool(peerStatus());
  forEachVlanSm([&](GlueVlanSm& g) {
    const Bridging::VlanId v = g.vlanId();
    Mox::Ptr<Snoop::SyncVlanStatus const> peer = peerEntry(v);
    if (Mox::Ptr<Snoop::Sync::SyncVlanSm> merge = g.syncVlanSm()) merge->peerVlanStatusIs(peer);
    if (Mox::Ptr<Snoop::CorePeerSyncSm> core = ownCoreSync(g)) {
      MOX_TRACE(glueTraceHandle(), 8,
                kPeerStatusSig << (present ? ", set" : ", reset")
                               << " peerVlanStatus for CorePeerSyncSm, " << v);
      core->peerVlanStatusIs(peer);
    }
  });
}

void GlueSm::MoxPeerVlanStatus::handlePeerVlanStatusDel(Bridging::VlanId v) {
  MOX_TRACE(glueTraceHandle(), 8, kPeerVlanStatusDelSig << " vlanId: " << v);
  // The departing entry is kept for the length of the handling.
  Mox::Ptr<Snoop::SyncVlanStatus const> entry = notifier();
  if (entry && entry->ethGroupSize() != 0) {
    MOX_TRACE(glueTraceHandle(), 1,
              "Warning! peerVlanStatus for vlanId: "
                  << v << " is being deleted without removing ethGroup col");
  }
  if (entry && entry->routerIntfSize() != 0) {
    MOX_TRACE(glueTraceHandle(), 1,
              "Warning! peerVlanStatus for vlanId: "
                  << v << " is being deleted without removing routerIntf col");
  }
  GlueSm* sw = owner();
  Mox::Ptr<GlueVlanSm> glue = sw ? sw->vlanSm(v) : nullptr;
  if (!glue) return;
  if (Mox::Ptr<Snoop::CorePeerSyncSm> core = ownCoreSync(*glue)) {
    MOX_TRACE(glueTraceHandle(), 8,
              kPeerVlanStatusDelSig << ", reset peerVlanStatus for CorePeerSyncSm, " << v);
    core->peerVlanStatusIs(nullptr);
  }
  Mox::Ptr<Snoop::Sync::SyncVlanSm> merge = glue->syncVlanSm();
  if (!merge) return;
  if (entry) {
    for (auto it = entry->ethGroupIterator(); it; ++it) {
      using PeerGroup = Snoop::Sync::SyncVlanSm::MoxPeerEthGroup;
      if (Mox::Ptr<PeerGroup> w = Mox::Ptr<PeerGroup>(merge->peerEthGroup(it.key()))) {
        w->handlePeerEthGroupDel();
      }
    }
  }
  merge->peerVlanStatusIs(nullptr);
}

}  // namespace IgmpShim
