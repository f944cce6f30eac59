// The IGMP querier of one network (RFC 2236, RFC 3376): it decides when to
// query, prepares each query as a bare IGMP message, and runs the querier
// election on the packets it is given.
//
// Its owner sends what it prepares: every change of writableCount means a
// new query is ready in sendPkt (a new packet each time, with room for the
// Ethernet and IPv4 headers in front of it), addressed to dstGroup
// (0.0.0.0 for a general query). The owner feeds it what arrives with
// doRxPkt.
//
// Protocol:
//  - A new querier, and one restarted with handleInitialized, is the
//    querier: it sends a general query at once and the rest of its start-up
//    queries (startup query count) at the start-up query interval, then one
//    general query every query interval.
//  - A valid query from a lower IPv4 source address makes it a non-querier:
//    it stops querying until no such query has been heard for the other
//    querier present interval (robustness x query interval + half the query
//    response interval; a version 3 query's QRV and QQIC stand for the
//    robustness and query interval while it is heard), then it queries
//    again, one general query at once and then at the query interval.
//    Queries from 0.0.0.0 and from its own address take no part.
//  - As querier in version 2 or 3, a leave (a version 2 leave, or a version 3
//    change to an empty include list) for a group sends the last member
//    query count of group-specific queries at the last member query
//    interval, the first at once. A report for the group in between ends
//    them in version 2; in version 3 the rest are sent with the S flag set.
//    A version 1 querier sends none. At most kMaxPendingGroups groups are
//    queried at a time; leaves for further groups are not answered.
//  - The settings are read from the configuration each time a query is
//    built or a timer is armed, so a change takes effect from then on.
//  - Received packets are checked before any field is used: the IPv4
//    version, header length, total length and header checksum, no fragment,
//    the IGMP length and checksum, then the message's own structure. A
//    packet that fails is counted in the status's errorPacketReceived and
//    traced; packets of other protocols and other IGMP types are ignored.
//
// Timers: the query timer on queryIntervalTimer, the other-querier-present
// timer on otherQuerierTimer and the group-specific query timer on
// initGroupStatusTimer; a timer whose wheel is null never fires.
#pragma once

#include <map>

#include "Gmp/Igmp.h"
#include "Gmp/Igmp/QuerierConfig.h"
#include "Gmp/Igmp/QuerierStatus.h"
#include "Kov/TimerWheel.h"
#include "Mox/Notifier.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "Zenap/IpAddr.h"
#include "Zenap/Pkt.h"

namespace Gmp::Igmp {

class QuerierSm : public Mox::Notifier {
 public:
  class NotifieeConst;
  class Notifiee;

  // Timer ids of doSetTimer.
  enum TimerId : U32 {
    // The general query timer. Disarming it (+infinity) stops the querier.
    queryTimerId = 0,
    otherQuerierTimerId = 1,
    groupQueryTimerId = 2,
  };

  static constexpr size_t kMaxPendingGroups = 1024;

  // The querier starts at once (see handleInitialized): its first query is
  // ready in sendPkt when the constructor returns. startupQueryIntervalDefault
  // (seconds) stands for a start-up query interval of 0 in the configuration;
  // 0 leaves it at a quarter of the query interval. A null configuration
  // gives the defaults, a null status reports nothing.
  QuerierSm(const Mox::Ptr<QuerierConfig const>& gmpQuerierConfig,
            const Mox::Ptr<QuerierStatus>& gmpQuerierStatus, Zenap::IpAddr ipAddr, U32 mtu,
            U32 startupQueryIntervalDefault,
            const Mox::Ptr<Kov::TimerWheel const>& otherQuerierTimer,
            const Mox::Ptr<Kov::TimerWheel const>& queryIntervalTimer,
            const Mox::Ptr<Kov::TimerWheel const>& initGroupStatusTimer,
            bool debugYieldAfterOne = false);

  const Mox::Ptr<QuerierConfig const>& gmpQuerierConfig() const { return config_; }
  const Mox::Ptr<QuerierStatus>& gmpQuerierStatus() const { return status_; }
  Zenap::IpAddr ipAddr() const { return ipAddr_; }
  // Kept for the owner; every query fits any usable MTU.
  U32 mtu() const { return mtu_; }
  U32 startupQueryIntervalDefault() const { return startupQueryIntervalDefault_; }
  // With it set, a group-specific query timer that finds several queries
  // due sends one and comes back for the next on the following turn.
  bool debugYieldAfterOne() const { return debugYieldAfterOne_; }
  Mox::Ptr<Kov::TimerWheel const> otherQuerierTimer() const;
  Mox::Ptr<Kov::TimerWheel const> queryIntervalTimer() const;
  Mox::Ptr<Kov::TimerWheel const> initGroupStatusTimer() const;

  QuerierState querierState() const { return state_; }
  // The current querier (see QuerierStatus::querierAddr).
  Zenap::IpAddr querierAddr() const { return querierAddr_; }
  // Start-up queries still to come.
  U32 startupQueriesLeft() const { return startupLeft_; }
  // The time a timer is armed at; +infinity when it is not.
  Mox::Seconds timerTime(TimerId id) const;
  // Group-specific queries still to come for a group (0: none pending).
  U32 groupQueriesLeft(Zenap::IpAddr group) const;
  size_t pendingGroupCount() const { return pending_.size(); }

