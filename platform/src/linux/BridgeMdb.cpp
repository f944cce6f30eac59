/*
 * Programs a Linux bridge's multicast database and router ports over netlink from one VLAN's IGMP
 * snooping state. BridgeMdb is the transport: one socket serves dumps and settings, the other
 * carries batched writes whose refusals come back as results on a later turn. MdbProgrammer
 * collects changes from its watchers, compares the wanted entries with those it believes the
 * bridge holds, and sends the difference. It keeps within the bridge's table size and retries
 * refusals on a timer. After lost answers, or once snooping was off, it reads the bridge and
 * starts from what is really there.
 */
#include "Linux/BridgeMdb.h"

#include <arpa/inet.h>
#include <errno.h>
#include <libmnl/libmnl.h>
#include <linux/if_bridge.h>
#include <linux/if_ether.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "Bridging/IgmpSnooping/IgmpGroup.h"
#include "Mox/Clock.h"
#include "Mox/EventLoop.h"
#include "Mox/Log.h"
#include "Mox/Pool.h"
#include "Mox/Trace.h"
#include "Zenap/Pkt.h"

namespace Linux {

using Mox::Ptr;
using Zenap::EthAddr;
using Zenap::IntfId;
using Zenap::IpAddr;

namespace {

const Mox::TraceHandle trace("BridgeMdb");

// This and tableRoomLog form a pair: notProgrammedIs() logs the first when its count of unwritten
// entries leaves zero and the second when the count is back at zero.
const Mox::LogHandle tableFullLog(
    "BRIDGE_MDB_TABLE_FULL", Mox::LogSeverity::warning,
    "Bridge %d: its multicast table has room for no more groups (%d entries for the agent of its "
    "%d); group %d and any later ones are not programmed and reach the router ports only",
    "The bridge's multicast table (mcast_hash_max) holds a fixed number of groups, and the bridge "
    "gives up snooping altogether when one more is asked of it, so the agent writes no more than "
    "fit. The groups it could not write are forwarded as unknown groups, to the multicast router "
    "ports only, until there is room.",
    "Raise dataPlane.mcastHashMax, or limit the groups with the VLAN's maxGroups.", 0.0, 1.0, 0);
const Mox::LogHandle tableRoomLog(
    "BRIDGE_MDB_TABLE_ROOM", Mox::LogSeverity::notice,
    "Bridge %d: every group is programmed again (%d table entries for the agent)",
    "The groups that found no room in the bridge's multicast table are written now.",
    Mox::NoActionRequired, 0.0, 1.0, 0);
// Logged once per cause until writesDoneLog reports the refusals over, which also forgets the
// causes.
const Mox::LogHandle writeRefusedLog(
    "BRIDGE_MDB_WRITE_REFUSED", Mox::LogSeverity::warning,
    "Bridge %d refused %d: %d; it is tried again later",
    "The kernel refused a write to the bridge's multicast database or router ports. It is written "
    "again after a while, and more refusals of the same cause are not logged.",
    "Check the bridge and its ports (ip -d link show, bridge mdb show).", 0.0, 1.0, 0);
const Mox::LogHandle writesDoneLog(
    "BRIDGE_MDB_WRITES_DONE", Mox::LogSeverity::notice,
    "Bridge %d: the refused writes went through (%d refusals in all)",
    "The writes the kernel had refused are in the bridge now.", Mox::NoActionRequired, 0.0, 1.0, 0);
const Mox::LogHandle snoopingOffLog(
    "BRIDGE_SNOOPING_OFF", Mox::LogSeverity::error,
    "Bridge %d: multicast snooping is off%d; it floods every multicast frame to every port "
    "(%d times since the agent started)",
    "The bridge forwards multicast by its database only while its snooping is on. The kernel "
    "turns it off by itself when its multicast table is full; it can also be turned off by hand. "
    "The agent turns it on again and reprograms the bridge once the table has room.",
    "Raise dataPlane.mcastHashMax if the table was full.", 0.0, 1.0, 0);
const Mox::LogHandle snoopingOnLog(
    "BRIDGE_SNOOPING_ON", Mox::LogSeverity::notice,
    "Bridge %d: multicast snooping is on again and its database reprogrammed (%d entries of "
    "others found in its table)",
    "The bridge forwards multicast by its database again.", Mox::NoActionRequired, 0.0, 1.0, 0);
const Mox::LogHandle snoopingStaysOffLog(
    "BRIDGE_SNOOPING_STAYS_OFF", Mox::LogSeverity::warning,
    "Bridge %d: multicast snooping stays off: %d; tried again later",
    "The agent could not turn the bridge's snooping on again yet.",
    "Make room in the bridge's multicast table (bridge mdb show), or raise its mcast_hash_max.", 0.0,
    1.0, 0);

// The attributes in `len` bytes at `start`; a malformed one ends the walk.
template <class F>
void forEachAttrIn(const void* start, size_t len, F&& f) {
  const auto* a = static_cast<const nlattr*>(start);
  // Signed, because the step to the next attribute is rounded up to 4 bytes. A last attribute of 6
  // bytes with 6 left steps by 8, which gives -2 and ends the loop.
  int rem = static_cast<int>(len);
  while (rem > 0 && mnl_attr_ok(a, rem)) {
    f(a);
    const auto* next = mnl_attr_next(a);
    rem -= static_cast<int>(reinterpret_cast<const char*>(next) - reinterpret_cast<const char*>(a));
    a = next;
  }
}

template <class F>
void forEachAttr(const nlattr* nest, F&& f) {
  forEachAttrIn(mnl_attr_get_payload(nest), mnl_attr_get_payload_len(nest), f);
}

// The attributes of a message behind its fixed header of `hdr` bytes.
template <class F>
void forEachMsgAttr(const nlmsghdr* m, size_t hdr, F&& f) {
  const size_t payload = mnl_nlmsg_get_payload_len(m);
  // A message too short for its header has no attributes, and without this check the unsigned
  // subtraction below would wrap to a huge length.
  if (payload < MNL_ALIGN(hdr)) return;
  forEachAttrIn(static_cast<const char*>(mnl_nlmsg_get_payload(m)) + MNL_ALIGN(hdr),
                payload - MNL_ALIGN(hdr), f);
}

// The order of a group's programmed entries: by table entry (the Ethernet
// group first, then the IPv4 groups by address, as keyOf() orders them
// within one address), then port.
template <class H>
bool heldFirst(const H& a, const H& b) {
  // The ports of one table entry end up next to each other in this order. programmedAdd(),
  // programmedDel() and holdsKey() rely on that when they look at neighbours only.
  if (a.isIp != b.isIp) return !a.isIp;
  if (a.ip != b.ip) return a.ip < b.ip;
  return a.port < b.port;
}

// The place of `ip` in a list sorted by address, added there when it is
// not in it.
template <class List>
auto ipListAdd(List* ips, IpAddr ip) {
  auto at = std::lower_bound(ips->begin(), ips->end(), ip,
                             [](const auto& e, IpAddr a) { return e.ip.value() < a.value(); });
  // The pointer handed back points into the list, so it holds only until the list is next changed.
  if (at == ips->end() || !(at->ip == ip)) at = ips->insert(at, {ip, nullptr});
  return &*at;
}

std::string errnoText(int err, const std::string& kernel) {
  std::string s = strerror(err);
  if (!kernel.empty()) s += " (kernel: " + kernel + ")";
  return s;
}

}  // namespace

// Several IPv4 groups can share one Ethernet group, because only the low 23 bits of the address go
// into it. That is why the programmer indexes its slots by Ethernet address and keeps a list of
// IPv4 addresses in each.
EthAddr groupOf(const MdbEntry& e) { return e.isIp ? Zenap::ipMcastMacAddr(e.ip) : e.mac; }
EthAddr groupOf(const MdbKey& k) { return k.isIp ? Zenap::ipMcastMacAddr(k.ip) : k.mac; }

std::string MdbEntry::stringValue() const {
  std::ostringstream os;
  if (isIp) {
    os << ip;
  } else {
    os << mac;
  }
  os << " on port " << port;
  return os.str();
}

std::string MdbKey::stringValue() const {
  std::ostringstream os;
  if (isIp) {
    os << ip;
  } else {
    os << mac;
  }
  return os.str();
}

std::string MdbWrite::stringValue() const {
  switch (kind) {
    case Kind::add:
      return "adding " + entry.stringValue();
    case Kind::del:
      return "removing " + entry.stringValue();
    case Kind::router:
      return "router mode " + std::to_string(int(mode)) + " of port " + std::to_string(port);
  }
  return "?";
}

// ---------------------------------------------------------------------------

BridgeMdb::~BridgeMdb() { close(); }

// Returns false so that a caller can report and leave in one statement. The cause is kept without
// the bridge's name too, for log messages that name the bridge themselves.
bool BridgeMdb::fail(const std::string& what) {
  cause_ = what;
  error_ = bridge_ + ": " + what;
  MOX_TRACE(trace, 3, error_);
  return false;
}

bool BridgeMdb::open() {
  // Opening again starts from nothing: queued writes and batches of the earlier sockets are
  // dropped.
  close();
  ifindex_ = static_cast<int>(if_nametoindex(bridge_.c_str()));
  if (ifindex_ <= 0) return fail(std::string("no such bridge: ") + strerror(errno));
  if (!nl_.open(0, false)) return fail(nl_.error());
  if (!wr_.open(0, true)) {
    // Both sockets are open or neither is, so a failed open leaves no half-usable object.
    nl_.close();
    return fail(wr_.error());
  }
  loop_ = Mox::activityManager();
  BridgeMdb* self = this;
  // The callback holds a plain pointer, which close() makes harmless by ending the watch; the
  // destructor goes through close() as well.
  loop_->watchFd(wr_.fd(), [self] { self->handleReadable(); });
  return true;
}

void BridgeMdb::close() {
  // Done while the socket is still open, since the watch is found by its descriptor.
  if (wr_.isOpen() && loop_) loop_->unwatchFd(wr_.fd());
  loop_ = nullptr;
  // A delivery already posted keeps the relay alive and finds no object behind it, so it does
  // nothing when its turn comes. The writes dropped here are not reported to the result handler.
  if (relay_) relay_->mdb = nullptr;
  relay_ = nullptr;
  deliveryPosted_ = false;
  wr_.close();
  nl_.close();
  writesDelAll();
  batches_.clear();
  inFlight_ = 0;
}

// Splits the bridge's table in two: permanent entries on its ports go to `out`, and the keys of
// all the rest go to `others`, if asked for. One group can appear in both, for instance permanent
// on one port and learned on another, so callers that count must take out the overlap.
bool BridgeMdb::entries(std::vector<MdbEntry>* out, std::set<MdbKey>* others) {
  out->clear();
  if (others) others->clear();
  NetlinkRequest r = nl_.newRequest(RTM_GETMDB, NLM_F_DUMP, sizeof(br_port_msg));
  r.fixedHdr<br_port_msg>()->family = AF_BRIDGE;
  r.fixedHdr<br_port_msg>()->ifindex = static_cast<__u32>(ifindex_);
  const int bridge = ifindex_;
  const bool ok = nl_.request(r.nlh, [out, others, bridge](const nlmsghdr* m) {
    // The kernel answers a dump in RTM_GETMDB messages.
    if ((m->nlmsg_type != RTM_NEWMDB && m->nlmsg_type != RTM_GETMDB) ||
        mnl_nlmsg_get_payload_len(m) < sizeof(br_port_msg)) {
      return;
    }
    const auto* p = static_cast<const br_port_msg*>(mnl_nlmsg_get_payload(m));
    if (p->ifindex != static_cast<__u32>(bridge)) return;  // another bridge
    forEachMsgAttr(m, sizeof(br_port_msg), [&](const nlattr* top) {
      if (mnl_attr_get_type(top) != MDBA_MDB) return;
      forEachAttr(top, [&](const nlattr* ent) {
        if (mnl_attr_get_type(ent) != MDBA_MDB_ENTRY) return;
        forEachAttr(ent, [&](const nlattr* info) {
          if (mnl_attr_get_type(info) != MDBA_MDB_ENTRY_INFO ||
              mnl_attr_get_payload_len(info) < sizeof(br_mdb_entry)) {
            return;
          }
          // Only the leading structure is read; the size check above lets a longer payload
          // through.
          br_mdb_entry e;
          memcpy(&e, mnl_attr_get_payload(info), sizeof(e));
          MdbEntry me;
          me.port = static_cast<int>(e.ifindex);
          bool known = true;
          if (e.addr.proto == htons(ETH_P_IP)) {
            // Addresses are kept in host byte order here and turned back by put().
            me.ip = IpAddr(ntohl(e.addr.u.ip4));
          } else if (e.addr.proto == 0) {
            me.isIp = false;
            const auto* m6 = e.addr.u.mac_addr;
            me.mac = EthAddr(m6[0], m6[1], m6[2], m6[3], m6[4], m6[5]);
          } else {
            known = false;  // IPv6: not this programmer's
          }
          // An entry on the bridge device itself is not on a port, so even a permanent one counts
          // among the others.
          if (known && e.state == MDB_PERMANENT && static_cast<int>(e.ifindex) != bridge) {
            out->push_back(me);
            return;
          }
          if (!others) return;
          if (known) {
            others->insert(keyOf(me));
          } else {
            // An IPv6 group: its place in the table, told apart by its
            // address folded into a key of its own kind.
            MdbKey k;
            k.isIp = false;
            const auto* a6 = reinterpret_cast<const Mox::U8*>(&e.addr.u.ip6);
            // The 16 address bytes are folded into 32 bits, which fill the last four bytes of the
            // key. The same IPv6 group on two ports gives the same key and so counts once.
            Mox::U32 h = 2166136261u;
            for (int i = 0; i < 16; ++i) h = (h ^ a6[i]) * 16777619u;
            k.mac = EthAddr(0x33, 0x33, Mox::U8(h >> 24), Mox::U8(h >> 16), Mox::U8(h >> 8), Mox::U8(h));
            others->insert(k);
          }
        });
      });
    });
  });
  return ok ? true : fail("reading the database: " + nl_.error());
}

bool BridgeMdb::ports(std::map<int, PortRouterMode>* out) {
  out->clear();
  NetlinkRequest r = nl_.newRequest(RTM_GETLINK, NLM_F_DUMP, sizeof(ifinfomsg));
  r.fixedHdr<ifinfomsg>()->ifi_family = AF_BRIDGE;
  const int bridge = ifindex_;
  const bool ok = nl_.request(r.nlh, [out, bridge](const nlmsghdr* m) {
    if (m->nlmsg_type != RTM_NEWLINK || mnl_nlmsg_get_payload_len(m) < sizeof(ifinfomsg)) return;
    const auto* i = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(m));
    int master = 0;
    // Stays at -1 when the link carries no router mode, and such a link is left out of the map.
    int mode = -1;
    forEachMsgAttr(m, sizeof(ifinfomsg), [&](const nlattr* a) {
      const int t = mnl_attr_get_type(a);
      if (t == IFLA_MASTER && mnl_attr_get_payload_len(a) >= 4) master = static_cast<int>(mnl_attr_get_u32(a));
      if (t == IFLA_PROTINFO) {
        forEachAttr(a, [&](const nlattr* b) {
          if (mnl_attr_get_type(b) == IFLA_BRPORT_MULTICAST_ROUTER && mnl_attr_get_payload_len(b) >= 1) {
            mode = mnl_attr_get_u8(b);
          }
        });
      }
    });
    // The dump is not limited to one bridge, so the ports are picked by their master, and the
    // bridge's own link is passed over.
    if (master == bridge && i->ifi_index != bridge && mode >= 0) {
      (*out)[i->ifi_index] = static_cast<PortRouterMode>(mode);
    }
  });
  return ok ? true : fail("reading the ports: " + nl_.error());
}

