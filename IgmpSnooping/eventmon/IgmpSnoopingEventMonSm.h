// The snooping event recorder and the switch that runs it while the event
// monitor's table "igmpsnooping" is enabled.
//
// IgmpSnoopingEventMonSm watches the published snooping status down to the
// Ethernet groups of every VLAN status. Each group added to or removed from
// a VLAN status and each interface joining or leaving a group is one event:
// five text fields (VLAN, group, interface, action, sequence) written as one
// record into the table's fast-trace file, counted in the table status, and,
// while the event monitor keeps permanent logs, advancing the table's
// cleanup epoch every threshold records. What is already published when the
// recorder is built is not recorded.
//
// IgmpSnoopingEventMonConfigSm is the table's configuration state machine:
// it owns one recorder while the table is enabled and none otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Bridging/EthGroup.h"
#include "Bridging/IgmpSnooping/Status.h"
#include "Bridging/IgmpSnooping/VlanStatus.h"
#include "Bridging/VlanId.h"
#include "EventMon/Config.h"
#include "EventMon/EventMonConfigSm.h"
#include "EventMon/TableConfig.h"
#include "EventMon/TableStatus.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Trace.h"
#include "Mox/Types.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IntfId.h"

namespace Mox {
class Type;
}  // namespace Mox

namespace IgmpSnoopingEventMon {

// "IgmpSnoopingEventMon": the facility of the recorder and its switch. Made
// on the first call and kept for the life of the process.
const Mox::TraceHandle& eventMonTraceHandle();

// The name of the module that the table's records name as their source.
inline constexpr std::string_view kRecordModule = "IgmpSnoopingEventMonSm";

class IgmpSnoopingEventMonSm : public Mox::StateMachine {
 public:
  class MoxVlanStatus;

  // One kind of event's table record: the descriptor it registers in a
  // file and the file it was registered in.
  struct RecordSite {
    uint32_t line;
    uint32_t msgId = 0;
    uint64_t fileSerial = 0;
  };

  // An interface of one published group.
  class MoxEthGroup : public Mox::Reactor<MoxVlanStatus, Bridging::EthGroup::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void moxVlanStatusIs(MoxVlanStatus* owner) { ownerIs(owner); }
    void onIntf(Zenap::IntfId intf) override;
    void onIntf() override;
    // One event for interface `intf` of the group.
    void handleIntf(const Zenap::IntfId& intf);
    // One event for every interface entry of the group.
    void handleIntf();

   protected:
    void onNotifierRebound() override { onIntf(); }
  };

  // One published VLAN status and one group reactor per Ethernet group.
  class MoxVlanStatus
      : public Mox::Reactor<IgmpSnoopingEventMonSm, Bridging::IgmpSnooping::VlanStatus::NotifieeConst>,
        public Mox::SmMembers {
   public:
    using EthGroupIterator = Mox::ReactorColl<Zenap::EthAddr, MoxEthGroup>::Iterator;

    // Builds a group reactor for every group present; records nothing.
    MoxVlanStatus(IgmpSnoopingEventMonSm* owner,
                  const Mox::Ptr<Bridging::IgmpSnooping::VlanStatus const>& vlanStatus);
    ~MoxVlanStatus() override;

    void igmpSnoopingEventMonSmIs(IgmpSnoopingEventMonSm* owner) { ownerIs(owner); }
    Bridging::VlanId vlanId() const { return vlanId_; }

    void hasNotificationActiveIs(bool on) override;
    void moxDoZombieReactors(bool zombie) override;
    void onEthGroup(Zenap::EthAddr group) override;
    void onEthGroup() override;
    // The group reactors follow the groups present; nothing is recorded.
    void doReconcileGroups();

    // One event for group `group` of the VLAN status.
    void handleEthGroup(const Zenap::EthAddr& group);
    // One "added" event for every group present.
    void handleEthGroup();

    // The group reactors.
    Mox::Ptr<MoxEthGroup> ethGroupIs(const Mox::Ptr<Bridging::EthGroup const>& group);
    Mox::Ptr<Bridging::EthGroup const> ethGroupDel(const Zenap::EthAddr& group);
    void ethGroupDelAll() { ethGroup_.delAll(); }
    MoxEthGroup* ethGroup(const Zenap::EthAddr& group) const { return ethGroup_.reactor(group); }
    size_t ethGroupSize() const { return ethGroup_.size(); }
    EthGroupIterator ethGroupIterator() const { return ethGroup_.iterator(); }
    void ethGroupNotify(const Zenap::EthAddr&) {}

   protected:
    // Bound to another VLAN status object: every group of it is recorded as
    // added, then the group reactors follow it.
    void onNotifierRebound() override;

   private:
    Bridging::VlanId vlanId_;
    Mox::ReactorColl<Zenap::EthAddr, MoxEthGroup> ethGroup_{this};
  };

