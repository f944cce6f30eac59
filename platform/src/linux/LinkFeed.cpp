/*
 * Mirrors the kernel's Ethernet links into the interface status directories over one non-blocking
 * netlink socket. Starting it subscribes to link events and asks for a full dump; events, dump
 * parts and bridge replies all take the same path through handleMsg to linkIs or linkDel. Two
 * maps, by ifindex and by interface name, are changed only in those two methods and answer the
 * lookups at the end. A timer asks again for the state of one watched bridge, whose reply also
 * arrives as a link message.
 */
#include "Linux/LinkFeed.h"

#include <libmnl/libmnl.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>
#include <string.h>

#include <vector>

#include "Interface/EthIntfStatus.h"
#include "Interface/IntfStatus.h"
#include "Mox/EventLoop.h"
#include "Mox/Trace.h"

namespace Linux {

using Mox::Ptr;
using Zenap::IntfId;

namespace {
const Mox::TraceHandle trace("LinkFeed");
}  // namespace

// The owner is a raw pointer, which the feed's destructor clears before it detaches the timer.
struct LinkFeed::PollTimer : Mox::Clock::NotifieeConst {
  explicit PollTimer(LinkFeed* o) : owner(o) {}
  void onTime() override {
    if (!owner) return;
    // Keeps the feed alive until armPoll returns, even if its last other reference goes meanwhile.
    Ptr<LinkFeed> hold(owner);
    owner->bridgeQuery();
    owner->armPoll();
  }
  LinkFeed* owner;
};

LinkFeed::LinkFeed(Ptr<Interface::AllIntfStatusDir> all, Ptr<Interface::EthIntfStatusDir> eth,
                   IntfNameOf intfNameOf)
    : all_(std::move(all)), eth_(std::move(eth)), intfNameOf_(std::move(intfNameOf)) {}

LinkFeed::~LinkFeed() {
  stop();
  if (pollTimer_) {
    pollTimer_->owner = nullptr;
    pollTimer_->notifierIs(nullptr);
  }
}

// Can be called again on a running feed, since the old socket and its watch go first. On failure
// the reason is in error_.
bool LinkFeed::start() {
  stop();
  if (!nl_.open(RTMGRP_LINK, true)) {
    error_ = nl_.error();
    return false;
  }
  LinkFeed* self = this;
  Mox::activityManager()->watchFd(nl_.fd(), [self] {
    Ptr<LinkFeed> hold(self);
    self->handleReadable();
  });
  // The socket already receives link events here, so a change made during the dump is not missed.
  requestDump();
  armPoll();
  return true;
}

// links_ and the published statuses stay; the dump of a later start removes what has gone by then.
void LinkFeed::stop() {
  if (!nl_.isOpen()) return;
  Mox::activityManager()->unwatchFd(nl_.fd());
  nl_.close();
  dumping_ = false;
  if (pollTimer_) pollTimer_->timeMinIs(Mox::inf);
}

// An empty name ends the watch: handler, period and timer are all cleared, and bridgeQuery does
// nothing.
void LinkFeed::bridgeWatchIs(const std::string& name, BridgeHandler onState, Mox::Seconds poll) {
  bridgeName_ = name;
  onBridge_ = name.empty() ? BridgeHandler() : std::move(onState);
  poll_ = name.empty() ? 0 : poll;
  armPoll();
  bridgeQuery();
}

void LinkFeed::armPoll() {
  if (!pollTimer_) {
    pollTimer_ = Mox::make<PollTimer>(this);
    pollTimer_->notifierIs(Mox::activityManager()->clock());
  }
  // Sets a single expiry, so onTime must arm it again. With poll_ at 10 the next query is 10
  // seconds from now; with 0 or a closed socket it never fires.
  pollTimer_->timeMinIs(nl_.isOpen() && poll_ > 0 ? Mox::now() + poll_ : Mox::inf);
}

void LinkFeed::bridgeQuery() {
  if (!nl_.isOpen() || bridgeName_.empty()) return;
  NetlinkRequest r = nl_.newRequest(RTM_GETLINK, 0, sizeof(ifinfomsg));
  r.fixedHdr<ifinfomsg>()->ifi_family = AF_UNSPEC;
  mnl_attr_put_strz(r.nlh, IFLA_IFNAME, bridgeName_.c_str());
  // Does not wait for the answer, which comes through handleReadable like an event.
  if (!nl_.send(r.nlh)) MOX_TRACE(trace, 3, "reading bridge " << bridgeName_ << ": " << nl_.error());
}

void LinkFeed::requestDump() {
  NetlinkRequest r = nl_.newRequest(RTM_GETLINK, NLM_F_DUMP, sizeof(ifinfomsg));
  r.fixedHdr<ifinfomsg>()->ifi_family = AF_UNSPEC;
  dumping_ = true;
  seen_.clear();
  if (!nl_.send(r.nlh)) {
    error_ = nl_.error();
    // Without a dump under way dumpDone must not run its sweep: seen_ is empty, so every link
    // would be deleted.
    dumping_ = false;
    MOX_TRACE(trace, 3, "link dump: " << error_);
  }
}

void LinkFeed::handleReadable() {
  const bool ok = nl_.readPending([this](const nlmsghdr* nlh) { handleMsg(nlh); },
                                  [this] { dumpDone(); },
                                  [](const NetlinkAck& a) {
                                    MOX_TRACE(trace, 3, "link request " << a.seq << " refused: "
                                                                      << strerror(a.error) << " " << a.message);
                                  });
  if (ok) return;
  error_ = nl_.error();
  if (nl_.overrun()) {
    // Events were lost: learn the whole state again.
    ++resyncs_;
    MOX_TRACE(trace, 3, "link events lost; dumping again");
    // Links deleted while events were lost will be absent from this dump, and dumpDone removes
    // them.
    requestDump();
  } else {
    MOX_TRACE(trace, 3, "link feed: " << error_);
  }
}

void LinkFeed::handleMsg(const nlmsghdr* nlh) {
  if (nlh->nlmsg_type != RTM_NEWLINK && nlh->nlmsg_type != RTM_DELLINK) return;
  if (mnl_nlmsg_get_payload_len(nlh) < sizeof(ifinfomsg)) return;
  const auto* ifm = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(nlh));
  ++events_;
  if (nlh->nlmsg_type == RTM_DELLINK) {
    linkDel(ifm->ifi_index);
    return;
  }
  std::string name;
  mnl_attr_parse(nlh, sizeof(ifinfomsg), [](const nlattr* a, void* data) {
    if (mnl_attr_get_type(a) == IFLA_IFNAME && mnl_attr_validate(a, MNL_TYPE_NUL_STRING) >= 0) {
      *static_cast<std::string*>(data) = mnl_attr_get_str(a);
    }
    return MNL_CB_OK;
  }, &name);
  // Events that arrive during the dump count too, so a link created meanwhile survives the sweep.
  if (dumping_) seen_[ifm->ifi_index] = true;
  // Comes before the Ethernet check, so the watched bridge is reported whatever its link type.
  if (onBridge_ && name == bridgeName_) {
    BridgeMcastState st;
    if (parseBridgeMcastState(nlh, &st)) {
      // The handler may stop the feed or the watch.
      BridgeHandler h = onBridge_;
      h(st);
    }
  }
  if (ifm->ifi_type != ARPHRD_ETHER || name.empty()) {
    linkDel(ifm->ifi_index);  // a link that changed into something else
    return;
  }
  linkIs(ifm->ifi_index, name, ifm->ifi_flags);
}

