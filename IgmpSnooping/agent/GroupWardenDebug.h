// The agent's debug command "igmpsnoopingdebug": the packet-socket error
// counters ("ethDevPamsCounters") and the group report ("showGroups " and
// its options); any other text comes back unchanged.
//
// The callback only reads: the switch glue's inputs and the snooping state
// they lead to. It reaches the glue through GlueReadView, so that whatever
// holds those attributes can be shown; GlueReader adapts any glue type
// with the accessors below:
//
//   auto cb = Mox::make<GroupWarden::DebugCliCallback>(
//       "", "igmpsnoopingdebug", GroupWarden::glueView(glueSm));
//   cliRequestDirSm->agentCommandCallbackIs(cb);
#pragma once

#include <string>
#include <vector>

#include "Agent/AgentCommandCallback.h"
#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/IgmpGroup.h"
#include "Bridging/IgmpSnooping/IgmpIntfStatus.h"
#include "Bridging/IgmpSnooping/IgmpMembership.h"
#include "Bridging/IgmpSnooping/IgmpProtocolStatus.h"
#include "Bridging/IgmpSnooping/IntfCollection.h"
#include "Bridging/IgmpSnooping/OrderedIntfCollection.h"
#include "Bridging/IgmpSnooping/Status.h"
#include "Bridging/IgmpSnooping/SyncStatus.h"
#include "Bridging/IgmpSnooping/VlanStatus.h"
#include "GroupWarden/GroupType.h"
#include "GroupWarden/ShowFilterType.h"
#include "Interface/EthDevPamCollection.h"
#include "Mox/Collection.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Trace.h"
#include "Mox/Types.h"
#include "Topology/Library/Vlan/LibVlanState.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"

namespace Mox {
class Type;
}

namespace GroupWarden {

struct ReportContext;

// The facility "IgmpSnooping" of the debug command's trace lines.
const Mox::TraceHandle& debugTrace();

// What the debug command reads of the switch glue. Any of the entities may
// be absent.
class GlueReadView : public Mox::PtrInterface {
 public:
  virtual Mox::Ptr<Interface::EthDevPamCollection const> ethDevPamCollection() const = 0;
  virtual Mox::Ptr<Bridging::IgmpSnooping::Config const> config() const = 0;
  virtual Mox::Ptr<Bridging::IgmpSnooping::Status const> status() const = 0;
  virtual Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolStatus const> coreStatusDir() const = 0;
  virtual Mox::Ptr<Topology::Library::Vlan::LibVlanState const> topoVlanLib() const = 0;
  virtual bool snoopingSync() const = 0;
  virtual Mox::Ptr<Bridging::IgmpSnooping::SyncStatus const> peerStatus() const = 0;

 protected:
  ~GlueReadView() override = default;
};

// The view of a glue object of type G, which it keeps alive.
template <class G>
class GlueReader : public GlueReadView {
 public:
  explicit GlueReader(Mox::Ptr<G const> glue) : glue_(std::move(glue)) {}
  const Mox::Ptr<G const>& glue() const { return glue_; }

  Mox::Ptr<Interface::EthDevPamCollection const> ethDevPamCollection() const override {
    return glue_->ethDevPamCollection();
  }
  Mox::Ptr<Bridging::IgmpSnooping::Config const> config() const override {
    return glue_->config();
  }
  Mox::Ptr<Bridging::IgmpSnooping::Status const> status() const override {
    return glue_->status();
  }
  Mox::Ptr<Bridging::IgmpSnooping::IgmpProtocolStatus const> coreStatusDir() const override {
    return glue_->coreStatusDir();
  }
  Mox::Ptr<Topology::Library::Vlan::LibVlanState const> topoVlanLib() const override {
    return glue_->topoVlanLib();
  }
  bool snoopingSync() const override { return glue_->snoopingSync(); }
  Mox::Ptr<Bridging::IgmpSnooping::SyncStatus const> peerStatus() const override {
    return glue_->peerStatus();
  }

