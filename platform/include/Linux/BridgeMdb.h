// The Linux bridge as the data plane: its multicast database and router
// ports over routing netlink, and a programmer that keeps them in line with
// the published snooping status of one VLAN.
//
// BridgeMdb is the kernel side of one bridge: it lists permanent database
// entries (an IPv4 group or an Ethernet group on a port) and the ports'
// multicast router modes, reads and sets the bridge's multicast snooping
// and table size (answered before the call returns), and writes entries
// and router modes in batches: the writes of one loop turn leave in one
// system call on a non-blocking socket. The kernel carries them out inside
// that call and answers only refusals, which are read right after it; the
// results are handed over on the next turn.
//
// MdbProgrammer watches a VlanStatus of the published status (through the
// Status that holds it) and wants, for every Ethernet group and every port
// marked in it, a permanent entry of that Ethernet group on the port, and
// for every IPv4 group of the VLAN's protocol status that maps to that
// Ethernet address and lists the port, a permanent entry of the IPv4 group
// on it: the bridge forwards IPv4 frames by their IPv4 group alone, so the
// Ethernet entry serves only frames of other protocols. (A port the
// Ethernet group has and none of its IPv4 groups lists, such as the peer
// link standing in for an MLAG interface, gets every IPv4 group of the
// address.) Every router port of the status is a permanent router port
// (mode 2), every other port takes no router (mode 0). Changes are written
// on the loop turn after they were published, together.
//
// The bridge's table holds a fixed number of entries; the programmer
// writes no more than fit (see tableSize()), logs a refused write once per
// cause and tries it again later, and follows the bridge's snooping: when
// it went off, the programmer says so and turns it on again once the table
// has room.
//
// Restarts: programming can be switched off (programmingIs(false)) while
// the agent is torn down and rebuilt; the bridge keeps forwarding by what
// it has. reconcile() reads the database and the ports and adds and
// removes what differs from the status, whatever happened meanwhile.
#pragma once

#include <compare>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/inlined_vector.h"
#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "Bridging/IgmpSnooping/Status.h"
#include "Bridging/IgmpSnooping/VlanStatus.h"
#include "Bridging/EthGroup.h"
#include "Bridging/VlanId.h"
#include "Linux/Netlink.h"
#include "Mox/EventLoop.h"
#include "Mox/Ptr.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"

