// VLAN packet multiplexers: one interface's socket split by VLAN.
//
// VlanPktMultiplexer is the base. It watches its inner socket (innerPam):
// when frames wait, it calls the virtual handleRxPkt() once per frame, up to
// rxBudget() frames on one loop turn, then leaves the rest to later turns
// (the socket announces them again), so one busy interface cannot hold the
// loop. handleRxPkt() is expected to read one frame; a call that reads none
// ends the turn's reading.
//
// On the send side handleTxPkt(vlan, pkt) is the users' entry, and
// handleVerifiedTxPkt(vlan, pkt, tagged) the checked send: it puts one frame
// of `vlan` on the inner socket, with the 802.1Q tag when `tagged` and
// without it when not, whatever tagging the packet itself has. The caller's
// packet is never changed (not its bytes, not its window), so the same
// packet can go on to the next interface with other tagging. The frame that
// goes is a copy: a copy-on-write one that shares the caller's bytes when
// the tagging is already right and copyPktBeforeTx() is off, otherwise one
// with bytes of its own. copyPktBeforeTx() is on at construction.
//
// `blocked` holds the VLANs blocked on the interface (an absent VLAN is not
// blocked); the base keeps and notifies it and otherwise leaves its meaning
// to the derived multiplexers, apart from the default handleTxPkt.
//
// VlanPamMultiplexer demultiplexes by VLAN id to per-VLAN sockets
// (VlanPam), each registered under its VLAN; a VlanPam sends through its
// multiplexer's handleTxPkt, so with the default one its frames leave
// tagged with its VLAN.
#pragma once

#include <cstddef>
#include <vector>

#include "Bridging/VlanId.h"
#include "Mox/Collection.h"
#include "Mox/Notifier.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "Zenap/EthDevPam.h"
#include "Zenap/IntfId.h"
#include "Zenap/Pam.h"
#include "Zenap/Pkt.h"

namespace Zenap {

class VlanPam;

class VlanPktMultiplexer : public Mox::Notifier {
 public:
  class NotifieeConst : public Mox::NotifieeConstOf<VlanPktMultiplexer> {
   public:
    virtual void onBlocked(Bridging::VlanId) {}
    virtual void onBlocked() {}
  };
  class Notifiee : public Mox::NotifieeOf<VlanPktMultiplexer, NotifieeConst> {};

  using BlockedIteratorConst = Mox::ValueColl<Bridging::VlanId, bool>::Cursor;
  using BlockedIterator = BlockedIteratorConst;

  static constexpr size_t kDefaultRxBudget = 64;

  VlanPktMultiplexer(Mox::Ptr<Mox::ActivityConfig> activity, IntfId intf);

  const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity() const { return activity_; }
  const IntfId& intf() const { return intf_; }
  Mox::Name notifierName() const override { return intf_.stringValue(); }
  const Mox::Ptr<Pam>& innerPam() const { return innerPam_; }
  const Mox::Ptr<EthDevPam>& innerEthDevPam() const { return innerEthDevPam_; }
  bool blocked(Bridging::VlanId vlan) const { return blocked_.get(vlan); }
  size_t blockedCount() const { return blocked_.size(); }
  BlockedIteratorConst blockedIterator() const { return blocked_.cursor(this); }
  BlockedIteratorConst blockedIterator(Bridging::VlanId from) const {
    return blocked_.cursorAt(from, this);
  }
  bool copyPktBeforeTx() const { return copyPktBeforeTx_; }
  // Frames read on one loop turn at most.
  size_t rxBudget() const { return rxBudget_; }
  void rxBudgetIs(size_t n) { rxBudget_ = n ? n : 1; }

  // Framework switches; both reach the inner socket's reactor. Switched on
  // again, the multiplexer reads what arrived meanwhile, on a later turn.
  void hasNotificationActiveIs(bool on) override;
  bool notificationActive() const { return active_; }

  // A frame waits on innerPam: read and handle one. The base does nothing.
  virtual void handleRxPkt() {}
  // Send `pkt` in `vlan`: unless the VLAN is blocked, tagged.
  virtual void handleTxPkt(Bridging::VlanId vlan, const Mox::Ptr<Pkt>& pkt);

