// The flood request contract between the snooping core and the transmit side:
// the flood and packet types, one request to forward one packet, and the
// abstract flood sink.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "Mox/Notifier.h"
#include "Mox/Ptr.h"
#include "Mox/Text.h"
#include "Mox/Types.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"
#include "Zenap/Pkt.h"

namespace Bridging::IgmpSnooping {

// Which set of ports receives a flooded packet.
enum IgmpSnoopingFloodType : Mox::U32 {
  floodTypeMembers = 0,              // members of optionalGroupAddress, then router ports
  floodTypeVlan = 1,                 // every enabled port of the VLAN
  floodTypeRouter = 2,               // the VLAN's multicast-router ports
  floodTypeRouterAndSwitchPort = 3,  // router ports and report-flooding switch ports
  floodTypeSinglePort = 4,           // outgoingIntf only
};

// What kind of packet is flooded; picks the transmit counter.
enum IgmpSnoopingPktType : Mox::U32 {
  pktTypeQuery = 0,
  pktTypeReport = 1,
  pktTypeLeave = 2,
  pktTypePim = 3,
  pktTypeLinkLocal = 4,
  pktTypeOther = 5,
};

std::string stringValue(IgmpSnoopingFloodType v);
std::string stringValue(IgmpSnoopingPktType v);
std::ostream& operator<<(std::ostream& os, IgmpSnoopingFloodType v);
std::ostream& operator<<(std::ostream& os, IgmpSnoopingPktType v);
// The name between single quotes: 'floodTypeVlan'.
std::string valueToStrep(IgmpSnoopingFloodType v);
std::string valueToStrep(IgmpSnoopingPktType v);
// The value of a name (exact case) or number; anything else raises the
// range exception naming the type.
IgmpSnoopingFloodType IgmpSnoopingFloodTypeInstance(std::string_view name);
IgmpSnoopingFloodType IgmpSnoopingFloodTypeInstance(Mox::U32 number);
IgmpSnoopingPktType IgmpSnoopingPktTypeInstance(std::string_view name);
IgmpSnoopingPktType IgmpSnoopingPktTypeInstance(Mox::U32 number);
// Text readers for the framework (one token, quoted or plain).
bool moxReadText(std::string_view text, IgmpSnoopingFloodType* out);
bool moxReadText(std::string_view text, IgmpSnoopingPktType* out);

// Reads one token and converts it by name.
template <class It>
void sequenceToValue(It& it, It end, IgmpSnoopingFloodType* v) {
  std::string_view sv(&*it, static_cast<size_t>(end - it));
  Mox::TextReader r(sv);
  std::string tok;
  if (!r.token(&tok)) throw Mox::RangeException("IgmpSnoopingFloodType");
  *v = IgmpSnoopingFloodTypeInstance(tok);
  it += static_cast<std::ptrdiff_t>(r.position());
}
template <class It>
void sequenceToValue(It& it, It end, IgmpSnoopingPktType* v) {
  std::string_view sv(&*it, static_cast<size_t>(end - it));
  Mox::TextReader r(sv);
  std::string tok;
  if (!r.token(&tok)) throw Mox::RangeException("IgmpSnoopingPktType");
  *v = IgmpSnoopingPktTypeInstance(tok);
  it += static_cast<std::ptrdiff_t>(r.position());
}

// One request to forward one packet. Plain stores, no notifications.
class IgmpSnoopingFloodReq : public Mox::PtrInterface {
 public:
  IgmpSnoopingFloodReq(IgmpSnoopingFloodType floodType, Zenap::IntfId incomingIntf,
                       Zenap::IntfId outgoingIntf, Mox::Ptr<Zenap::Pkt> pkt,
                       IgmpSnoopingPktType pktType)
      : floodType_(floodType),
        incomingIntf_(std::move(incomingIntf)),
        outgoingIntf_(std::move(outgoingIntf)),
        pkt_(std::move(pkt)),
        pktType_(pktType) {}

  IgmpSnoopingFloodType floodType() const { return floodType_; }
  void floodTypeIs(IgmpSnoopingFloodType v) { floodType_ = v; }
  // The port the packet arrived on; empty for a packet the system made.
  const Zenap::IntfId& incomingIntf() const { return incomingIntf_; }
  void incomingIntfIs(const Zenap::IntfId& v) { incomingIntf_ = v; }
  // The one output port of a single-port flood; empty otherwise.
  const Zenap::IntfId& outgoingIntf() const { return outgoingIntf_; }
  void outgoingIntfIs(const Zenap::IntfId& v) { outgoingIntf_ = v; }
  const Mox::Ptr<Zenap::Pkt>& pkt() const { return pkt_; }
  void pktIs(const Mox::Ptr<Zenap::Pkt>& v) { pkt_ = v; }
  IgmpSnoopingPktType pktType() const { return pktType_; }
  void pktTypeIs(IgmpSnoopingPktType v) { pktType_ = v; }
  // The group of a members flood; 0.0.0.0 for the other flood types.
  Zenap::IpAddr optionalGroupAddress() const { return optionalGroupAddress_; }
  void optionalGroupAddressIs(Zenap::IpAddr v) { optionalGroupAddress_ = v; }
  // Offer the request to the flood-control hooks before flooding.
  bool needsPreProcess() const { return needsPreProcess_; }
  void needsPreProcessIs(bool v) { needsPreProcess_ = v; }

 private:
  IgmpSnoopingFloodType floodType_;
  Zenap::IntfId incomingIntf_;
  Zenap::IntfId outgoingIntf_;
  Mox::Ptr<Zenap::Pkt> pkt_;
  IgmpSnoopingPktType pktType_;
  Zenap::IpAddr optionalGroupAddress_;
  bool needsPreProcess_ = false;
};

// The abstract flood sink. The base keeps the last request and forwards
// nothing; the transmit side's flooders override floodReqIs.
class IgmpSnoopingFlooder : public Mox::Notifier {
 public:
  class NotifieeConst : public Mox::NotifieeConstOf<IgmpSnoopingFlooder> {
   public:
    virtual void onPktCount() {}
  };

  explicit IgmpSnoopingFlooder(Mox::Name name) : name_(std::move(name)) {}

  const Mox::Name& name() const { return name_; }
  Mox::Name notifierName() const override { return name_; }
  Mox::U32 pktCount() const { return pktCount_; }
  const Mox::Ptr<IgmpSnoopingFloodReq>& floodReq() const { return floodReq_; }

  virtual void pktCountInc(Mox::U32 n) { pktCountIs(pktCount_ + n); }
  virtual void pktCountIs(Mox::U32 n) {
    if (n == pktCount_) return;
    pktCount_ = n;
    notify(&NotifieeConst::onPktCount);
  }
  virtual void floodReqIs(const Mox::Ptr<IgmpSnoopingFloodReq>& req) { floodReq_ = req; }

 private:
  Mox::Name name_;
  Mox::U32 pktCount_ = 0;
  Mox::Ptr<IgmpSnoopingFloodReq> floodReq_;
};

// Builds a base-class flooder; never null.
Mox::ValidPtr<IgmpSnoopingFlooder> igmpSnoopingFlooderFactory(const Mox::Name& name);

}  // namespace Bridging::IgmpSnooping