namespace Linux {

// An Ethernet address as one number, in the order of its bytes: the
// programmer's many ordered lookups compare these, not six bytes each.
inline Mox::U64 macBits(const Zenap::EthAddr& m) { return m.value(); }
inline Zenap::EthAddr macOfBits(Mox::U64 v) {
  return Zenap::EthAddr(Mox::U8(v >> 40), Mox::U8(v >> 32), Mox::U8(v >> 24), Mox::U8(v >> 16), Mox::U8(v >> 8),
                        Mox::U8(v));
}
struct MacLess {
  bool operator()(const Zenap::EthAddr& a, const Zenap::EthAddr& b) const { return macBits(a) < macBits(b); }
};
using MacSet = std::set<Zenap::EthAddr, MacLess>;
template <class V>
using MacMap = std::map<Zenap::EthAddr, V, MacLess>;

// One permanent entry: an IPv4 group (isIp) or an Ethernet group on the port
// of this kernel index.
struct MdbEntry {
  int port = 0;
  bool isIp = true;
  Zenap::IpAddr ip;
  Zenap::EthAddr mac;
  friend bool operator==(const MdbEntry&, const MdbEntry&) = default;
  // The order of the members, as a defaulted one would be.
  friend std::strong_ordering operator<=>(const MdbEntry& a, const MdbEntry& b) {
    if (auto c = a.port <=> b.port; c != 0) return c;
    if (auto c = a.isIp <=> b.isIp; c != 0) return c;
    if (auto c = a.ip.value() <=> b.ip.value(); c != 0) return c;
    return macBits(a.mac) <=> macBits(b.mac);
  }
  std::string stringValue() const;
};

// What the bridge's table holds one entry of, whatever its ports: an IPv4
// group (isIp) or an Ethernet group. Its size (mcast_hash_max) counts these.
struct MdbKey {
  bool isIp = true;
  Zenap::IpAddr ip;
  Zenap::EthAddr mac;
  friend bool operator==(const MdbKey&, const MdbKey&) = default;
  friend std::strong_ordering operator<=>(const MdbKey& a, const MdbKey& b) {
    if (auto c = a.isIp <=> b.isIp; c != 0) return c;
    if (auto c = a.ip.value() <=> b.ip.value(); c != 0) return c;
    return macBits(a.mac) <=> macBits(b.mac);
  }
  std::string stringValue() const;
};
inline MdbKey keyOf(const MdbEntry& e) { return MdbKey{e.isIp, e.ip, e.mac}; }
// For the programmer's hashed tables: the members folded into one number
// and mixed.
struct MdbHash {
  static size_t mix(Mox::U64 h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return size_t(h);
  }
  size_t operator()(const MdbKey& k) const {
    return mix(macBits(k.mac) * 0x9e3779b97f4a7c15ULL ^ (Mox::U64(k.ip.value()) << 1 | (k.isIp ? 1 : 0)));
  }
  size_t operator()(const MdbEntry& e) const {
    return mix(operator()(keyOf(e)) ^ Mox::U64(Mox::U32(e.port)) << 32);
  }
};
// The Ethernet group an entry or key belongs to.
Zenap::EthAddr groupOf(const MdbEntry& e);
Zenap::EthAddr groupOf(const MdbKey& k);

// Multicast router modes of a bridge port.
enum class PortRouterMode : Mox::U8 { none = 0, learned = 1, permanent = 2, temporary = 3 };

// One write to the bridge: an entry added or removed, or a port's router
// mode set. The token is the writer's own, handed back with the result.
struct MdbWrite {
  enum class Kind : Mox::U8 { add, del, router };
  Kind kind = Kind::add;
  MdbEntry entry;
  int port = 0;
  PortRouterMode mode = PortRouterMode::none;
  Mox::U64 token = 0;
  std::string stringValue() const;
};

// The kernel's answer to one write: error 0 (an entry added that was
// there, or removed that was not, counts as done), or the errno and the
// text of the kernel's extended acknowledgement; `lost` when the answer
// never came (the socket overran or failed): whether it was done is not
// known. `overtaken`, on a refusal: a later write of the same entry (or
// router mode of the same port) was sent or waits to be, so this answer
// does not say what the bridge will hold.
struct MdbResult {
  MdbWrite write;
  int error = 0;
  std::string message;
  bool lost = false;
  bool overtaken = false;
};

class BridgeMdb final : private Mox::TurnEndHook {
 public:
  using ResultHandler = std::function<void(const MdbResult&)>;

  explicit BridgeMdb(std::string bridge) : bridge_(std::move(bridge)) {}
  ~BridgeMdb();
  BridgeMdb(const BridgeMdb&) = delete;
  BridgeMdb& operator=(const BridgeMdb&) = delete;

  // Finds the bridge and opens its two netlink sockets: one for requests
  // answered before the call returns (dumps, settings), and a non-blocking
  // one for the writes, watched on the event loop; false with error().
  bool open();
  void close();
  const std::string& bridge() const { return bridge_; }
  int bridgeIfindex() const { return ifindex_; }
  // The last failure, beginning with the bridge's name; and the same
  // without it.
  const std::string& error() const { return error_; }
  const std::string& cause() const { return cause_; }

  // The bridge's permanent entries on its ports; false when the kernel
  // could not be read. `others`, when given, gets the table's other entries
  // (learned ones, IPv6 groups, the bridge's own groups) by key.
  bool entries(std::vector<MdbEntry>* out, std::set<MdbKey>* others = nullptr);
  // The bridge's ports and their router modes.
  bool ports(std::map<int, PortRouterMode>* out);
  // The bridge's multicast settings; and setting its table size and its
  // snooping (each one request, answered before the call returns).
  bool mcastState(BridgeMcastState* out);
  bool hashMaxIs(Mox::U32 entries);
  bool snoopingIs(bool on);