bool BridgeMdb::mcastState(BridgeMcastState* out) {
  NetlinkRequest r = nl_.newRequest(RTM_GETLINK, 0, sizeof(ifinfomsg));
  r.fixedHdr<ifinfomsg>()->ifi_family = AF_UNSPEC;
  r.fixedHdr<ifinfomsg>()->ifi_index = ifindex_;
  // Tells a request that worked but was answered by something other than a bridge from a request
  // that failed.
  bool found = false;
  const bool ok = nl_.request(r.nlh, [&](const nlmsghdr* m) {
    if (parseBridgeMcastState(m, out)) found = true;
  });
  if (!ok) return fail("reading the bridge's settings: " + nl_.error());
  if (!found) return fail("not a bridge");
  return true;
}

// Changes one setting of the bridge. The callback puts its attribute into the innermost nest,
// between the kind that names the driver and the two closing calls.
bool BridgeMdb::linkSet(const std::function<void(nlmsghdr*)>& fillData, const std::string& what) {
  NetlinkRequest r = nl_.newRequest(RTM_NEWLINK, 0, sizeof(ifinfomsg));
  r.fixedHdr<ifinfomsg>()->ifi_family = AF_UNSPEC;
  r.fixedHdr<ifinfomsg>()->ifi_index = ifindex_;
  nlattr* info = mnl_attr_nest_start(r.nlh, IFLA_LINKINFO);
  mnl_attr_put_strz(r.nlh, IFLA_INFO_KIND, "bridge");
  nlattr* data = mnl_attr_nest_start(r.nlh, IFLA_INFO_DATA);
  fillData(r.nlh);
  // The inner nest is closed first, because closing a nest writes its length from the message's
  // current end.
  mnl_attr_nest_end(r.nlh, data);
  mnl_attr_nest_end(r.nlh, info);
  if (nl_.request(r.nlh)) return true;
  return fail(what + ": " + nl_.error());
}

