// The switch glue's helpers: the watcher of the switch-interface
// configuration, the local interface filter, the per-interface profile
// mirror and the private-VLAN primaries.
#pragma once

#include "Bridging/Config.h"
#include "Bridging/IgmpSnooping/IntfConfig.h"
#include "Bridging/VlanId.h"
#include "Interface/PamDesiredIntfDir.h"
#include "Mox/Collection.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "PrivateVlanLib/PrimaryVlanState.h"
#include "Zenap/IntfId.h"

namespace Mox {
class Type;
}

namespace IgmpShim {

class GlueSm;

// Watches the switch-interface configuration of the bridging configuration
// and asks the linked switch glue to re-evaluate a port whose entry came or
// went. The link to the glue does not own it: the glue clears it when it
// goes, so a released glue hears nothing more.
class IgmpVlanManager : public Mox::StateMachine {
 public:
  class MoxVlanSystemConfig : public Mox::Reactor<IgmpVlanManager, Bridging::Config::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD_KEY(onSwitchIntfConfig, Zenap::IntfId, handleVlanSystemConfig)
    MOX_FORWARD(onSwitchIntfConfigmoxImmediate, handleVlanSystemConfig)

   protected:
    MOX_FORWARD(onNotifierRebound, handleVlanSystemConfig)
  };

  IgmpVlanManager(const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Name& name,
                  const Mox::Ptr<Bridging::Config const>& vlanSystemConfig);
  static Mox::ValidPtr<IgmpVlanManager> IgmpVlanManagerIs(
      const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Name& name,
      const Mox::Ptr<Bridging::Config const>& vlanSystemConfig);

  const Mox::Name& name() const { return name_; }
  Mox::Ptr<Bridging::Config const> vlanSystemConfig() const { return vlanSystemConfig_.entity(); }
  void vlanSystemConfigIs(const Mox::Ptr<Bridging::Config const>& c) { vlanSystemConfig_.is(c); }
  Mox::Ptr<Bridging::Config const> vlanSystemConfigDel() { return vlanSystemConfig_.del(); }
  // The linked switch glue, or null.
  Mox::Ptr<GlueSm> glueSm() const;
  void glueSmIs(GlueSm* glue) { glueSm_ = glue; }
  bool linkedTo(const GlueSm* glue) const { return glueSm_ == glue; }
  bool initialized() const { return initialized_; }

  void handleVlanSystemConfig(const Zenap::IntfId& intf);
  void handleVlanSystemConfig();
  void handleInitialized();
  const Mox::Type* fwkType() const override;

 protected:
  ~IgmpVlanManager() override;

 private:
  Mox::Name name_;
  Mox::ReactorSlot<MoxVlanSystemConfig> vlanSystemConfig_{this};
  GlueSm* glueSm_ = nullptr;
  bool initialized_ = false;
};

Mox::ValidPtr<IgmpVlanManager> igmpVlanManagerFactory(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Name& name,
    const Mox::Ptr<Bridging::Config const>& vlanSystemConfig);

// Copies the desired interfaces of one directory into another, leaving out
// every interface whose name begins with "Peer".
class LocalIntfFilter : public Mox::StateMachine {
 public:
  class MoxInputIntfDir
      : public Mox::Reactor<LocalIntfFilter, Interface::PamDesiredIntfDir::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD_KEY(onIntfDesired, Zenap::IntfId, handleIntf)
    MOX_FORWARD(onIntfDesiredmoxImmediate, handleIntf)

   protected:
    MOX_FORWARD(onNotifierRebound, handleIntf)
  };

  LocalIntfFilter(const Mox::Ptr<Mox::ActivityConfig>& activity,
                  const Mox::Ptr<Interface::PamDesiredIntfDir const>& inputIntfDir,
                  const Mox::Ptr<Interface::PamDesiredIntfDir>& localIntfDir);

  Mox::Ptr<Interface::PamDesiredIntfDir const> inputIntfDir() const { return input_.entity(); }
  void inputIntfDirIs(const Mox::Ptr<Interface::PamDesiredIntfDir const>& d) { input_.is(d); }
  Mox::Ptr<Interface::PamDesiredIntfDir const> inputIntfDirDel() { return input_.del(); }
  const Mox::Ptr<Interface::PamDesiredIntfDir>& localIntfDir() const { return localIntfDir_; }

  // Brings one interface of the output in line with the input.
  void handleIntf(const Zenap::IntfId& intf);
  // Every interface of the input; entries of the output that the input no
  // longer has go too.
  void handleIntf();
  const Mox::Type* fwkType() const override;

 protected:
  ~LocalIntfFilter() override;

 private:

  Mox::ReactorSlot<MoxInputIntfDir> input_{this};
  Mox::Ptr<Interface::PamDesiredIntfDir> localIntfDir_;
};