  // Writes. Each goes into the batch of the turn, which leaves at the end
  // of the turn (a turn-end hook of the event loop) in one system call (a
  // large one in a few); outside a turn flush() sends it. The refusals are
  // read as soon as a batch is sent, and every write's result is handed to
  // the result handler on the next turn of the loop (at once when the mdb
  // is not open on one).
  // At most kMaxInFlight writes wait for their result; the rest wait here
  // until results are handed over.
  static constexpr size_t kMaxInFlight = 4096;
  // The one handler of the results; `owner` names who set it, so that
  // only the same owner takes it away again (resultHandlerDel).
  void resultHandlerIs(ResultHandler h, const void* owner = nullptr) {
    onResult_ = std::move(h);
    resultOwner_ = owner;
  }
  void resultHandlerDel(const void* owner) {
    if (owner != resultOwner_) return;
    onResult_ = nullptr;
    resultOwner_ = nullptr;
  }
  void writeIs(const MdbWrite& w);
  void flush();
  // Whether the batch leaves at the end of the turn running now.
  bool flushPending() const { return turnEndPending(); }
  // Forgets the writes not sent yet (those sent are still answered).
  void writesDelAll() {
    queue_.clear();
    queueHead_ = 0;
  }
  size_t queued() const { return queue_.size() - queueHead_; }
  size_t inFlight() const { return inFlight_; }
  bool idle() const { return queued() == 0 && inFlight_ == 0; }
  // Reads what waits on the write socket; the event loop calls it.
  void handleReadable();

  // The sequence number the writes' next one follows (tests).
  void writeSeqIs(unsigned seq) { wr_.seqIs(seq); }

  // Totals, for the debug output and the benchmarks.
  Mox::U64 batchesSent() const { return batchesSent_; }
  Mox::U64 writesSent() const { return writesSent_; }

 private:
  struct Sent {
    unsigned seq;
    MdbWrite write;
    int error = 0;
    std::string message;
    bool overtaken = false;
  };
  struct Batch {
    // Its refusals were read: every write's result is known.
    bool answered = false;
    std::vector<Sent> writes;
  };
  // Hands the results of the next turn's delivery to this mdb while it is
  // open.
  struct Relay : Mox::PtrInterface {
    explicit Relay(BridgeMdb* m) : mdb(m) {}
    BridgeMdb* mdb;
  };

  bool fail(const std::string& what);
  bool linkSet(const std::function<void(nlmsghdr*)>& fillData, const std::string& what);
  void put(const MdbWrite& w);
  void handleAck(const NetlinkAck& a);
  // Hands over the results of the answered batches, in order.
  void deliverAnswered();
  void lostAll();
  void deliver(Batch b, bool lost);
  // Marks the refusals of `b` that a later write overtook: one of the
  // batches from batches_[later] on, or the writes not sent yet.
  void markOvertaken(Batch& b, size_t later) const;
  void onTurnEnd() override { flush(); }

  std::string bridge_;
  int ifindex_ = 0;
  NetlinkSocket nl_;
  NetlinkSocket wr_;
  std::string error_;
  std::string cause_;
  ResultHandler onResult_;
  const void* resultOwner_ = nullptr;
  // The writes not sent yet, from queueHead_ on; the list is kept for the
  // next turn's writes once it is empty.
  std::vector<MdbWrite> queue_;
  size_t queueHead_ = 0;
  std::vector<Sent> open_;
  // An answered batch's list, emptied, for the next one to fill.
  std::vector<Sent> spare_;
  std::deque<Batch> batches_;
  Mox::Ptr<Mox::EventLoop> loop_;
  Mox::Ptr<Relay> relay_;
  bool deliveryPosted_ = false;
  size_t inFlight_ = 0;
  Mox::U64 batchesSent_ = 0;
  Mox::U64 writesSent_ = 0;
};

class MdbProgrammer : public Mox::PtrInterface {
 public:
  // The kernel index of an interface's bridge port; 0 when it has none.
  using PortOf = std::function<int(const Zenap::IntfId&)>;