  // (Re)starts the protocol: querier, start-up queries from now on, no
  // pending group-specific query, no other querier.
  void handleInitialized();
  // The querier's own address; the queries it prepares from now on, and the
  // election, use it.
  void ipAddrIs(Zenap::IpAddr a);
  // Arms a timer at an absolute time; +infinity disarms it. Disarming the
  // query timer stops the querier (no timer, no pending query, sendPkt
  // null) until handleInitialized. Disarming the other-querier-present
  // timer of a non-querier keeps it silent until then; disarming the group
  // timer drops the pending group-specific queries. Other ids do nothing.
  void doSetTimer(U32 id, Mox::Seconds time);

  // Switches the querier's timers: while off they do nothing, and each one
  // that came due meanwhile runs on the first turn after delivery is back.
  void hasNotificationActiveIs(bool b) override;
  bool notificationActive() const { return active_; }

  // Goes up by one, with onWritableCount(), each time a query is ready.
  U32 writableCount() const { return writableCount_; }
  // The query last prepared: its IGMP message, at least kTxHeadroom bytes of
  // headroom in front. Null before any query and while not querying.
  const Mox::Ptr<Zenap::Pkt>& sendPkt() const { return sendPkt_; }
  // The group sendPkt queries; 0.0.0.0 for a general query.
  Zenap::IpAddr dstGroup() const { return dstGroup_; }
  static constexpr size_t kTxHeadroom = 38;

  // One received packet, its begin offset at the IPv4 header (anything in
  // front, an Ethernet header or a tag, is not looked at); its window's end
  // ends the packet. The packet is not changed. Null does nothing.
  void doRxPkt(const Mox::Ptr<Zenap::Pkt>& pkt);

  Mox::Name notifierName() const override { return "QuerierSm"; }

  // Timer handlers.
  void handleQueryTimer();
  void handleOtherQuerierTimer();
  void handleGroupQueryTimer();

 protected:
  ~QuerierSm() override;

 private:
  using MoxQueryTimer =
      Kov::WheelTimer<QuerierSm, &QuerierSm::handleQueryTimer, Mox::QuietOnRebind>;
  using MoxOtherQuerierTimer =
      Kov::WheelTimer<QuerierSm, &QuerierSm::handleOtherQuerierTimer, Mox::QuietOnRebind>;
  using MoxGroupQueryTimer =
      Kov::WheelTimer<QuerierSm, &QuerierSm::handleGroupQueryTimer, Mox::QuietOnRebind>;

  // The configuration with the fallbacks applied.
  struct Settings {
    IgmpVersion version;
    Mox::Seconds queryInterval;
    U32 robustness;
    Mox::Seconds queryResponseInterval;
    Mox::Seconds lastMemberQueryInterval;
    U32 lastMemberQueryCount;
    Mox::Seconds startupQueryInterval;
    U32 startupQueryCount;
  };
  struct Pending {
    U32 left = 0;                  // queries still to send
    Mox::Seconds due = Mox::inf;  // the next one
    bool reportHeard = false;
  };
  // A query to hand out once the state is settled.
  struct Query {
    Zenap::IpAddr group;
    bool suppress = false;
  };

  Settings settings() const;
  Mox::Ptr<Zenap::Pkt> buildQuery(const Settings& s, Zenap::IpAddr group, bool suppress) const;
  // Makes each query the current sendPkt in turn and announces it.
  void emit(const Query* queries, size_t n);
  void stateIs(QuerierState st, Zenap::IpAddr querier);
  void armQueryTimer(const Settings& s, Mox::Seconds now);
  void armGroupTimer();
  void otherQuerierExpireIs(Mox::Seconds t);
  Mox::Seconds otherQuerierPresentInterval(const Settings& s) const;
  void clearPending();
  void countError();
  // False, noting the timer as missed, while delivery is off.
  bool timerLive(TimerId id);

  void handleQuery(Zenap::IpAddr src, const IgmpQuery& q);
  void handleMembership(Zenap::IpAddr group);
  void handleLeave(Zenap::IpAddr group);

  Mox::Ptr<QuerierConfig const> config_;
  Mox::Ptr<QuerierStatus> status_;
  Zenap::IpAddr ipAddr_;
  U32 mtu_;
  U32 startupQueryIntervalDefault_;
  bool debugYieldAfterOne_;
  Mox::Ptr<MoxQueryTimer> queryTimer_;
  Mox::Ptr<MoxOtherQuerierTimer> otherQuerierTimer_;
  Mox::Ptr<MoxGroupQueryTimer> groupQueryTimer_;
  bool active_ = true;
  // Timers that came due while delivery was off, by 1 << TimerId.
  U32 missed_ = 0;

  QuerierState state_ = querierStateStopped;
  Zenap::IpAddr querierAddr_;
  U32 startupLeft_ = 0;
  std::map<Zenap::IpAddr, Pending> pending_;
  // QRV and QQI of the other querier's last version 3 query; 0 when it did
  // not say.
  U32 heardRobustness_ = 0;
  Mox::Seconds heardQueryInterval_ = 0.0;

  U32 writableCount_ = 0;
  Mox::Ptr<Zenap::Pkt> sendPkt_;
  Zenap::IpAddr dstGroup_;
};

class QuerierSm::NotifieeConst : public Mox::NotifieeConstOf<QuerierSm> {
 public:
  virtual void onWritableCount() {}
};

class QuerierSm::Notifiee : public Mox::NotifieeOf<QuerierSm, QuerierSm::NotifieeConst> {};

}  // namespace Gmp::Igmp
