// The peer synchronisation of one VLAN's core: it advertises the modes and
// left sources of the core's reporters on MLAG interfaces to the MLAG peer,
// and watches what the peer advertises. The core holds it as its syncSm
// while peer synchronisation is on for the VLAN.
#pragma once

#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "Gmp/Igmp.h"
#include "IgmpSnooping/MlagInfo.h"
#include "Kov/TimerWheel.h"
#include "Mox/Notifier.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"

namespace Bridging::IgmpSnooping {

class CoreSm;

class CorePeerSyncSm : public Mox::PtrInterface {
 public:
  // `coreSm` is the owning core, held by a plain pointer (the core holds
  // this state machine counted).
  CorePeerSyncSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                 const Mox::Ptr<IgmpContextStatus>& status,
                 const Mox::Ptr<SyncVlanStatus>& advVlanStatus,
                 const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus,
                 const Mox::Ptr<Kov::TimerWheel const>& timerWheel,
                 const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo, CoreSm* coreSm);

  const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity() const { return moxFwkActivity_; }
  const Mox::Ptr<IgmpContextStatus>& status() const { return status_; }
  Mox::Ptr<SyncVlanStatus> advVlanStatus() const;
  Mox::Ptr<SyncVlanStatus const> peerVlanStatus() const;
  const Mox::Ptr<Kov::TimerWheel const>& timerWheel() const { return timerWheel_; }
  CoreSm* coreSm() const { return coreSm_; }
  void coreSmIs(CoreSm* core) { coreSm_ = core; }

  // Records the (negative) mode of a reporter on an MLAG interface in the
  // advertised status, with the current time; other interfaces are ignored.
  void addNegMembershipMode(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                            Gmp::Igmp::IgmpFilterMode mode);
  // Records a left source (0.0.0.0: the whole group) likewise.
  void addNegMembershipSrc(Zenap::IpAddr group, Zenap::IntfId intf, Zenap::IpAddr reporter,
                           Zenap::IpAddr source);

  // Rebinds the watcher of the peer's VLAN status; null drops it.
  void peerVlanStatusIs(const Mox::Ptr<SyncVlanStatus const>& peerVlanStatus);
  const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo() const { return mlagInfo_; }
  void mlagInfoIs(const Mox::Ptr<::IgmpSnooping::MlagInfo const>& mlagInfo) {
    mlagInfo_ = mlagInfo;
  }

  void hasNotificationActiveIs(bool b) override;
  bool notificationActive() const { return notificationActive_; }
  virtual void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity);
  virtual void moxDoZombieReactors(bool zombie);

  // One group of the advertised or of the peer's negStatus changed.
  void handleAdvNegStatus(Zenap::IpAddr group);
  void handlePeerNegStatus(Zenap::IpAddr group);

 protected:
  ~CorePeerSyncSm() override;

 private:
  class MoxAdvVlanStatus : public Mox::Reactor<CorePeerSyncSm, SyncVlanStatus::Notifiee> {
   public:
    using Reactor::Reactor;
    void onNegStatus(Zenap::IpAddr group) override {
      forward(&CorePeerSyncSm::handleAdvNegStatus, group);
    }
  };
  class MoxPeerVlanStatus : public Mox::Reactor<CorePeerSyncSm, SyncVlanStatus::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onNegStatus(Zenap::IpAddr group) override {
      forward(&CorePeerSyncSm::handlePeerNegStatus, group);
    }
  };

  // The advertised reporter entry, created as needed; null without an
  // advertised status.
  Mox::Ptr<ReporterStatus> advReporter(Zenap::IpAddr group, const Zenap::IntfId& intf,
                                       Zenap::IpAddr reporter);
  bool isMlagIntf(const Zenap::IntfId& intf) const;

  Mox::Ptr<Mox::ActivityConfig> moxFwkActivity_;
  Mox::Ptr<IgmpContextStatus> status_;
  Mox::Ptr<MoxAdvVlanStatus> advVlanStatus_;
  Mox::Ptr<MoxPeerVlanStatus> peerVlanStatus_;
  Mox::Ptr<Kov::TimerWheel const> timerWheel_;
  Mox::Ptr<::IgmpSnooping::MlagInfo const> mlagInfo_;
  CoreSm* coreSm_;
  bool notificationActive_ = true;
};

}  // namespace Bridging::IgmpSnooping