  // Programs `mdb` (open) from `vlan` of `status`, with the IPv4 groups of
  // the same VLAN in `protocolStatus` when given. Programming starts on.
  // The table size is read from the bridge.
  MdbProgrammer(BridgeMdb* mdb, Bridging::VlanId vlan,
                Mox::Ptr<Bridging::IgmpSnooping::Status const> status, PortOf portOf,
                Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolStatus const> protocolStatus = nullptr);

  bool programming() const { return programming_; }
  // Off: changes are noted, nothing is written. On: what changed meanwhile
  // is written (against what this programmer wrote; reconcile() after an
  // outage of the programmer itself).
  void programmingIs(bool on);

  // What the status asks for now (whether it fits the table or not).
  std::set<MdbEntry> desiredEntries() const;
  std::set<int> desiredRouterPorts() const;

  // Writes everything that differs from what this programmer wrote.
  void sync();
  // Reads the kernel's entries and ports, then adds, removes and sets what
  // differs from the status. False when the kernel could not be read.
  bool reconcile();

  // The table. The bridge holds at most tableSize() entries (IPv4 and
  // Ethernet groups, whatever their ports; its mcast_hash_max) and gives up
  // snooping altogether when one more is asked of it. This programmer
  // leaves reserve() of them and those the table holds of others (found at
  // reconcile()) to the bridge's own learning, and writes no more groups
  // than fit in the rest, entryLimit(): a group beyond is not programmed
  // (its traffic reaches the router ports only, as an unknown group's does)
  // and is written as soon as there is room.
  Mox::U32 tableSize() const { return tableSize_; }
  void tableSizeIs(Mox::U32 entries);
  size_t reserve() const;
  size_t entryLimit() const;
  // Table entries this programmer holds (written or being written).
  size_t keysProgrammed() const { return keysCount_; }
  // Wanted entries, and Ethernet groups, that are not written for want of room.
  size_t entriesNotProgrammed() const { return notProgrammed_; }
  size_t groupsNotProgrammed() const { return waiting_.size(); }

  // The bridge's multicast settings as the link feed reports them. Snooping
  // that went off (by hand, or because the kernel's table was full) is
  // logged and counted; writing stops, and once the table has room again
  // the programmer turns it on, and reconciles.
  void bridgeStateIs(const BridgeMcastState& s);
  bool bridgeSnooping() const { return snooping_; }
  // When a refused write is tried again: after `first` seconds, doubling
  // while it is refused, up to `most`.
  void retryIntervalIs(Mox::Seconds first, Mox::Seconds most) {
    retryFirst_ = first;
    retryMost_ = most;
  }

  // Nothing waits to be written, sent or answered, nor to be tried again.
  bool idle() const;
  bool retrying() const { return !retry_.empty() || retryRouters_ || needReconcile_; }

  // Totals, for the debug output.
  Mox::U64 entriesAdded() const { return added_; }
  Mox::U64 entriesRemoved() const { return removed_; }
  // Refused writes (each one, also when tried again).
  Mox::U64 failures() const { return failures_; }
  // Times the bridge's snooping was found off, and turned on again.
  Mox::U64 snoopingLost() const { return snoopingLost_; }
  Mox::U64 snoopingRestored() const { return snoopingRestored_; }
  // What this programmer takes the bridge to hold (made on each call).
  std::set<MdbEntry> programmed() const;
  size_t programmedCount() const { return programmedCount_; }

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
  struct IpGroupWatch;
  struct Timer;
  struct IpOf;