bool BridgeMdb::hashMaxIs(Mox::U32 entries) {
  return linkSet([entries](nlmsghdr* n) { mnl_attr_put_u32(n, IFLA_BR_MCAST_HASH_MAX, entries); },
                 "setting mcast_hash_max " + std::to_string(entries));
}

bool BridgeMdb::snoopingIs(bool on) {
  return linkSet([on](nlmsghdr* n) { mnl_attr_put_u8(n, IFLA_BR_MCAST_SNOOPING, on ? 1 : 0); },
                 std::string("turning multicast snooping ") + (on ? "on" : "off"));
}

// Writes made in one turn are collected and leave together at its end, in the order they were
// made. Without an event loop they stay queued until flush() is called.
void BridgeMdb::writeIs(const MdbWrite& w) {
  queue_.push_back(w);
  if (loop_ && !turnEndPending()) loop_->atTurnEnd(this);
}

// Builds one message in place in the batch buffer and remembers it in open_ under its sequence
// number, by which handleAck() finds the write again.
void BridgeMdb::put(const MdbWrite& w) {
  auto* nlh = static_cast<nlmsghdr*>(wr_.batchNext());
  // The length must cover the bare header before anything is added, because libmnl appends at the
  // position the length gives.
  nlh->nlmsg_len = MNL_ALIGN(sizeof(nlmsghdr));
  if (w.kind == MdbWrite::Kind::router) {
    nlh->nlmsg_type = RTM_SETLINK;
    auto* i = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(ifinfomsg)));
    i->ifi_family = AF_BRIDGE;
    i->ifi_index = w.port;
    nlattr* nest = mnl_attr_nest_start(nlh, IFLA_PROTINFO);
    mnl_attr_put_u8(nlh, IFLA_BRPORT_MULTICAST_ROUTER, static_cast<Mox::U8>(w.mode));
    mnl_attr_nest_end(nlh, nest);
  } else {
    const bool add = w.kind == MdbWrite::Kind::add;
    nlh->nlmsg_type = add ? RTM_NEWMDB : RTM_DELMDB;
    nlh->nlmsg_flags = add ? NLM_F_CREATE | NLM_F_REPLACE : 0;
    auto* p = static_cast<br_port_msg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(br_port_msg)));
    p->family = AF_BRIDGE;
    p->ifindex = static_cast<__u32>(ifindex_);
    // Zeroed first: for an Ethernet group the protocol stays 0, which is also how entries()
    // recognises one in a dump.
    br_mdb_entry be{};
    be.ifindex = static_cast<__u32>(w.entry.port);
    be.state = MDB_PERMANENT;
    if (w.entry.isIp) {
      be.addr.proto = htons(ETH_P_IP);
      be.addr.u.ip4 = htonl(w.entry.ip.value());
    } else {
      memcpy(be.addr.u.mac_addr, w.entry.mac.bytes().data(), 6);
    }
    mnl_attr_put(nlh, MDBA_SET_ENTRY, sizeof(be), &be);
  }
  const unsigned seq = wr_.batchPut();
  open_.push_back(Sent{seq, w, 0, {}});
}

// Sends one batch and reads its refusals in the same call, but leaves the results for the next
// turn. Writes beyond kMaxInFlight remain queued, and deliverAnswered() sends them on once earlier
// batches are accounted for.
void BridgeMdb::flush() {
  while (queueHead_ < queue_.size() && inFlight_ + open_.size() < kMaxInFlight) put(queue_[queueHead_++]);
  if (queueHead_ == queue_.size()) {
    writesDelAll();
  } else if (queueHead_ > queue_.size() / 2) {
    // The sent front is cut off only when it makes up more than half of the list, so a long queue
    // is not shifted for every batch. With 1000 writes and the head at 501, 501 are erased and 499
    // move to the front.
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queueHead_));
    queueHead_ = 0;
  }
  if (open_.empty()) return;
  Batch b;
  b.writes.swap(open_);
  // The next batch fills the list an answered one left behind.
  open_.swap(spare_);
  const bool sent = wr_.batchSend();
  ++batchesSent_;
  writesSent_ += b.writes.size();
  inFlight_ += b.writes.size();
  // Taken before the move below, which empties the batch's list.
  const size_t n = b.writes.size();
  // Stored before the answers are read, since handleAck() looks for the refused write in this
  // list.
  batches_.push_back(std::move(b));
  if (!sent) {
    // Not (all) sent: nobody will answer.
    MOX_TRACE(trace, 3, bridge_ << ": sending a batch: " << wr_.error());
    lostAll();
    return;
  }
  // The kernel carried the batch out inside the send: its refusals are
  // waiting now, and no acknowledgement of success is asked for or read.
  if (!wr_.readAcks([this](const NetlinkAck& a) { handleAck(a); })) {
    MOX_TRACE(trace, 3, bridge_ << ": reading the answers: " << wr_.error());
    lostAll();
    return;
  }
  batches_.back().answered = true;
  MOX_TRACE(trace, 8, bridge_ << ": batch of " << n << " writes sent");
  // The results are handed over on the next turn, so that a write made
  // meanwhile still overtakes a refusal, as it would have while the
  // answers were on their way.
  if (deliveryPosted_) return;
  // With no loop to post to, the results are handed over within this call.
  if (!loop_) {
    deliverAnswered();
    return;
  }
  deliveryPosted_ = true;
  // Made once and shared by later posts. It stands between the posted function and this object, so
  // that close() can cut the connection.
  if (!relay_) relay_ = Mox::make<Relay>(this);
  loop_->post([r = relay_] {
    if (r->mdb) r->mdb->deliverAnswered();
  });
}

void BridgeMdb::deliverAnswered() {
  deliveryPosted_ = false;
  // Results go out in the order of sending; a batch whose answers have not been read holds back
  // those behind it.
  while (!batches_.empty() && batches_.front().answered) {
    Batch b = std::move(batches_.front());
    // Removed from the list before it is marked, so that index 0 is the first batch sent after it.
    batches_.pop_front();
    markOvertaken(b, 0);
    deliver(std::move(b), false);
  }
  // Writes that waited for room in flight leave at the end of this turn.
  if (queued() && !turnEndPending()) {
    if (loop_) {
      loop_->atTurnEnd(this);
    } else {
      flush();
    }
  }
}

// Marks each refused write that a later write to the same entry or port has replaced. `later` is
// the index of the first batch sent after `b`. Entries are compared without regard to add or
// remove, because either one replaces what the other left.
void BridgeMdb::markOvertaken(Batch& b, size_t later) const {
  // Only a refusal needs to know whether a later write overtook it.
  if (std::none_of(b.writes.begin(), b.writes.end(), [](const Sent& s) { return s.error != 0; })) return;
  // The writes after b's, in the order they were sent or will be.
  absl::flat_hash_set<MdbEntry, MdbHash> entries;
  absl::flat_hash_set<int> routers;
  auto note = [&](const MdbWrite& w) {
    if (w.kind == MdbWrite::Kind::router) {
      routers.insert(w.port);
    } else {
      entries.insert(w.entry);
    }
  };
  auto written = [&](const MdbWrite& w) {
    return w.kind == MdbWrite::Kind::router ? routers.count(w.port) != 0 : entries.count(w.entry) != 0;
  };
  for (size_t i = later; i < batches_.size(); ++i) {
    for (const Sent& s : batches_[i].writes) note(s.write);
  }
  for (const Sent& s : open_) note(s.write);
  for (size_t i = queueHead_; i < queue_.size(); ++i) note(queue_[i]);
  // Walked from the back, so that each write is compared only with those after it. In a batch that
  // adds X and then removes X, the removal is noted first; a refused add is then overtaken, while
  // a refused removal is not.
  for (auto it = b.writes.rbegin(); it != b.writes.rend(); ++it) {
    if (it->error) it->overtaken = written(it->write);
    note(it->write);
  }
}

void BridgeMdb::deliver(Batch b, bool lost) {
  // Lowered before the results are handed over, because handleResult() asks whether anything is
  // still in flight. The minimum keeps the unsigned count from wrapping.
  inFlight_ -= std::min(inFlight_, b.writes.size());
  for (Sent& s : b.writes) {
    MdbResult r;
    r.write = s.write;
    r.error = s.error;
    r.message = std::move(s.message);
    // Added what was there, removed what was not: done.
    if ((s.write.kind == MdbWrite::Kind::add && r.error == EEXIST) ||
        (s.write.kind == MdbWrite::Kind::del && r.error == ENOENT)) {
      r.error = 0;
      r.message.clear();
    }
    // In a lost batch, a write whose refusal had already been read is reported with its error, not
    // as lost.
    r.lost = lost && s.error == 0;
    r.overtaken = r.error != 0 && s.overtaken;
    if (onResult_) onResult_(r);
  }
  // Kept for a later batch: a burst's list of thousands of writes is not
  // allocated and freed again each turn.
  if (b.writes.capacity() > spare_.capacity()) {
    b.writes.clear();
    spare_.swap(b.writes);
  }
}

