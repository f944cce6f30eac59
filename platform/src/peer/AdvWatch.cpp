/*
 * Turns changes in a tree of IGMP snooping status entities into a flat stream of Op edits handed
 * to one callback. StatusW watches the VLANs; the watchers below it each bind to one entity, tell
 * its entry and then tell what lies under it. Kids holds the child watchers of a collection and
 * turns key notifications into make, keep or delete. The path to an entity travels down as a
 * partly filled Op, so an edit carries the keys of its parents. A watcher must be bound with
 * notifierIs before attach is called.
 */
#include "Peer/AdvWatch.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "Bridging/IgmpSnooping/EthernetGroup.h"
#include "Bridging/IgmpSnooping/GroupMembershipStatus.h"
#include "Bridging/IgmpSnooping/InterfaceStatus.h"
#include "Bridging/IgmpSnooping/IntfMembershipStatus.h"
#include "Bridging/IgmpSnooping/ReporterStatus.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"

namespace Peer {

namespace Snoop = Bridging::IgmpSnooping;

// Shared by the whole watcher tree through references, so it has to outlive the watchers and stay
// at one address; AdvWatch holds it through a unique_ptr. `told` counts an edit even when no
// callback is set.
struct AdvWatch::Ctx {
  Emit emit;
  uint64_t told = 0;
  void tell(const Op& op) {
    ++told;
    if (emit) emit(op);
  }
};

namespace {

using Ctx = AdvWatch::Ctx;

// Takes the base by value, so a watcher's own base_ keeps its path and is never left with the code
// of an earlier edit.
Op with(Op base, OpCode code) {
  base.code = code;
  return base;
}

// The watchers of one child collection, by key. `get(k)` is the child
// entity under k (null when there is none); `make(k, child)` builds and
// binds a watcher, which tells its own entry and everything under it;
// `del(k)` is the edit that deletes the entry.
template <class K, class W>
class Kids {
 public:
  // Compares what is under k now with what is watched. The same entity means nothing to do, since
  // its watcher tells its own changes. A different entity under the same key is told as a delete
  // followed by a complete new entry, and a missing one as a delete alone.
  template <class Get, class Make, class Del>
  void changed(const K& k, Get get, Make make, Del del, Ctx& ctx) {
    auto child = get(k);
    auto it = kids_.find(k);
    if (it != kids_.end()) {
      if (child && it->second->notifier().ptr() == child.ptr()) return;
      // Detached before the delete is told, so the old subtree can send nothing more under a key
      // that the receiver has dropped.
      it->second->detach();
      kids_.erase(it);
      // One delete stands for the entry and everything under it; the watchers below are detached
      // without telling anything.
      ctx.tell(del(k));
    }
    if (child) kids_[k] = make(k, child);
  }
  // After a whole-collection notification: every key watched that is gone,
  // then every key there.
  template <class Cursor, class Get, class Make, class Del>
  void resync(Cursor it, Get get, Make make, Del del, Ctx& ctx) {
    // Both key lists are copied first, because changed() inserts into and erases from kids_ while
    // the loops below run.
    std::vector<K> present;
    for (; it; ++it) present.push_back(it.key());
    std::vector<K> watched;
    for (const auto& [k, w] : kids_) watched.push_back(k);
    // With keys 1 and 2 watched and 2 and 3 present, this loop deletes 1, and the next one keeps 2
    // if its entity is the same and makes 3.
    for (const K& k : watched) {
      if (!get(k)) changed(k, get, make, del, ctx);
    }
    for (const K& k : present) changed(k, get, make, del, ctx);
  }
  // Silent on purpose: the caller tells the delete of the parent entry, or wants nothing told at
  // all.
  void detachAll() {
    for (auto& [k, w] : kids_) w->detach();
    kids_.clear();
  }