  // Binds the watchers to the entities there are now.
  void rebind();
  void applyRouters(const std::set<int>& routers);

  // What the next write covers: everything, or only the Ethernet groups
  // that changed (with the IPv4 groups behind their addresses) and the
  // router ports, so that a change costs what it touches, not what the
  // VLAN holds.
  void changedAll() {
    all_ = true;
    handleChange();
  }
  void changedGroup(const Zenap::EthAddr& mac) {
    changed_.push_back(macBits(mac));
    handleChange();
  }
  void changedRouters() {
    routersChanged_ = true;
    handleChange();
  }
  void changedIpGroup(Zenap::IpAddr ip);
  void write();
  void writeAll();
  // The entries of one Ethernet group (`g`, when it was looked up); its
  // watcher bound to it, and the group handed back.
  void desiredEntries(const Zenap::EthAddr& mac, const Mox::Ptr<Bridging::EthGroup const>& g,
                      std::vector<MdbEntry>* out) const;
  Mox::Ptr<Bridging::EthGroup const> rebindGroup(const Zenap::EthAddr& mac);
  // The watcher of an IPv4 group of Ethernet address `mac` bound to
  // `group`; none when it is null.
  void rebindIpGroup(IpOf* at, const Zenap::EthAddr& mac,
                     const Mox::Ptr<Bridging::IgmpSnooping::IgmpGroup const>& group);
  void applyGroup(const Zenap::EthAddr& mac, const std::vector<MdbEntry>& want);
  // Removes what of `gone` is programmed and adds what of `want` is not
  // programmed while the table has room, the IPv4 entries first; `want` is
  // sorted, each entry once. Returns how many wanted entries found no
  // room.
  size_t applyEntries(const std::vector<MdbEntry>& gone, const std::vector<MdbEntry>& want,
                      MacMap<size_t>* leftOf = nullptr);
  bool isProgrammed(const MdbEntry& e) const;
  // Whether a programmed entry takes this table entry.
  bool holdsKey(const MdbKey& k) const;
  void notProgrammedIs(const Zenap::EthAddr& mac, size_t n);
  void indexIpGroups();
  void programmedAdd(const MdbEntry& e);
  void programmedDel(const MdbEntry& e);
  void send(MdbWrite w);
  void handleResult(const MdbResult& r);
  void refused(const MdbResult& r);
  void retryLater();
  void armAt(Mox::Seconds t);
  // The groups that found no room are written on a later turn when there
  // is room now, else the timer comes back when what was removed is gone.
  void waitingLater();
  void pruneFreeing();
  void handleTimer();
  void snoopingLostIs(const std::string& why);
  // Reads the bridge's settings once on a later turn (a write was refused
  // in a way that snooping gone off explains).
  void checkBridgeLater();
  void recover();
  bool reconcileFrom(const std::vector<MdbEntry>& have, const std::set<MdbKey>& others,
                     const std::map<int, PortRouterMode>& ports);
  std::string name() const;