// Finds the write a refusal belongs to by sequence number, looking through the batches from the
// newest back. A number that fits none of them is ignored.
void BridgeMdb::handleAck(const NetlinkAck& a) {
  // Only refusals are answered; they belong to the batch just sent, the
  // last one not handed over yet.
  if (!a.error) return;
  for (auto b = batches_.rbegin(); b != batches_.rend(); ++b) {
    auto& w = b->writes;
    // Later than the last write of this batch, and those still to be looked at are older.
    if (w.empty() || seqBefore(w.back().seq, a.seq)) return;
    if (seqBefore(a.seq, w.front().seq)) continue;
    // Numbers rise within a batch, so a binary search finds the write. In a batch numbered 101 to
    // 140, a refusal of 120 falls on the twentieth write.
    auto it = std::lower_bound(w.begin(), w.end(), a.seq,
                               [](const Sent& s, unsigned q) { return seqBefore(s.seq, q); });
    if (it != w.end() && it->seq == a.seq) {
      it->error = a.error;
      it->message = a.message;
    }
    return;
  }
}

void BridgeMdb::lostAll() {
  // All batches are marked before the first is delivered, because the marking reads the batches
  // that follow.
  for (size_t i = 0; i < batches_.size(); ++i) markOvertaken(batches_[i], i + 1);
  std::deque<Batch> gone;
  // Taken out of the member first, so that the result handler sees an empty list while it runs.
  gone.swap(batches_);
  // A batch whose answers were read is not lost.
  for (Batch& b : gone) deliver(std::move(b), !b.answered);
}

void BridgeMdb::handleReadable() {
  // The event loop may still call in after close().
  if (!wr_.isOpen()) return;
  // Nothing is expected here: the answers are read as each batch is sent.
  // An overrun still says that answers were lost.
  if (!wr_.readAcks([this](const NetlinkAck& a) { handleAck(a); })) {
    MOX_TRACE(trace, 3, bridge_ << ": reading the answers: " << wr_.error());
    lostAll();
  }
  if (queued()) flush();
}

// ---------------------------------------------------------------------------
// Watchers: every change of what the programmer reads brings one write on a
// later turn; rebinding follows groups and contexts that come and go.

struct MdbProgrammer::StatusWatch : Watch<Bridging::IgmpSnooping::Status> {
  using Watch::Watch;
  // The status covers many VLANs, and changes of the others are ignored. The form without a VLAN
  // does not say what changed, so everything is evaluated.
  void onVlanStatus(Bridging::VlanId v) override {
    if (v == owner->vlan_) owner->changedAll();
  }
  void onVlanStatus() override { owner->changedAll(); }
};

// A change that names its group queues that group alone, and a change of router interfaces leaves
// the groups untouched.
struct MdbProgrammer::VlanWatch : Watch<Bridging::IgmpSnooping::VlanStatus> {
  using Watch::Watch;
  void onRouterIntf(IntfId) override { owner->changedRouters(); }
  void onRouterIntf() override { owner->changedRouters(); }
  void onEthGroup(EthAddr mac) override { owner->changedGroup(mac); }
  void onEthGroup() override { owner->changedAll(); }
};

// One per Ethernet group. It carries the address because the notification names an interface and
// not the group it belongs to.
struct MdbProgrammer::GroupWatch : Watch<Bridging::EthGroup>, Mox::Pooled<GroupWatch> {
  GroupWatch(MdbProgrammer* o, EthAddr m) : Watch(o), mac(m) {}
  void onIntf(IntfId) override { owner->changedGroup(mac); }
  void onIntf() override { owner->changedGroup(mac); }
  EthAddr mac;
};

struct MdbProgrammer::ProtocolWatch : Watch<Bridging::IgmpSnooping::IgmpProtocolStatus> {
  using Watch::Watch;
  void onContextStatus(Bridging::VlanId v) override {
    if (v == owner->vlan_) owner->changedAll();
  }
  void onContextStatus() override { owner->changedAll(); }
};

struct MdbProgrammer::ContextWatch : Watch<Bridging::IgmpSnooping::IgmpContextStatus> {
  using Watch::Watch;
  // Goes through changedIpGroup() rather than changedGroup(), since the slot's list of IPv4
  // addresses has to be brought up to date before the entries are worked out.
  void onGroup(IpAddr ip) override { owner->changedIpGroup(ip); }
  void onGroup() override { owner->changedAll(); }
  // The MLAG peer's IPv4 groups, behind the members the peer lists.
  void onPeerGroupList(IpAddr ip) override { owner->changedIpGroup(ip); }
  void onPeerGroupList() override { owner->changedAll(); }
};

// The ports of one IPv4 group: its IPv4 entries follow them.
struct MdbProgrammer::IpGroupWatch : Watch<Bridging::IgmpSnooping::IgmpGroup>, Mox::Pooled<IpGroupWatch> {
  IpGroupWatch(MdbProgrammer* o, EthAddr m) : Watch(o), mac(m) {}
  void onIntf(IntfId) override { owner->changedGroup(mac); }
  void onIntf() override { owner->changedGroup(mac); }
  EthAddr mac;
};

struct MdbProgrammer::Timer : Mox::Clock::NotifieeConst {
  explicit Timer(MdbProgrammer* o) : owner(o) {}
  void onTime() override {
    if (!owner) return;
    // Keeps the programmer alive until the handler returns, even if the last other reference goes
    // meanwhile.
    Ptr<MdbProgrammer> hold(owner);
    owner->handleTimer();
  }
  MdbProgrammer* owner;
};

MdbProgrammer::MdbProgrammer(BridgeMdb* mdb, Bridging::VlanId vlan,
                             Ptr<Bridging::IgmpSnooping::Status const> status, PortOf portOf,
                             Ptr<Bridging::IgmpSnooping::IgmpProtocolStatus const> protocolStatus)
    : mdb_(mdb), vlan_(vlan), status_(std::move(status)), portOf_(std::move(portOf)),
      protocolStatus_(std::move(protocolStatus)) {
  if (status_) {
    statusWatch_ = Mox::make<StatusWatch>(this);
    statusWatch_->notifierIs(status_);
  }
  if (protocolStatus_) {
    protocolWatch_ = Mox::make<ProtocolWatch>(this);
    protocolWatch_->notifierIs(protocolStatus_);
  }
  timer_ = Mox::make<Timer>(this);
  timer_->notifierIs(Mox::activityManager()->clock());
  // Binds the group watchers only. The first write() or sync() computes the entries.
  rebind();
  MdbProgrammer* self = this;
  mdb_->resultHandlerIs([self](const MdbResult& r) {
    // Keeps the programmer alive while a result is handled; no reference is taken while there are
    // none, as during construction.
    Ptr<MdbProgrammer> hold(self->references() ? self : nullptr);
    self->handleResult(r);
  }, this);
  BridgeMcastState s;
  // If the state can't be read, the size stays as it was, and entryLimit() treats a size of zero
  // as no limit.
  if (mdb_->mcastState(&s)) {
    tableSize_ = s.hashMax;
    if (!s.snooping) snoopingLostIs(" (it was off when the agent started)");
  }
}

MdbProgrammer::~MdbProgrammer() {
  // The result handler, the timer and the watchers all point back at this object without owning
  // it, so each is cut off before its members go.
  mdb_->resultHandlerDel(this);
  if (timer_) {
    timer_->owner = nullptr;
    timer_->timeMinIs(Mox::inf);
    timer_->notifierIs(nullptr);
  }
  for (auto& [mac, slot] : groups_) {
    if (slot.watch) slot.watch->notifierIs(nullptr);
    for (IpOf& e : slot.ips) {
      if (e.watch) e.watch->notifierIs(nullptr);
    }
  }
  if (statusWatch_) statusWatch_->notifierIs(nullptr);
  if (vlanWatch_) vlanWatch_->notifierIs(nullptr);
  if (protocolWatch_) protocolWatch_->notifierIs(nullptr);
  if (contextWatch_) contextWatch_->notifierIs(nullptr);
}

std::string MdbProgrammer::name() const { return mdb_->bridge(); }

// Makes the watchers match the groups and contexts that exist now. A watcher already on the right
// object is left alone, one on a replaced object is moved, and one whose group is gone is unbound.
void MdbProgrammer::rebind() {
  Ptr<Bridging::IgmpSnooping::VlanStatus const> vs = status_ ? status_->vlanStatus(vlan_) : nullptr;
  if (!vlanWatch_) vlanWatch_ = Mox::make<VlanWatch>(this);
  if (vlanWatch_->notifier() != vs) vlanWatch_->notifierIs(vs);
  absl::flat_hash_set<Mox::U64> bound;
  if (vs) {
    for (auto it = vs->ethGroupIterator(); it; ++it) {
      Ptr<Bridging::EthGroup const> g = it.value();
      const Mox::U64 key = macBits(it.key());
      GroupSlot& slot = groups_[key];
      if (!slot.watch) slot.watch = Mox::make<GroupWatch>(this, it.key());
      if (slot.watch->notifier() != g) slot.watch->notifierIs(g);
      bound.insert(key);
    }
  }
  for (auto& [key, slot] : groups_) {
    // The slot itself stays while it holds programmed entries, because these are still needed to
    // remove them from the bridge. dropEmptySlots() takes those with nothing left.
    if (slot.watch && !bound.count(key)) {
      slot.watch->notifierIs(nullptr);
      slot.watch = nullptr;
    }
  }
  dropEmptySlots();
  if (protocolStatus_) {
    Ptr<Bridging::IgmpSnooping::IgmpContextStatus const> cs = protocolStatus_->contextStatus(vlan_);
    if (!contextWatch_) contextWatch_ = Mox::make<ContextWatch>(this);
    if (contextWatch_->notifier() != cs) contextWatch_->notifierIs(cs);
  }
}

