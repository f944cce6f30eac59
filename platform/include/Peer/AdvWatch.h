// Watches an advertised status (a SyncStatus and everything under it) and
// tells every change as an edit of the wire format, in the order the
// changes are written.
//
//   auto w = Mox::make<Peer::AdvWatch>([&](const Peer::Op& op) { queue(op); });
//   w->statusIs(advStatus);     // first the edits that build it from nothing
//   ...                         // then one edit per change, as it happens
//   w->statusIs(nullptr);       // stops watching
//
// Notifications are synchronous, so each edit is told inside the setter
// that made the change. A whole-collection notification is answered by
// telling every entry that is there and the deletion of every entry told
// before that is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Bridging/IgmpSnooping/SyncStatus.h"
#include "Mox/Ptr.h"
#include "Peer/PeerWire.h"

namespace Peer {

class AdvWatch : public Mox::PtrInterface {
 public:
  using Emit = std::function<void(const Op&)>;
  explicit AdvWatch(Emit emit);

  // Binds to `s`, telling the edits that build it from nothing (after the
  // deletion of every VLAN told of a status watched before); null stops
  // watching and tells nothing.
  void statusIs(const Mox::Ptr<const Bridging::IgmpSnooping::SyncStatus>& s);
  Mox::Ptr<const Bridging::IgmpSnooping::SyncStatus> status() const;
  // Edits told since construction.
  uint64_t told() const;

  struct Ctx;
  class StatusW;

 protected:
  ~AdvWatch() override;

 private:
  std::unique_ptr<Ctx> ctx_;
  Mox::Ptr<StatusW> root_;
};

}  // namespace Peer
