// The multiplexers: receive by VLAN, the VLAN glue registry with the blocked
// state, transmit with egress tagging; and their directory.
#include "IgmpSnooping/glue/GlueSmMultiplexer.h"

#include <ostream>

#include "IgmpSnooping/glue/GlueSmServices.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include "Mox/Clock.h"
#include "Mox/Exception.h"

namespace IgmpShim {

// --- "Switch" and the common receive path ------------------------------------

VirtualIntfGlueVlanMultiplexer::VirtualIntfGlueVlanMultiplexer(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intf)
    : Zenap::VlanPktMultiplexer(activity, intf), vlanSm_(this) {}

// The registry goes without recomputing blocked state.
VirtualIntfGlueVlanMultiplexer::~VirtualIntfGlueVlanMultiplexer() { manager_ = nullptr; }

Mox::ValidPtr<VirtualIntfGlueVlanMultiplexer> virtualIntfGlueVlanMultiplexerFactory(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intf) {
  Mox::ValidPtr<VirtualIntfGlueVlanMultiplexer> m(new VirtualIntfGlueVlanMultiplexer(activity, intf));
  m->hasNotificationActiveIs(true);
  return m;
}

// Finds the frame's VLAN from its tag or, failing that, from the interface's default VLAN, then
// passes the frame to the glue registered for it. Every check that fails drops the frame by
// returning; nothing is reported to the caller.
void VirtualIntfGlueVlanMultiplexer::handleRxPkt() {
  Mox::Ptr<Zenap::Pam> pam = innerPam();
  Mox::Ptr<Zenap::Pkt> pkt = pam ? pam->rxPkt() : nullptr;
  if (!pkt) return;
  // A frame must hold an Ethernet header, and its whole tag when it has a
  // tag protocol id, before the tag is read or stripped.
  const size_t len = pkt->frameLen();
  const Zenap::U8* f = pkt->frameData();
  // The type field follows the two six-byte MAC addresses, high byte first: 0x81 and 0x00 combine
  // to 0x8100, the 802.1Q tag type. The length test stands first so that a shorter frame is not
  // read beyond its end.
  const bool tpid =
      len >= Zenap::EthHdr::kBytes && (f[12] << 8 | f[13]) == Zenap::EthHdr::kTypeVlan;
  if (len < Zenap::EthHdr::kBytes || (tpid && len < Zenap::EthHdr::kTaggedBytes)) {
    MOX_TRACE(glueTraceHandle(), 3,
              "Dropping runt frame of " << len << " bytes on port " << intf());
    return;
  }
  Mox::U32 v = Zenap::vlanIdFromEthPkt(pkt);
  // 802.1Q allows VLAN ids up to 4094, but the 12-bit field in the tag can also carry 4095, which
  // is dropped here.
  if (v > 4094) {
    MOX_TRACE(glueTraceHandle(), 3,
              "Dropping packet with out of range vlan " << v << " on port " << intf());
    return;
  }
  // Zero stands for a frame that names no VLAN, including one whose tag carries id 0. The default
  // is refreshed for each such frame: a port reads its native VLAN again, while the base class
  // keeps 0, so on "Switch" these frames are dropped.
  if (v == 0) {
    doUpdateDefaultVlan();
    v = defaultVlan_;
    if (v == 0 || v > 4094) {
      MOX_TRACE(glueTraceHandle(), 3, "Dropping untagged pkt on trunk with native vlan tagging ");
      return;
    }
  }
  // The id is between 1 and 4094 by now, so narrowing it to 16 bits loses nothing.
  const Bridging::VlanId vlan{Mox::U16(v)};
  if (blocked(vlan)) {
    MOX_TRACE(glueTraceHandle(), 9, " vlan " << v << " blocked on port " << intf());
    return;
  }
  Mox::Ptr<GlueVlanSm> glue = vlanSm_.value(vlan);
  if (!glue) {
    MOX_TRACE(glueTraceHandle(), 9, "Ignoring pkt for vlan " << v << " on " << intf());
    return;
  }
  // Done after the last check, so a frame that is dropped keeps its tag. It goes by tpid and not
  // by the VLAN id, so a tag with id 0 is removed as well.
  if (tpid) Zenap::stripPktVlanTag(pkt);
  MOX_TRACE(glueTraceHandle(), 9, "Delivering pkt for vlan " << v);
  glue->doRxPkt(intf(), pkt);
}

void VirtualIntfGlueVlanMultiplexer::doUpdateDefaultVlan() {
  // The base class has no source for a default VLAN. It only asserts that none has been set, which
  // would put untagged frames into a VLAN; GlueVlanMultiplexer overrides this.
  MOX_ASSERT(defaultVlan_ == 0);
}

Mox::Ptr<GlueVlanSm> VirtualIntfGlueVlanMultiplexer::vlanSm(Bridging::VlanId vlan) const {
  return vlanSm_.value(vlan);
}

void VirtualIntfGlueVlanMultiplexer::vlanSmIs(const Mox::Ptr<GlueVlanSm>& glue) {
  if (!glue) {
    throw Mox::RangeException(
        "null _vlanSm parameter to mutator for IgmpShim::VirtualIntfGlueVlanMultiplexer::vlanSm "
        "not allowed\"");
  }
  // A glue without a topology VLAN has no VLAN id of its own and would take
  // another VLAN's place.
  if (!glue->hasTopoVlan()) {
    MOX_TRACE(glueTraceHandle(), 3, "Not registering a vlan glue without vlan on " << intf());
    return;
  }
  // The key comes from the glue itself, so a glue for VLAN 10 takes the place of whichever one
  // stood under 10 before.
  vlanSm_.is(glue->vlanId(), glue);
}

Mox::Ptr<GlueVlanSm> VirtualIntfGlueVlanMultiplexer::vlanSmDel(Bridging::VlanId vlan) {
  return vlanSm_.del(vlan);
}

Mox::Ptr<GlueVlanSm> VirtualIntfGlueVlanMultiplexer::vlanSmDel(const VlanSmIterator& it) {
  // Goes through the virtual vlanSmDel by VLAN id, so a subclass that overrides it handles
  // removals by iterator too.
  return vlanSmDel(it.key());
}

// Empties the collection directly and not through vlanSmDel, so an override of vlanSmDel doesn't
// see these removals.
void VirtualIntfGlueVlanMultiplexer::vlanSmDelAll() { vlanSm_.delAll(); }

void VirtualIntfGlueVlanMultiplexer::handleVlanIntf(Bridging::VlanId vlan) {
  Mox::Ptr<GlueVlanSm> glue = vlanSm_.value(vlan);
  Mox::Ptr<Topology::Library::Vlan::Port const> port = glue ? glue->topoPort(intf()) : nullptr;
  // A missing glue or topology port counts as not blocked. If VLAN 20 is blocked and its glue is
  // unregistered, the recomputation finds no glue and deletes the blocked entry; frames for VLAN
  // 20 are then stopped by the missing glue instead.
  if (port && port->blocked()) {
    blockedIs(vlan, true);
  } else {
    blockedDel(vlan);
  }
}

void VirtualIntfGlueVlanMultiplexer::handleVlanIntf() {
  for (VlanSmIterator it = vlanSmIterator(); it; ++it) handleVlanIntf(it.key());
  // The first loop reaches only VLANs with a registered glue. This one also covers blocked entries
  // that have no glue behind them and would otherwise stay.
  for (auto it = blockedIterator(); it; ++it) handleVlanIntf(it.key());
}

bool VirtualIntfGlueVlanMultiplexer::txAllowed(Bridging::VlanId vlan,
                                              const Mox::Ptr<Zenap::Pkt>& pkt) const {
  if (!pkt || !vlanSm_.value(vlan)) return false;
  if (blocked(vlan)) {
    MOX_TRACE(glueTraceHandle(), 9, " vlan " << vlan << " blocked on port " << intf());
    return false;
  }
  return true;
}

void VirtualIntfGlueVlanMultiplexer::handleTxPkt(Bridging::VlanId vlan,
                                                 const Mox::Ptr<Zenap::Pkt>& pkt) {
  // The virtual doTxPkt decides the tagging: always tagged on "Switch", by configuration on a
  // port. Its result is dropped here, so a caller that must know whether the frame went out calls
  // doTxPkt itself.
  doTxPkt(vlan, pkt);
}

bool VirtualIntfGlueVlanMultiplexer::doTxPkt(Bridging::VlanId vlan,
                                             const Mox::Ptr<Zenap::Pkt>& pkt) {
  MOX_TRACE(linkLocalTraceHandle(), 8,
            "VirtualIntfGlueVlanMultiplexer::handleTxPkt " << intf() << " vlan " << vlan << " at "
                                                           << Mox::now());
  // This version serves the switch's own interface alone. The override for ports asserts the
  // opposite, so a multiplexer of the wrong class for its interface is caught at its first send.
  MOX_ASSERT(intf() == switchIntfId());
  if (!txAllowed(vlan, pkt)) return false;
  MOX_TRACE(linkLocalTraceHandle(), 8, "About to handleVerifiedTxPkt at " << Mox::now());
  handleVerifiedTxPkt(vlan, pkt, true);
  return true;
}

// --- ports ----------------------------------------------------------------------

GlueVlanMultiplexer::GlueVlanMultiplexer(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                         const Zenap::IntfId& intf)
    : VirtualIntfGlueVlanMultiplexer(activity, intf) {}

Mox::ValidPtr<GlueVlanMultiplexer> GlueVlanMultiplexer::GlueVlanMultiplexerIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intf) {
  Mox::ValidPtr<GlueVlanMultiplexer> m(new GlueVlanMultiplexer(activity, intf));
  m->hasNotificationActiveIs(true);
  return m;
}

