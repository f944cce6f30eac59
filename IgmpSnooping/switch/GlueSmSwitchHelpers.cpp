// The watcher of the switch-interface configuration and the local
// interface filter.
#include <ostream>

#include "IgmpSnooping/glue/GlueSmMultiplexer.h"
#include "IgmpSnooping/switch/GlueSmSwitch.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"

namespace IgmpShim {

// --- the switch-interface configuration watcher ---------------------------------------

IgmpVlanManager::IgmpVlanManager(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                 const Mox::Name& name,
                                 const Mox::Ptr<Bridging::Config const>& vlanSystemConfig)
    : StateMachine(activity), name_(name) {
  vlanSystemConfig_.is(vlanSystemConfig);
  handleVlanSystemConfig();
  handleInitialized();
}

IgmpVlanManager::~IgmpVlanManager() {
  moxTeardown();
  glueSm_ = nullptr;
}

Mox::ValidPtr<IgmpVlanManager> IgmpVlanManager::IgmpVlanManagerIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Name& name,
    const Mox::Ptr<Bridging::Config const>& vlanSystemConfig) {
  Mox::ValidPtr<IgmpVlanManager> m(Mox::make<IgmpVlanManager>(activity, name, vlanSystemConfig));
  m->hasNotificationActiveIs(true);
  return m;
}

Mox::ValidPtr<IgmpVlanManager> igmpVlanManagerFactory(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Name& name,
    const Mox::Ptr<Bridging::Config const>& vlanSystemConfig) {
  return IgmpVlanManager::IgmpVlanManagerIs(activity, name, vlanSystemConfig);
}

Mox::Ptr<GlueSm> IgmpVlanManager::glueSm() const {
  return Mox::Ptr<GlueSm>(glueSm_ && glueSm_->references() ? glueSm_ : nullptr);
}

void IgmpVlanManager::handleInitialized() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::IgmpVlanManager::handleInitialized()");
  initialized_ = true;
  handleVlanSystemConfig();
}

void IgmpVlanManager::handleVlanSystemConfig(const Zenap::IntfId& intf) {
  MOX_TRACE(glueTraceHandle(), 8,
            "void IgmpShim::IgmpVlanManager::handleVlanSystemConfig(Zenap::IntfId)" << intf);
  if (!initialized_) return;
  if (Mox::Ptr<GlueSm> glue = glueSm()) glue->handleDevicePam(intf);
}

void IgmpVlanManager::handleVlanSystemConfig() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::IgmpVlanManager::handleVlanSystemConfig()");
  if (!initialized_) return;
  Mox::Ptr<GlueSm> glue = glueSm();
  if (!glue || !glue->initialized()) return;
  if (Mox::Ptr<Bridging::Config const> c = vlanSystemConfig()) {
    for (auto it = c->switchIntfConfigIterator(); !it.done(); ++it) {
      if (Mox::Ptr<GlueSm> g = glueSm()) g->handleDevicePam(Zenap::IntfId(it.key()));
    }
  }
  Mox::Ptr<GlueSm> g = glueSm();
  Mox::Ptr<GlueVlanMultiplexerDir> dir = g ? g->glueVlanMultiplexerDir() : nullptr;
  if (!dir) return;
  for (auto it = dir->multiplexerIterator(); !it.done(); ++it) {
    if (Mox::Ptr<GlueSm> now = glueSm()) now->handleDevicePam(Zenap::IntfId(it.key()));
  }
}

// --- the local interface filter ----------------------------------------------------------

LocalIntfFilter::LocalIntfFilter(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                 const Mox::Ptr<Interface::PamDesiredIntfDir const>& inputIntfDir,
                                 const Mox::Ptr<Interface::PamDesiredIntfDir>& localIntfDir)
    : StateMachine(activity), localIntfDir_(localIntfDir) {
  input_.is(inputIntfDir);
  handleIntf();
}

LocalIntfFilter::~LocalIntfFilter() { moxTeardown(); }

namespace {
bool isPeerIntf(const Zenap::IntfId& intf) {
  const std::string& name = intf.stringValue();
  return name.compare(0, 4, "Peer") == 0 && name.size() >= 4;
}
}  // namespace

void LocalIntfFilter::handleIntf(const Zenap::IntfId& intf) {
  Mox::Ptr<Interface::PamDesiredIntfDir const> in = inputIntfDir();
  const bool desired = in && in->intfDesired(intf);
  MOX_TRACE(glueTraceHandle(), 9,
            "LocalIntfFilter::handleIntf " << intf << " " << (desired ? "added" : "deleted"));
  if (!localIntfDir_) return;
  if (desired && !isPeerIntf(intf)) {
    localIntfDir_->intfDesiredIs(intf, true);
  } else {
    localIntfDir_->intfDesiredDel(intf);
  }
}

void LocalIntfFilter::handleIntf() {
  MOX_TRACE(glueTraceHandle(), 9, "LocalIntfFilter::handleIntf");
  Mox::Ptr<Interface::PamDesiredIntfDir const> in = inputIntfDir();
  if (in) {
    for (auto it = in->intfDesiredIterator(); !it.done(); ++it) {
      handleIntf(Zenap::IntfId(it.key()));
    }
  }
  // An interface the input no longer has is no longer desired.
  if (!localIntfDir_) return;
  for (auto it = localIntfDir_->intfDesiredIterator(); !it.done(); ++it) {
    if (!in || !in->intfDesiredContains(it.key())) handleIntf(Zenap::IntfId(it.key()));
  }
}

}  // namespace IgmpShim
