// The VLAN packet multiplexers of the switch's interfaces and their
// directory. A multiplexer reads an interface's control frames, picks the
// VLAN, and hands each frame to that VLAN's glue; on send it applies the
// VLAN's egress tagging. One directory ("vpmd") holds them all, keyed by
// interface, with the bridging configuration the port multiplexers read.
#pragma once

#include "Bridging/Config.h"
#include "Bridging/VlanId.h"
#include "Mox/Collection.h"
#include "Mox/Entity.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Type.h"
#include "Mox/Types.h"
#include "Zenap/IntfId.h"
#include "Zenap/Pkt.h"
#include "Zenap/VlanPktMultiplexer.h"

namespace IgmpShim {

class GlueVlanSm;
class GlueVlanMultiplexerDir;

// The multiplexer of the switch's own interface "Switch"; the base of the
// port multiplexers. Frames on "Switch" are always tagged.
class VirtualIntfGlueVlanMultiplexer : public Zenap::VlanPktMultiplexer {
 public:
  using VlanSmIterator = Mox::ValueColl<Bridging::VlanId, Mox::Ptr<GlueVlanSm>>::Cursor;

  VirtualIntfGlueVlanMultiplexer(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                 const Zenap::IntfId& intf);

  void handleRxPkt() override;
  void handleTxPkt(Bridging::VlanId vlan, const Mox::Ptr<Zenap::Pkt>& pkt) override;
  // The send behind handleTxPkt; true when a frame left the interface.
  virtual bool doTxPkt(Bridging::VlanId vlan, const Mox::Ptr<Zenap::Pkt>& pkt);

  // Refreshes defaultVlan before an untagged frame is placed.
  virtual void doUpdateDefaultVlan();

  // The VLAN glues registered here, each under its own VLAN id.
  Mox::Ptr<GlueVlanSm> vlanSm(Bridging::VlanId vlan) const;
  size_t vlanSmSize() const { return vlanSm_.size(); }
  VlanSmIterator vlanSmIterator() const { return vlanSm_.iterator(); }
  // Registers the glue (not null) and recomputes its VLAN's blocked state
  // when the registry changed.
  virtual void vlanSmIs(const Mox::Ptr<GlueVlanSm>& glue);
  // Unregisters; recomputes the VLAN's blocked state when something went.
  virtual Mox::Ptr<GlueVlanSm> vlanSmDel(Bridging::VlanId vlan);
  virtual Mox::Ptr<GlueVlanSm> vlanSmDel(const VlanSmIterator& it);
  void vlanSmDelAll();
  virtual void vlanSmNotify(Bridging::VlanId) {}

  // The directory this multiplexer is entered in. Not counted: the
  // directory owns its multiplexers and clears this when it lets one go.
  GlueVlanMultiplexerDir* manager() const { return manager_; }
  virtual void managerIs(GlueVlanMultiplexerDir* dir) { manager_ = dir; }

  // VLAN of untagged frames; 0 for none.
  Mox::U16 defaultVlan() const { return defaultVlan_; }
  virtual void defaultVlanIs(Mox::U16 vlan) { defaultVlan_ = vlan; }

  // Recomputes the blocked entry of one VLAN from the registered glue's
  // topology port; without an argument every registered and blocked VLAN.
  void handleVlanIntf(Bridging::VlanId vlan);
  void handleVlanIntf();

  const Mox::Type* fwkType() const override { return &moxType(); }
  static const Mox::Type& moxType();

 protected:
  ~VirtualIntfGlueVlanMultiplexer() override;
  // The checks every multiplexer applies before a send: a packet, a glue
  // registered for the VLAN, the VLAN not blocked here.
  bool txAllowed(Bridging::VlanId vlan, const Mox::Ptr<Zenap::Pkt>& pkt) const;

 private:
  // Each change of the registry recomputes the VLAN's blocked state.
  using VlanSmColl = Mox::ValueAttrColl<
      Bridging::VlanId, Mox::Ptr<GlueVlanSm>,
      static_cast<void (VirtualIntfGlueVlanMultiplexer::*)(Bridging::VlanId)>(
          &VirtualIntfGlueVlanMultiplexer::handleVlanIntf)>;

