// Bringing the configuration entities to a checked configuration. Each
// setter notifies only on a change, and collections are edited entry by
// entry, so a reload moves only what the file changed and the agent's
// reactors see just that.
#include <set>
#include <vector>

#include "HostEntities.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IpAddr.h"

namespace GroupWardenHost {

namespace {

using Zenap::IntfId;
using Zenap::IpAddr;

// The keys of a collection, read before it is edited.
template <class Cursor>
auto keysOf(Cursor c) {
  // The keys are copied out first because the callers delete entries while they go through the
  // result, and a live cursor would then be walking a collection under change. decay_t strips
  // const and reference, so the vector holds values of its own.
  std::vector<std::decay_t<decltype(c.key())>> out;
  for (; c; ++c) out.push_back(c.key());
  return out;
}

// A port set held as a collection of flags: every wanted port true, the
// others removed.
#define GW_SYNC_PORT_FLAGS(obj, attr, want)                                      \
  syncPortFlags((obj).attr##Iterator(), (want),                                  \
                [&](const IntfId& i) { (obj).attr##Is(i, true); },               \
                [&](const IntfId& i) { (obj).attr##Del(i); })
// Works in two passes: names held but not wanted are deleted, then every wanted name is set,
// including those already there, which costs nothing as a setter is silent without a change. Held
// {Ethernet1, Ethernet2} with {Ethernet2, Ethernet3} wanted deletes Ethernet1 and sets the other
// two. An empty `want` clears the collection.
template <class Cursor, class Set, class Del>
void syncPortFlags(Cursor c, const std::set<std::string>& want, Set set, Del del) {
  for (const IntfId& k : keysOf(c)) {
    if (!want.count(k.stringValue())) del(k);
  }
  for (const std::string& p : want) set(IntfId(p));
}

// Any number outside 1 to 3 gives the unset version. applyVlanQuerier relies on this by passing 0
// for a version the file leaves out.
Gmp::Igmp::IgmpVersion versionOf(int v) {
  switch (v) {
    case 1: return Gmp::Igmp::igmpVersion1;
    case 2: return Gmp::Igmp::igmpVersion2;
    case 3: return Gmp::Igmp::igmpVersion3;
    default: return Gmp::Igmp::igmpVersionUnset;
  }
}

// Each field is written even when the file leaves it out, so that taking a key out of the file and
// reloading brings its default back instead of keeping the old value.
void applyGlobalQuerier(const QuerierSettings& q, Snoop::GlobalQuerierConfig& g) {
  g.enabledIs(q.enabled.value_or(false));
  g.ipAddrIs(IpAddr(q.address.value_or(0)));
  g.queryIntervalIs(q.queryInterval.value_or(kQueryIntervalDefault));
  g.queryResponseIntervalIs(q.queryResponseInterval.value_or(kQueryResponseIntervalDefault));
  g.querierVersionIs(versionOf(q.version.value_or(2)));
  g.lastMemberQueryIntervalIs(q.lastMemberQueryInterval.value_or(1.0));
  // Zero marks a count or startup interval the file does not give. The loader accepts counts from
  // 1 and startup intervals from 0.1 s, so a configured value cannot be mistaken for it.
  g.lastMemberQueryCountIs(q.lastMemberQueryCount.value_or(0));
  g.startupQueryIntervalIs(q.startupQueryInterval.value_or(0.0));
  g.startupQueryCountIs(q.startupQueryCount.value_or(0));
  g.mtuIs(q.mtu.value_or(1500));
}

// Values left out become 0 or unset here, not the default numbers applyGlobalQuerier fills in: a
// VLAN's missing value has to follow the switch-wide one, and a number written here would pin it.
void applyVlanQuerier(const QuerierSettings& q, Snoop::VlanQuerierConfig& v) {
  // Three states come out of the optional: absent is Default, true is On, false is Off. Presence
  // has to be tested first, since reading an empty optional is undefined.
  v.enabledConfiguredIs(!q.enabled ? Snoop::querierEnabledDefault
                                   : *q.enabled ? Snoop::querierEnabledOn : Snoop::querierEnabledOff);
  v.ipAddrConfiguredIs(IpAddr(q.address.value_or(0)));
  v.queryIntervalConfiguredIs(q.queryInterval.value_or(0.0));
  v.queryResponseIntervalConfiguredIs(q.queryResponseInterval.value_or(0.0));
  v.querierVersionConfiguredIs(versionOf(q.version.value_or(0)));
  v.lastMemberQueryCountConfiguredIs(q.lastMemberQueryCount.value_or(0));
  v.lastMemberQueryIntervalConfiguredIs(q.lastMemberQueryInterval.value_or(0.0));
  v.startupQueryCountConfiguredIs(q.startupQueryCount.value_or(0));
  v.startupQueryIntervalConfiguredIs(q.startupQueryInterval.value_or(0.0));
  v.mtuConfiguredIs(q.mtu.value_or(0));
}

// Overwrites the VLAN's whole entry. A setting absent from the file goes to its Default state,
// which is not the same as an explicit false. `id` serves only to name the querier entry at the
// end.
void applyVlanSnooping(Bridging::VlanId id, const VlanSnooping& s, Snoop::VlanConfig& v) {
  v.enabledIs(!s.enabled ? Snoop::vlanStateDefault
                         : *s.enabled ? Snoop::vlanStateEnabled : Snoop::vlanStateDisabled);
  v.maxGroupsIs(s.maxGroups);
  v.immediateLeaveIs(!s.immediateLeave ? Snoop::immediateLeaveDefault
                     : *s.immediateLeave ? Snoop::immediateLeaveEnabled
                                         : Snoop::immediateLeaveDisabled);
  v.reportFloodingConfigIs(!s.reportFlooding ? Snoop::reportFloodingConfigDefault
                           : *s.reportFlooding ? Snoop::reportFloodingConfigEnabled
                                               : Snoop::reportFloodingConfigDisabled);
  GW_SYNC_PORT_FLAGS(v, switchPort, s.reportFloodingPorts);
  GW_SYNC_PORT_FLAGS(v, routerIntf, s.routers);
  // Groups gone from the file are withdrawn before the wanted ones are made. value() is looked up
  // directly among the file's keys, so both must be in host byte order.
  for (const IpAddr& g : keysOf(v.ipGroupIterator())) {
    if (!s.groups.count(g.value())) v.ipGroupDel(g);
  }
  for (const auto& [addr, ports] : s.groups) {
    Mox::Ptr<Snoop::IpGroup> g = v.ipGroupIs(IpAddr(addr));
    GW_SYNC_PORT_FLAGS(*g, intf, ports);
  }
  applyVlanQuerier(s.querier, *v.vlanQuerierConfigIs(id));
}

// The file lists VLANs per port while the entities list ports per VLAN, so the membership is
// turned round first and the entities are then edited to match it.
void applyPorts(const HostConfig& c, const HostEntities& e, bool listPorts) {
  Bridging::Config& b = *e.bridgingConfig;
  // VLAN membership with egress tagging, from the ports' point of view.
  std::map<uint16_t, std::map<std::string, bool>> members;  // vlan -> port -> tagged
  for (const auto& [name, p] : c.ports) {
    // A trunk Ethernet1 with vlans 10 and 20 and untagged 10 gives members[10][Ethernet1] = false
    // and members[20][Ethernet1] = true.
    for (uint16_t v : p.vlans) members[v][name] = !p.untagged.count(v);
  }
  // A bridging VLAN stays only while some port is a member. Naming it under snooping.vlans does
  // not keep it, as those entries live in another collection.
  for (const Bridging::VlanId& v : keysOf(b.vlanConfigIterator())) {
    if (!members.count(v.value())) b.vlanConfigDel(v);
  }
  for (const auto& [v, ports] : members) {
    Mox::Ptr<Bridging::VlanConfig> vc = b.vlanConfigIs(Bridging::VlanId(v));
    for (const IntfId& i : keysOf(vc->intfIterator())) {
      if (!ports.count(i.stringValue())) vc->intfDel(i);
    }
    for (const auto& [port, tagged] : ports) {
      // The containment test comes first so that intf() is read only for a port that is there. A
      // member whose tagging is already right is not written again.
      if (!vc->intfContains(IntfId(port)) || vc->intf(IntfId(port)).tagged != tagged) {
        vc->intfIs(IntfId(port), Bridging::VlanIntfConfig{tagged});
      }
    }
  }
  for (const IntfId& i : keysOf(b.switchIntfConfigIterator())) {
    if (!c.ports.count(i.stringValue())) b.switchIntfConfigDel(i);
  }
  for (const auto& [name, p] : c.ports) b.switchIntfConfigIs(IntfId(name))->nativeVlanIs(p.nativeVlan);
  // Written on each apply, so dropping bridgeMac from the file puts the default-built address
  // back.
  b.bridgeMacAddrIs(c.bridgeMac.empty() ? Zenap::EthAddr() : Zenap::EthAddr(c.bridgeMac));

  // The reports' profiles.
  Snoop::Config& s = *e.config;
  // An entry is kept only for a port that exists and names a profile. port() gives null for a
  // removed port, hence the order of the two tests.
  for (const IntfId& i : keysOf(s.intfConfigIterator())) {
    const PortConfig* p = c.port(i.stringValue());
    if (!p || p->profile.empty()) s.intfConfigDel(i);
  }
  for (const auto& [name, p] : c.ports) {
    if (!p.profile.empty()) s.intfConfigIs(IntfId(name))->profileNameIs(p.profile);
  }

  // With `listPorts` false neither status directory is touched here, and port states have to come
  // from elsewhere.
  if (!listPorts) return;
  // The in-memory switch: every configured port exists and is up.
  for (const IntfId& i : keysOf(e.allIntfStatusDir->intfStatusIterator())) {
    if (!c.ports.count(i.stringValue())) e.allIntfStatusDir->intfStatusDel(i);
  }
  for (const IntfId& i : keysOf(e.ethIntfStatusDir->intfStatusIterator())) {
    if (!c.ports.count(i.stringValue())) e.ethIntfStatusDir->intfStatusDel(i);
  }
  // Up is written for every port at each apply, not just for new ones, so a reload also returns a
  // port to up if its state had changed.
  for (const auto& [name, p] : c.ports) {
    e.allIntfStatusDir->intfStatusIs(IntfId(name));
    Mox::Ptr<Interface::EthIntfStatus> st = e.ethIntfStatusDir->intfStatusIs(IntfId(name));
    st->intfStateIs(Interface::intfStateUp);
    st->linkStateIs(Interface::linkStateUp);
  }
}

void applyProfiles(const HostConfig& c, IgmpProfile::ProfileConfig& pc) {
  for (const Mox::Name& n : keysOf(pc.profileIterator())) {
    if (!c.profiles.count(n)) pc.profileDel(n);
  }
  for (const auto& [name, want] : c.profiles) {
    Mox::Ptr<IgmpProfile::Profile> p = pc.profileIs(name);
    p->actionIs(want.deny ? IgmpProfile::deny : IgmpProfile::permit);
    // Keyed by the high end because the entity's own collection is looked up and deleted by that
    // address.
    std::map<uint32_t, uint32_t> ranges;  // high -> low
    for (const ProfileRange& r : want.ranges) ranges[r.high] = r.low;
    for (const IpAddr& high : keysOf(p->rangesIterator())) {
      if (!ranges.count(high.value())) p->rangesDel(high);
    }
    for (const auto& [high, low] : ranges) {
      if (!p->rangesContains(IpAddr(high)) || p->ranges(IpAddr(high)).low != IpAddr(low)) {
        p->rangesIs(IgmpProfile::Range(IpAddr(low), IpAddr(high)));
      }
    }
  }
}

}  // namespace

// Checks nothing and reports no failure, so `c` must already meet the loader's rules. It serves
// both the first fill and later reloads.
void applyHostConfig(const HostConfig& c, const HostEntities& e, bool listPorts) {
  applyPorts(c, e, listPorts);
  applyProfiles(c, *e.profileConfig);

  Snoop::Config& s = *e.config;
  s.vlanDefaultEnabledIs(c.snoopingEnabled);
  s.robustnessIs(c.robustness);
  s.restartQueryIntervalIs(c.restartQueryInterval);
  s.immediateLeaveIs(c.immediateLeave);
  s.globalReportFloodingEnabledIs(c.reportFlooding);
  GW_SYNC_PORT_FLAGS(s, switchPort, c.reportFloodingPorts);
  // HostEntities::fresh() makes this entry already. The test covers entities that come without it,
  // since the next line dereferences it.
  if (!s.globalQuerierConfig()) s.globalQuerierConfigIs("globalQuerierConfig");
  applyGlobalQuerier(c.querier, *s.globalQuerierConfig());
  // A VLAN dropped from the file loses its whole entry, with the static groups, router ports and
  // querier settings in it.
  for (const Bridging::VlanId& v : keysOf(s.vlanConfigIterator())) {
    if (!c.vlans.count(v.value())) s.vlanConfigDel(v);
  }
  for (const auto& [v, vs] : c.vlans) {
    applyVlanSnooping(Bridging::VlanId(v), vs, *s.vlanConfigIs(Bridging::VlanId(v)));
  }

  Snoop::SwForceConfig& f = *e.swForceConfig;
  GW_SYNC_PORT_FLAGS(f, forceEnabledPorts, c.forceEnabledPorts);
  f.forceDisabledReasonIs(c.forceDisabledReason);

  Snoop::HwConfig& hw = *e.hwConfig;
  hw.swFloodPimIs(c.softwareFlood.pim);
  hw.swFloodLinkLocalIs(c.softwareFlood.linkLocal);
  hw.swFloodIgmpNoCoreIs(c.softwareFlood.igmpNoCore);
  hw.swFloodPimNoCoreIs(c.softwareFlood.pimNoCore);
  hw.swFloodOtherNoCoreIs(c.softwareFlood.otherNoCore);

  EventMon::Config& em = *e.eventMonConfig;
  em.foreverLogEnabledIs(c.eventMonitor.foreverLog);
  Mox::Ptr<EventMon::TableConfig> t = em.tableIs(kEventMonTable);
  t->enabledIs(c.eventMonitor.enabled);
  t->foreverLogsCleanupThresholdIs(c.eventMonitor.cleanupThreshold);
}

// newMountedEntities has to run first, because the last step dereferences m.config. The peer
// status is made separately here.
HostEntities HostEntities::fresh() {
  HostEntities m;
  GroupWarden::newMountedEntities(m);
  m.peerStatus = Mox::make<Snoop::SyncStatus>("peerStatus");
  m.config->globalQuerierConfigIs("globalQuerierConfig");
  return m;
}

Mox::Args HostEntities::agentArgs() const {
  return GroupWarden::MountedEntities::of(*this).agentArgs();
}

}  // namespace GroupWardenHost
