// The VLAN's protocol configuration: robustness, query interval, restart
// query interval, group limit and immediate leave, from the per-VLAN and
// the global settings; and the binding of the VLAN's configuration entry.
#include <ostream>

#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

// Works out the VLAN's protocol values and writes them to the context configuration and, for
// robustness and query interval, to the querier's configuration as well. Binding another VLAN
// entry reruns the handlers that read it, so values fall back when the entry goes away. The value
// handlers do nothing until the glue is initialized. Robustness and query interval end by
// rerunning the querier handlers that derive their own values from them.
Mox::Ptr<Snoop::IgmpContextConfig> GlueVlanSm::contextConfig() const {
  return igmpProtocolConfig_ ? igmpProtocolConfig_->contextConfig(vlanId()) : nullptr;
}

// The entry is looked up by name on each call and not cached, so callers must expect null when the
// parent, the directory or the entry is absent.
Mox::Ptr<Igmp::QuerierConfig> GlueVlanSm::querierEntry() const {
  Mox::Ptr<Igmp::QuerierConfigDir> dir = parent_ ? parent_->querierConfigDir() : nullptr;
  return dir ? Mox::Ptr<Igmp::QuerierConfig>(dir->querierConfig(querierName())) : nullptr;
}

Mox::Ptr<Gmp::Igmp::QuerierConfig> GlueVlanSm::gmpQuerierConfig() const {
  Mox::Ptr<Igmp::QuerierConfig> entry = querierEntry();
  return entry ? entry->gmpQuerierConfig() : nullptr;
}

void GlueVlanSm::igmpVlanConfigIs(const Mox::Ptr<VlanConfig const>& c) {
  // With a reactor in place, the same entry is a no-op; with none, a null argument is. Null with a
  // reactor bound therefore goes on to retire it and to reset the values.
  if (igmpVlanConfig_ ? igmpVlanConfig() == c : !c) return;
  // Another entry rebinds the reactor (its handlers run); null retires it.
  if (c) {
    igmpVlanConfig_.is(c);
  } else {
    igmpVlanConfig_.del();
  }
  // These handlers read the entry through igmpVlanConfig(), so they must follow the rebinding
  // above.
  handleIgmpSnoopingEnabled();
  handleMaxGroups();
  handleVlanImmediateLeave();
  handleVlanQuerierConfig();
  // A reactor made afresh, or none, brings the static group watchers in line
  // here, so that later edits of the new entry's groups are heard at once.
  doSyncGroups();
  handleIgmpIpGroup();
  handleSwitchPort();
  handleReportFloodingEnabled();
  handleStaticRouter();
}

Mox::Ptr<Snoop::VlanConfig const> GlueVlanSm::igmpVlanConfigDel() {
  // The entry is taken before the unbinding so that it can still be returned. Going through
  // igmpVlanConfigIs also brings the dependent values back to their fallbacks.
  Mox::Ptr<VlanConfig const> watched = igmpVlanConfig();
  if (igmpVlanConfig_) igmpVlanConfigIs(nullptr);
  return watched;
}

void GlueVlanSm::handleRobustness() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleRobustness " << vlanId());
  if (!initialized_ || !parent_) return;
  Mox::Ptr<Snoop::Config const> config = parent_->config();
  // Without a global configuration, 0 is written to both targets.
  const Mox::U32 r = config ? config->robustness() : 0;
  if (Mox::Ptr<Gmp::Igmp::QuerierConfig> q = gmpQuerierConfig()) q->robustnessIs(r);
  if (Mox::Ptr<IgmpContextConfig> c = contextConfig()) c->robustnessIs(r);
  // Both counts use the robustness when neither the VLAN nor the global querier sets them, so they
  // are worked out again.
  handleQuerierStartupQueryCount();
  handleQuerierLastMemberQueryCount();
}