 private:
  std::map<K, Mox::Ptr<W>> kids_;
};


// --- the reporter ---------------------------------------------------------------------

class RepW : public Snoop::ReporterStatus::NotifieeConst {
 public:
  RepW(Ctx& ctx, Op base) : ctx_(ctx), base_(std::move(base)) {}
  // The entry comes first, then its mode, then its sources, so the receiver has a reporter to put
  // the details in. Needs a bound notifier, which it uses without a check.
  void attach() {
    ctx_.tell(with(base_, OpCode::repSet));
    onMode();
    for (auto it = notifier()->srcIterator(); it; ++it) onSrc(it.key());
  }
  void detach() { notifierIs(nullptr); }
  void onMode() override {
    auto r = notifier();
    if (!r) return;
    Op op = with(base_, OpCode::repMode);
    op.mode = uint8_t(r->mode().filterMode);
    op.time = r->mode().time;
    ctx_.tell(op);
  }
  // Looks up the present state of the key instead of trusting the kind of notification: present is
  // told as a set with its time, absent as a delete.
  void onSrc(Zenap::IpAddr k) override {
    auto r = notifier();
    if (!r) return;
    Op op = base_;
    op.src = k;
    if (r->srcContains(k)) {
      op.code = OpCode::srcSet;
      op.time = r->src(k);
      told_.insert(k);
      // A delete is told only for a source that was told before, so a key that came and went
      // unseen, or a repeated notification, sends nothing.
      ctx_.tell(op);
    } else if (told_.erase(k)) {
      op.code = OpCode::srcDel;
      ctx_.tell(op);
    }
  }
  // Visits the keys told before as well as those present, as a removed source shows up only in the
  // first list. With A and B told and B and C present, A is deleted, B is set twice with the same
  // value and C is set.
  void onSrc() override {
    auto r = notifier();
    if (!r) return;
    std::vector<Zenap::IpAddr> keys(told_.begin(), told_.end());
    for (auto it = r->srcIterator(); it; ++it) keys.push_back(it.key());
    for (const auto& k : keys) onSrc(k);
  }

 private:
  Ctx& ctx_;
  Op base_;
  std::set<Zenap::IpAddr> told_;
};

// --- the negative-membership tree -----------------------------------------------------

class NegIntfW : public Snoop::IntfMembershipStatus::NotifieeConst {
  // The lookup uses notifier() without a check, so the notification methods test it before they
  // hand this to Kids.
  auto get() {
    return [this](const Zenap::IpAddr& k) { return notifier()->repStatus(k); };
  }
  auto make() {
    // Extends the path with the reporter's key, binds the watcher and only then attaches it,
    // because attach reads from the bound entity. By the time Kids stores the watcher, its whole
    // subtree has been told.
    return [this](const Zenap::IpAddr& k, const Mox::Ptr<Snoop::ReporterStatus>& e) {
      Op b = base_;
      b.reporter = k;
      auto w = Mox::make<RepW>(ctx_, b);
      w->notifierIs(Mox::Ptr<const Snoop::ReporterStatus>(e));
      w->attach();
      return w;
    };
  }
  auto del() {
    return [this](const Zenap::IpAddr& k) {
      Op op = with(base_, OpCode::repDel);
      op.reporter = k;
      return op;
    };
  }
 public:
  NegIntfW(Ctx& ctx, Op base) : ctx_(ctx), base_(std::move(base)) {}
  void attach() {
    ctx_.tell(with(base_, OpCode::negIntfSet));
    for (auto it = notifier()->repStatusIterator(); it; ++it) onRepStatus(it.key());
  }
  // Children go first, then this watcher's own binding; the other watchers that own children keep
  // the same order.
  void detach() {
    kids_.detachAll();
    notifierIs(nullptr);
  }
  void onRepStatus(Zenap::IpAddr k) override {
    if (notifier()) kids_.changed(k, get(), make(), del(), ctx_);
  }
  void onRepStatus() override {
    if (auto e = notifier()) kids_.resync(e->repStatusIterator(), get(), make(), del(), ctx_);
  }