  virtual void moxFwkActivityIs(const Mox::Ptr<Mox::ActivityConfig>& activity) {
    activity_ = activity;
  }
  virtual Mox::Ptr<Pam> innerPamDel();
  // Watches the new socket; frames already waiting there are announced on
  // a later turn.
  virtual void innerPamIs(const Mox::Ptr<Pam>& pam);
  virtual Mox::Ptr<EthDevPam> innerEthDevPamDel();
  // Kept, not used by the base.
  virtual void innerEthDevPamIs(const Mox::Ptr<EthDevPam>& pam);
  // True when an entry went.
  virtual bool blockedDel(Bridging::VlanId vlan);
  virtual bool blockedDel(const BlockedIteratorConst& it);
  virtual void blockedNotify(Bridging::VlanId vlan);
  virtual void blockedIs(Bridging::VlanId vlan, bool b);
  virtual void copyPktBeforeTxIs(bool b) { copyPktBeforeTx_ = b; }

  // A zombie reads nothing from its socket.
  virtual void moxDoZombieReactors(bool z);
  bool moxZombie() const { return zombie_; }

  // The checked send (see the header comment). Nothing is sent for a null
  // packet, without an inner socket, or for a frame too short to carry the
  // Ethernet addresses and type (14 bytes, 18 with a tag).
  void handleVerifiedTxPkt(Bridging::VlanId vlan, const Mox::Ptr<Pkt>& pkt, bool tagged);

 protected:
  ~VlanPktMultiplexer() override;

 private:
  class MoxInnerPam;
  friend class VlanPam;
  void handleInnerPamReadable();
  void listenAgain();

  Mox::Ptr<Mox::ActivityConfig> activity_;
  IntfId intf_;
  Mox::Ptr<Pam> innerPam_;
  Mox::Ptr<MoxInnerPam> innerPamReactor_;
  Mox::Ptr<EthDevPam> innerEthDevPam_;
  Mox::ValueColl<Bridging::VlanId, bool> blocked_;
  bool copyPktBeforeTx_ = true;
  size_t rxBudget_ = kDefaultRxBudget;
  bool active_ = true;
  bool zombie_ = false;
  // Per-VLAN sockets made on this multiplexer (plain links both ways, so a
  // socket that outlives its multiplexer sends nothing).
  std::vector<VlanPam*> vlanPams_;
};

// A per-VLAN socket on a multiplexer.
class VlanPam : public Pam {
 public:
  // A socket for the VLAN named in decimal by `name` on `mux`; raises the
  // range exception for a null multiplexer or a name that is not a VLAN id.
  static Mox::Ptr<VlanPam> VlanPamIs(const Mox::Name& name,
                                     const Mox::Ptr<VlanPktMultiplexer>& mux);

  Bridging::VlanId vlanId() const { return vlanId_; }
  // Null once the multiplexer is gone.
  VlanPktMultiplexer* multiplexer() const { return mux_; }

  // Through the multiplexer's handleTxPkt with this socket's VLAN; false
  // when the multiplexer is gone.
  bool transmitPkt(const Mox::Ptr<Pkt>& pkt) override;
  // A frame from the multiplexer: queued, and the readers hear of it now
  // (the multiplexer runs on a loop turn of its own).
  bool rxPktDeliver(const Mox::Ptr<Pkt>& pkt);

 protected:
  ~VlanPam() override;

 private:
  friend class VlanPktMultiplexer;
  VlanPam(const Mox::Name& name, Bridging::VlanId vlan, VlanPktMultiplexer* mux);

  Bridging::VlanId vlanId_;
  VlanPktMultiplexer* mux_;
};

class VlanPamMultiplexer : public VlanPktMultiplexer {
 public:
  using VlanPamIteratorConst = Mox::ChildColl<Bridging::VlanId, VlanPam>::Cursor;

  VlanPamMultiplexer(Mox::Ptr<Mox::ActivityConfig> activity, IntfId intf);

  Mox::Ptr<VlanPam> vlanPam(Bridging::VlanId vlan) const { return vlanPam_.get(vlan); }
  size_t vlanPamCount() const { return vlanPam_.size(); }
  VlanPamIteratorConst vlanPamIterator() const { return vlanPam_.cursor(this); }
  // Registers the socket under its VLAN, replacing another; null raises the
  // range exception.
  virtual void vlanPamIs(const Mox::Ptr<VlanPam>& pam);
  // The removed socket, null when the VLAN had none.
  virtual Mox::Ptr<VlanPam> vlanPamDel(Bridging::VlanId vlan);

  // Reads one frame and hands it, tag and all, to the socket of its VLAN.
  // Untagged frames, VLAN ids outside 1..4094, blocked VLANs and VLANs
  // without a socket are dropped and counted.
  void handleRxPkt() override;
  U32 rxDrops() const { return rxDrops_; }

 protected:
  ~VlanPamMultiplexer() override;

 private:
  Mox::ChildColl<Bridging::VlanId, VlanPam> vlanPam_;
  U32 rxDrops_ = 0;
};

}  // namespace Zenap