void GlueVlanSm::handleQuerierQueryInterval() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleQuerierQueryInterval " << vlanId());
  if (!initialized_ || !parent_) return;
  Mox::Seconds q = 0.0;
  Mox::Ptr<VlanQuerierConfig const> vq = vlanQuerierConfig();
  // An interval of 0.0 counts as unset. A VLAN value of 60.0 wins over a global 125.0, a VLAN
  // value of 0.0 yields 125.0, and with no settings at all q stays 0.0.
  if (vq && vq->queryIntervalConfigured() != 0.0) {
    q = vq->queryIntervalConfigured();
  } else if (Mox::Ptr<Snoop::Config const> config = parent_->config()) {
    if (Mox::Ptr<Snoop::GlobalQuerierConfig const> g = config->globalQuerierConfig()) {
      q = g->queryInterval();
    }
  }
  if (Mox::Ptr<Gmp::Igmp::QuerierConfig> g = gmpQuerierConfig()) g->queryIntervalIs(q);
  if (Mox::Ptr<IgmpContextConfig> c = contextConfig()) c->queryIntervalIs(q);
  // The startup interval may be a quarter of the query interval, so a change to 60.0 can make it
  // 15.0.
  handleQuerierStartupQueryInterval();
}

void GlueVlanSm::handleRestartQueryInterval() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleRestartQueryInterval " << vlanId());
  if (!initialized_ || !parent_) return;
  Mox::Ptr<Snoop::Config const> config = parent_->config();
  if (Mox::Ptr<IgmpContextConfig> c = contextConfig()) {
    // This interval has no per-VLAN setting; 0.0 is written when the global configuration is
    // absent.
    c->restartQueryIntervalIs(config ? config->restartQueryInterval() : 0.0);
  }
}

void GlueVlanSm::handleMaxGroups() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleMaxGroups " << vlanId());
  if (!initialized_) return;
  MOX_TRACE(glueTraceHandle(), 9, "Igmp vlan config " << vlanId() << " modified maxGroups value");
  Mox::Ptr<IgmpContextConfig> c = contextConfig();
  // The largest 16-bit value stands when the VLAN has no entry, so removing an entry also lifts
  // the limit it had set.
  Mox::U16 value = 65535;
  if (Mox::Ptr<VlanConfig const> vc = igmpVlanConfig()) {
    value = vc->maxGroups();
    MOX_TRACE(glueTraceHandle(), 9, "  [ maxGroups: " << value << "].");
  } else {
    MOX_TRACE(glueTraceHandle(), 9, "  [ (config deleted) => maxGroups: default ].");
  }
  if (c) c->maxGroupsIs(value);
}

void GlueVlanSm::handleVlanImmediateLeave() {
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleVlanImmediateLeave " << vlanId());
  if (!initialized_) return;
  MOX_TRACE(glueTraceHandle(), 9,
            "Igmp vlan config " << vlanId() << " modified immediateLeave value");
  Mox::Ptr<VlanConfig const> vc = igmpVlanConfig();
  if (vc) {
    MOX_TRACE(glueTraceHandle(), 9, "  [ immediateLeave: " << vc->immediateLeave() << "].");
  } else {
    MOX_TRACE(glueTraceHandle(), 9, "  [ (config deleted) => immediateLeave: default ].");
  }
  Mox::Ptr<IgmpContextConfig> c = contextConfig();
  if (!c) return;
  bool value;
  const Mox::U32 vlanValue = vc ? Mox::U32(vc->immediateLeave()) : 0;
  // The VLAN setting has three outcomes: 0 follows the global flag, 2 turns immediate leave off
  // and other values turn it on. With the global flag true, 0 gives true and 2 gives false; 0
  // without a global configuration gives false.
  if (vlanValue == 0) {
    Mox::Ptr<Snoop::Config const> config = parent_ ? parent_->config() : nullptr;
    value = config && config->immediateLeave();
  } else {
    value = vlanValue != 2;
  }
  c->immediateLeaveIs(value);
}

void GlueVlanSm::handleVlanQuerierConfig() {
  if (!initialized_) return;
  Mox::Ptr<VlanConfig const> vc = igmpVlanConfig();
  // The querier settings hang below the VLAN entry, so losing the entry unbinds them as well.
  vlanQuerierConfigIs(vc ? Mox::Ptr<VlanQuerierConfig const>(vc->vlanQuerierConfig()) : nullptr);
}

}  // namespace IgmpShim