  BridgeMdb* mdb_;
  Bridging::VlanId vlan_;
  Mox::Ptr<Bridging::IgmpSnooping::Status const> status_;
  PortOf portOf_;
  Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolStatus const> protocolStatus_;
  Mox::Ptr<StatusWatch> statusWatch_;
  Mox::Ptr<VlanWatch> vlanWatch_;
  Mox::Ptr<ProtocolWatch> protocolWatch_;
  Mox::Ptr<ContextWatch> contextWatch_;
  Mox::Ptr<Timer> timer_;
  bool checkPosted_ = false;
  bool programming_ = true;
  bool posted_ = false;
  bool all_ = true;
  bool routersChanged_ = false;
  // The Ethernet groups that changed (by macBits(), repeats included),
  // written in the order of their addresses; and the list being written.
  std::vector<Mox::U64> changed_;
  std::vector<Mox::U64> writing_;
  // One group's entries wanted (sorted, each once) and those of it to go,
  // filled anew for each group written.
  std::vector<MdbEntry> want_;
  std::vector<MdbEntry> gone_;
  // Per Ethernet address (by macBits()), in one table, so that the steps
  // of a new group find one slot: the watcher of the Ethernet group; the
  // VLAN's IPv4 groups of the address (sorted; most addresses have one),
  // each with the watcher of its ports, bound to the group (none for a
  // group only the MLAG peer lists); and the entries of it this programmer
  // takes the bridge to hold (sorted by table entry and then port, so that
  // the ports of one table entry are neighbours), each held without the
  // address it shares with the rest. A slot goes when it holds none of
  // these.
  struct IpOf {
    Zenap::IpAddr ip;
    Mox::Ptr<IpGroupWatch> watch;
  };
  using IpList = absl::InlinedVector<IpOf, 1>;
  struct Held {
    Mox::U32 ip;  // the IPv4 group (isIp), else 0
    int port;
    bool isIp;
    friend bool operator==(const Held&, const Held&) = default;
  };
  static Held heldOf(const MdbEntry& e) { return Held{e.isIp ? e.ip.value() : 0, e.port, e.isIp}; }
  // Whether two held entries are of one table entry (their ports aside).
  static bool sameEntryKey(const Held& a, const Held& b) { return a.isIp == b.isIp && a.ip == b.ip; }
  static MdbEntry entryOf(Mox::U64 mac, const Held& h) {
    return h.isIp ? MdbEntry{h.port, true, Zenap::IpAddr(h.ip), Zenap::EthAddr()}
                  : MdbEntry{h.port, false, Zenap::IpAddr(), macOfBits(mac)};
  }
  using HeldList = absl::InlinedVector<Held, 4>;
  struct GroupSlot {
    Mox::Ptr<GroupWatch> watch;
    IpList ips;
    HeldList held;
    bool empty() const { return !watch && ips.empty() && held.empty(); }
  };
  absl::flat_hash_map<Mox::U64, GroupSlot> groups_;
  // Drops the slots that hold nothing any more.
  void dropEmptySlots();
  // The slot of an address, null when it has none.
  const GroupSlot* slotOf(Mox::U64 mac) const {
    auto it = groups_.find(mac);
    return it == groups_.end() ? nullptr : &it->second;
  }
  size_t programmedCount_ = 0;
  // The table entries those take.
  size_t keysCount_ = 0;
  std::set<int> routerPorts_;
  // Ports this programmer knows of: all that it set, and the bridge's.
  std::set<int> knownPorts_;

  // The table.
  Mox::U32 tableSize_ = 0;
  size_t others_ = 0;
  MacMap<size_t> notProgrammedOf_;
  MacSet waiting_;
  size_t notProgrammed_ = 0;
  // Table entries this programmer removed lately: the kernel lets go of a
  // group on a timer after its last port went, so they count as taken for
  // kFreeing seconds.
  static constexpr Mox::Seconds kFreeing = 0.2;
  std::deque<std::pair<Mox::Seconds, size_t>> freeing_;
  size_t freeingCount_ = 0;

  // Writes on their way, by token: the answers to those sent up to
  // staleToken_ (before the last reconcile) say nothing more.
  Mox::U64 token_ = 0;
  Mox::U64 staleToken_ = 0;
  // Refused writes, tried again by the timer; refusals already logged.
  MacSet retry_;
  bool retryRouters_ = false;
  bool needReconcile_ = false;
  std::set<std::string> causes_;
  Mox::Seconds retryFirst_ = 1.0;
  Mox::Seconds retryMost_ = 30.0;
  Mox::Seconds retryDelay_ = 1.0;

  // The bridge's snooping.
  bool snooping_ = true;
  std::string stuckCause_;

  Mox::U64 added_ = 0;
  Mox::U64 removed_ = 0;
  Mox::U64 failures_ = 0;
  Mox::U64 snoopingLost_ = 0;
  Mox::U64 snoopingRestored_ = 0;
};

}  // namespace Linux