void MdbProgrammer::handleChange() {
  // Many changes in one turn lead to a single write. The flag is cleared before that write, so a
  // change arriving during it posts another.
  if (posted_) return;
  posted_ = true;
  Ptr<MdbProgrammer> self(this);
  Mox::activityManager()->post([self] {
    self->posted_ = false;
    self->write();
  });
}

void MdbProgrammer::rebindIpGroup(IpOf* at, const EthAddr& mac,
                                  const Ptr<Bridging::IgmpSnooping::IgmpGroup const>& group) {
  // A list entry without a watcher stands for a group that only the MLAG peer lists;
  // desiredEntries() tells the two kinds apart by this.
  if (!group) {
    if (at->watch) at->watch->notifierIs(nullptr);
    at->watch = nullptr;
    return;
  }
  if (!at->watch) at->watch = Mox::make<IpGroupWatch>(this, mac);
  if (at->watch->notifier() != group) at->watch->notifierIs(group);
}

void MdbProgrammer::changedIpGroup(IpAddr ip) {
  const EthAddr mac = Zenap::ipMcastMacAddr(ip);
  auto cs = protocolStatus_ ? protocolStatus_->contextStatus(vlan_) : nullptr;
  Ptr<Bridging::IgmpSnooping::IgmpGroup const> group = cs ? cs->group(ip) : nullptr;
  // The address stays listed while it is either learned here or listed by the peer. With a null
  // group the call below drops the watcher and keeps the address.
  if (group || (cs && cs->peerGroupListContains(ip))) {
    rebindIpGroup(ipListAdd(&groups_[macBits(mac)].ips, ip), mac, group);
  } else if (auto it = groups_.find(macBits(mac)); it != groups_.end()) {
    IpList& ips = it->second.ips;
    for (auto at = ips.begin(); at != ips.end(); ++at) {
      if (!(at->ip == ip)) continue;
      rebindIpGroup(&*at, mac, nullptr);
      ips.erase(at);
      // Leaves at once, since the erase has made the iterator invalid and an address is in the
      // list once.
      break;
    }
    if (it->second.empty()) groups_.erase(it);
  }
  // Last, after the list has been updated that the next write reads.
  changedGroup(mac);
}

// Sends what changed since the last write. While programming or snooping is off it only notes that
// everything is due; otherwise it evaluates all groups if that was noted, or just the changed
// ones.
void MdbProgrammer::write() {
  if (!programming_ || !snooping_) {
    // Switching programming on again, or the bridge's snooping, writes
    // everything.
    all_ = true;
    return;
  }
  if (all_) {
    writeAll();
    if (!mdb_->flushPending()) mdb_->flush();
    return;
  }
  // Changes that come while these are written go into changed_ again.
  writing_.clear();
  writing_.swap(changed_);
  // Sorting brings repeated keys together so that each group is evaluated once: 5, 3, 5 becomes 3,
  // 5.
  std::sort(writing_.begin(), writing_.end());
  writing_.erase(std::unique(writing_.begin(), writing_.end()), writing_.end());
  for (const Mox::U64 key : writing_) {
    const EthAddr mac = macOfBits(key);
    // The watcher is rebound first, and the group it now follows is the one evaluated. A group
    // that is gone gives an empty list, and applyGroup() then removes all its entries.
    desiredEntries(mac, rebindGroup(mac), &want_);
    applyGroup(mac, want_);
  }
  if (routersChanged_) {
    routersChanged_ = false;
    applyRouters(desiredRouterPorts());
  }
  waitingLater();
  if (!mdb_->flushPending()) mdb_->flush();
}

void MdbProgrammer::waitingLater() {
  // Room that the writes made goes to the groups that found none once the
  // kernel has let go of what was removed.
  pruneFreeing();
  // With a limit of 960, 950 entries held and 10 still being freed there is no room, so the timer
  // is set for when the oldest of the 10 is due. Once they are counted out, 950 is below 960 and
  // the waiting groups are queued.
  if (waiting_.empty() || keysCount_ + freeingCount_ >= entryLimit()) {
    if (!waiting_.empty() && !freeing_.empty()) armAt(freeing_.front().first + kFreeing);
    return;
  }
  for (const EthAddr& mac : waiting_) changed_.push_back(macBits(mac));
  handleChange();
}

void MdbProgrammer::pruneFreeing() {
  const Mox::Seconds now = Mox::now();
  // The list is in order of time, so the first record that is too young ends the walk.
  while (!freeing_.empty() && freeing_.front().first + kFreeing <= now) {
    freeingCount_ -= freeing_.front().second;
    freeing_.pop_front();
  }
}

void MdbProgrammer::armAt(Mox::Seconds t) {
  // The timer serves several purposes, so a request may bring it forward but not push back an
  // earlier one.
  if (timer_->timeMin() <= t) return;
  timer_->timeMinIs(t);
}

// Evaluates all groups at once and shares out the table among them. The watchers and the IPv4
// lists are brought up to date first, because desiredEntries() reads both.
void MdbProgrammer::writeAll() {
  rebind();
  indexIpGroups();
  // The pending marks are cleared before the work, as the full evaluation covers them all.
  all_ = false;
  changed_.clear();
  routersChanged_ = false;
  const std::set<MdbEntry> want = desiredEntries();
  // The table entries wanted, those already there first, each kind in the
  // order of their Ethernet groups with the IPv4 entries before the
  // Ethernet ones; as many as fit.
  std::vector<MdbKey> held, fresh;
  {
    std::set<MdbKey> seen;
    for (const MdbEntry& e : want) {
      const MdbKey k = keyOf(e);
      // The table is counted in groups and not in ports, so a group wanted on five ports takes one
      // place.
      if (!seen.insert(k).second) continue;
      (holdsKey(k) ? held : fresh).push_back(k);
    }
  }
  auto order = [](const MdbKey& a, const MdbKey& b) {
    const Mox::U64 ga = macBits(groupOf(a)), gb = macBits(groupOf(b));
    if (ga != gb) return ga < gb;
    if (a.isIp != b.isIp) return a.isIp;
    return a < b;
  };
  std::sort(held.begin(), held.end(), order);
  std::sort(fresh.begin(), fresh.end(), order);
  pruneFreeing();
  // Guarded, since the numbers are unsigned and more can be in the course of being freed than the
  // limit allows.
  const size_t limit = entryLimit() > freeingCount_ ? entryLimit() - freeingCount_ : 0;
  std::set<MdbKey> admitted;
  // Groups already in the bridge keep their place when room is short. With a limit of 3, held A
  // and B and new C and D, the admitted ones are A, B and C, and D waits.
  for (const auto* list : {&held, &fresh}) {
    for (const MdbKey& k : *list) {
      if (admitted.size() >= limit) break;
      admitted.insert(k);
    }
  }
  std::vector<MdbEntry> fits;  // in the order of `want`
  MacMap<size_t> left;
  for (const MdbEntry& e : want) {
    if (admitted.count(keyOf(e))) {
      fits.push_back(e);
    } else {
      ++left[groupOf(e)];
    }
  }
  // What the kernel has not let go of yet may leave no room for some.
  gone_.clear();
  for (const auto& [key, slot] : groups_) {
    for (const Held& h : slot.held) {
      const MdbEntry e = entryOf(key, h);
      // The search works because `fits` was filled in the sorted order of `want`.
      if (!std::binary_search(fits.begin(), fits.end(), e)) gone_.push_back(e);
    }
  }
  std::sort(gone_.begin(), gone_.end());
  applyEntries(gone_, fits, &left);
  // A copy, because notProgrammedIs() removes from waiting_ while this loop runs.
  MacSet before = waiting_;
  for (const EthAddr& mac : before) {
    if (!left.count(mac)) notProgrammedIs(mac, 0);
  }
  for (const auto& [mac, n] : left) notProgrammedIs(mac, n);
  applyRouters(desiredRouterPorts());
  waitingLater();
}

// Switching off leaves the bridge as it is and merely stops the writing; switching on evaluates
// everything.
void MdbProgrammer::programmingIs(bool on) {
  if (on == programming_) return;
  programming_ = on;
  if (on) changedAll();
}

