// The VLAN's layer-2 querier entry: its values from the per-VLAN and the
// global querier settings, and, while the entry is enabled and the VLAN has
// a core, the querier's packet path: a per-VLAN socket on the querier's
// multiplexer, this glue registered on "Switch", and "Switch" enabled in the
// core and the flooder.
#include <ostream>

#include "IgmpSnooping/glue/GlueSmMultiplexer.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

namespace {

// Fills the VLAN's querier entry and raises or lowers the querier's packet path. A VLAN setting
// wins when it is set, with zero or a default address meaning unset, and the global querier
// settings come next. Enablement, address, MTU, MAC address and primary VLAN go to the entry
// itself; timers, counts and version go to the configuration nested in it. Handlers return when
// their target is absent, so doReplayQuerierSettings can write the values again later.
Mox::Ptr<Snoop::GlobalQuerierConfig const> globalQuerier(GlueServices* sw) {
  Mox::Ptr<Snoop::Config const> c = sw ? sw->config() : nullptr;
  return c ? Mox::Ptr<Snoop::GlobalQuerierConfig const>(c->globalQuerierConfig()) : nullptr;
}

}  // namespace

void GlueVlanSm::doReplayQuerierSettings() {
  handleQuerierQueryInterval();
  handleQuerierQueryResponseInterval();
  handleQuerierLastMemberQueryInterval();
  handleQuerierLastMemberQueryCount();
  handleQuerierStartupQueryInterval();
  handleQuerierStartupQueryCount();
  handleQuerierVersion();
  handleMtu();
  handleQuerierIpAddr();
  // Enablement goes last so that the path comes up with the address, MTU and timers already
  // written. The MAC address and the primary VLAN are not part of this replay and have their own
  // handlers.
  handleQuerierEnabled();
}

void GlueVlanSm::handleQuerierEnabled() {
  if (!initialized_ || !parent_) return;
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleQuerierEnabled " << vlanId());
  Mox::Ptr<Igmp::QuerierConfig> entry = querierEntry();
  if (!entry) return;
  Mox::Ptr<GlueVlanSm> keep(references() ? this : nullptr);
  const Bridging::VlanId v = vlanId();
  Mox::Ptr<VlanQuerierConfig const> vq = vlanQuerierConfig();
  bool enabled;
  // The VLAN setting has three outcomes: 0 follows the global flag, 1 enables and other values
  // disable. A VLAN value of 2 therefore gives false even when the global querier is enabled.
  if (!vq || Mox::U32(vq->enabledConfigured()) == 0) {
    Mox::Ptr<Snoop::GlobalQuerierConfig const> g = globalQuerier(parent_);
    enabled = g && g->enabled();
  } else {
    enabled = Mox::U32(vq->enabledConfigured()) == 1;
  }
  // The flag is stored even if the path cannot come up, for example without a core. A later call
  // can then raise the path once the other parts exist.
  entry->enabledIs(enabled);

  Mox::Ptr<GlueVlanMultiplexerDir> dir = parent_->glueVlanMultiplexerDir();
  Mox::Ptr<VirtualIntfGlueVlanMultiplexer> switchMux =
      dir ? dir->multiplexer(switchIntfId()) : nullptr;
  // The reference in keep is part of the condition below because the multiplexer on "Switch" is
  // handed this glue; with no reference held, the path stays down.
  const Mox::Ptr<Zenap::VlanPamMultiplexer>& querierMux = parent_->l2QuerierMultiplexer();
  // A VLAN blocked on "Switch" (which this system never marks) keeps its
  // path down, as does a glue with no VLAN of its own.
  const bool up = entry->enabled() && coreSm_ && switchMux && querierMux && keep &&
                  hasTopoVlan() && !switchMux->blocked(v);
  if (up) {
    // The socket is registered and the glue placed on "Switch" before "Switch" is enabled in the
    // core and the flooder. The entry gets the socket last, when the rest of the path is in place.
    Mox::Ptr<Zenap::VlanPam> pam = Zenap::VlanPam::VlanPamIs(querierName(), querierMux);
    querierMux->vlanPamIs(pam);
    switchMux->vlanSmIs(keep);
    handleAddOrRemoveIntf(switchIntfId(), true);
    entry->pamIs(pam);
    return;
  }
  // The teardown also runs when the path was not up, so its steps have to tolerate parts that are
  // absent.
  handleAddOrRemoveIntf(switchIntfId(), false);
  // Another glue may be registered for the same VLAN id, and its registration must survive this
  // one's teardown.
  if (switchMux && switchMux->vlanSm(v).ptr() == this) switchMux->vlanSmDel(v);
  // The entry lets go of the socket before the multiplexer drops it.
  entry->pamIs(nullptr);
  if (querierMux) querierMux->vlanPamDel(v);
}

