// The flooders that turn a flood request into output interfaces and send
// on each: the VLAN glue's soft flooder, and the test flooder that floods by
// the core's own state only.
#pragma once

#include "Bridging/IgmpSnooping/IgmpContextStatus.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "Bridging/VlanId.h"
#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/FloodControl.h"
#include "IgmpSnooping/flood/IgmpSnoopingFlood.h"
#include "Mox/Collection.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Type.h"
#include "Zenap/IntfId.h"

namespace IgmpShim {

class GlueVlanSm;
class GlueVlanMultiplexerDir;

class SoftFlooder : public Bridging::IgmpSnooping::IgmpSnoopingFlooder {
 public:
  using FloodReq = Bridging::IgmpSnooping::IgmpSnoopingFloodReq;
  using FloodCtrlPktType = ::IgmpSnooping::FloodControl::PktType;
  using EnabledIntfIterator = Mox::ValueColl<Zenap::IntfId, bool>::Cursor;

  SoftFlooder(const Mox::Name& name, GlueVlanSm* glueVlanSm,
              const Mox::Ptr<GlueVlanMultiplexerDir>& glueVlanMultiplexerDir);

  // The owning VLAN glue. Not counted (the glue holds the flooder); the glue
  // clears it when it goes.
  GlueVlanSm* glueVlanSm() const { return glueVlanSm_; }
  void glueVlanSmIs(GlueVlanSm* g) { glueVlanSm_ = g; }
  const Mox::Ptr<GlueVlanMultiplexerDir>& glueVlanMultiplexerDir() const {
    return glueVlanMultiplexerDir_;
  }
  // The glue's VLAN; 1 without a glue.
  Bridging::VlanId vlanId() const;

  // The interfaces of the VLAN the flooder may send to.
  bool enabledIntf(const Zenap::IntfId& intf) const { return enabledIntf_.value(intf); }
  void enabledIntfIs(const Zenap::IntfId& intf, bool v) { enabledIntf_.is(intf, v); }
  bool enabledIntfDel(const Zenap::IntfId& intf) { return enabledIntf_.del(intf); }
  bool enabledIntfDel(const EnabledIntfIterator& it) { return enabledIntfDel(it.key()); }
  void enabledIntfDelAll() { enabledIntf_.delAll(); }
  size_t enabledIntfSize() const { return enabledIntf_.size(); }
  EnabledIntfIterator enabledIntfIterator() const { return enabledIntf_.iterator(); }
  void enabledIntfNotify(const Zenap::IntfId&) const {}

  void floodReqIs(const Mox::Ptr<FloodReq>& req) override;

  const Mox::Type* fwkType() const override { return &moxType(); }
  static const Mox::Type& moxType();

  // The router side of a flood: the VLAN's router interfaces, the peer's,
  // on request the switch ports, then one interface per hook; skipping the
  // members of `g` and `eg` that the caller served.
  void doFloodToRouters(const Mox::Ptr<FloodReq>& req,
                        const Mox::Ptr<Bridging::IgmpSnooping::IgmpGroup const>& g,
                        const Mox::Ptr<Bridging::IgmpSnooping::EthernetGroup const>& eg,
                        FloodCtrlPktType pktType, bool includeSwitchPort);
  // Sends the request's packet out of one interface, unless a hook vetoes.
  void doTxPkt(const Zenap::IntfId& intfId, const Mox::Ptr<FloodReq>& req,
               FloodCtrlPktType floodCtrlPktType);
  // The class of a request's packet for the hooks.
  FloodCtrlPktType floodControlPktType(const FloodReq& req) const;

 protected:
  ~SoftFlooder() override;

 private:
  // The peer's status of this flooder's VLAN while synchronisation is on.
  Mox::Ptr<Bridging::IgmpSnooping::SyncVlanStatus const> peerVlanStatus() const;
  // The status that serves the VLAN's groups (a secondary's shared core).
  Mox::Ptr<Bridging::IgmpSnooping::IgmpContextStatus> groupStatus() const;

  GlueVlanSm* glueVlanSm_;
  Mox::Ptr<GlueVlanMultiplexerDir> glueVlanMultiplexerDir_;
  Mox::ValueAttrColl<Zenap::IntfId, bool> enabledIntf_{this};
};

// Floods a VLAN flood to every interface enabled in the core and every
// other flood to the core's router interfaces, one copy per interface.
class TestFlooder : public Bridging::IgmpSnooping::IgmpSnoopingFlooder {
 public:
  using FloodReq = Bridging::IgmpSnooping::IgmpSnoopingFloodReq;
  using RouterIntfIterator = Mox::ValueColl<Zenap::IntfId, Mox::U32>::Cursor;

  TestFlooder(const Mox::Name& name, const Mox::Ptr<GlueVlanMultiplexerDir>& glueVlanMultiplexerDir,
              const Mox::Ptr<Bridging::IgmpSnooping::CoreSm>& coreSm);

  const Mox::Ptr<GlueVlanMultiplexerDir>& glueVlanMultiplexerDir() const {
    return glueVlanMultiplexerDir_;
  }
  const Mox::Ptr<Bridging::IgmpSnooping::CoreSm>& coreSm() const { return coreSm_; }

  // The router interfaces of the last router flood.
  Mox::U32 routerIntf(const Zenap::IntfId& intf) const { return routerIntf_.value(intf); }
  void routerIntfIs(const Zenap::IntfId& intf, Mox::U32 v) { routerIntf_.is(intf, v); }
  void routerIntfDel(const Zenap::IntfId& intf) { routerIntf_.del(intf); }
  void routerIntfDelAll() { routerIntf_.delAll(); }
  size_t routerIntfSize() const { return routerIntf_.size(); }
  RouterIntfIterator routerIntfIterator() const { return routerIntf_.iterator(); }
  void routerIntfNotify(const Zenap::IntfId&) const {}

  void floodReqIs(const Mox::Ptr<FloodReq>& req) override;

  const Mox::Type* fwkType() const override { return &moxType(); }
  static const Mox::Type& moxType();

 protected:
  ~TestFlooder() override = default;

 private:
  void doSendCopy(const Zenap::IntfId& intf, Bridging::VlanId vlan, const Mox::Ptr<Zenap::Pkt>& pkt);

  Mox::Ptr<GlueVlanMultiplexerDir> glueVlanMultiplexerDir_;
  Mox::Ptr<Bridging::IgmpSnooping::CoreSm> coreSm_;
  Mox::ValueAttrColl<Zenap::IntfId, Mox::U32> routerIntf_{this};
};

Mox::ValidPtr<SoftFlooder> softFlooderFactory(
    const Mox::Name& name, const Mox::Ptr<GlueVlanSm>& glueVlanSm,
    const Mox::Ptr<GlueVlanMultiplexerDir>& glueVlanMultiplexerDir);
Mox::ValidPtr<TestFlooder> testFlooderFactory(
    const Mox::Name& name, const Mox::Ptr<GlueVlanMultiplexerDir>& glueVlanMultiplexerDir,
    const Mox::Ptr<Bridging::IgmpSnooping::CoreSm>& coreSm);

}  // namespace IgmpShim