  using VlanStatusIterator = Mox::ReactorColl<Bridging::VlanId, MoxVlanStatus>::Iterator;

  // The handle designates the fast-trace file of the records (or no file);
  // the recorder keeps a counted reference to it. Null arguments leave the
  // matching part out: no status, nothing is watched; no table status,
  // nothing is counted.
  IgmpSnoopingEventMonSm(Mox::PtrInterface* rlHandle,
                         const Mox::Ptr<Bridging::IgmpSnooping::Status const>& igmpSnoopingStatus,
                         const Mox::Ptr<EventMon::TableConfig const>& tableConfig,
                         const Mox::Ptr<EventMon::Config const>& eventMonConfig,
                         const Mox::Ptr<EventMon::TableStatus>& eventMonStatus);

  Mox::PtrInterface* rlHandle() const { return rlHandle_.ptr(); }
  Mox::Ptr<Bridging::IgmpSnooping::Status const> igmpSnoopingStatus() const;
  Mox::Ptr<EventMon::TableConfig const> tableConfig() const;
  Mox::Ptr<EventMon::Config const> eventMonConfig() const;
  const Mox::Ptr<EventMon::TableStatus>& eventMonStatus() const { return eventMonStatus_; }
  bool initialized() const { return initialized_; }

  void handleInitialized();
  void initializedIs(bool on) { initialized_ = on; }

  // Delivery of every reactor: the status, each VLAN with its groups, the
  // table configuration and the configuration.
  // Switched on again, the reactor tree first catches up with the VLAN
  // statuses and groups that came or went meanwhile, recording nothing.
  void hasNotificationActiveIs(bool on) override;
  void moxDoZombieReactors(bool zombie) override { StateMachine::moxDoZombieReactors(zombie); }

  // The status reactor: rebinding it follows the new status's VLANs.
  void igmpSnoopingStatusIs(const Mox::Ptr<Bridging::IgmpSnooping::Status const>& status);
  void igmpSnoopingStatusDel();
  void tableConfigIs(const Mox::Ptr<EventMon::TableConfig const>& tableConfig);
  void tableConfigDel();
  void eventMonConfigIs(const Mox::Ptr<EventMon::Config const>& config);
  void eventMonConfigDel();

  // The VLAN reactors: vlanStatusIs builds one for a VLAN that has none and
  // rebinds the existing one to another status object; null is refused.
  Mox::Ptr<MoxVlanStatus> vlanStatusIs(
      const Mox::Ptr<Bridging::IgmpSnooping::VlanStatus const>& vlanStatus);
  Mox::Ptr<Bridging::IgmpSnooping::VlanStatus const> vlanStatusDel(const Bridging::VlanId& vlan);
  void vlanStatusDelAll() { vlanStatus_.delAll(); }
  MoxVlanStatus* vlanStatus(const Bridging::VlanId& vlan) const {
    return vlanStatus_.reactor(vlan);
  }
  size_t vlanStatusSize() const { return vlanStatus_.size(); }
  VlanStatusIterator vlanStatusIterator() const { return vlanStatus_.iterator(); }
  void vlanStatusNotify(const Bridging::VlanId&) {}

