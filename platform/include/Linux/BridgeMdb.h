// The Linux bridge as the data plane: its multicast database and router
// ports over routing netlink, and a programmer that keeps them in line with
// the published snooping status of one VLAN.
//
// BridgeMdb is the kernel side of one bridge: it lists, adds and removes
// permanent database entries (an IPv4 group or an Ethernet group on a
// port) and reads and sets each port's multicast router mode. Requests are
// answered before the call returns.
//
// MdbProgrammer watches a VlanStatus of the published status (through the
// Status that holds it) and wants, for every Ethernet group and every port
// marked in it, a permanent entry of that Ethernet group on the port and
// one of every IPv4 group of the VLAN's protocol status that maps to that
// Ethernet address: the bridge forwards IPv4 frames by their IPv4 group
// alone, so the Ethernet entry serves only frames of other protocols. Every
// router port of the status is a permanent router port (mode 2), every
// other port takes no router (mode 0). Changes are applied on the loop turn
// after they were published, together.
//
// Restarts: programming can be switched off (programmingIs(false)) while
// the agent is torn down and rebuilt; the bridge keeps forwarding by what
// it has. reconcile() reads the database and the ports and adds and
// removes what differs from the status, whatever happened meanwhile.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "Bridging/IgmpSnooping/Status.h"
#include "Bridging/IgmpSnooping/VlanStatus.h"
#include "Bridging/EthGroup.h"
#include "Bridging/VlanId.h"
#include "Linux/Netlink.h"
#include "Mox/Ptr.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"

namespace Linux {

// One permanent entry: an IPv4 group (isIp) or an Ethernet group on the port
// of this kernel index.
struct MdbEntry {
  int port = 0;
  bool isIp = true;
  Zenap::IpAddr ip;
  Zenap::EthAddr mac;
  friend bool operator==(const MdbEntry&, const MdbEntry&) = default;
  friend auto operator<=>(const MdbEntry&, const MdbEntry&) = default;
  std::string stringValue() const;
};

// Multicast router modes of a bridge port.
enum class PortRouterMode : Mox::U8 { none = 0, learned = 1, permanent = 2, temporary = 3 };

class BridgeMdb {
 public:
  explicit BridgeMdb(std::string bridge) : bridge_(std::move(bridge)) {}

  // Finds the bridge and opens the netlink socket; false with error().
  bool open();
  const std::string& bridge() const { return bridge_; }
  int bridgeIfindex() const { return ifindex_; }
  const std::string& error() const { return error_; }

  // The bridge's permanent entries on its ports; false when the kernel
  // could not be read.
  bool entries(std::vector<MdbEntry>* out);
  // Adds the entry, or makes an existing one permanent; an entry that is
  // there already counts as added.
  bool entryIs(const MdbEntry& e);
  // Removes the entry; one that is not there counts as removed.
  bool entryDel(const MdbEntry& e);
  // The bridge's ports and their router modes.
  bool ports(std::map<int, PortRouterMode>* out);
  bool portRouterIs(int port, PortRouterMode mode);

 private:
  bool fail(const std::string& what);
  bool entryRequest(int type, const MdbEntry& e);

  std::string bridge_;
  int ifindex_ = 0;
  NetlinkSocket nl_;
  std::string error_;
};

class MdbProgrammer : public Mox::PtrInterface {
 public:
  // The kernel index of an interface's bridge port; 0 when it has none.
  using PortOf = std::function<int(const Zenap::IntfId&)>;

  // Programs `mdb` from `vlan` of `status`, with the IPv4 groups of the
  // same VLAN in `protocolStatus` when given. Programming starts on.
  MdbProgrammer(BridgeMdb* mdb, Bridging::VlanId vlan,
                Mox::Ptr<Bridging::IgmpSnooping::Status const> status, PortOf portOf,
                Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolStatus const> protocolStatus = nullptr);

  bool programming() const { return programming_; }
  // Off: changes are noted, nothing is written. On: what changed meanwhile
  // is written (against what this programmer wrote; reconcile() after an
  // outage of the programmer itself).
  void programmingIs(bool on);