 private:
  Ctx& ctx_;
  Op base_;
  Kids<Zenap::IpAddr, RepW> kids_;
};

// One level above NegIntfW: base_ already holds the VLAN and the address, and each child adds its
// interface.
class NegW : public Snoop::GroupMembershipStatus::NotifieeConst {
  auto get() {
    return [this](const Zenap::IntfId& k) { return notifier()->intfStatus(k); };
  }
  auto make() {
    return [this](const Zenap::IntfId& k, const Mox::Ptr<Snoop::IntfMembershipStatus>& e) {
      Op b = base_;
      b.intf = k;
      auto w = Mox::make<NegIntfW>(ctx_, b);
      w->notifierIs(Mox::Ptr<const Snoop::IntfMembershipStatus>(e));
      w->attach();
      return w;
    };
  }
  auto del() {
    return [this](const Zenap::IntfId& k) {
      Op op = with(base_, OpCode::negIntfDel);
      op.intf = k;
      return op;
    };
  }
 public:
  NegW(Ctx& ctx, Op base) : ctx_(ctx), base_(std::move(base)) {}
  void attach() {
    ctx_.tell(with(base_, OpCode::negSet));
    for (auto it = notifier()->intfStatusIterator(); it; ++it) onIntfStatus(it.key());
  }
  void detach() {
    kids_.detachAll();
    notifierIs(nullptr);
  }
  void onIntfStatus(Zenap::IntfId k) override {
    if (notifier()) kids_.changed(k, get(), make(), del(), ctx_);
  }
  void onIntfStatus() override {
    if (auto e = notifier()) kids_.resync(e->intfStatusIterator(), get(), make(), del(), ctx_);
  }

 private:
  Ctx& ctx_;
  Op base_;
  Kids<Zenap::IntfId, NegIntfW> kids_;
};

// --- the Ethernet groups -------------------------------------------------------------

class GroupIntfW : public Snoop::InterfaceStatus::NotifieeConst {
 public:
  GroupIntfW(Ctx& ctx, Op base) : ctx_(ctx), base_(std::move(base)) {}
  void attach() {
    ctx_.tell(with(base_, OpCode::groupIntfSet));
    for (auto it = notifier()->intfAddrIterator(); it; ++it) onIntfAddr(it.key());
  }
  void detach() { notifierIs(nullptr); }
  // Same scheme as the sources of a reporter: the current state decides between set and delete,
  // and told_ holds back deletes for addresses never told.
  void onIntfAddr(Zenap::IpAddr k) override {
    auto e = notifier();
    if (!e) return;
    Op op = base_;
    op.addr = k;
    if (e->intfAddrContains(k)) {
      op.code = OpCode::intfAddrSet;
      op.flag = e->intfAddr(k);
      told_.insert(k);
      ctx_.tell(op);
    } else if (told_.erase(k)) {
      op.code = OpCode::intfAddrDel;
      ctx_.tell(op);
    }
  }
  void onIntfAddr() override {
    auto e = notifier();
    if (!e) return;
    std::vector<Zenap::IpAddr> keys(told_.begin(), told_.end());
    for (auto it = e->intfAddrIterator(); it; ++it) keys.push_back(it.key());
    for (const auto& k : keys) onIntfAddr(k);
  }

 private:
  Ctx& ctx_;
  Op base_;
  std::set<Zenap::IpAddr> told_;
};

// Watches one Ethernet group, whose path is VLAN and MAC. Each child interface extends that path
// with its key, and GroupIntfW in turn adds the addresses.
class GroupW : public Snoop::EthernetGroup::NotifieeConst {
  auto get() {
    return [this](const Zenap::IntfId& k) { return notifier()->groupIntf(k); };
  }
  auto make() {
    return [this](const Zenap::IntfId& k, const Mox::Ptr<Snoop::InterfaceStatus>& e) {
      Op b = base_;
      b.intf = k;
      auto w = Mox::make<GroupIntfW>(ctx_, b);
      w->notifierIs(Mox::Ptr<const Snoop::InterfaceStatus>(e));
      w->attach();
      return w;
    };
  }
  auto del() {
    return [this](const Zenap::IntfId& k) {
      Op op = with(base_, OpCode::groupIntfDel);
      op.intf = k;
      return op;
    };
  }
 public:
  GroupW(Ctx& ctx, Op base) : ctx_(ctx), base_(std::move(base)) {}
  void attach() {
    ctx_.tell(with(base_, OpCode::ethGroupSet));
    for (auto it = notifier()->groupIntfIterator(); it; ++it) onGroupIntf(it.key());
  }
  void detach() {
    kids_.detachAll();
    notifierIs(nullptr);
  }
  void onGroupIntf(Zenap::IntfId k) override {
    if (notifier()) kids_.changed(k, get(), make(), del(), ctx_);
  }
  void onGroupIntf() override {
    if (auto e = notifier()) kids_.resync(e->groupIntfIterator(), get(), make(), del(), ctx_);
  }