 private:
  Mox::Ptr<G const> glue_;
};

// The view of `glue`; null for a null glue.
template <class G>
Mox::Ptr<GlueReadView const> glueView(const Mox::Ptr<G>& glue) {
  if (!glue) return nullptr;
  return Mox::make<GlueReader<std::remove_const_t<G>>>(glue);
}

// Appends the pieces of `text` between occurrences of `separator` to
// `pieces`, in order: an empty piece where two separators meet or the text
// starts with one, none after a trailing separator. An empty separator
// gives the whole text as one piece.
void split(const std::string& text, const std::string& separator,
           std::vector<std::string>& pieces);

// The Ethernet multicast address of an IPv4 group: 01:00:5e and the low 23
// bits of the group.
Zenap::EthAddr IpToEthGroupMap(Zenap::IpAddr group);

// The groups a report names, in ascending address order.
class OrderedGroupCollection : public Mox::PtrInterface {
 public:
  using GroupColl = Mox::ValueAttrColl<Zenap::IpAddr, bool>;
  using GroupIteratorConst = GroupColl::Iterator;
  using GroupIterator = GroupIteratorConst;

  OrderedGroupCollection() = default;

  bool group(Zenap::IpAddr a) const { return group_.value(a); }
  size_t groupSize() const { return group_.size(); }
  bool groupContains(Zenap::IpAddr a) const { return group_.contains(a); }
  // Creates the entry; an existing one takes the new value.
  void newGroup(Zenap::IpAddr a, bool v) { group_.is(a, v); }
  void groupIs(Zenap::IpAddr a, bool v) { group_.is(a, v); }
  // Removes the entry and returns its value; false when there was none.
  bool groupDel(Zenap::IpAddr a) { return group_.del(a); }
  void groupDel(const GroupIteratorConst& it) { groupDel(it.key()); }
  void groupDelAll() { group_.delAll(); }
  // The collection's notification hook; nobody watches it.
  void groupNotify(Zenap::IpAddr) {}
  GroupIteratorConst groupIterator() const { return group_.iterator(); }

  const Mox::Type* fwkType() const override;
  static const Mox::Type& moxType();

 protected:
  ~OrderedGroupCollection() override = default;

 private:
  GroupColl group_{this};
};

class DebugCliCallback : public Agent::AgentCommandCallback {
 public:
  class NotifieeConst;
  class Notifiee;

  using IgmpContextStatus = Bridging::IgmpSnooping::IgmpContextStatus;
  using IgmpGroup = Bridging::IgmpSnooping::IgmpGroup;
  using IgmpIntfStatus = Bridging::IgmpSnooping::IgmpIntfStatus;
  using IgmpMembership = Bridging::IgmpSnooping::IgmpMembership;
  using IntfCollection = Bridging::IgmpSnooping::IntfCollection;
  using OrderedIntfCollection = Bridging::IgmpSnooping::OrderedIntfCollection;
  using VlanStatus = Bridging::IgmpSnooping::VlanStatus;

  static constexpr Mox::AttributeId kGlueSm = 259;
  static constexpr Mox::AttributeId kDoTimeDiff = 260;
  static constexpr Mox::AttributeId kPrintDetail = 261;
  static constexpr Mox::AttributeId kPrintDynamicRouters = 262;
  static constexpr Mox::AttributeId kPrintGroupIntfDetail = 263;
  static constexpr Mox::AttributeId kPrintGroupRegular = 264;
  static constexpr Mox::AttributeId kPrintShowGroups = 265;

  DebugCliCallback(const Mox::Name& name, const Mox::String8& commandType,
                   Mox::Ptr<GlueReadView const> glueSm);

  const Mox::Ptr<GlueReadView const>& glueSm() const { return glueSm_; }

