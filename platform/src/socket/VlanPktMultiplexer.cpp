// VLAN packet multiplexers and per-VLAN sockets.
#include "Zenap/VlanPktMultiplexer.h"

#include <algorithm>
#include <string>

#include "Mox/Accessors.h"
#include "Mox/Exception.h"

namespace Zenap {

namespace {
// The multiplexer has no type record: its `blocked` notifications name no
// attribute.
constexpr Mox::AttributeId kNoAttribute = 0;
}  // namespace

class VlanPktMultiplexer::MoxInnerPam : public Mox::Reactor<VlanPktMultiplexer, Pam::Notifiee> {
 public:
  using Reactor::Reactor;
  void onReadableCount() override { forward(&VlanPktMultiplexer::handleInnerPamReadable); }
};

VlanPktMultiplexer::VlanPktMultiplexer(Mox::Ptr<Mox::ActivityConfig> activity, IntfId intf)
    : activity_(std::move(activity)), intf_(std::move(intf)) {}

VlanPktMultiplexer::~VlanPktMultiplexer() {
  if (innerPamReactor_) innerPamReactor_->moxDoZombieReactors(true);
  Mox::reactorDrop(innerPamReactor_);
  // The sockets hold plain pointers to the multiplexer and may outlive it. Once cleared, their
  // sends return false and their destructors leave the list alone.
  for (VlanPam* p : vlanPams_) p->mux_ = nullptr;
}

void VlanPktMultiplexer::hasNotificationActiveIs(bool on) {
  if (on == active_) return;
  active_ = on;
  // The reactor listens only while the multiplexer is active and not a zombie. The three places
  // that set this must agree, and listenAgain follows to catch frames that came in meanwhile.
  if (innerPamReactor_) innerPamReactor_->hasNotificationActiveIs(on && !zombie_);
  listenAgain();
}

void VlanPktMultiplexer::listenAgain() {
  // Frames that arrived while nothing was read are announced again.
  if (innerPam_ && active_ && !zombie_) innerPam_->readableRecheck();
}

void VlanPktMultiplexer::moxDoZombieReactors(bool z) {
  if (z == zombie_) return;
  zombie_ = z;
  if (innerPamReactor_) {
    innerPamReactor_->moxDoZombieReactors(z);
    innerPamReactor_->hasNotificationActiveIs(active_ && !z);
  }
  listenAgain();
}

void VlanPktMultiplexer::innerPamIs(const Mox::Ptr<Pam>& pam) {
  if (pam == innerPam_) return;
  // Set before the reactor is bound, since handleInnerPamReadable reads from innerPam_.
  innerPam_ = pam;
  if (!pam) {
    Mox::reactorDrop(innerPamReactor_);
    return;
  }
  if (!innerPamReactor_) {
    innerPamReactor_ = Mox::make<MoxInnerPam>(this);
    if (zombie_) innerPamReactor_->moxDoZombieReactors(true);
    innerPamReactor_->hasNotificationActiveIs(active_ && !zombie_);
  }
  innerPamReactor_->notifierIs(pam);
  // The new socket may already hold frames whose announcement nobody heard.
  listenAgain();
}

Mox::Ptr<Pam> VlanPktMultiplexer::innerPamDel() {
  Mox::Ptr<Pam> old = innerPam_;
  innerPamIs(nullptr);
  return old;
}

void VlanPktMultiplexer::innerEthDevPamIs(const Mox::Ptr<EthDevPam>& pam) { innerEthDevPam_ = pam; }

Mox::Ptr<EthDevPam> VlanPktMultiplexer::innerEthDevPamDel() {
  Mox::Ptr<EthDevPam> old = std::move(innerEthDevPam_);
  innerEthDevPam_ = nullptr;
  return old;
}

void VlanPktMultiplexer::handleInnerPamReadable() {
  // Holds the socket through the loop, as a handler may replace or remove innerPam_.
  const Mox::Ptr<Pam> pam = innerPam_;
  if (!pam) return;
  for (size_t n = 0; n < rxBudget_; ++n) {
    // Tested again before each frame, because delivering one runs readers that can deactivate the
    // multiplexer or exchange its socket.
    if (zombie_ || !active_ || innerPam_ != pam || pam->rxQueueLen() == 0) return;
    const U64 before = pam->rxPktCount();
    handleRxPkt();
    // A handler that read nothing would only be called again for nothing.
    if (pam->rxPktCount() == before) return;
  }
  // The budget is spent: the socket announces what is left on the next turn.
}

bool VlanPktMultiplexer::blockedDel(Bridging::VlanId vlan) {
  return Mox::collDel(*this, blocked_, kNoAttribute, &NotifieeConst::onBlocked, vlan);
}

bool VlanPktMultiplexer::blockedDel(const BlockedIteratorConst& it) {
  return it ? blockedDel(it.key()) : false;
}

void VlanPktMultiplexer::blockedNotify(Bridging::VlanId vlan) {
  Mox::notifyKey(*this, kNoAttribute, &NotifieeConst::onBlocked, vlan);
}

void VlanPktMultiplexer::blockedIs(Bridging::VlanId vlan, bool b) {
  Mox::collSet(*this, blocked_, kNoAttribute, &NotifieeConst::onBlocked, vlan, b);
}

void VlanPktMultiplexer::handleTxPkt(Bridging::VlanId vlan, const Mox::Ptr<Pkt>& pkt) {
  if (!pkt || blocked(vlan)) return;
  handleVerifiedTxPkt(vlan, pkt, true);
}

void VlanPktMultiplexer::handleVerifiedTxPkt(Bridging::VlanId vlan, const Mox::Ptr<Pkt>& pkt,
                                             bool tagged) {
  constexpr size_t kAddrBytes = 12, kTagBytes = 4;
  if (!pkt || !innerPam_) return;
  // A frame with the tag protocol but no whole tag is as short as one
  // without the type.
  const size_t n = pkt->frameLen();
  // Too short a frame is discarded here, which is what allows the fixed offsets below to be read.
  if (n < EthHdr::kBytes || vlanIdFromEthPkt(pkt) == kVlanIdInvalid) return;
  const bool hasTag = ethPktIsTagged(pkt);
  const U8* f = pkt->frameData();
  // The tag follows the 12 address bytes: the protocol 0x8100 at 12 and 13, then priority and VLAN
  // id at 14 and 15.
  const U16 oldTci = hasTag ? U16(f[14] << 8 | f[15]) : 0;
  // Only the low 12 bits are compared, so 0xa00a is already right for VLAN 10 whatever its
  // priority. Without a tag wanted, any untagged frame is right.
  const bool rightAlready = hasTag == tagged && (!tagged || (oldTci & 0x0fff) == vlan.value());

  Mox::Ptr<Pkt> out;
  if (rightAlready && !copyPktBeforeTx_) {
    out = globalPktManager()->newShallowCopy(pkt);
    out->windowReset();
  } else {
    // The frame is written anew: addresses, the tag wanted (priority kept
    // from a tag the frame had), the rest.
    std::string bytes;
    bytes.reserve(n + kTagBytes);
    bytes.append(reinterpret_cast<const char*>(f), kAddrBytes);
    if (tagged) {
      // The top four bits stay and the id is replaced: 0xa00a sent on VLAN 20 becomes 0xa014. A
      // frame that had no tag gets priority 0.
      const U16 tci = U16((oldTci & 0xf000) | vlan.value());
      bytes.push_back(char(0x81));
      bytes.push_back(char(0x00));
      bytes.push_back(char(tci >> 8));
      bytes.push_back(char(tci & 0xff));
    }
    // Continues at byte 16 if there was a tag, else at 12, so an old tag is never doubled. A
    // 60-byte untagged frame leaves with 64 bytes when tagged.
    const size_t rest = kAddrBytes + (hasTag ? kTagBytes : 0);
    bytes.append(reinterpret_cast<const char*>(f) + rest, n - rest);
    out = globalPktManager()->newPkt(bytes);
  }
  // A local reference keeps the socket alive should innerPam_ change during the send.
  const Mox::Ptr<Pam> pam = innerPam_;
  pam->transmitPkt(out);
}

// ---------------------------------------------------------------------------

Mox::Ptr<VlanPam> VlanPam::VlanPamIs(const Mox::Name& name,
                                     const Mox::Ptr<VlanPktMultiplexer>& mux) {
  if (!mux) Mox::throwNullMutatorParameter("Zenap::VlanPam", "multiplexer");
  // The name is the VLAN id in text form, and anything that doesn't parse as one is refused with
  // an exception.
  const auto vlan = Bridging::VlanId::fromString(name);
  if (!vlan) throw Mox::RangeException("VlanPam name " + name + " is not a VLAN id");
  return Mox::Ptr<VlanPam>(new VlanPam(name, *vlan, mux.ptr()));
}

VlanPam::VlanPam(const Mox::Name& name, Bridging::VlanId vlan, VlanPktMultiplexer* mux)
    : Pam(name), vlanId_(vlan), mux_(mux) {
  mux_->vlanPams_.push_back(this);
}

VlanPam::~VlanPam() {
  // Null when the multiplexer went first; its list is then gone too.
  if (!mux_) return;
  auto& v = mux_->vlanPams_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

bool VlanPam::transmitPkt(const Mox::Ptr<Pkt>& pkt) {
  if (!mux_ || !pkt) return false;
  // Keeps the multiplexer alive while the send runs, provided it is reference counted at all; with
  // a count of zero no pointer is taken.
  const Mox::Ptr<VlanPktMultiplexer> keep(mux_->references() ? mux_ : nullptr);
  mux_->handleTxPkt(vlanId_, pkt);
  // True means handed over, not sent: a frame on a blocked VLAN is dropped and still gives true.
  return true;
}

bool VlanPam::rxPktDeliver(const Mox::Ptr<Pkt>& pkt) {
  if (!rxPktAppend(pkt)) return false;
  // Announces within the call, unlike rxPktEnqueue, which waits for the next loop turn. Readers
  // therefore run inside the multiplexer's receive loop.
  readableNow();
  return true;
}

// ---------------------------------------------------------------------------

VlanPamMultiplexer::VlanPamMultiplexer(Mox::Ptr<Mox::ActivityConfig> activity, IntfId intf)
    : VlanPktMultiplexer(std::move(activity), std::move(intf)) {}

VlanPamMultiplexer::~VlanPamMultiplexer() = default;

void VlanPamMultiplexer::vlanPamIs(const Mox::Ptr<VlanPam>& pam) {
  if (!pam) Mox::throwNullMutatorParameter("Zenap::VlanPamMultiplexer", "vlanPam");
  // At most one socket per VLAN: a second one for the same id takes the place of the first.
  if (Mox::Ptr<VlanPam>* cur = vlanPam_.find(pam->vlanId())) {
    *cur = pam;
  } else {
    vlanPam_.emplace(pam->vlanId(), pam);
  }
}

Mox::Ptr<VlanPam> VlanPamMultiplexer::vlanPamDel(Bridging::VlanId vlan) {
  return vlanPam_.take(vlan);
}

void VlanPamMultiplexer::handleRxPkt() {
  const Mox::Ptr<Pam> pam = innerPam();
  if (!pam) return;
  // The frame is taken off the queue before it is judged, so dropped frames also move the count
  // that handleInnerPamReadable watches for progress.
  const Mox::Ptr<Pkt> pkt = pam->rxPkt();
  if (!pkt) return;
  const U16 v = vlanIdFromEthPkt(pkt);
  // Has to precede the VlanId below, which is built only from an id in range.
  if (v < Bridging::VlanId::kMin || v > Bridging::VlanId::kMax) {
    ++rxDrops_;
    return;
  }
  const Bridging::VlanId vlan(v);
  // A blocked VLAN is treated like one without a socket. Holding the target keeps it alive if a
  // reader removes it during delivery.
  const Mox::Ptr<VlanPam> target = blocked(vlan) ? nullptr : vlanPam(vlan);
  if (!target || !target->rxPktDeliver(pkt)) ++rxDrops_;
}

}  // namespace Zenap