// Builds the IPv4 lists of all slots anew from the protocol status. Watchers are set aside by
// address and put back, so that a group which is still there keeps its own.
void MdbProgrammer::indexIpGroups() {
  // The watchers there are, kept for the groups that are still there.
  absl::flat_hash_map<Mox::U32, Ptr<IpGroupWatch>> old;
  for (auto& [key, slot] : groups_) {
    for (IpOf& e : slot.ips) {
      if (e.watch) old[e.ip.value()] = std::move(e.watch);
    }
    slot.ips.clear();
  }
  auto cs = protocolStatus_ ? protocolStatus_->contextStatus(vlan_) : nullptr;
  if (cs) {
    for (auto it = cs->groupIterator(); it; ++it) {
      const EthAddr mac = Zenap::ipMcastMacAddr(it.key());
      IpOf* at = ipListAdd(&groups_[macBits(mac)].ips, it.key());
      if (auto w = old.find(it.key().value()); w != old.end()) {
        at->watch = std::move(w->second);
        old.erase(w);
      }
      rebindIpGroup(at, mac, it.value());
    }
    for (auto it = cs->peerGroupListIterator(); it; ++it) {
      // A group that was also learned here is found in the list and keeps its watcher; one that
      // only the peer has is added without.
      ipListAdd(&groups_[macBits(Zenap::ipMcastMacAddr(it.key()))].ips, it.key());
    }
  }
  // The watchers left over belong to groups that are gone.
  for (auto& [ip, w] : old) w->notifierIs(nullptr);
  dropEmptySlots();
}

void MdbProgrammer::dropEmptySlots() {
  absl::erase_if(groups_, [](const auto& kv) { return kv.second.empty(); });
}

// Does for one group what rebind() does for all. The null it returns for a missing group leads the
// caller to remove the group's entries.
Ptr<Bridging::EthGroup const> MdbProgrammer::rebindGroup(const EthAddr& mac) {
  Ptr<Bridging::IgmpSnooping::VlanStatus const> vs = status_ ? status_->vlanStatus(vlan_) : nullptr;
  Ptr<Bridging::EthGroup const> g = vs ? vs->ethGroup(mac) : nullptr;
  if (!g) {
    if (auto it = groups_.find(macBits(mac)); it != groups_.end() && it->second.watch) {
      it->second.watch->notifierIs(nullptr);
      it->second.watch = nullptr;
      if (it->second.empty()) groups_.erase(it);
    }
    return g;
  }
  GroupSlot& slot = groups_[macBits(mac)];
  if (!slot.watch) slot.watch = Mox::make<GroupWatch>(this, mac);
  if (slot.watch->notifier() != g) slot.watch->notifierIs(g);
  return g;
}

// Works out the entries of one Ethernet group. Say it is on ports 1, 2 and 3, with learned IPv4
// group A listing port 1 and B listing port 2. Each port gets the Ethernet entry; port 1 also gets
// A, port 2 gets B, and port 3, listed by neither, gets both.
void MdbProgrammer::desiredEntries(const EthAddr& mac, const Ptr<Bridging::EthGroup const>& g,
                                   std::vector<MdbEntry>* out) const {
  std::vector<MdbEntry>& want = *out;
  want.clear();
  if (!g || !portOf_) return;
  // The IPv4 groups behind the address, each looked up once for all the
  // ports.
  absl::InlinedVector<std::pair<IpAddr, Ptr<Bridging::IgmpSnooping::IgmpGroup const>>, 2> groups;
  // Each one's watcher is bound to it (to none for a group only the MLAG
  // peer lists): no look-up.
  if (const GroupSlot* slot = slotOf(macBits(mac))) {
    for (const IpOf& e : slot->ips) groups.emplace_back(e.ip, e.watch ? e.watch->notifier() : nullptr);
  }
  for (auto i = g->intfIterator(); i; ++i) {
    if (!i.value()) continue;
    const int port = portOf_(i.key());
    // An interface without a kernel port is skipped.
    if (port <= 0) continue;
    want.push_back(MdbEntry{port, false, IpAddr(), mac});
    if (groups.empty()) continue;
    // Each IPv4 group on the ports it lists; a port that none of them
    // lists takes them all, as the Ethernet group does. The MLAG peer's
    // groups that this switch has not learned list no ports: they follow
    // the Ethernet group.
    bool listed = false;
    for (const auto& [ip, ig] : groups) {
      const bool lists = ig && ig->intf(i.key());
      if (!ig || lists) want.push_back(MdbEntry{port, true, ip, EthAddr()});
      listed = listed || lists;
    }
    if (listed) continue;
    for (const auto& [ip, ig] : groups) want.push_back(MdbEntry{port, true, ip, EthAddr()});
  }
  // Sorted because applyGroup() searches the list by halves. Duplicates arise when a group only
  // the peer lists is added for a port in both loops above.
  std::sort(want.begin(), want.end());
  want.erase(std::unique(want.begin(), want.end()), want.end());
}

// Answers from the programmer's own record, which runs ahead of the bridge while writes are under
// way.
bool MdbProgrammer::isProgrammed(const MdbEntry& e) const {
  const GroupSlot* slot = slotOf(macBits(groupOf(e)));
  return slot && std::binary_search(slot->held.begin(), slot->held.end(), heldOf(e), heldFirst<Held>);
}

bool MdbProgrammer::holdsKey(const MdbKey& k) const {
  const GroupSlot* slot = slotOf(macBits(groupOf(k)));
  if (!slot) return false;
  // With the smallest possible port, the search lands on the first entry of this key if there is
  // one, whatever its port.
  const Held first{k.isIp ? k.ip.value() : 0, std::numeric_limits<int>::min(), k.isIp};
  auto at = std::lower_bound(slot->held.begin(), slot->held.end(), first, heldFirst<Held>);
  return at != slot->held.end() && sameEntryKey(*at, first);
}

std::set<MdbEntry> MdbProgrammer::programmed() const {
  std::set<MdbEntry> out;
  for (const auto& [key, slot] : groups_) {
    for (const Held& h : slot.held) out.insert(entryOf(key, h));
  }
  return out;
}

// Records an entry as being in the bridge. programmedCount_ counts entry and port pairs,
// keysCount_ the places they take in the table.
void MdbProgrammer::programmedAdd(const MdbEntry& e) {
  HeldList& list = groups_[macBits(groupOf(e))].held;
  const Held h = heldOf(e);
  auto at = std::lower_bound(list.begin(), list.end(), h, heldFirst<Held>);
  if (at != list.end() && *at == h) return;
  auto sameKey = [&h](const Held& o) { return sameEntryKey(o, h); };
  // Entries of one key are neighbours, so looking to both sides tells whether the key is new.
  // Adding group A on port 3 when it is there on port 1 raises programmedCount_ but not
  // keysCount_.
  if (!(at != list.end() && sameKey(*at)) && !(at != list.begin() && sameKey(*(at - 1)))) ++keysCount_;
  list.insert(at, h);
  ++programmedCount_;
}

void MdbProgrammer::programmedDel(const MdbEntry& e) {
  auto it = groups_.find(macBits(groupOf(e)));
  if (it == groups_.end()) return;
  HeldList& list = it->second.held;
  const Held h = heldOf(e);
  auto at = std::lower_bound(list.begin(), list.end(), h, heldFirst<Held>);
  if (at == list.end() || !(*at == h)) return;
  auto sameKey = [&h](const Held& o) { return sameEntryKey(o, h); };
  at = list.erase(at);
  // Worked out before the slot may be erased on the next line, which would take the list with it.
  const bool lastOfKey = !(at != list.end() && sameKey(*at)) && !(at != list.begin() && sameKey(*(at - 1)));
  if (it->second.empty()) groups_.erase(it);
  --programmedCount_;
  if (lastOfKey) {
    --keysCount_;
    // The kernel lets go of a group a moment after its last port went.
    const Mox::Seconds now = Mox::now();
    // Keys removed at the same time share one record, so a burst of removals does not lengthen the
    // list.
    if (!freeing_.empty() && freeing_.back().first == now) {
      ++freeing_.back().second;
    } else {
      freeing_.emplace_back(now, 1);
    }
    ++freeingCount_;
  }
}

std::set<MdbEntry> MdbProgrammer::desiredEntries() const {
  std::set<MdbEntry> want;
  Ptr<Bridging::IgmpSnooping::VlanStatus const> vs = status_ ? status_->vlanStatus(vlan_) : nullptr;
  if (!vs || !portOf_) return want;
  std::vector<MdbEntry> one;
  for (auto g = vs->ethGroupIterator(); g; ++g) {
    desiredEntries(g.key(), g.value(), &one);
    want.insert(one.begin(), one.end());
  }
  return want;
}

std::set<int> MdbProgrammer::desiredRouterPorts() const {
  std::set<int> want;
  Ptr<Bridging::IgmpSnooping::VlanStatus const> vs = status_ ? status_->vlanStatus(vlan_) : nullptr;
  if (!vs || !portOf_) return want;
  for (auto it = vs->routerIntfIterator(); it; ++it) {
    if (!it.value()) continue;
    if (const int port = portOf_(it.key()); port > 0) want.insert(port);
  }
  return want;
}

