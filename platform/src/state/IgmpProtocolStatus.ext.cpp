/*
 * Files a context status under the VLAN id its configuration carries, so key and configuration
 * agree; a null configuration is rejected before being read.
 */
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"

#include "Bridging/IgmpSnooping/IgmpContextConfig.h"
#include "Mox/Exception.h"

namespace Bridging::IgmpSnooping {

Mox::Ptr<IgmpContextStatus> IgmpProtocolStatus::contextStatusIs(
    const Mox::Ptr<IgmpContextConfig const>& config) {
  if (!config) {
    Mox::throwNullMutatorParameter("Bridging::IgmpSnooping::IgmpProtocolStatus", "contextStatus");
  }
  return contextStatusIs(config->vlanId(), config);
}

}  // namespace Bridging::IgmpSnooping
