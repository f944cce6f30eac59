// The switch glue's interfaces: a multiplexer for every port with a socket
// and switch-interface configuration, the VLAN glues registered on it and
// the query spoofers; the force-enabled ports; the per-interface profile
// names mirrored into the protocol configuration.
#include <ostream>

#include "IgmpSnooping/glue/GlueSmMultiplexer.h"
#include "IgmpSnooping/switch/GlueSmSwitch.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"
#include "Mox/Exception.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

// --- packet sockets and multiplexers ------------------------------------------------

void GlueSm::handleDevicePam(const Zenap::IntfId& intf) {
  MOX_TRACE(glueTraceHandle(), 8,
            "void IgmpShim::GlueSm::handleDevicePam(Zenap::IntfId) for " << intf);
  if (!initialized_) return;
  if (intf == switchIntfId()) {
    MOX_TRACE(glueTraceHandle(), 3, "Invalid intf.");
    return;
  }
  if (!glueVlanMultiplexerDir_) return;
  Mox::Ptr<Interface::EthDevPamCollection> pams = ethDevPamCollection();
  Mox::Ptr<Zenap::EthDevPam> pam = pams ? pams->intfPam(intf) : nullptr;
  Mox::Ptr<Bridging::Config const> bridging = vlanInfo_ ? vlanInfo_->vlanSystemConfig() : nullptr;
  Mox::Ptr<Bridging::SwitchIntfConfig const> sic =
      bridging ? Mox::Ptr<Bridging::SwitchIntfConfig const>(bridging->switchIntfConfig(intf))
               : nullptr;
  Mox::Ptr<GlueVlanMultiplexer> existing(
      dynamic_cast<GlueVlanMultiplexer*>(glueVlanMultiplexerDir_->multiplexer(intf).ptr()));
  const bool isCpu = intf == cpuIntfId();

  if (!pam || (!sic && !isCpu)) {
    glueVlanMultiplexerDir_->multiplexerDel(intf);
    if (!existing) return;
    MOX_TRACE(glueTraceHandle(), 2, "Removed glueVlanMultiplexer for " << intf);
    forEachVlanSm([&](GlueVlanSm& g) {
      handleVlanIntf(g.vlanId(), intf);
      if (!isCpu && g.coreSm()) g.coreSm()->intfQuerySpooferDel(intf);
    });
    return;
  }

  if (counterDir_ && !counterDir_->intfCounter(intf.stringValue())) {
    counterDir_->intfCounterIs(intf.stringValue());
  }
  Mox::Ptr<GlueVlanMultiplexer> mux = existing;
  if (!mux) {
    MOX_TRACE(glueTraceHandle(), 2, "Adding glueVlanMultiplexer for " << intf);
    mux = GlueVlanMultiplexer::GlueVlanMultiplexerIs(nullptr, intf);
    mux->copyPktBeforeTxIs(false);
    glueVlanMultiplexerDir_->multiplexerIs(mux);
  }
  mux->managerIs(glueVlanMultiplexerDir_.ptr());
  mux->switchIntfConfigIs(sic);
  mux->innerPamIs(pam);
  if (existing) return;

  Mox::Ptr<LibVlanState const> lib = topoVlanLib();
  if (!lib) return;
  for (auto it = lib->topoVlanIterator(); !it.done(); ++it) {
    const Bridging::VlanId v(it.key());
    handleVlanIntf(v, intf);
    if (isCpu) continue;
    Mox::Ptr<GlueVlanSm> g = vlanSm_.get(v);
    if (g && g->coreSm() && !mux->blocked(v)) g->coreSm()->createIntfQuerySpoofer(intf);
  }
}

void GlueSm::handleDevicePam() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleDevicePam()");
  Mox::Ptr<Interface::EthDevPamCollection> pams = ethDevPamCollection();
  if (!pams) return;
  for (auto it = pams->intfPamIterator(); !it.done(); ++it) {
    handleDevicePam(Zenap::IntfId(it.key()));
  }
}

void GlueSm::handleVlanIntf(Bridging::VlanId vlan, const Zenap::IntfId& intf) {
  MOX_TRACE(glueTraceHandle(), 8,
            "void IgmpShim::GlueSm::handleVlanIntf(Bridging::VlanId, Zenap::IntfId) vlan "
                << vlan << " intfId " << intf);
  if (intf == switchIntfId()) return;
  Mox::Ptr<GlueVlanSm> glue = vlanSm_.get(vlan);
  if (!glue) return;
  Mox::Ptr<VirtualIntfGlueVlanMultiplexer> mux =
      glueVlanMultiplexerDir_ ? glueVlanMultiplexerDir_->multiplexer(intf) : nullptr;
  if (!mux) {
    glue->handleAddOrRemoveIntf(intf, false);
    return;
  }
  if (isActiveVlanPort(this, vlan, intf)) {
    mux->vlanSmIs(glue);
  } else {
    mux->vlanSmDel(vlan);
  }
  glue->handleAddOrRemoveIntf(intf, bool(mux->vlanSm(vlan)));
}

// --- forced ports ----------------------------------------------------------------------