// --- the table ---------------------------------------------------------------

size_t MdbProgrammer::reserve() const {
  // A sixteenth of the table is kept free, but at least 16 and at most 4096 entries. A table of
  // 4096 keeps 256, one of 128 keeps 16 instead of 8, and one of 100000 keeps 4096 instead of
  // 6250.
  if (!tableSize_) return 0;
  return std::min<size_t>(4096, std::max<size_t>(16, tableSize_ / 16));
}

size_t MdbProgrammer::entryLimit() const {
  if (!tableSize_) return std::numeric_limits<size_t>::max();
  // A table of 4096 with a reserve of 256 and 40 entries of others leaves 3800. When these take up
  // the whole table, the limit is 0 rather than a wrapped number.
  const size_t taken = reserve() + others_;
  return tableSize_ > taken ? tableSize_ - taken : 0;
}

void MdbProgrammer::tableSizeIs(Mox::U32 entries) {
  if (entries == tableSize_) return;
  MOX_TRACE(trace, 4, name() << ": table of " << entries << " entries (was " << tableSize_ << ")");
  // Stored before the check that follows, because entryLimit() is computed from it.
  tableSize_ = entries;
  // Fewer: what no longer fits goes; more: what waited is written.
  if (keysCount_ > entryLimit() || !waiting_.empty()) changedAll();
}

// Sets how many entries of a group found no room. A count above zero puts the group among those
// waiting, and zero takes it out.
void MdbProgrammer::notProgrammedIs(const EthAddr& mac, size_t n) {
  const size_t before = notProgrammed_;
  auto it = notProgrammedOf_.find(mac);
  const size_t old = it == notProgrammedOf_.end() ? 0 : it->second;
  if (n == old) return;
  // The group's old share is replaced by the new one: with 5 in all and this group going from 3 to
  // 1, the total becomes 3.
  notProgrammed_ = notProgrammed_ - old + n;
  if (n) {
    notProgrammedOf_[mac] = n;
    waiting_.insert(mac);
  } else {
    notProgrammedOf_.erase(mac);
    waiting_.erase(mac);
  }
  if (before == 0 && notProgrammed_ > 0) {
    // The first group that found no room: said once, until every group
    // fits again.
    std::ostringstream group;
    const GroupSlot* slot = slotOf(macBits(mac));
    if (slot && !slot->ips.empty()) {
      group << slot->ips.begin()->ip;
    } else {
      group << mac;
    }
    Mox::log(tableFullLog, name(), entryLimit(), tableSize_, group.str());
  } else if (before > 0 && notProgrammed_ == 0) {
    Mox::log(tableRoomLog, name(), keysCount_);
  }
}

void MdbProgrammer::applyGroup(const EthAddr& mac, const std::vector<MdbEntry>& want) {
  // Collected first and sent afterwards, since recording a removal changes the list being walked
  // here and may erase its slot.
  gone_.clear();
  if (const GroupSlot* slot = slotOf(macBits(mac))) {
    for (const Held& h : slot->held) {
      const MdbEntry e = entryOf(macBits(mac), h);
      if (!std::binary_search(want.begin(), want.end(), e)) gone_.push_back(e);
    }
  }
  const size_t left = applyEntries(gone_, want);
  notProgrammedIs(mac, left);
}

// Sends the removals, then whatever is wanted, missing and fits. Returns how many entries did not
// fit and, if asked, counts them per Ethernet group.
size_t MdbProgrammer::applyEntries(const std::vector<MdbEntry>& gone, const std::vector<MdbEntry>& want,
                                   MacMap<size_t>* leftOf) {
  for (const MdbEntry& e : gone) {
    programmedDel(e);
    send(MdbWrite{MdbWrite::Kind::del, e});
  }
  // The IPv4 entries first: the bridge forwards IPv4 by them.
  pruneFreeing();
  // A place just given up is not used again at once. With a limit of 100 and 100 keys held,
  // removing one leaves 99 held and 1 being freed; the limit here is then 99, and a new key has to
  // wait.
  const size_t limit = entryLimit() > freeingCount_ ? entryLimit() - freeingCount_ : 0;
  size_t left = 0;
  for (const bool ip : {true, false}) {
    for (const MdbEntry& e : want) {
      if (e.isIp != ip || isProgrammed(e)) continue;
      // Another port of a group already in the table takes no further place, so it is written even
      // when the table is full.
      if (keysCount_ >= limit && !holdsKey(keyOf(e))) {
        ++left;
        if (leftOf) ++(*leftOf)[groupOf(e)];
        continue;
      }
      // Recorded when it is sent and not when it is answered; handleResult() takes it back if the
      // bridge refuses.
      programmedAdd(e);
      send(MdbWrite{MdbWrite::Kind::add, e});
    }
  }
  return left;
}

void MdbProgrammer::applyRouters(const std::set<int>& routers) {
  // Ports are remembered once they have been wanted, so that the loop below also reaches those
  // that are to be switched back.
  for (int port : routers) knownPorts_.insert(port);
  for (int port : knownPorts_) {
    const bool want2 = routers.count(port) != 0;
    // Only a port whose recorded state differs from the wanted one is written.
    if (want2 == (routerPorts_.count(port) != 0)) continue;
    if (want2) {
      routerPorts_.insert(port);
    } else {
      routerPorts_.erase(port);
    }
    MdbWrite w;
    w.kind = MdbWrite::Kind::router;
    w.port = port;
    w.mode = want2 ? PortRouterMode::permanent : PortRouterMode::none;
    send(w);
  }
}

// Evaluates and sends everything now instead of on a later turn; while programming or snooping is
// off, the work is only noted.
void MdbProgrammer::sync() {
  if (!programming_ || !snooping_) {
    all_ = true;
    return;
  }
  writeAll();
  if (!mdb_->flushPending()) mdb_->flush();
}

// --- writes and their answers --------------------------------------------------

void MdbProgrammer::send(MdbWrite w) {
  // Tokens rise with each write, which lets reconcileFrom() declare all the earlier ones out of
  // date by a single number.
  w.token = ++token_;
  mdb_->writeIs(w);
}

bool MdbProgrammer::idle() const { return !posted_ && mdb_->idle(); }

// Brings the record in line with what the bridge answered and arranges the retry. A refusal that
// is overtaken or older than the last reconcile is counted and logged, but does not touch the
// record.
void MdbProgrammer::handleResult(const MdbResult& r) {
  const MdbWrite& w = r.write;
  // Only the answer to the latest write of an entry or port says what the
  // bridge holds now, and none sent before the last reconcile.
  const bool latest = !r.overtaken && w.token > staleToken_;
  if (!r.error && !r.lost) {
    if (w.kind == MdbWrite::Kind::add) ++added_;
    if (w.kind == MdbWrite::Kind::del) ++removed_;
    // The trouble counts as over only when no retry is pending and nothing is in flight.
    // Forgetting the causes lets the same one be logged again next time, and the delay starts from
    // its first value.
    if (!causes_.empty() && !retrying() && mdb_->inFlight() == 0 && snooping_) {
      Mox::log(writesDoneLog, name(), failures_);
      causes_.clear();
      retryDelay_ = retryFirst_;
    }
    return;
  }
  ++failures_;
  if (r.lost) {
    // Whether it was done is not known: the bridge is read again.
    MOX_TRACE(trace, 3, name() << ": no answer to " << w.stringValue());
    needReconcile_ = true;
    retryLater();
    return;
  }
  refused(r);
  if (latest && w.kind != MdbWrite::Kind::router) {
    // What the bridge holds: not the entry it refused to add, still the
    // one it refused to remove.
    if (w.kind == MdbWrite::Kind::add) {
      programmedDel(w.entry);
    } else {
      programmedAdd(w.entry);
    }
    // The record now differs from what is wanted, so evaluating the group again on the timer sends
    // the write anew.
    retry_.insert(groupOf(w.entry));
  } else if (latest) {
    // The record is turned to the opposite of what was asked, which makes applyRouters() see a
    // difference and write the port again.
    if (w.mode == PortRouterMode::permanent) {
      routerPorts_.erase(w.port);
    } else {
      routerPorts_.insert(w.port);
    }
    retryRouters_ = true;
  }
  // Leaves without arming a retry, because losing the snooping sets the timer for the recovery.
  if (r.error == E2BIG && snooping_) {
    // The kernel gives up snooping when its table is full.
    snoopingLostIs(" (its multicast table of " + std::to_string(tableSize_) + " entries was full)");
    return;
  }
  // The bridge is asked whether its snooping is still on, in case that explains the refusal.
  if (r.error == EINVAL) checkBridgeLater();
  retryLater();
}