void LinkFeed::linkIs(int ifindex, const std::string& deviceName, unsigned flags) {
  // An empty result from the mapping means the device is not to be tracked; if it was, it is
  // removed below.
  const std::string intfName = intfNameOf_ ? intfNameOf_(deviceName) : deviceName;
  auto it = links_.find(ifindex);
  if (it != links_.end() && (intfName.empty() || it->second.intf.stringValue() != intfName ||
                             it->second.deviceName != deviceName)) {
    linkDel(ifindex);  // renamed
    it = links_.end();
  }
  if (intfName.empty()) return;
  const IntfId intf(intfName);
  if (it == links_.end()) {
    // Another link under this interface name (a device made anew) goes.
    if (auto o = ifindexOf_.find(intf); o != ifindexOf_.end()) linkDel(o->second);
    // Example: index 9 takes a name held by index 4. Link 4 was deleted just above, so a late
    // delete message for 4 finds nothing and leaves the status of 9 alone.
    links_[ifindex] = Link{intf, deviceName};
    ifindexOf_[intf] = ifindex;
    MOX_TRACE(trace, 5, "link " << deviceName << " (" << ifindex << ") is " << intf);
  }
  if (all_) {
    Ptr<Interface::IntfStatus> s = all_->intfStatusIs(intf);
    // The device name is published only where it differs from the interface name.
    s->deviceNameIs(deviceName == intfName ? Mox::String8() : Mox::String8(deviceName));
  }
  if (eth_) {
    Ptr<Interface::EthIntfStatus> s = eth_->intfStatusIs(intf);
    // The two states are independent: a port that is enabled but has no carrier has IFF_UP without
    // IFF_RUNNING, giving interface up and link down.
    s->intfStateIs((flags & IFF_UP) ? Interface::intfStateUp : Interface::intfStateDown);
    s->linkStateIs((flags & IFF_RUNNING) ? Interface::linkStateUp : Interface::linkStateDown);
  }
}

void LinkFeed::linkDel(int ifindex) {
  auto it = links_.find(ifindex);
  if (it == links_.end()) return;
  // A copy, because the erase destroys the entry it comes from.
  const IntfId intf = it->second.intf;
  links_.erase(it);
  if (auto o = ifindexOf_.find(intf); o != ifindexOf_.end() && o->second == ifindex) ifindexOf_.erase(o);
  MOX_TRACE(trace, 5, "link " << ifindex << " (" << intf << ") gone");
  if (all_) all_->intfStatusDel(intf);
  if (eth_) eth_->intfStatusDel(intf);
}

void LinkFeed::dumpDone() {
  if (!dumping_) return;
  dumping_ = false;
  // Collected first, since linkDel erases from the map being walked. With links 2, 3 and 7 known
  // and 2 and 7 seen, only 3 goes.
  std::vector<int> gone;
  for (const auto& [ifindex, link] : links_) {
    if (!seen_.count(ifindex)) gone.push_back(ifindex);
  }
  for (int i : gone) linkDel(i);
  seen_.clear();
}

std::string LinkFeed::deviceName(const IntfId& intf) const {
  auto it = ifindexOf_.find(intf);
  if (it == ifindexOf_.end()) return {};
  auto link = links_.find(it->second);
  return link == links_.end() ? std::string() : link->second.deviceName;
}

// Returns 0 for an unknown interface, which is no valid index in Linux.
int LinkFeed::ifindex(const IntfId& intf) const {
  auto it = ifindexOf_.find(intf);
  return it == ifindexOf_.end() ? 0 : it->second;
}

IntfId LinkFeed::intfOf(int ifindex) const {
  auto it = links_.find(ifindex);
  return it == links_.end() ? IntfId() : it->second.intf;
}

}  // namespace Linux
