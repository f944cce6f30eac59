// Readings of a VLAN's protocol status that come from its configuration.
// The VLAN glue writes robustness and intervals only into the configuration;
// the status reads them from there on every call, so a change applies at the
// next use.

#include "Bridging/IgmpSnooping/IgmpContextStatus.h"

#include <cmath>
#include <limits>

#include "Bridging/IgmpSnooping/IgmpContextConfig.h"

namespace Bridging::IgmpSnooping {

namespace {

// A status built without a configuration reads the configuration defaults.
const IgmpContextConfig& configOf(const IgmpContextStatus& status) {
  static const Mox::Ptr<IgmpContextConfig const> defaults =
      Mox::make<IgmpContextConfig>(Bridging::VlanId(1));
  const Mox::Ptr<IgmpContextConfig const>& config = status.config();
  return config ? *config : *defaults;
}

// An interval as the arithmetic below uses it: never negative, NaN as 0.
Mox::Seconds nonNegative(Mox::Seconds s) { return s > 0.0 ? s : 0.0; }

// Whole seconds of an interval, capped at the largest U32.
Mox::U32 wholeSeconds(Mox::Seconds s) {
  constexpr Mox::U32 kMax = std::numeric_limits<Mox::U32>::max();
  s = nonNegative(s);
  if (s >= static_cast<Mox::Seconds>(kMax)) return kMax;
  return static_cast<Mox::U32>(std::trunc(s));
}

}  // namespace

Mox::U32 IgmpContextStatus::robustness() const { return configOf(*this).robustness(); }

Mox::U32 IgmpContextStatus::queryInterval() const {
  return wholeSeconds(configOf(*this).queryInterval());
}

Mox::U32 IgmpContextStatus::restartQueryInterval() const {
  return wholeSeconds(configOf(*this).restartQueryInterval());
}

Mox::Seconds IgmpContextStatus::groupMembershipInterval() const {
  const IgmpContextConfig& c = configOf(*this);
  return static_cast<Mox::Seconds>(c.robustness()) * nonNegative(c.queryInterval()) +
         nonNegative(queryResponseInterval());
}

Mox::Seconds IgmpContextStatus::otherQuerierPresentInterval() const {
  const IgmpContextConfig& c = configOf(*this);
  return static_cast<Mox::Seconds>(c.robustness()) * nonNegative(c.queryInterval()) +
         nonNegative(queryResponseInterval()) / 2.0;
}

}  // namespace Bridging::IgmpSnooping