void GlueVlanSm::handleQuerierIpAddr() {
  if (!initialized_) return;
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleQuerierIpAddr " << vlanId());
  Mox::Ptr<Igmp::QuerierConfig> entry = querierEntry();
  if (!entry) return;
  Mox::Ptr<VlanQuerierConfig const> vq = vlanQuerierConfig();
  Zenap::IpAddr a;
  // A default-constructed address counts as unset. With neither a VLAN address nor global
  // settings, that default is written, so an earlier address does not linger.
  if (vq && vq->ipAddrConfigured() != Zenap::IpAddr()) {
    a = vq->ipAddrConfigured();
  } else if (Mox::Ptr<Snoop::GlobalQuerierConfig const> g = globalQuerier(parent_)) {
    a = g->ipAddr();
  }
  entry->ipAddrIs(a);
}

void GlueVlanSm::handleMacAddr() {
  if (!initialized_ || !parent_) return;
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleMacAddr " << vlanId());
  Mox::Ptr<Igmp::QuerierConfig> entry = querierEntry();
  if (!entry) return;
  Mox::Ptr<Bridging::Config const> bridging = parent_->bridgingConfig();
  // Without a bridging configuration the MAC address is reset to the default value.
  entry->macAddrIs(bridging ? bridging->bridgeMacAddr() : Zenap::EthAddr());
}

void GlueVlanSm::handleMtu() {
  if (!initialized_) return;
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleMtu " << vlanId());
  Mox::Ptr<Igmp::QuerierConfig> entry = querierEntry();
  if (!entry) return;
  Mox::Ptr<VlanQuerierConfig const> vq = vlanQuerierConfig();
  // Unlike the address, the MTU is left as it was when the VLAN sets none and there are no global
  // settings.
  if (vq && vq->mtuConfigured() != 0) {
    entry->mtuIs(vq->mtuConfigured());
  } else if (Mox::Ptr<Snoop::GlobalQuerierConfig const> g = globalQuerier(parent_)) {
    entry->mtuIs(g->mtu());
  }
}

void GlueVlanSm::handleQuerierSecondaryVlan() {
  if (!initialized_) return;
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleQuerierSecondaryVlan " << vlanId());
  // The value is passed on even when it is none, which clears the link for a VLAN that is no
  // longer secondary.
  if (Mox::Ptr<Igmp::QuerierConfig> entry = querierEntry()) entry->primaryVlanIs(primaryVlan_);
}

void GlueVlanSm::handleQuerierVersion() {
  if (!initialized_) return;
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleQuerierVersion " << vlanId());
  Mox::Ptr<Gmp::Igmp::QuerierConfig> q = gmpQuerierConfig();
  if (!q) return;
  Mox::Ptr<VlanQuerierConfig const> vq = vlanQuerierConfig();
  // Version 0 counts as unset; without global settings the version already in place stays.
  if (vq && Mox::U32(vq->querierVersionConfigured()) != 0) {
    q->querierVersionIs(vq->querierVersionConfigured());
  } else if (Mox::Ptr<Snoop::GlobalQuerierConfig const> g = globalQuerier(parent_)) {
    q->querierVersionIs(g->querierVersion());
  }
}

void GlueVlanSm::handleQuerierQueryResponseInterval() {
  if (!initialized_) return;
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleQuerierQueryResponseInterval " << vlanId());
  Mox::Ptr<Gmp::Igmp::QuerierConfig> q = gmpQuerierConfig();
  if (!q) return;
  Mox::Ptr<VlanQuerierConfig const> vq = vlanQuerierConfig();
  // With 0.0 on the VLAN and 10.0 globally, 10.0 is written. Without global settings nothing is
  // written and the previous interval remains.
  if (vq && vq->queryResponseIntervalConfigured() != 0.0) {
    q->queryResponseIntervalIs(vq->queryResponseIntervalConfigured());
  } else if (Mox::Ptr<Snoop::GlobalQuerierConfig const> g = globalQuerier(parent_)) {
    q->queryResponseIntervalIs(g->queryResponseInterval());
  }
}