  // What the status asks for now.
  std::set<MdbEntry> desiredEntries() const;
  std::set<int> desiredRouterPorts() const;

  // Writes what changed since the last write. True when every request
  // succeeded.
  bool sync();
  // Reads the kernel's entries and ports, then adds, removes and sets what
  // differs from the status. True when every request succeeded.
  bool reconcile();

  // Totals of requests, for the debug output.
  Mox::U64 entriesAdded() const { return added_; }
  Mox::U64 entriesRemoved() const { return removed_; }
  Mox::U64 failures() const { return failures_; }
  const std::set<MdbEntry>& programmed() const { return programmed_; }

  // A change was published; the write follows on a later turn.
  void handleChange();

 protected:
  ~MdbProgrammer() override;

 private:
  template <class T>
  struct Watch : T::NotifieeConst {
    explicit Watch(MdbProgrammer* o) : owner(o) {}
    MdbProgrammer* owner;
  };
  struct StatusWatch;
  struct VlanWatch;
  struct GroupWatch;
  struct ProtocolWatch;
  struct ContextWatch;

  // Binds the watchers to the entities there are now.
  void rebind();
  bool apply(const std::set<MdbEntry>& want, const std::set<int>& routers);
  bool applyRouters(const std::set<int>& routers);

  // What the next write covers: everything, or only the Ethernet groups
  // that changed (with the IPv4 groups behind their addresses) and the
  // router ports, so that a change costs what it touches, not what the
  // VLAN holds.
  void changedAll() {
    all_ = true;
    handleChange();
  }
  void changedGroup(const Zenap::EthAddr& mac) {
    changed_.insert(mac);
    handleChange();
  }
  void changedRouters() {
    routersChanged_ = true;
    handleChange();
  }
  void changedIpGroup(Zenap::IpAddr ip);
  void write();
  // The entries of one Ethernet group; its watcher bound to it.
  std::set<MdbEntry> desiredEntries(const Zenap::EthAddr& mac) const;
  void rebindGroup(const Zenap::EthAddr& mac);
  bool applyGroup(const Zenap::EthAddr& mac, const std::set<MdbEntry>& want);
  // Removes what of `have` is not wanted and adds what is wanted and not
  // programmed; `have` (which may be the programmed set itself) is read in
  // full before anything is removed.
  bool applyEntries(const std::set<MdbEntry>& have, const std::set<MdbEntry>& want);
  void indexIpGroups();
  void programmedAdd(const MdbEntry& e);
  void programmedDel(const MdbEntry& e);

  BridgeMdb* mdb_;
  Bridging::VlanId vlan_;
  Mox::Ptr<Bridging::IgmpSnooping::Status const> status_;
  PortOf portOf_;
  Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolStatus const> protocolStatus_;
  Mox::Ptr<StatusWatch> statusWatch_;
  Mox::Ptr<VlanWatch> vlanWatch_;
  std::map<Zenap::EthAddr, Mox::Ptr<GroupWatch>> groupWatch_;
  Mox::Ptr<ProtocolWatch> protocolWatch_;
  Mox::Ptr<ContextWatch> contextWatch_;
  bool programming_ = true;
  bool posted_ = false;
  bool all_ = true;
  bool routersChanged_ = false;
  std::set<Zenap::EthAddr> changed_;
  // The VLAN's IPv4 groups by their Ethernet address.
  std::map<Zenap::EthAddr, std::set<Zenap::IpAddr>> ipsOf_;
  std::set<MdbEntry> programmed_;
  // programmed_ by the Ethernet address an entry belongs to.
  std::map<Zenap::EthAddr, std::set<MdbEntry>> programmedOf_;
  std::set<int> routerPorts_;
  // Ports this programmer knows of: all that it set, and the bridge's.
  std::set<int> knownPorts_;
  Mox::U64 added_ = 0;
  Mox::U64 removed_ = 0;
  Mox::U64 failures_ = 0;
};

}  // namespace Linux