  // One event: counted, traced and, while the handle designates a file,
  // written there as a table record. `intf` is null for a group event.
  void doRecordEvent(RecordSite& site, const Bridging::VlanId& vlan, const Zenap::EthAddr& group,
                     const Zenap::IntfId* intf, const char* action);

  const Mox::Type* fwkType() const override;
  static const Mox::Type& moxType();

 protected:
  ~IgmpSnoopingEventMonSm() override;

 private:
  class MoxIgmpSnoopingStatus;
  class MoxTableConfig;
  class MoxEventMonConfig;

  // A reactor that only holds its entity, counted, so that it can be read
  // at every event.
  template <class T>
  class MoxHolder : public Mox::Reactor<IgmpSnoopingEventMonSm, typename T::NotifieeConst> {
   public:
    MoxHolder(IgmpSnoopingEventMonSm* owner, const Mox::Ptr<T const>& entity)
        : Mox::Reactor<IgmpSnoopingEventMonSm, typename T::NotifieeConst>(owner, entity),
          held_(entity) {}
    void igmpSnoopingEventMonSmIs(IgmpSnoopingEventMonSm* owner) { this->ownerIs(owner); }
    const Mox::Ptr<T const>& held() const { return held_; }

   protected:
    void onNotifierRebound() override { held_ = this->notifier(); }

   private:
    Mox::Ptr<T const> held_;
  };

  class MoxIgmpSnoopingStatus
      : public Mox::Reactor<IgmpSnoopingEventMonSm, Bridging::IgmpSnooping::Status::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void igmpSnoopingEventMonSmIs(IgmpSnoopingEventMonSm* owner) { ownerIs(owner); }
    MOX_FORWARD_KEY(onVlanStatus, Bridging::VlanId, handleVlanStatus)
    // The whole collection may have changed (its immediate form; the
    // second, plain form would only repeat the same walk).
    MOX_FORWARD(onVlanStatusmoxImmediate, handleVlanStatus)

   protected:
    MOX_FORWARD(onNotifierRebound, handleVlanStatus)
  };

  class MoxTableConfig : public MoxHolder<EventMon::TableConfig> {
   public:
    using MoxHolder::MoxHolder;
  };
  class MoxEventMonConfig : public MoxHolder<EventMon::Config> {
   public:
    using MoxHolder::MoxHolder;
  };

  // The VLAN reactors follow the VLAN statuses present; nothing is recorded.
  void handleVlanStatus(Bridging::VlanId vlan);
  void handleVlanStatus();
  void doWriteRecord(RecordSite& site, Rapilog::TraceFile& file, const std::string (&fields)[5]);

  Mox::Ptr<Mox::PtrInterface> rlHandle_;
  Mox::ReactorSlot<MoxIgmpSnoopingStatus> igmpSnoopingStatus_{this};
  Mox::ReactorColl<Bridging::VlanId, MoxVlanStatus> vlanStatus_{this};
  Mox::ReactorSlot<MoxTableConfig> tableConfig_{this};
  Mox::ReactorSlot<MoxEventMonConfig> eventMonConfig_{this};
  Mox::Ptr<EventMon::TableStatus> eventMonStatus_;
  bool initialized_ = false;
};

// The configuration state machine of one event-monitor table: while the
// table is enabled it owns one recorder over the published status.
class IgmpSnoopingEventMonConfigSm : public EventMon::EventMonConfigSm {
 public:
  // Builds the machine and evaluates the table once; delivery is on.
  static Mox::Ptr<IgmpSnoopingEventMonConfigSm> IgmpSnoopingEventMonConfigSmIs(
      const Mox::String8& tableName, const Mox::Ptr<EventMon::Config const>& eventMonConfig,
      const Mox::Ptr<EventMon::TableStatus>& eventMonStatus,
      const Mox::Ptr<Bridging::IgmpSnooping::Status const>& igmpSnoopingStatus);

  IgmpSnoopingEventMonConfigSm(const Mox::String8& tableName,
                               const Mox::Ptr<EventMon::Config const>& eventMonConfig,
                               const Mox::Ptr<EventMon::TableStatus>& eventMonStatus,
                               const Mox::Ptr<Bridging::IgmpSnooping::Status const>& igmpSnoopingStatus);