Mox::ValidPtr<GlueVlanMultiplexer> glueVlanMultiplexerFactory(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intf) {
  return GlueVlanMultiplexer::GlueVlanMultiplexerIs(activity, intf);
}

void GlueVlanMultiplexer::doUpdateDefaultVlan() {
  // Without an interface configuration the default is 0, which makes handleRxPkt drop untagged
  // frames. As the value is read for each such frame, a changed native VLAN applies from the next
  // one on.
  defaultVlanIs(switchIntfConfig_ ? switchIntfConfig_->nativeVlan() : 0);
}

bool GlueVlanMultiplexer::doTxPkt(Bridging::VlanId vlan, const Mox::Ptr<Zenap::Pkt>& pkt) {
  MOX_ASSERT(intf() != switchIntfId());
  if (!txAllowed(vlan, pkt)) return false;
  // The manager is null once the directory has let this multiplexer go. The configuration is then
  // null too, and the send is refused with false rather than sent with a guessed tag.
  GlueVlanMultiplexerDir* dir = manager();
  Mox::Ptr<Bridging::Config const> config = dir ? dir->bridgingConfig() : nullptr;
  Mox::Ptr<Bridging::VlanConfig const> vlanConfig =
      config ? Mox::Ptr<Bridging::VlanConfig const>(config->vlanConfig(vlan)) : nullptr;
  // The port must be a member of the VLAN, because the tagged flag below is read from its
  // membership. A port that VLAN 10 lists as untagged sends the frame without a tag; a port it
  // doesn't list sends nothing.
  if (!vlanConfig || !vlanConfig->intfContains(intf())) {
    MOX_TRACE(glueTraceHandle(), 3, "Skip txPkt since we couldn't find egress tag.");
    return false;
  }
  handleVerifiedTxPkt(vlan, pkt, vlanConfig->intf(intf()).tagged);
  return true;
}