// Keeps the profile name of one interface's protocol configuration entry
// equal to that of its snooping configuration entry.
class GlueIntfSm : public Mox::StateMachine {
 public:
  using IntfConfig = Bridging::IgmpSnooping::IntfConfig;
  class MoxConfigIntf : public Mox::Reactor<GlueIntfSm, IntfConfig::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD(onProfileName, handleProfileName)

   protected:
    MOX_FORWARD(onNotifierRebound, handleProfileName)
  };

  GlueIntfSm(const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intfId,
             const Mox::Ptr<IntfConfig const>& configIntf, const Mox::Ptr<IntfConfig>& coreIntf);
  static Mox::ValidPtr<GlueIntfSm> GlueIntfSmIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                                const Zenap::IntfId& intfId,
                                                const Mox::Ptr<IntfConfig const>& configIntf,
                                                const Mox::Ptr<IntfConfig>& coreIntf);

  const Zenap::IntfId& intfId() const { return intfId_; }
  Mox::Ptr<IntfConfig const> configIntf() const { return configIntf_.entity(); }
  void configIntfIs(const Mox::Ptr<IntfConfig const>& c);
  void configIntfDel() { configIntf_.del(); }
  const Mox::Ptr<IntfConfig>& coreIntf() const { return coreIntf_; }
  GlueSm* glueSm() const { return glueSm_; }
  void glueSmIs(GlueSm* g) { glueSm_ = g; }

  void handleProfileName();
  const Mox::Type* fwkType() const override;

 protected:
  ~GlueIntfSm() override;

 private:
  Zenap::IntfId intfId_;
  Mox::ReactorSlot<MoxConfigIntf> configIntf_{this};
  Mox::Ptr<IntfConfig> coreIntf_;
  GlueSm* glueSm_ = nullptr;
};

Mox::ValidPtr<GlueIntfSm> glueIntfSmFactory(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intfId,
    const Mox::Ptr<Bridging::IgmpSnooping::IntfConfig const>& configIntf,
    const Mox::Ptr<Bridging::IgmpSnooping::IntfConfig>& coreIntf);

// One private-VLAN primary: the secondaries it has been told of, whose VLAN
// glues it rebuilds when their role changes.
class PrimaryVlanSm : public Mox::StateMachine {
 public:
  using PrimaryVlanState = PrivateVlanLib::PrimaryVlanState;
  class MoxPVlanState : public Mox::Reactor<PrimaryVlanSm, PrimaryVlanState::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD_KEY(onSecondaryVlan, Bridging::VlanId, handleSecondaryVlan)
    MOX_FORWARD(onSecondaryVlanmoxImmediate, handleSecondaryVlan)

   protected:
    MOX_FORWARD(onNotifierRebound, handleSecondaryVlan)
  };
  using SecondaryVlanColl = Mox::ValueAttrColl<Bridging::VlanId, bool>;

  PrimaryVlanSm(const Mox::Ptr<Mox::ActivityConfig>& activity, Bridging::VlanId vlanId,
                const Mox::Ptr<PrimaryVlanState const>& pVlanState, GlueSm* glueSm);

  Bridging::VlanId vlanId() const { return vlanId_; }
  Mox::Ptr<PrimaryVlanState const> pVlanState() const { return pVlanState_.entity(); }
  void pVlanStateIs(const Mox::Ptr<PrimaryVlanState const>& s) { pVlanState_.is(s); }
  Mox::Ptr<PrimaryVlanState const> pVlanStateDel() { return pVlanState_.del(); }
  GlueSm* glueSm() const { return glueSm_; }
  void glueSmIs(GlueSm* g) { glueSm_ = g; }

  bool secondaryVlan(Bridging::VlanId v) const { return secondaryVlan_.value(v); }
  size_t secondaryVlanSize() const { return secondaryVlan_.size(); }
  SecondaryVlanColl::Iterator secondaryVlanIterator() const { return secondaryVlan_.iterator(); }
  void secondaryVlanIs(Bridging::VlanId v, bool b) { secondaryVlan_.is(v, b); }
  void secondaryVlanDel(Bridging::VlanId v) { secondaryVlan_.del(v); }
  void secondaryVlanDelAll() { secondaryVlan_.delAll(); }

  void handleSecondaryVlan(Bridging::VlanId v);
  void handleSecondaryVlan();
  void doDestroy();
  const Mox::Type* fwkType() const override;

 protected:
  ~PrimaryVlanSm() override;

 private:

  Bridging::VlanId vlanId_;
  SecondaryVlanColl secondaryVlan_{this};
  Mox::ReactorSlot<MoxPVlanState> pVlanState_{this};
  GlueSm* glueSm_;
};

}  // namespace IgmpShim
