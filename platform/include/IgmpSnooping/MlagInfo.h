// The MLAG facts that the host hands the snooping system.
#pragma once

#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "Zenap/IntfId.h"

namespace IgmpSnooping {

// What the snooping system asks about the MLAG pair. The host derives its own
// implementation; this base answers as a switch that is not in an MLAG pair:
// no MLAG interfaces, no peer link, no valid peer clock offset.
class MlagInfo : public Mox::PtrInterface {
 public:
  MlagInfo() = default;

  // The interface is an MLAG interface.
  virtual bool isMlagIntf(const Zenap::IntfId& intf) const { return false; }
  // The MLAG interface is down in the MLAG state.
  virtual bool isMlagIntfDown(const Zenap::IntfId& intf) const { return false; }
  // The peer-link interface; the empty id when there is none.
  virtual Zenap::IntfId peerLinkIntf() const { return Zenap::IntfId(); }
  // The peer's clock offset in seconds, meaningful when peerOffsetValid().
  virtual Mox::Seconds peerOffset() const { return 0.0; }
  virtual bool peerOffsetValid() const { return false; }

 protected:
  ~MlagInfo() override = default;
};

}  // namespace IgmpSnooping