  // The recorder; null while the table is disabled or absent.
  const Mox::Ptr<IgmpSnoopingEventMonSm>& igmpSnoopingEventMonSm() const {
    return igmpSnoopingEventMonSm_;
  }
  // The published status handed to a new recorder; null when none was given.
  Mox::Ptr<Bridging::IgmpSnooping::Status const> igmpSnoopingStatus() const;

  void hasNotificationActiveIs(bool on) override;
  void doOnTableEnabled() override;
  void moxDoZombieReactors(bool zombie) override;

  // The recorder built with these five objects: the existing one when it
  // was, else a new one, which replaces it.
  Mox::Ptr<IgmpSnoopingEventMonSm> igmpSnoopingEventMonSmIs(
      Mox::PtrInterface* rlHandle, const Mox::Ptr<Bridging::IgmpSnooping::Status const>& status,
      const Mox::Ptr<EventMon::TableConfig const>& tableConfig,
      const Mox::Ptr<EventMon::Config const>& eventMonConfig,
      const Mox::Ptr<EventMon::TableStatus>& eventMonStatus);
  Mox::Ptr<IgmpSnoopingEventMonSm> newIgmpSnoopingEventMonSm(
      Mox::PtrInterface* rlHandle, const Mox::Ptr<Bridging::IgmpSnooping::Status const>& status,
      const Mox::Ptr<EventMon::TableConfig const>& tableConfig,
      const Mox::Ptr<EventMon::Config const>& eventMonConfig,
      const Mox::Ptr<EventMon::TableStatus>& eventMonStatus);
  // Switches the recorder off and hands it back; null when there is none.
  Mox::Ptr<IgmpSnoopingEventMonSm> igmpSnoopingEventMonSmDel();

  // The status holder; a change does not reach an existing recorder.
  void igmpSnoopingStatusIs(const Mox::Ptr<Bridging::IgmpSnooping::Status const>& status);
  void igmpSnoopingStatusDel();

  const Mox::Type* fwkType() const override;
  static const Mox::Type& moxType();

 protected:
  ~IgmpSnoopingEventMonConfigSm() override;

 private:
  // Holds the published status, counted; reacts to nothing.
  class MoxIgmpSnoopingStatus
      : public Mox::Reactor<IgmpSnoopingEventMonConfigSm,
                            Bridging::IgmpSnooping::Status::NotifieeConst> {
   public:
    MoxIgmpSnoopingStatus(IgmpSnoopingEventMonConfigSm* owner,
                          const Mox::Ptr<Bridging::IgmpSnooping::Status const>& status)
        : Reactor(owner, status), held_(status) {}
    void igmpSnoopingEventMonConfigSmIs(IgmpSnoopingEventMonConfigSm* owner) { ownerIs(owner); }
    const Mox::Ptr<Bridging::IgmpSnooping::Status const>& held() const { return held_; }

   protected:
    void onNotifierRebound() override { held_ = notifier(); }

   private:
    Mox::Ptr<Bridging::IgmpSnooping::Status const> held_;
  };

  Mox::Ptr<MoxIgmpSnoopingStatus> newIgmpSnoopingStatus(
      const Mox::Ptr<Bridging::IgmpSnooping::Status const>& status);

  Mox::Ptr<IgmpSnoopingEventMonSm> igmpSnoopingEventMonSm_;
  Mox::Ptr<MoxIgmpSnoopingStatus> igmpSnoopingStatus_;
};

// Builds the table switch by name (the type framework's factory).
Mox::Ptr<IgmpSnoopingEventMonConfigSm> igmpSnoopingEventMonConfigSmFactory(
    const Mox::String8& tableName, const Mox::Ptr<EventMon::Config const>& eventMonConfig,
    const Mox::Ptr<EventMon::TableStatus>& eventMonStatus,
    const Mox::Ptr<Bridging::IgmpSnooping::Status const>& igmpSnoopingStatus);

}  // namespace IgmpSnoopingEventMon