  // One request: writes the reply to `socket` and closes it, on every path.
  // Nothing raises out of it.
  void handleCommand(Mox::U32 socket, const Mox::String8& command) override;

  // The group report of a "showGroups " command (the whole text). A VLAN
  // value outside 1..4094 raises the VlanId range exception before anything
  // is written.
  void printShowGroups(Mox::U32 socket, const Mox::String8& command);
  // One summary row of a group: its VLAN, address, type and interfaces.
  void printGroupRegular(Mox::U32 socket, const Mox::Ptr<IgmpContextStatus const>& contextStatus,
                         const Mox::Ptr<OrderedIntfCollection const>& members,
                         const Mox::Ptr<IgmpGroup const>& groupRecord, GroupType groupType,
                         Zenap::IpAddr group);
  // The detail rows of one interface of a group: one per reporter and the
  // static row, or the one row of an interface known only from the peer
  // (`peerIntf` not empty). True when it wrote a row.
  bool printGroupIntfDetail(Mox::U32 socket, const Mox::Ptr<IgmpContextStatus const>& contextStatus,
                            const Mox::Ptr<IgmpGroup const>& groupRecord,
                            const Mox::Ptr<IgmpIntfStatus const>& intfRecord,
                            ShowFilterType filter, Zenap::IntfId peerIntf, Zenap::IpAddr group);
  // One reporter's row.
  void printDetail(Mox::U32 socket, const Mox::Ptr<IgmpContextStatus const>& contextStatus,
                   const Mox::Ptr<IgmpGroup const>& groupRecord, const Mox::String8& intfName,
                   const Mox::Ptr<IgmpMembership const>& membership);
  // The rows of the VLAN's dynamic routers and of published router
  // interfaces without a local router ("unknown"). True when it wrote an
  // "unknown" row.
  bool printDynamicRouters(Mox::U32 socket, const Mox::Ptr<IgmpContextStatus const>& contextStatus,
                           const Mox::Ptr<IgmpGroup const>& groupRecord,
                           const Mox::Ptr<IntfCollection const>& intfFilter,
                           const Mox::Ptr<IntfCollection const>& printedIntfs,
                           const Mox::Ptr<VlanStatus const>& vlanStatus, Zenap::IpAddr group);
  // `later` minus `earlier` in whole seconds: "1d02h03m04" with days,
  // "02h03m04" without (whole days dropped), "-" in front when negative.
  // "-" alone when either time is not finite or not a 32-bit second count.
  Mox::String8 doTimeDiff(Mox::Seconds later, Mox::Seconds earlier, bool showDays);

  std::string attributeString(Mox::AttributeId id) const override;
  const Mox::Type* fwkType() const override;
  static const Mox::Type& moxType();

 protected:
  ~DebugCliCallback() override;

 private:
  void printEthDevPamsCounters(Mox::U32 socket);
  // The detail rows of one member interface of a group; a row written adds
  // the interface to the printed ones.
  void printIntfDetailRows(ReportContext& r, const Mox::Ptr<IgmpGroup const>& groupRecord,
                           const Mox::Ptr<IgmpIntfStatus const>& intfRecord,
                           const Zenap::IntfId& intf, Zenap::IpAddr group);
  // The router rows that follow a group's detail rows.
  void printRouterRows(ReportContext& r, const Mox::Ptr<IgmpGroup const>& groupRecord,
                       Zenap::IpAddr group);

  Mox::Ptr<GlueReadView const> glueSm_;
};

class DebugCliCallback::NotifieeConst
    : public Mox::NotifieeConstOf<DebugCliCallback, Agent::AgentCommandCallback::NotifieeConst> {
 public:
  using NotifieeConstOf::NotifieeConstOf;
};

class DebugCliCallback::Notifiee
    : public Mox::NotifieeOf<DebugCliCallback, DebugCliCallback::NotifieeConst> {
 public:
  using NotifieeOf::NotifieeOf;
};

}  // namespace GroupWarden