 private:
  Ctx& ctx_;
  Op base_;
  Kids<Zenap::IntfId, GroupIntfW> kids_;
};

// --- the VLAN ----------------------------------------------------------------------------

class VlanW : public Snoop::SyncVlanStatus::NotifieeConst {
  // The VLAN has two child collections of different key types, so it carries two sets of these
  // helpers, one per Kids member: groups by MAC address, negative memberships by IP address.
  auto getGroup() {
    return [this](const Zenap::EthAddr& k) { return notifier()->ethGroup(k); };
  }
  auto makeGroup() {
    return [this](const Zenap::EthAddr& k, const Mox::Ptr<Snoop::EthernetGroup>& e) {
      Op b = base_;
      b.mac = k;
      auto w = Mox::make<GroupW>(ctx_, b);
      w->notifierIs(Mox::Ptr<const Snoop::EthernetGroup>(e));
      w->attach();
      return w;
    };
  }
  auto delGroup() {
    return [this](const Zenap::EthAddr& k) {
      Op op = with(base_, OpCode::ethGroupDel);
      op.mac = k;
      return op;
    };
  }
  auto getNeg() {
    return [this](const Zenap::IpAddr& k) { return notifier()->negStatus(k); };
  }
  auto makeNeg() {
    return [this](const Zenap::IpAddr& k, const Mox::Ptr<Snoop::GroupMembershipStatus>& e) {
      Op b = base_;
      b.addr = k;
      auto w = Mox::make<NegW>(ctx_, b);
      w->notifierIs(Mox::Ptr<const Snoop::GroupMembershipStatus>(e));
      w->attach();
      return w;
    };
  }
  auto delNeg() {
    return [this](const Zenap::IpAddr& k) {
      Op op = with(base_, OpCode::negDel);
      op.addr = k;
      return op;
    };
  }
 public:
  VlanW(Ctx& ctx, Op base) : ctx_(ctx), base_(std::move(base)) {}
  void attach() {
    auto e = notifier();
    ctx_.tell(with(base_, OpCode::vlanSet));
    for (auto it = e->routerIntfIterator(); it; ++it) onRouterIntf(it.key());
    for (auto it = e->ethGroupIterator(); it; ++it) onEthGroup(it.key());
    // An empty querier text is left out of the first telling, but onQuerierStatus tells an empty
    // one later, which is how a text told earlier gets cleared.
    if (!e->querierStatus().empty()) onQuerierStatus();
    for (auto it = e->negStatusIterator(); it; ++it) onNegStatus(it.key());
  }
  void detach() {
    groups_.detachAll();
    negs_.detachAll();
    notifierIs(nullptr);
  }
  // Router interfaces are plain values with a flag, not entities, so they need no child watcher;
  // routers_ remembers which ones were told.
  void onRouterIntf(Zenap::IntfId k) override {
    auto e = notifier();
    if (!e) return;
    Op op = base_;
    op.intf = k;
    if (e->routerIntfContains(k)) {
      op.code = OpCode::routerSet;
      op.flag = e->routerIntf(k);
      routers_.insert(k);
      ctx_.tell(op);
    } else if (routers_.erase(k)) {
      op.code = OpCode::routerDel;
      ctx_.tell(op);
    }
  }
  void onRouterIntf() override {
    auto e = notifier();
    if (!e) return;
    std::vector<Zenap::IntfId> keys(routers_.begin(), routers_.end());
    for (auto it = e->routerIntfIterator(); it; ++it) keys.push_back(it.key());
    for (const auto& k : keys) onRouterIntf(k);
  }
  void onEthGroup(Zenap::EthAddr k) override {
    if (notifier()) groups_.changed(k, getGroup(), makeGroup(), delGroup(), ctx_);
  }
  void onEthGroup() override {
    if (auto e = notifier()) {
      groups_.resync(e->ethGroupIterator(), getGroup(), makeGroup(), delGroup(), ctx_);
    }
  }
  void onQuerierStatus() override {
    auto e = notifier();
    if (!e) return;
    Op op = with(base_, OpCode::querierStatus);
    // Cut to kMaxText bytes, so one long text cannot make an edit of unbounded size.
    op.text = e->querierStatus().substr(0, kMaxText);
    ctx_.tell(op);
  }
  void onNegStatus(Zenap::IpAddr k) override {
    if (notifier()) negs_.changed(k, getNeg(), makeNeg(), delNeg(), ctx_);
  }
  void onNegStatus() override {
    if (auto e = notifier()) negs_.resync(e->negStatusIterator(), getNeg(), makeNeg(), delNeg(), ctx_);
  }