void MdbProgrammer::refused(const MdbResult& r) {
  const char* kind = r.write.kind == MdbWrite::Kind::add   ? "add"
                     : r.write.kind == MdbWrite::Kind::del ? "del"
                                                           : "router";
  // The entry is not part of the cause, so a thousand adds refused alike are logged once, under a
  // text such as "add:22:" followed by the kernel's message.
  const std::string cause = std::string(kind) + ":" + std::to_string(r.error) + ":" + r.message;
  MOX_TRACE(trace, 3, name() << ": " << r.write.stringValue() << " refused: " << errnoText(r.error, r.message));
  if (!causes_.insert(cause).second) return;
  Mox::log(writeRefusedLog, name(), r.write.stringValue(), errnoText(r.error, r.message));
}

void MdbProgrammer::retryLater() { armAt(Mox::now() + retryDelay_); }

void MdbProgrammer::checkBridgeLater() {
  // One check answers for all the refusals of a turn.
  if (checkPosted_ || !snooping_) return;
  checkPosted_ = true;
  Ptr<MdbProgrammer> self(this);
  Mox::activityManager()->post([self] {
    self->checkPosted_ = false;
    BridgeMcastState s;
    // Tested again, since the snooping may have been found lost between the posting and this turn.
    if (self->snooping_ && self->mdb_->mcastState(&s) && !s.snooping) self->snoopingLostIs("");
  });
}

// The one timer drives the recovery of lost snooping, the retry of refused writes, the rereading
// after lost answers and the groups waiting for room. Lost snooping comes first, because no write
// makes sense before it is back.
void MdbProgrammer::handleTimer() {
  if (!snooping_) {
    recover();
    return;
  }
  if (!programming_) {
    // Programming on again writes everything.
    retryLater();
    return;
  }
  const bool again = !retry_.empty() || retryRouters_ || needReconcile_;
  if (!again) {
    waitingLater();
    return;
  }
  // Doubled at each retry: after a first wait of d the next ones are 2d and 4d, up to retryMost_.
  // handleResult() goes back to the first value when all is written.
  retryDelay_ = std::min(retryDelay_ * 2, retryMost_);
  if (needReconcile_) {
    needReconcile_ = false;
    // A failed reading sets the flag again and arms the timer, so the bridge is read until it
    // works.
    if (!reconcile()) needReconcile_ = true;
    if (needReconcile_) retryLater();
    return;
  }
  // Refused groups go through the normal path for changes, which compares them with the state of
  // now and may find nothing left to write.
  for (const EthAddr& mac : retry_) changed_.push_back(macBits(mac));
  retry_.clear();
  pruneFreeing();
  if (keysCount_ + freeingCount_ < entryLimit()) {
    for (const EthAddr& mac : waiting_) changed_.push_back(macBits(mac));
  }
  routersChanged_ = routersChanged_ || retryRouters_;
  retryRouters_ = false;
  write();
}

// --- the bridge's snooping -------------------------------------------------------

void MdbProgrammer::bridgeStateIs(const BridgeMcastState& s) {
  // A size of zero is taken as not reported.
  if (s.hashMax && s.hashMax != tableSize_) tableSizeIs(s.hashMax);
  if (!s.snooping && snooping_) {
    // A report may be older than what this programmer did since: believed
    // when the bridge says so now.
    BridgeMcastState now;
    if (mdb_->mcastState(&now) && now.snooping) return;
    snoopingLostIs("");
  } else if (s.snooping && !snooping_) {
    // Turned on from outside: reprogrammed at once.
    timer_->timeMinIs(Mox::now());
  }
}

// Enters the state in which nothing is written until recover() succeeds. Further calls in that
// state do nothing, so the loss is counted and logged once.
void MdbProgrammer::snoopingLostIs(const std::string& why) {
  if (!snooping_) return;
  snooping_ = false;
  ++snoopingLost_;
  Mox::log(snoopingOffLog, name(), why, snoopingLost_);
  // What waits would be refused; the recovery writes everything.
  mdb_->writesDelAll();
  all_ = true;
  retryDelay_ = retryFirst_;
  // Set outright and not through armAt(), so that the recovery waits its full delay even if an
  // earlier retry was armed.
  timer_->timeMinIs(Mox::now() + retryFirst_);
}

// Tries to bring the snooping back: reads the bridge, checks that its table has room, switches
// snooping on and reconciles from the reading. A step that fails leaves the state as it was and
// sets the next attempt.
void MdbProgrammer::recover() {
  auto stuck = [this](const std::string& cause) {
    // A cause that stays the same from one attempt to the next is logged the first time only.
    if (cause != stuckCause_) Mox::log(snoopingStaysOffLog, name(), cause);
    stuckCause_ = cause;
    retryDelay_ = std::min(retryDelay_ * 2, retryMost_);
    timer_->timeMinIs(Mox::now() + retryDelay_);
  };
  if (!programming_) {
    // The agent restarts: tried again once it is back.
    timer_->timeMinIs(Mox::now() + retryFirst_);
    return;
  }
  std::vector<MdbEntry> have;
  std::set<MdbKey> others;
  std::map<int, PortRouterMode> ports;
  BridgeMcastState s;
  // The readings stop at the first failure, so the cause reported belongs to the one that failed.
  if (!mdb_->mcastState(&s) || !mdb_->entries(&have, &others) || !mdb_->ports(&ports)) {
    stuck(mdb_->cause());
    return;
  }
  if (s.hashMax) tableSize_ = s.hashMax;
  // The cause gone: the entries of others leave room for the reserve and
  // at least one group.
  std::set<MdbKey> ours;
  for (const MdbEntry& e : have) ours.insert(keyOf(e));
  size_t othersOnly = 0;
  // A group with both a permanent entry and one of another kind takes a single place and is
  // counted as the programmer's own.
  for (const MdbKey& k : others) othersOnly += ours.count(k) ? 0 : 1;
  // In a table of 512 the reserve is 32. With 479 entries of others the sum is 513, which is too
  // many; with 478 it is 512 and the recovery goes on.
  if (tableSize_ && othersOnly + reserve() + 2 > tableSize_) {
    stuck("its table of " + std::to_string(tableSize_) + " entries holds " + std::to_string(othersOnly) +
          " of others");
    return;
  }
  if (!s.snooping && !mdb_->snoopingIs(true)) {
    stuck(mdb_->cause());
    return;
  }
  // Set before the reconcile, which would otherwise only note the work and send nothing.
  snooping_ = true;
  ++snoopingRestored_;
  stuckCause_.clear();
  retryDelay_ = retryFirst_;
  reconcileFrom(have, others, ports);
  Mox::log(snoopingOnLog, name(), others_);
}

// Reads the bridge and starts over from the result. If either reading fails, the record stays
// untouched and the caller tries again later.
bool MdbProgrammer::reconcile() {
  std::vector<MdbEntry> have;
  std::set<MdbKey> others;
  std::map<int, PortRouterMode> ports;
  if (!mdb_->entries(&have, &others) || !mdb_->ports(&ports)) {
    ++failures_;
    return false;
  }
  return reconcileFrom(have, others, ports);
}

// Replaces the programmer's record with what was read from the bridge and then writes the
// difference to the wanted state. Entries in the bridge that are not wanted are removed this way
// too.
bool MdbProgrammer::reconcileFrom(const std::vector<MdbEntry>& have, const std::set<MdbKey>& others,
                                  const std::map<int, PortRouterMode>& ports) {
  rebind();
  // What was on its way is in the bridge or not, as the reading says; the
  // answers still to come say nothing more.
  mdb_->writesDelAll();
  // Answers to writes up to this token no longer change the record, which from here on rests on
  // the reading.
  staleToken_ = token_;
  retry_.clear();
  retryRouters_ = false;
  needReconcile_ = false;
  // Only the record of programmed entries is emptied; the slots keep their watchers and IPv4
  // lists.
  for (auto& [key, slot] : groups_) slot.held.clear();
  dropEmptySlots();
  programmedCount_ = 0;
  keysCount_ = 0;
  for (const MdbEntry& e : have) programmedAdd(e);
  others_ = 0;
  // Counted after the record is filled, so that a key the programmer holds as well is not counted
  // twice against the limit.
  for (const MdbKey& k : others) others_ += holdsKey(k) ? 0 : 1;
  routerPorts_.clear();
  knownPorts_.clear();
  for (const auto& [port, mode] : ports) {
    knownPorts_.insert(port);
    // Anything but "no router" is changed unless wanted as permanent.
    if (mode == PortRouterMode::permanent) routerPorts_.insert(port);
  }
  std::set<int> routers = desiredRouterPorts();
  // A port in another mode than the two this programmer writes is set anew.
  for (const auto& [port, mode] : ports) {
    // A wanted port in such a mode needs no write here: it is not in routerPorts_, so
    // applyRouters() makes it permanent.
    if (mode != PortRouterMode::none && mode != PortRouterMode::permanent && !routers.count(port)) {
      MdbWrite w;
      w.kind = MdbWrite::Kind::router;
      w.port = port;
      w.mode = PortRouterMode::none;
      send(w);
    }
  }
  if (!snooping_) {
    all_ = true;
    return true;
  }
  writeAll();
  if (!mdb_->flushPending()) mdb_->flush();
  return true;
}

}  // namespace Linux
