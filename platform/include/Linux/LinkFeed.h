// Interfaces and their link state from the kernel's routing netlink.
//
// The feed dumps the kernel's links once and then follows its link events
// on the event loop. Every Ethernet-like link whose device name maps to an
// interface name is listed in the interface directory (AllIntfStatusDir,
// with the device name when it differs from the interface's) and in the
// Ethernet status directory (EthIntfStatusDir: administrative state from
// the device's up flag, link state from its running flag); a link that
// goes leaves both. When the kernel drops events (the socket overran) the
// feed dumps again and removes what is no longer there.
//
// A bridge can be watched as well: its multicast settings (snooping, table
// size) are handed to a function at every link message of it, and read
// again every poll interval, since the kernel says nothing when it turns
// the bridge's snooping off by itself (its table full).
#pragma once

#include <functional>
#include <map>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "Interface/AllIntfStatusDir.h"
#include "Interface/EthIntfStatusDir.h"
#include "Linux/Netlink.h"
#include "Mox/Clock.h"
#include "Mox/Ptr.h"
#include "Zenap/IntfId.h"

namespace Linux {

class LinkFeed : public Mox::PtrInterface {
 public:
  // The interface name of a kernel device; empty leaves the device out.
  using IntfNameOf = std::function<std::string(const std::string& deviceName)>;

  // Either directory may be null. Without `intfNameOf` every device is
  // listed under its own name.
  LinkFeed(Mox::Ptr<Interface::AllIntfStatusDir> allIntfStatusDir,
           Mox::Ptr<Interface::EthIntfStatusDir> ethIntfStatusDir, IntfNameOf intfNameOf = {});

  // Opens the netlink socket on the current event loop and starts the
  // first dump; false, with error(), when the kernel refuses.
  bool start();
  // Stops following; what was listed stays.
  void stop();
  bool started() const { return nl_.isOpen(); }
  const std::string& error() const { return error_; }

  // Reads what the kernel sent; the event loop calls it.
  void handleReadable();

  // The kernel device and its index of a listed interface; empty and 0
  // when it is not listed. Both are one hashed lookup (the bridge's
  // programmer asks for every port of every group it writes).
  std::string deviceName(const Zenap::IntfId& intf) const;
  int ifindex(const Zenap::IntfId& intf) const;
  // The interface of a listed kernel link; empty when none.
  Zenap::IntfId intfOf(int ifindex) const;

  // Watches the bridge of this device name: `onState` hears its settings
  // from every link message of it (events, dumps, and a read of it every
  // `poll` seconds; none when 0). An empty name stops watching.
  using BridgeHandler = std::function<void(const BridgeMcastState&)>;
  void bridgeWatchIs(const std::string& name, BridgeHandler onState, Mox::Seconds poll = 1.0);
  // Asks for the watched bridge's settings now (answered on the loop).
  void bridgeQuery();

  // Counts, for the debug output.
  Mox::U64 events() const { return events_; }
  Mox::U64 resyncs() const { return resyncs_; }

 protected:
  ~LinkFeed() override;

 private:
  struct Link {
    Zenap::IntfId intf;
    std::string deviceName;
  };

  void requestDump();
  void handleMsg(const struct nlmsghdr* nlh);
  void linkIs(int ifindex, const std::string& deviceName, unsigned flags);
  void linkDel(int ifindex);
  void dumpDone();
  void armPoll();
  struct PollTimer;

  Mox::Ptr<Interface::AllIntfStatusDir> all_;
  Mox::Ptr<Interface::EthIntfStatusDir> eth_;
  IntfNameOf intfNameOf_;
  NetlinkSocket nl_;
  std::string error_;
  std::map<int, Link> links_;
  // links_ by interface: each interface names at most one link.
  absl::flat_hash_map<Zenap::IntfId, int> ifindexOf_;
  bool dumping_ = false;
  std::map<int, bool> seen_;
  Mox::U64 events_ = 0;
  Mox::U64 resyncs_ = 0;
  std::string bridgeName_;
  BridgeHandler onBridge_;
  Mox::Seconds poll_ = 0;
  Mox::Ptr<PollTimer> pollTimer_;
};

}  // namespace Linux
