// What the libraries share: following every child of a watched collection
// with one reactor each, and the full evaluation of per-VLAN state built
// from the bridging configuration.
#pragma once

#include "Bridging/Config.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"

namespace PlatformLibs {

// One reactor in `reactors` per child that `children` (a cursor over the
// watched collection) walks; the reactors of keys `has` no longer finds
// leave.
template <class K, class R, class Cursor, class Has>
void watchEach(Mox::ReactorColl<K, R>& reactors, Cursor children, Has&& has) {
  for (auto it = reactors.iterator(); it; ++it) {
    if (!has(it.key())) reactors.del(it.key());
  }
  for (; children; ++children) reactors.is(children.key(), children.ptr());
}

// One reactor per VLAN configuration of `config`; none without one.
template <class R>
void watchVlanConfigs(Mox::ReactorColl<Bridging::VlanId, R>& reactors,
                      const Mox::Ptr<Bridging::Config const>& config) {
  if (!config) return reactors.delAll();
  watchEach(reactors, config->vlanConfigIterator(),
            [&](Bridging::VlanId v) { return config->vlanConfigContains(v); });
}

// The reactor of one VLAN's configuration follows the configuration's entry.
template <class R>
void watchVlanConfig(Mox::ReactorColl<Bridging::VlanId, R>& reactors,
                     const Mox::Ptr<Bridging::Config const>& config, Bridging::VlanId vlan) {
  reactors.is(vlan, config ? config->vlanConfig(vlan) : nullptr);
}

// Calls `f` with every VLAN the configuration has, then with every key that
// `published` (a cursor over what the library has published) walks, so that
// VLANs the configuration lost are visited too.
template <class Cursor, class F>
void forEachConfiguredOrPublishedVlan(const Mox::Ptr<Bridging::Config const>& config,
                                      Cursor published, F&& f) {
  if (config) {
    for (auto it = config->vlanConfigIterator(); it; ++it) f(it.key());
  }
  for (; published; ++published) f(published.key());
}

}  // namespace PlatformLibs