  VlanSmColl vlanSm_;  // built in the constructor, where GlueVlanSm is complete
  GlueVlanMultiplexerDir* manager_ = nullptr;
  Mox::U16 defaultVlan_ = 0;
};

// The multiplexer of one switch port, tagging by the bridging configuration.
class GlueVlanMultiplexer : public VirtualIntfGlueVlanMultiplexer {
 public:
  GlueVlanMultiplexer(const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intf);
  static Mox::ValidPtr<GlueVlanMultiplexer> GlueVlanMultiplexerIs(
      const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intf);

  bool doTxPkt(Bridging::VlanId vlan, const Mox::Ptr<Zenap::Pkt>& pkt) override;
  void doUpdateDefaultVlan() override;

  const Mox::Ptr<Bridging::SwitchIntfConfig const>& switchIntfConfig() const {
    return switchIntfConfig_;
  }
  void switchIntfConfigIs(const Mox::Ptr<Bridging::SwitchIntfConfig const>& c) {
    switchIntfConfig_ = c;
  }

  const Mox::Type* fwkType() const override { return &moxType(); }
  static const Mox::Type& moxType();

 protected:
  ~GlueVlanMultiplexer() override = default;

 private:
  Mox::Ptr<Bridging::SwitchIntfConfig const> switchIntfConfig_;
};

// All multiplexers by interface, with the bridging configuration.
class GlueVlanMultiplexerDir : public Mox::Entity {
 public:
  using MultiplexerColl = Mox::ChildColl<Zenap::IntfId, VirtualIntfGlueVlanMultiplexer>;
  using MultiplexerIterator = MultiplexerColl::Cursor;

  class NotifieeConst : public Mox::NotifieeConstOf<GlueVlanMultiplexerDir, Mox::Entity::NotifieeConst> {
   public:
    virtual void onMultiplexer(Zenap::IntfId) {}
  };

  GlueVlanMultiplexerDir(const Mox::Name& name, const Mox::Ptr<Bridging::Config const>& bridgingConfig);

  const Mox::Ptr<Bridging::Config const>& bridgingConfig() const { return bridgingConfig_; }
  Mox::Ptr<VirtualIntfGlueVlanMultiplexer> multiplexer(const Zenap::IntfId& intf) const {
    return multiplexer_.get(intf);
  }
  size_t multiplexerSize() const { return multiplexer_.size(); }
  MultiplexerIterator multiplexerIterator() const { return multiplexer_.cursor(this); }
  // Enters the multiplexer (not null) under its interface and makes this
  // its manager; the same one again does nothing.
  void multiplexerIs(const Mox::Ptr<VirtualIntfGlueVlanMultiplexer>& m);
  Mox::Ptr<VirtualIntfGlueVlanMultiplexer> multiplexerDel(const Zenap::IntfId& intf);
  Mox::Ptr<VirtualIntfGlueVlanMultiplexer> multiplexerDel(const MultiplexerIterator& it);
  void multiplexerDelAll();
  void multiplexerNotify(const Zenap::IntfId& intf) const;

  const Mox::Type* fwkType() const override { return &moxType(); }
  static const Mox::Type& moxType();

 protected:
  ~GlueVlanMultiplexerDir() override;

 private:
  Mox::Ptr<Bridging::Config const> bridgingConfig_;
  MultiplexerColl multiplexer_;
};

Mox::ValidPtr<VirtualIntfGlueVlanMultiplexer> virtualIntfGlueVlanMultiplexerFactory(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intf);
Mox::ValidPtr<GlueVlanMultiplexer> glueVlanMultiplexerFactory(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intf);
Mox::ValidPtr<GlueVlanMultiplexerDir> glueVlanMultiplexerDirFactory(
    const Mox::Name& name, const Mox::Ptr<Bridging::Config const>& bridgingConfig);

}  // namespace IgmpShim
