#include "IgmpSnooping/eventmon/IgmpSnoopingEventMonSm.h"

#include <sstream>
#include <string>

#include "Mox/Exception.h"
#include "Rapilog/Rapilog.h"

namespace IgmpSnoopingEventMon {

using Bridging::EthGroup;
using Bridging::VlanId;
using Bridging::IgmpSnooping::Status;
using Bridging::IgmpSnooping::VlanStatus;
using Mox::Ptr;

namespace {

// A counted reference that keeps `p` alive through a handler; none for an
// object still under construction (it has no counted holder to keep).
template <class T>
Ptr<T> hold(T* p) {
  return Ptr<T>(p && p->references() ? p : nullptr);
}

// One reactor in `reactors` per entity that `present` (a cursor over the
// watched collection) walks, then none for the keys `has` no longer finds.
template <class K, class R, class Cursor, class Has>
void followEach(Mox::ReactorColl<K, R>& reactors, Cursor present, Has&& has) {
  for (; present; ++present) {
    if (auto e = present.value()) reactors.is(present.key(), e);
  }
  for (auto c = reactors.iterator(); c; ++c) {
    if (!has(c.key())) reactors.del(c.key());
  }
}

}  // namespace

const Mox::TraceHandle& eventMonTraceHandle() {
  static const Mox::TraceHandle handle("IgmpSnoopingEventMon", false);
  return handle;
}

// --- the recorder ------------------------------------------------------------

IgmpSnoopingEventMonSm::IgmpSnoopingEventMonSm(Mox::PtrInterface* rlHandle,
                                               const Ptr<Status const>& igmpSnoopingStatus,
                                               const Ptr<EventMon::TableConfig const>& tableConfig,
                                               const Ptr<EventMon::Config const>& eventMonConfig,
                                               const Ptr<EventMon::TableStatus>& eventMonStatus)
    : rlHandle_(rlHandle), eventMonStatus_(eventMonStatus) {
  igmpSnoopingStatus_.is(igmpSnoopingStatus);
  tableConfig_.is(tableConfig);
  eventMonConfig_.is(eventMonConfig);
  if (igmpSnoopingStatus) handleVlanStatus();
  handleInitialized();
}

IgmpSnoopingEventMonSm::~IgmpSnoopingEventMonSm() { moxTeardown(); }

Ptr<Status const> IgmpSnoopingEventMonSm::igmpSnoopingStatus() const {
  return igmpSnoopingStatus_.entity();
}

Ptr<EventMon::TableConfig const> IgmpSnoopingEventMonSm::tableConfig() const {
  return tableConfig_ ? tableConfig_.reactor()->held() : nullptr;
}

Ptr<EventMon::Config const> IgmpSnoopingEventMonSm::eventMonConfig() const {
  return eventMonConfig_ ? eventMonConfig_.reactor()->held() : nullptr;
}

void IgmpSnoopingEventMonSm::hasNotificationActiveIs(bool on) {
  if (on == notificationActive()) return;
  StateMachine::hasNotificationActiveIs(on);
  if (!on || moxZombie() || !igmpSnoopingStatus_) return;
  Ptr<IgmpSnoopingEventMonSm> keep = hold(this);
  handleVlanStatus();
  for (auto c = vlanStatus_.iterator(); c; ++c) c->doReconcileGroups();
}

void IgmpSnoopingEventMonSm::handleInitialized() {
  if (!initialized_) initializedIs(true);
}

void IgmpSnoopingEventMonSm::igmpSnoopingStatusIs(const Ptr<Status const>& status) {
  const bool fresh = !igmpSnoopingStatus_;
  igmpSnoopingStatus_.is(status);
  // A reactor built now ran nothing; a rebound one followed the new status.
  if (fresh && status) handleVlanStatus();
  if (!status) vlanStatus_.delAll();
}

void IgmpSnoopingEventMonSm::igmpSnoopingStatusDel() {
  igmpSnoopingStatus_.del();
  vlanStatus_.delAll();
}

void IgmpSnoopingEventMonSm::tableConfigIs(const Ptr<EventMon::TableConfig const>& tableConfig) {
  tableConfig_.is(tableConfig);
}

void IgmpSnoopingEventMonSm::tableConfigDel() { tableConfig_.del(); }

void IgmpSnoopingEventMonSm::eventMonConfigIs(const Ptr<EventMon::Config const>& config) {
  eventMonConfig_.is(config);
}

void IgmpSnoopingEventMonSm::eventMonConfigDel() { eventMonConfig_.del(); }

Ptr<IgmpSnoopingEventMonSm::MoxVlanStatus> IgmpSnoopingEventMonSm::vlanStatusIs(
    const Ptr<VlanStatus const>& vlanStatus) {
  if (!vlanStatus) {
    Mox::throwNullMutatorParameter("IgmpSnoopingEventMon::IgmpSnoopingEventMonSm", "vlanStatus");
  }
  return vlanStatus_.is(vlanStatus->vlanId(), vlanStatus);
}

Ptr<VlanStatus const> IgmpSnoopingEventMonSm::vlanStatusDel(const VlanId& vlan) {
  return vlanStatus_.del(vlan);
}

void IgmpSnoopingEventMonSm::handleVlanStatus(VlanId vlan) {
  Ptr<Status const> s = igmpSnoopingStatus();
  Ptr<VlanStatus> v = s ? s->vlanStatus(vlan) : nullptr;
  if (v) {
    vlanStatusIs(v);
  } else {
    vlanStatusDel(vlan);
  }
}

void IgmpSnoopingEventMonSm::handleVlanStatus() {
  Ptr<Status const> s = igmpSnoopingStatus();
  if (!s) {
    vlanStatus_.delAll();
    return;
  }
  followEach(vlanStatus_, s->vlanStatusIterator(),
             [&](const VlanId& v) { return s->vlanStatusContains(v); });
}

void IgmpSnoopingEventMonSm::doRecordEvent(RecordSite& site, const VlanId& vlan,
                                           const Zenap::EthAddr& group, const Zenap::IntfId* intf,
                                           const char* action) {
  // Watchers of the table status run inside countInc and may let this
  // recorder, or the file, go.
  Ptr<IgmpSnoopingEventMonSm> keep = hold(this);
  Ptr<EventMon::TableStatus> status = eventMonStatus_;
  Ptr<Mox::PtrInterface> handle = rlHandle_;

  std::ostringstream vlanText, groupText, intfText, actionText, seqText;
  vlanText << vlan;
  groupText << group;
  if (intf) intfText << *intf;
  actionText << action;
  seqText << (status ? status->count() : 0u);
  const std::string fields[5] = {vlanText.str(), groupText.str(), intfText.str(),
                                 actionText.str(), seqText.str()};

  const Mox::TraceHandle& trace = eventMonTraceHandle();
  MOX_TRACE(trace, 8, "tracing igmp snooping events");
  if (status) {
    status->countInc(1);
    Ptr<EventMon::Config const> config = eventMonConfig();
    Ptr<EventMon::TableConfig const> table = tableConfig();
    const uint32_t threshold = table ? table->foreverLogsCleanupThreshold() : 0;
    if (config && config->foreverLogEnabled() && threshold != 0 &&
        status->count() % threshold == 0) {
      MOX_TRACE(trace, 8, "setting route forever logs cleanup epoch");
      status->foreverLogsCleanupEpochInc(1);
    }
  }
  if (!handle) {
    MOX_TRACE(trace, 0, "EventMon rapilog handle NULL cannot trace route events");
    return;
  }
  MOX_TRACE(trace, 9,
            fields[0] << ":" << fields[1] << ":" << fields[2] << ":" << fields[3] << ":"
                      << fields[4]);
  if (Ptr<Rapilog::TraceFile> file = hold(Rapilog::traceFileOf(handle.ptr()))) {
    doWriteRecord(site, *file, fields);
  }
}

void IgmpSnoopingEventMonSm::doWriteRecord(RecordSite& site, Rapilog::TraceFile& file,
                                           const std::string (&fields)[5]) {
  // The id belongs to the file it was registered in: a site that meets
  // another file, or whose id a closing file took back, registers again.
  if (site.msgId == 0 || site.fileSerial != file.serial()) {
    Rapilog::MsgDesc desc(file, std::string(kRecordModule), site.line);
    for (int i = 0; i < 5; ++i) desc.format().put('p');
    desc.textIs("1");
    site.msgId = desc.finish();
    site.fileSerial = file.serial();
    if (site.msgId) file.msgIdArrIs(&site.msgId);
  }
  Rapilog::RingBuf& rb = file.ringBuf(0);
  rb.startMsg(site.msgId);
  for (const std::string& f : fields) Rapilog::put(rb, std::string_view(f));
  rb.endMsg();
}

// --- VLAN reactors -----------------------------------------------------------

IgmpSnoopingEventMonSm::MoxVlanStatus::MoxVlanStatus(IgmpSnoopingEventMonSm* owner,
                                                     const Ptr<VlanStatus const>& vlanStatus)
    : Reactor(owner, vlanStatus), vlanId_(vlanStatus ? vlanStatus->vlanId() : VlanId()) {
  doReconcileGroups();
}

IgmpSnoopingEventMonSm::MoxVlanStatus::~MoxVlanStatus() {
  moxMembersZombieIs(true);
  moxMembersRelease();
}

void IgmpSnoopingEventMonSm::MoxVlanStatus::hasNotificationActiveIs(bool on) {
  Reactor::hasNotificationActiveIs(on);
  moxMembersDeliveryIs(on);
}

void IgmpSnoopingEventMonSm::MoxVlanStatus::moxDoZombieReactors(bool zombie) {
  // The group reactors first, so that each gets back its own delivery state
  // when un-marked before this reactor's switch reaches them again.
  moxMembersZombieIs(zombie);
  Reactor::moxDoZombieReactors(zombie);
}

void IgmpSnoopingEventMonSm::MoxVlanStatus::onEthGroup(Zenap::EthAddr group) {
  if (!owner() || moxZombie() || !notificationActive()) return;
  Ptr<MoxVlanStatus> keep = hold(this);
  Ptr<IgmpSnoopingEventMonSm> keepOwner = hold(owner());
  handleEthGroup(group);
  // The record comes first; then the group reactor follows the change,
  // unless recording let this reactor go.
  if (!owner() || moxZombie()) return;
  Ptr<VlanStatus const> vs = notifier();
  Ptr<EthGroup> g = vs ? vs->ethGroup(group) : nullptr;
  if (g) {
    ethGroupIs(g);
  } else {
    ethGroupDel(group);
  }
}

void IgmpSnoopingEventMonSm::MoxVlanStatus::onEthGroup() {
  if (!owner() || moxZombie() || !notificationActive()) return;
  Ptr<MoxVlanStatus> keep = hold(this);
  Ptr<IgmpSnoopingEventMonSm> keepOwner = hold(owner());
  handleEthGroup();
  if (!owner() || moxZombie()) return;
  doReconcileGroups();
}

void IgmpSnoopingEventMonSm::MoxVlanStatus::onNotifierRebound() {
  if (Ptr<VlanStatus const> vs = notifier()) vlanId_ = vs->vlanId();
  Ptr<MoxVlanStatus> keep = hold(this);
  if (owner() && notificationActive()) {
    Ptr<IgmpSnoopingEventMonSm> keepOwner = hold(owner());
    handleEthGroup();
  }
  if (!moxZombie()) doReconcileGroups();
}

void IgmpSnoopingEventMonSm::MoxVlanStatus::handleEthGroup(const Zenap::EthAddr& group) {
  IgmpSnoopingEventMonSm* sm = owner();
  Ptr<VlanStatus const> vs = notifier();
  if (!sm || !vs) return;
  static RecordSite site{__LINE__};
  sm->doRecordEvent(site, vs->vlanId(), group, nullptr,
                    vs->ethGroupContains(group) ? "added" : "removed");
}

void IgmpSnoopingEventMonSm::MoxVlanStatus::handleEthGroup() {
  Ptr<VlanStatus const> vs = notifier();
  if (!vs) return;
  for (auto c = vs->ethGroupIterator(); c; ++c) {
    if (c.value()) handleEthGroup(c.key());
  }
}

Ptr<IgmpSnoopingEventMonSm::MoxEthGroup> IgmpSnoopingEventMonSm::MoxVlanStatus::ethGroupIs(
    const Ptr<EthGroup const>& group) {
  if (!group) {
    Mox::throwNullMutatorParameter("IgmpSnoopingEventMon::IgmpSnoopingEventMonSm::MoxVlanStatus",
                                   "ethGroup");
  }
  return ethGroup_.is(group->addr(), group);
}

Ptr<EthGroup const> IgmpSnoopingEventMonSm::MoxVlanStatus::ethGroupDel(
    const Zenap::EthAddr& group) {
  return ethGroup_.del(group);
}

void IgmpSnoopingEventMonSm::MoxVlanStatus::doReconcileGroups() {
  Ptr<VlanStatus const> vs = notifier();
  if (!vs) {
    ethGroup_.delAll();
    return;
  }
  followEach(ethGroup_, vs->ethGroupIterator(),
             [&](const Zenap::EthAddr& g) { return vs->ethGroupContains(g); });
}

// --- group reactors ----------------------------------------------------------

void IgmpSnoopingEventMonSm::MoxEthGroup::onIntf(Zenap::IntfId intf) {
  if (!owner() || moxZombie() || !notificationActive()) return;
  Ptr<MoxEthGroup> keep = hold(this);
  Ptr<MoxVlanStatus> keepOwner = hold(owner());
  handleIntf(intf);
}

void IgmpSnoopingEventMonSm::MoxEthGroup::onIntf() {
  if (!owner() || moxZombie() || !notificationActive()) return;
  Ptr<MoxEthGroup> keep = hold(this);
  Ptr<MoxVlanStatus> keepOwner = hold(owner());
  handleIntf();
}

void IgmpSnoopingEventMonSm::MoxEthGroup::handleIntf(const Zenap::IntfId& intf) {
  MoxVlanStatus* vs = owner();
  IgmpSnoopingEventMonSm* sm = vs ? vs->owner() : nullptr;
  Ptr<EthGroup const> group = notifier();
  if (!sm || !group) return;
  static RecordSite site{__LINE__};
  sm->doRecordEvent(site, vs->vlanId(), group->addr(), &intf,
                    group->intf(intf) ? "join" : "leave");
}

void IgmpSnoopingEventMonSm::MoxEthGroup::handleIntf() {
  Ptr<EthGroup const> group = notifier();
  if (!group) return;
  for (auto c = group->intfIterator(); c; ++c) handleIntf(c.key());
}

}  // namespace IgmpSnoopingEventMon