void GlueSm::handleForceEnabledPort(const Zenap::IntfId& intf) {
  MOX_TRACE(glueTraceHandle(), 8,
            static_cast<const void*>(this) << "::handleForceEnabledPort( " << intf << " )");
  Mox::Ptr<SwForceConfig const> f = swForceConfig();
  const bool on = f && f->forceEnabledPorts(intf);
  if (Mox::Ptr<LibVlanState> lib = topoVlanLibW()) lib->forceEnabledPortsIs(intf, on);
}

void GlueSm::handleForceEnabledPort() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleForceEnabledPort()");
  if (Mox::Ptr<SwForceConfig const> f = swForceConfig()) {
    for (auto it = f->forceEnabledPortsIterator(); !it.done(); ++it) {
      handleForceEnabledPort(Zenap::IntfId(it.key()));
    }
  }
  // A port that left the forced configuration is no longer forced.
  if (Mox::Ptr<LibVlanState> lib = topoVlanLibW()) {
    Mox::Ptr<SwForceConfig const> f = swForceConfig();
    for (auto it = lib->forceEnabledPortsIterator(); !it.done(); ++it) {
      if (it.value() && !(f && f->forceEnabledPortsContains(it.key()))) {
        handleForceEnabledPort(Zenap::IntfId(it.key()));
      }
    }
  }
}

// --- interface configuration --------------------------------------------------------------

Mox::ValidPtr<GlueIntfSm> GlueSm::intfSmIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& i,
    const Mox::Ptr<Snoop::IntfConfig const>& configIntf,
    const Mox::Ptr<Snoop::IntfConfig>& coreIntf) {
  return intfSm_.is(
      i,
      [&](GlueIntfSm& cur) {
        cur.moxFwkActivityIs(activity);
        Mox::requireSameArg("_configIntf", configIntf, cur.configIntf());
        Mox::requireSameArg("_coreIntf", coreIntf, cur.coreIntf());
      },
      [&] { return GlueIntfSm::GlueIntfSmIs(activity, i, configIntf, coreIntf); });
}

void GlueSm::handleIntfConfig(const Zenap::IntfId& intf) {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleIntfConfig(Zenap::IntfId)");
  Mox::Ptr<Config const> c = config();
  if (!c || !coreConfigDir_) return;
  if (Mox::Ptr<Snoop::IntfConfig const> entry = c->intfConfig(intf)) {
    MOX_TRACE(glueTraceHandle(), 9, "Create intfConfig for " << intf);
    Mox::Ptr<Snoop::IntfConfig> core = coreConfigDir_->intfConfigIs(intf);
    // An entry replaced under the same interface gets a state machine of
    // its own.
    Mox::Ptr<GlueIntfSm> cur = intfSm_.get(intf);
    if (cur && (cur->configIntf() != entry || cur->coreIntf() != core)) intfSm_.del(intf);
    intfSmIs(nullptr, intf, entry, core);
    return;
  }
  MOX_TRACE(glueTraceHandle(), 9, "Deleting core intfConfig for " << intf);
  intfSm_.del(intf);
  coreConfigDir_->intfConfigDel(intf);
}

void GlueSm::handleIntfConfig() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handleIntfConfig()");
  MOX_TRACE(glueTraceHandle(), 9, "Deleting all core intfConfigs");
  intfSm_.delAll();
  if (coreConfigDir_) coreConfigDir_->intfConfigDelAll();
  Mox::Ptr<Config const> c = config();
  if (!c) return;
  for (auto it = c->intfConfigIterator(); !it.done(); ++it) {
    handleIntfConfig(Zenap::IntfId(it.key()));
  }
}

GlueIntfSm::GlueIntfSm(const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intfId,
                       const Mox::Ptr<IntfConfig const>& configIntf,
                       const Mox::Ptr<IntfConfig>& coreIntf)
    : StateMachine(activity), intfId_(intfId), coreIntf_(coreIntf) {
  configIntf_.is(configIntf);
  if (coreIntf_) coreIntf_->profileNameIs(configIntf ? configIntf->profileName() : Mox::Name());
}

GlueIntfSm::~GlueIntfSm() { moxTeardown(); }

Mox::ValidPtr<GlueIntfSm> GlueIntfSm::GlueIntfSmIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                                   const Zenap::IntfId& intfId,
                                                   const Mox::Ptr<IntfConfig const>& configIntf,
                                                   const Mox::Ptr<IntfConfig>& coreIntf) {
  Mox::ValidPtr<GlueIntfSm> sm(Mox::make<GlueIntfSm>(activity, intfId, configIntf, coreIntf));
  sm->hasNotificationActiveIs(true);
  return sm;
}

Mox::ValidPtr<GlueIntfSm> glueIntfSmFactory(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                            const Zenap::IntfId& intfId,
                                            const Mox::Ptr<Snoop::IntfConfig const>& configIntf,
                                            const Mox::Ptr<Snoop::IntfConfig>& coreIntf) {
  return GlueIntfSm::GlueIntfSmIs(activity, intfId, configIntf, coreIntf);
}

void GlueIntfSm::configIntfIs(const Mox::Ptr<IntfConfig const>& c) {
  const bool fresh = !configIntf_ && c;
  configIntf_.is(c);
  // A first binding runs nothing by itself; the name is copied here.
  if (fresh) handleProfileName();
}

void GlueIntfSm::handleProfileName() {
  Mox::Ptr<IntfConfig const> c = configIntf();
  if (c && coreIntf_) coreIntf_->profileNameIs(c->profileName());
}

}  // namespace IgmpShim