// --- the directory --------------------------------------------------------------

GlueVlanMultiplexerDir::GlueVlanMultiplexerDir(const Mox::Name& name,
                                               const Mox::Ptr<Bridging::Config const>& bridgingConfig)
    : Mox::Entity(name), bridgingConfig_(bridgingConfig) {}

// Multiplexers may outlive the directory through other references, and their pointer back to it
// isn't counted, so it is cleared here. One that has since been entered in another directory keeps
// that manager. Unlike multiplexerDelAll, this sends no notifications.
GlueVlanMultiplexerDir::~GlueVlanMultiplexerDir() {
  while (const Zenap::IntfId* k = multiplexer_.firstKey()) {
    Mox::Ptr<VirtualIntfGlueVlanMultiplexer> m = multiplexer_.take(*k);
    if (m && m->manager() == this) m->managerIs(nullptr);
  }
}

Mox::ValidPtr<GlueVlanMultiplexerDir> glueVlanMultiplexerDirFactory(
    const Mox::Name& name, const Mox::Ptr<Bridging::Config const>& bridgingConfig) {
  return Mox::ValidPtr<GlueVlanMultiplexerDir>(new GlueVlanMultiplexerDir(name, bridgingConfig));
}

void GlueVlanMultiplexerDir::multiplexerIs(const Mox::Ptr<VirtualIntfGlueVlanMultiplexer>& m) {
  if (!m) {
    throw Mox::RangeException(
        "null _multiplexer parameter to mutator for IgmpShim::GlueVlanMultiplexerDir::multiplexer "
        "not allowed\"");
  }
  const Zenap::IntfId key = m->intf();
  Mox::Ptr<VirtualIntfGlueVlanMultiplexer> old = multiplexer_.get(key);
  // Entering the same multiplexer again stops here, so notifiees don't hear of a change that
  // didn't happen.
  if (old == m) return;
  if (old && old->manager() == this) old->managerIs(nullptr);
  multiplexer_.set(key, m);
  m->managerIs(this);
  // Comes last, so that a notifiee looking up the interface finds the new multiplexer with its
  // manager already set and the replaced one released.
  multiplexerNotify(key);
}

Mox::Ptr<VirtualIntfGlueVlanMultiplexer> GlueVlanMultiplexerDir::multiplexerDel(
    const Zenap::IntfId& intf) {
  Mox::Ptr<VirtualIntfGlueVlanMultiplexer> m = multiplexer_.take(intf);
  // An interface without an entry gives null and no notification.
  if (!m) return nullptr;
  if (m->manager() == this) m->managerIs(nullptr);
  multiplexerNotify(intf);
  return m;
}

Mox::Ptr<VirtualIntfGlueVlanMultiplexer> GlueVlanMultiplexerDir::multiplexerDel(
    const MultiplexerIterator& it) {
  return multiplexerDel(it.key());
}

void GlueVlanMultiplexerDir::multiplexerDelAll() {
  // Removes them one at a time through multiplexerDel, so each has its manager cleared and is
  // announced to the notifiees.
  for (MultiplexerIterator it = multiplexerIterator(); it; ++it) multiplexerDel(it.key());
}

// Only the interface is passed on. A notifiee tells an entry from a removal by calling
// multiplexer(intf), which finds nothing after a removal.
void GlueVlanMultiplexerDir::multiplexerNotify(const Zenap::IntfId& intf) const {
  notify(&NotifieeConst::onMultiplexer, intf);
}

}  // namespace IgmpShim