 private:
  Ctx& ctx_;
  Op base_;
  std::set<Zenap::IntfId> routers_;
  Kids<Zenap::EthAddr, GroupW> groups_;
  Kids<Zenap::IpAddr, NegW> negs_;
};

}  // namespace

// --- the status -------------------------------------------------------------------------

class AdvWatch::StatusW : public Snoop::SyncStatus::NotifieeConst {
  // Static because it needs no bound entity, only the key. The Op starts empty, as a VLAN is the
  // top of the path.
  static auto delVlan() {
    return [](const Bridging::VlanId& k) {
      Op op;
      op.code = OpCode::vlanDel;
      op.vlan = k.value();
      return op;
    };
  }
  auto get() {
    return [this](const Bridging::VlanId& k) { return notifier()->vlanStatus(k); };
  }
  auto make() {
    return [this](const Bridging::VlanId& k, const Mox::Ptr<Snoop::SyncVlanStatus>& e) {
      Op b;
      b.vlan = k.value();
      auto w = Mox::make<VlanW>(ctx_, b);
      w->notifierIs(Mox::Ptr<const Snoop::SyncVlanStatus>(e));
      w->attach();
      return w;
    };
  }
 public:
  explicit StatusW(Ctx& ctx) : ctx_(ctx) {}
  void attach() {
    for (auto it = notifier()->vlanStatusIterator(); it; ++it) onVlanStatus(it.key());
  }
  // With `tell`, a delete goes out for each known VLAN, which covers everything below it; without
  // it the tree is taken down in silence. The deletes must come before vlanKeys_ is cleared.
  void detach(bool tell) {
    if (tell) {
      for (const auto& k : vlanKeys_) ctx_.tell(delVlan()(k));
    }
    vlanKeys_.clear();
    vlans_.detachAll();
    notifierIs(nullptr);
  }
  void onVlanStatus(Bridging::VlanId k) override {
    auto e = notifier();
    if (!e) return;
    vlans_.changed(k, get(), make(), delVlan(), ctx_);
    // Kept in step with the collection after each change, because Kids does not give out its keys
    // and detach needs them.
    if (e->vlanStatusContains(k)) vlanKeys_.insert(k);
    else vlanKeys_.erase(k);
  }
  void onVlanStatus() override {
    auto e = notifier();
    if (!e) return;
    vlans_.resync(e->vlanStatusIterator(), get(), make(), delVlan(), ctx_);
    vlanKeys_.clear();
    for (auto it = e->vlanStatusIterator(); it; ++it) vlanKeys_.insert(it.key());
  }

 private:
  Ctx& ctx_;
  Kids<Bridging::VlanId, VlanW> vlans_;
  std::set<Bridging::VlanId> vlanKeys_;
};

AdvWatch::AdvWatch(Emit emit) : ctx_(std::make_unique<Ctx>()) {
  ctx_->emit = std::move(emit);
  root_ = Mox::make<StatusW>(*ctx_);
}

// Unbinds the tree without telling anything, so the callback is not run while its owner may be
// going away.
AdvWatch::~AdvWatch() {
  if (root_) root_->detach(false);
}

// Setting the status already watched does nothing. Moving to another status tells deletes for the
// old VLANs and then the whole new one: from VLANs 10 and 20 to only 20, the edits are delete 10,
// delete 20, set 20 and what is under it. Setting null tells nothing, so a caller can force a full
// telling by setting null and then the status again.
void AdvWatch::statusIs(const Mox::Ptr<const Snoop::SyncStatus>& s) {
  if (root_->notifier().ptr() == s.ptr()) return;
  root_->detach(s != nullptr);
  if (!s) return;
  root_->notifierIs(s);
  root_->attach();
}

Mox::Ptr<const Snoop::SyncStatus> AdvWatch::status() const { return root_->notifier(); }

uint64_t AdvWatch::told() const { return ctx_->told; }

}  // namespace Peer