void GlueVlanSm::handleQuerierLastMemberQueryInterval() {
  if (!initialized_) return;
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleQuerierLastMemberQueryInterval " << vlanId());
  Mox::Ptr<Gmp::Igmp::QuerierConfig> q = gmpQuerierConfig();
  if (!q) return;
  Mox::Ptr<VlanQuerierConfig const> vq = vlanQuerierConfig();
  // The same rule as for the response interval: 0.0 defers to the global value, and with no global
  // settings the old one remains.
  if (vq && vq->lastMemberQueryIntervalConfigured() != 0.0) {
    q->lastMemberQueryIntervalIs(vq->lastMemberQueryIntervalConfigured());
  } else if (Mox::Ptr<Snoop::GlobalQuerierConfig const> g = globalQuerier(parent_)) {
    q->lastMemberQueryIntervalIs(g->lastMemberQueryInterval());
  }
}

namespace {

// A count: the VLAN's when set, the global one when non-zero, else the
// robustness.
Mox::U32 querierCount(Mox::U32 vlanValue, Mox::U32 globalValue, GlueServices* sw) {
  // With a VLAN value of 0, a global value of 0 and a robustness of 2, the count is 2; a VLAN
  // value of 3 gives 3 whatever the others are. The result is 0 only if the robustness is 0 or
  // there is no configuration.
  if (vlanValue != 0) return vlanValue;
  if (globalValue != 0) return globalValue;
  Mox::Ptr<Snoop::Config const> c = sw ? sw->config() : nullptr;
  return c ? c->robustness() : 0;
}

}  // namespace

void GlueVlanSm::handleQuerierLastMemberQueryCount() {
  if (!initialized_) return;
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleQuerierLastMemberQueryCount " << vlanId());
  Mox::Ptr<Gmp::Igmp::QuerierConfig> q = gmpQuerierConfig();
  if (!q) return;
  Mox::Ptr<VlanQuerierConfig const> vq = vlanQuerierConfig();
  Mox::Ptr<Snoop::GlobalQuerierConfig const> g = globalQuerier(parent_);
  // A missing settings object is passed as 0, which querierCount treats as unset. A count is thus
  // written on each call, unlike the intervals above, which may be left alone.
  q->lastMemberQueryCountIs(querierCount(vq ? vq->lastMemberQueryCountConfigured() : 0,
                                         g ? g->lastMemberQueryCount() : 0, parent_));
}

void GlueVlanSm::handleQuerierStartupQueryCount() {
  if (!initialized_) return;
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleQuerierStartupQueryCount " << vlanId());
  Mox::Ptr<Gmp::Igmp::QuerierConfig> q = gmpQuerierConfig();
  if (!q) return;
  Mox::Ptr<VlanQuerierConfig const> vq = vlanQuerierConfig();
  Mox::Ptr<Snoop::GlobalQuerierConfig const> g = globalQuerier(parent_);
  q->startupQueryCountIs(querierCount(vq ? vq->startupQueryCountConfigured() : 0,
                                      g ? g->startupQueryCount() : 0, parent_));
}

void GlueVlanSm::handleQuerierStartupQueryInterval() {
  if (!initialized_) return;
  MOX_TRACE(glueTraceHandle(), 8, "GlueVlanSm::handleQuerierStartupQueryInterval " << vlanId());
  Mox::Ptr<Gmp::Igmp::QuerierConfig> q = gmpQuerierConfig();
  if (!q) return;
  Mox::Ptr<VlanQuerierConfig const> vq = vlanQuerierConfig();
  Mox::Ptr<Snoop::GlobalQuerierConfig const> g = globalQuerier(parent_);
  Mox::Seconds value = 0.0;
  // VLAN settings outrank global ones even when they are indirect. A VLAN query interval of 60.0
  // gives 15.0 although the global startup interval is 20.0. With only a global query interval of
  // 125.0 the result is 31.25, and with no settings it is 0.0.
  if (vq && vq->startupQueryIntervalConfigured() != 0.0) {
    value = vq->startupQueryIntervalConfigured();
  } else if (vq && vq->queryIntervalConfigured() != 0.0) {
    value = 0.25 * vq->queryIntervalConfigured();
  } else if (g && g->startupQueryInterval() != 0.0) {
    value = g->startupQueryInterval();
  } else if (g) {
    value = 0.25 * g->queryInterval();
  }
  q->startupQueryIntervalIs(value);
}

}  // namespace IgmpShim
