// What the libraries that publish per-VLAN state from the bridging
// configuration share: the watches on every VLAN's configuration and the
// full evaluation.
#pragma once

#include "Bridging/Config.h"
#include "Bridging/VlanConfig.h"
#include "Mox/Ptr.h"
#include "ReactorColl.h"

namespace Bridging {

// Calls `f` with every VLAN the configuration has, then with every key that
// `published` (a cursor over what the library has published) walks, so that
// VLANs the configuration lost are visited too.
template <class Cursor, class F>
void forEachConfiguredOrPublishedVlan(const Mox::Ptr<Config const>& config, Cursor published,
                                      F&& f) {
  if (config) {
    for (auto it = config->vlanConfigIterator(); it; ++it) f(it.key());
  }
  for (; published; ++published) f(published.key());
}

// The reactor of one VLAN's configuration follows the configuration's entry.
template <class Owner, class R>
void watchVlanConfig(Mox::ReactorColl<VlanId, R>& reactors, Owner* owner,
                     const Mox::Ptr<Config const>& config, VlanId vlan, bool active) {
  reactors.watch(owner, vlan, config ? config->vlanConfig(vlan) : nullptr, active);
}

// One reactor per VLAN configuration, for every entry the configuration has.
template <class Owner, class R>
void watchVlanConfigs(Mox::ReactorColl<VlanId, R>& reactors, Owner* owner,
                      const Mox::Ptr<Config const>& config, bool active) {
  if (!config) return reactors.dropAll();
  reactors.watchAll(
      owner, config->vlanConfigIterator(), [&](VlanId v) { return config->vlanConfigContains(v); },
      active);
}

}  // namespace Bridging
