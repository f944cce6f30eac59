/*
 * Runs the querier side of IGMP for one address: it sends general queries on a timer, falls silent
 * when a lower address queries, takes over again when that one goes quiet, and follows a leave
 * with group queries. Three timers and doRxPkt drive the same state. The settings are worked out
 * anew by the handlers that need them, so a changed configuration counts from the next event on.
 * Queries leave through emit, which puts one packet at a time in sendPkt_ and dstGroup_ and
 * notifies; the next query overwrites both. Handlers bring state and timers up to date before they
 * call emit.
 */
#include "Gmp/IgmpQuerier.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "Mox/Clock.h"
#include "Mox/Trace.h"

namespace Gmp::Igmp {

namespace {

const Mox::TraceHandle& querierTrace() {
  static const Mox::TraceHandle handle("GmpQuerier", false);
  return handle;
}

constexpr Mox::Seconds kDefaultQueryInterval = 125.0;
constexpr U32 kDefaultRobustness = 2;
constexpr Mox::Seconds kDefaultQueryResponseInterval = 10.0;
constexpr Mox::Seconds kDefaultLastMemberQueryInterval = 1.0;
// The shortest interval used: response times go on the wire in tenths, and
// a shorter period would have the querier do little but query.
constexpr Mox::Seconds kMinInterval = 0.1;
// The longest: keeps every time computed from the settings finite.
constexpr Mox::Seconds kMaxInterval = 1e6;

// A configured interval, or the fallback when it is not a usable number.
Mox::Seconds interval(Mox::Seconds v, Mox::Seconds fallback) {
  // Written as a negated comparison so that NaN, which compares false with everything, takes the
  // fallback too. Zero counts as not configured. With a fallback of 10, 0.0 gives 10, 0.02 is
  // raised to 0.1 and 5e6 is cut to 1e6.
  if (!(v > 0.0) || !std::isfinite(v)) return fallback;
  return std::clamp(v, kMinInterval, kMaxInterval);
}

// Seconds as a code in tenths: version 2 takes 1..255 as it stands, version
// 3 the floating-point form.
U8 responseCode(Mox::Seconds s, IgmpVersion version) {
  // Rounds to the nearest tenth, so 0.25 s becomes 3. The clamp has to come before the cast, since
  // a double too large for the integer type has no defined conversion: 1e6 s is 1e7 tenths and
  // ends as 255, or as 31744, the largest value the floating-point code can express.
  const double tenths = std::floor(s * 10.0 + 0.5);
  if (version == igmpVersion3) return encodeIgmpFloatCode(U32(std::clamp(tenths, 1.0, 31744.0)));
  return U8(std::clamp(tenths, 1.0, 255.0));
}

void put16(std::string& b, size_t at, U16 v) {
  b[at] = char(v >> 8);
  b[at + 1] = char(v);
}

void put32(std::string& b, size_t at, U32 v) {
  put16(b, at, U16(v >> 16));
  put16(b, at + 2, U16(v));
}

// Network byte order, put together bytewise so that p needs no alignment. Neither function checks
// a length; callers must know the bytes are there.
U16 read16(const U8* p) { return U16(U16(p[0]) << 8 | p[1]); }
U32 read32(const U8* p) { return U32(read16(p)) << 16 | read16(p + 2); }

// What a received packet turned out to be.
struct Rx {
  Zenap::IpAddr src;
  // Points into the buffer given to checkIp, so it is good only as long as the packet is held.
  const U8* msg = nullptr;  // the IGMP message
  size_t len = 0;
};

// Checks the IPv4 header and the IGMP length and checksum of the packet at
// [p, p + n). Returns the reason for a malformed packet, "" for one that is
// fine but not IGMP, nullptr for an IGMP message (in *rx).
const char* checkIp(const U8* p, size_t n, Rx* rx) {
  if (n < 20) return "too short for an IPv4 header";
  if (p[0] >> 4 != 4) return "not IPv4";
  // The low nibble counts 32-bit words: 0x46 gives 24 bytes, a header with one option word. Both
  // bounds are tested before the checksum reads that many bytes.
  const size_t hl = size_t(p[0] & 0x0f) * 4;
  if (hl < 20) return "IPv4 header length below 20";
  if (hl > n) return "IPv4 header longer than the packet";
  // The sum includes the checksum field itself, so an intact header comes out as 0. The same holds
  // for the IGMP message below.
  if (Zenap::internetChecksum(p, hl) != 0) return "bad IPv4 header checksum";
  const size_t total = read16(p + 2);
  if (total < hl) return "IPv4 total length below the header length";
  if (total > n) return "IPv4 total length beyond the packet";
  // The mask takes in the more-fragments flag and the offset but leaves out don't-fragment
  // (0x4000), which is allowed.
  if ((read16(p + 6) & 0x3fff) != 0) return "IPv4 fragment";
  if (p[9] != 2) return "";
  // Taken from the total length, not from n, so that link padding stays out. A 46-byte payload
  // with total length 32 and a 24-byte header holds an 8-byte message; the padding would distort
  // the checksum and the length by which query versions are told apart.
  const size_t len = total - hl;
  if (len < 8) return "IGMP message shorter than 8 bytes";
  if (Zenap::internetChecksum(p + hl, len) != 0) return "bad IGMP checksum";
  rx->src = Zenap::IpAddr(read32(p + 12));
  rx->msg = p + hl;
  rx->len = len;
  return nullptr;
}

}  // namespace

QuerierSm::QuerierSm(const Mox::Ptr<QuerierConfig const>& gmpQuerierConfig,
                     const Mox::Ptr<QuerierStatus>& gmpQuerierStatus, Zenap::IpAddr ipAddr, U32 mtu,
                     U32 startupQueryIntervalDefault,
                     const Mox::Ptr<Kov::TimerWheel const>& otherQuerierTimer,
                     const Mox::Ptr<Kov::TimerWheel const>& queryIntervalTimer,
                     const Mox::Ptr<Kov::TimerWheel const>& initGroupStatusTimer,
                     bool debugYieldAfterOne)
    : config_(gmpQuerierConfig),
      status_(gmpQuerierStatus),
      ipAddr_(ipAddr),
      mtu_(mtu),
      startupQueryIntervalDefault_(startupQueryIntervalDefault),
      debugYieldAfterOne_(debugYieldAfterOne),
      queryTimer_(Mox::make<MoxQueryTimer>(this, queryIntervalTimer)),
      otherQuerierTimer_(Mox::make<MoxOtherQuerierTimer>(this, otherQuerierTimer)),
      groupQueryTimer_(Mox::make<MoxGroupQueryTimer>(this, initGroupStatusTimer)) {
  // Has to come last, as it arms the timers made above. It also builds the first general query, so
  // sendPkt_ is set once construction is done.
  handleInitialized();
}

QuerierSm::~QuerierSm() {
  queryTimer_->moxDoZombieReactors(true);
  otherQuerierTimer_->moxDoZombieReactors(true);
  groupQueryTimer_->moxDoZombieReactors(true);
  Mox::reactorDrop(queryTimer_);
  Mox::reactorDrop(otherQuerierTimer_);
  Mox::reactorDrop(groupQueryTimer_);
}

Mox::Ptr<Kov::TimerWheel const> QuerierSm::otherQuerierTimer() const {
  return otherQuerierTimer_->notifier();
}
Mox::Ptr<Kov::TimerWheel const> QuerierSm::queryIntervalTimer() const {
  return queryTimer_->notifier();
}
Mox::Ptr<Kov::TimerWheel const> QuerierSm::initGroupStatusTimer() const {
  return groupQueryTimer_->notifier();
}

Mox::Seconds QuerierSm::timerTime(TimerId id) const {
  switch (id) {
    case queryTimerId:
      return queryTimer_->timeMin();
    case otherQuerierTimerId:
      return otherQuerierTimer_->timeMin();
    case groupQueryTimerId:
      return groupQueryTimer_->timeMin();
  }
  return Mox::inf;
}

// Leaves out the query that handleLeave sends at once. With a last member query count of 2 this is
// 1 after the leave and 0 when the second query has gone out.
U32 QuerierSm::groupQueriesLeft(Zenap::IpAddr group) const {
  auto it = pending_.find(group);
  return it == pending_.end() ? 0 : it->second.left;
}

// Turns the configuration, which may be null, into values the rest can use unchecked: intervals
// are finite and at least kMinInterval, counts are at least 1, and the version is 1, 2 or 3.
QuerierSm::Settings QuerierSm::settings() const {
  Settings s{};
  const QuerierConfig* c = config_.ptr();
  const IgmpVersion v = c ? c->querierVersion() : igmpVersion2;
  s.version = (v == igmpVersion1 || v == igmpVersion3) ? v : igmpVersion2;
  s.queryInterval = interval(c ? c->queryInterval() : 0.0, kDefaultQueryInterval);
  s.robustness = c && c->robustness() ? c->robustness() : kDefaultRobustness;
  s.queryResponseInterval =
      interval(c ? c->queryResponseInterval() : 0.0, kDefaultQueryResponseInterval);
  s.lastMemberQueryInterval =
      interval(c ? c->lastMemberQueryInterval() : 0.0, kDefaultLastMemberQueryInterval);
  // Both query counts follow the robustness just settled when they are zero, so its line must stay
  // above them.
  s.lastMemberQueryCount = c && c->lastMemberQueryCount() ? c->lastMemberQueryCount() : s.robustness;
  const Mox::Seconds fallback =
      startupQueryIntervalDefault_ ? Mox::Seconds(startupQueryIntervalDefault_) : s.queryInterval / 4;
  // The fallback goes through interval as well, because a quarter of a short query interval can
  // drop below the minimum: 0.1 / 4 = 0.025 is raised to 0.1. With the defaults it is 125 / 4 =
  // 31.25 s.
  s.startupQueryInterval = interval(c ? c->startupQueryInterval() : 0.0, interval(fallback, 1.0));
  s.startupQueryCount = c && c->startupQueryCount() ? c->startupQueryCount() : s.robustness;
  return s;
}

Mox::Ptr<Zenap::Pkt> QuerierSm::buildQuery(const Settings& s, Zenap::IpAddr group,
                                           bool suppress) const {
  const bool specific = !group.isZero();
  // Version 3 adds four bytes to the common eight. The last two, the number of sources, stay zero:
  // no query sent here lists sources.
  std::string b(s.version == igmpVersion3 ? 12 : 8, '\0');
  b[0] = char(kMembershipQuery);
  const Mox::Seconds response = specific ? s.lastMemberQueryInterval : s.queryResponseInterval;
  // A version 1 query has no response time and no group.
  if (s.version != igmpVersion1) {
    b[1] = char(responseCode(response, s.version));
    put32(b, 4, group.value());
  }
  if (s.version == igmpVersion3) {
    // The field has three bits. A robustness above 7 is sent as 0, which stands for no value
    // given, instead of being cut to its low bits.
    const U8 qrv = s.robustness <= 7 ? U8(s.robustness) : 0;
    b[8] = char((suppress ? 0x08 : 0) | qrv);
    const double qqi = std::floor(s.queryInterval + 0.5);
    b[9] = char(encodeIgmpFloatCode(U32(std::clamp(qqi, 1.0, 31744.0))));
  }
  // Must follow every other write, and relies on bytes 2 and 3 still being zero while the sum is
  // taken.
  put16(b, 2, Zenap::internetChecksum(reinterpret_cast<const U8*>(b.data()), b.size()));
  // New packets have more than kTxHeadroom bytes in front.
  static_assert(Zenap::Pkt::kHeadroom >= kTxHeadroom);
  return Zenap::globalPktManager()->newPkt(b);
}

void QuerierSm::emit(const Query* queries, size_t n) {
  const Settings s = settings();
  for (size_t i = 0; i < n; ++i) {
    // Tested for every query, since a listener may have stopped or reset the machine while it
    // handled the one before.
    if (state_ != querierStateQuerier) return;
    const Query& q = queries[i];
    // Version 1 has no group query. Sent anyway, it would carry no group and read as a general
    // one.
    if (!q.group.isZero() && s.version == igmpVersion1) continue;
    sendPkt_ = buildQuery(s, q.group, q.suppress);
    dstGroup_ = q.group;
    if (status_) {
      if (q.group.isZero()) {
        status_->generalQuerySentInc();
      } else {
        status_->groupQuerySentInc();
      }
    }
    ++writableCount_;
    notify(&NotifieeConst::onWritableCount);
  }
}

void QuerierSm::stateIs(QuerierState st, Zenap::IpAddr querier) {
  state_ = st;
  querierAddr_ = querier;
  // A machine that is not querying must not go on offering its last query.
  if (st != querierStateQuerier) sendPkt_ = nullptr;
  if (status_) {
    status_->querierStateIs(st);
    status_->querierAddrIs(querier);
  }
}

void QuerierSm::armQueryTimer(const Settings& s, Mox::Seconds now) {
  // With a startup count of 2, the first query leaves one to go and a wait of 31.25 s by default.
  // The timer lowers that to zero before arming, so the second query is followed by the full 125
  // s.
  queryTimer_->timeMinIs(now + (startupLeft_ ? s.startupQueryInterval : s.queryInterval));
}

// One timer serves all the groups and is set to the earliest due time. With nothing pending the
// minimum stays infinite, which disarms it. Call this after any change to pending_.
void QuerierSm::armGroupTimer() {
  Mox::Seconds next = Mox::inf;
  for (const auto& [group, p] : pending_) next = std::min(next, p.due);
  groupQueryTimer_->timeMinIs(next);
}

void QuerierSm::otherQuerierExpireIs(Mox::Seconds t) {
  otherQuerierTimer_->timeMinIs(t);
  // Reads the time back from the timer, so the status shows what the timer really holds.
  if (status_) status_->otherQuerierPresentExpireIs(otherQuerierTimer_->timeMin());
}

Mox::Seconds QuerierSm::otherQuerierPresentInterval(const Settings& s) const {
  const U32 rv = heardRobustness_ ? heardRobustness_ : s.robustness;
  const Mox::Seconds qi = heardQueryInterval_ > 0.0 ? heardQueryInterval_ : s.queryInterval;
  // With the defaults this is 2 * 125 + 10 / 2 = 255 s. A querier that announced robustness 3 and
  // 60 s is given 3 * 60 + 5 = 185 s instead, as its own pace decides when it is overdue.
  return rv * qi + s.queryResponseInterval / 2;
}

void QuerierSm::clearPending() {
  pending_.clear();
  groupQueryTimer_->timeMinIs(Mox::inf);
}

void QuerierSm::countError() {
  if (status_) status_->errorPacketReceivedInc(1);
}

// ---------------------------------------------------------------------------

void QuerierSm::handleInitialized() {
  // A listener told by emit may drop the last reference, so one is held until the end. In the
  // constructor the count is still zero, and releasing a pointer taken then would destroy the
  // object.
  Mox::Ptr<QuerierSm> keep(references() ? this : nullptr);
  const Settings s = settings();
  const Mox::Seconds now = Mox::now();
  clearPending();
  otherQuerierExpireIs(Mox::inf);
  missed_ = 0;
  heardRobustness_ = 0;
  heardQueryInterval_ = 0.0;
  stateIs(querierStateQuerier, ipAddr_);
  // The query sent below is the first of the startup series. The count is never 0, so this can't
  // wrap.
  startupLeft_ = s.startupQueryCount - 1;
  // Armed before emit: if a listener stops the machine from its callback, nothing afterwards
  // starts the timer again.
  armQueryTimer(s, now);
  const Query q;
  emit(&q, 1);
}

void QuerierSm::ipAddrIs(Zenap::IpAddr a) {
  ipAddr_ = a;
  // Only as querier is the published address our own. Otherwise it names the other querier and
  // stays.
  if (state_ == querierStateQuerier) stateIs(state_, a);
}

void QuerierSm::doSetTimer(U32 id, Mox::Seconds time) {
  const bool disarm = !(time < Mox::inf);
  switch (id) {
    case queryTimerId:
      // Disarming the query timer stops the whole machine, not just the general queries. Received
      // queries don't wake it from the stopped state; handleInitialized does.
      if (disarm) {
        queryTimer_->timeMinIs(Mox::inf);
        otherQuerierExpireIs(Mox::inf);
        clearPending();
        startupLeft_ = 0;
        missed_ = 0;
        stateIs(querierStateStopped, Zenap::IpAddr());
      } else {
        queryTimer_->timeMinIs(time);
      }
      break;
    case otherQuerierTimerId:
      otherQuerierExpireIs(time);
      break;
    case groupQueryTimerId:
      if (disarm) {
        // The groups go along with the timer, or the next leave would arm it for them again.
        clearPending();
      } else {
        groupQueryTimer_->timeMinIs(time);
      }
      break;
    default:
      break;
  }
}

void QuerierSm::hasNotificationActiveIs(bool b) {
  if (b == active_) return;
  active_ = b;
  if (!b) return;
  const Mox::Seconds now = Mox::now();
  // Expiries missed while inactive are made up for by setting the timer to the present, so the
  // usual handler runs with its own state checks. However often a timer was missed, it fires once.
  if (missed_ & (1u << queryTimerId)) queryTimer_->timeMinIs(now);
  if (missed_ & (1u << otherQuerierTimerId)) otherQuerierTimer_->timeMinIs(now);
  if (missed_ & (1u << groupQueryTimerId)) groupQueryTimer_->timeMinIs(now);
  missed_ = 0;
}

bool QuerierSm::timerLive(TimerId id) {
  if (!active_) missed_ |= 1u << id;
  return active_;
}

void QuerierSm::handleQueryTimer() {
  // timerLive has to be the first operand: it notes the expiry when notifications are off,
  // whatever the state is.
  if (!timerLive(queryTimerId) || state_ != querierStateQuerier) return;
  const Settings s = settings();
  if (startupLeft_) --startupLeft_;
  armQueryTimer(s, Mox::now());
  const Query q;
  emit(&q, 1);
}

void QuerierSm::handleOtherQuerierTimer() {
  if (!timerLive(otherQuerierTimerId) || state_ != querierStateNonQuerier) return;
  MOX_TRACE(querierTrace(), 2, "other querier " << querierAddr_ << " gone, querying as " << ipAddr_);
  const Settings s = settings();
  heardRobustness_ = 0;
  heardQueryInterval_ = 0.0;
  otherQuerierExpireIs(Mox::inf);
  // The startup series is not repeated. handleQuery cleared startupLeft_ when it gave up the role,
  // so queries resume at the normal interval.
  stateIs(querierStateQuerier, ipAddr_);
  armQueryTimer(s, Mox::now());
  const Query q;
  emit(&q, 1);
}

void QuerierSm::handleGroupQueryTimer() {
  if (!timerLive(groupQueryTimerId)) return;
  if (state_ != querierStateQuerier) return clearPending();
  const Settings s = settings();
  const Mox::Seconds now = Mox::now();
  // Queries are gathered first and sent after the loop, because a listener may cause changes to
  // pending_ that would break the iteration.
  std::vector<Query> out;
  for (auto it = pending_.begin(); it != pending_.end();) {
    Pending& p = it->second;
    if (p.due > now || (debugYieldAfterOne_ && !out.empty())) {
      ++it;
      continue;
    }
    out.push_back({it->first, p.reportHeard && s.version == igmpVersion3});
    p.due = now + s.lastMemberQueryInterval;
    // A group is dropped with its last query. For a count of 3, handleLeave sends one and stores
    // 2; two expiries later left reaches 0 and the entry is erased.
    it = --p.left ? std::next(it) : pending_.erase(it);
  }
  // With debugYieldAfterOne, what is left due keeps its time, now past: the
  // timer comes back for it on the next turn.
  armGroupTimer();
  emit(out.data(), out.size());
}

// ---------------------------------------------------------------------------
// Receiving

void QuerierSm::doRxPkt(const Mox::Ptr<Zenap::Pkt>& pkt) {
  if (!pkt) return;
  Mox::Ptr<QuerierSm> keep(references() ? this : nullptr);
  Rx rx;
  if (const char* why = checkIp(pkt->data(), pkt->len(), &rx)) {
    // An empty reason means a sound packet of another protocol, which is passed over without
    // counting an error.
    if (*why) {
      MOX_TRACE(querierTrace(), 6, "dropping packet: " << why);
      countError();
    }
    return;
  }
  // checkIp guarantees at least 8 bytes, so the type here and the group address at offset 4 can be
  // read without another length check.
  switch (rx.msg[0]) {
    case kMembershipQuery: {
      const IgmpQuery q = doIgmpMembershipQueryParse(rx.msg, rx.len);
      if (!q.valid()) {
        MOX_TRACE(querierTrace(), 6, "dropping query of " << rx.len << " bytes from " << rx.src);
        return countError();
      }
      return handleQuery(rx.src, q);
    }
    case kV1MembershipReport:
    case kV2MembershipReport:
      return handleMembership(Zenap::IpAddr(read32(rx.msg + 4)));
    case kV2LeaveGroup:
      if (status_) status_->leaveReceivedInc();
      return handleLeave(Zenap::IpAddr(read32(rx.msg + 4)));
    case kV3MembershipReport: {
      const IgmpV3MembershipReport r = doIgmpV3MembershipReportParse(rx.msg, rx.len);
      if (!r.valid()) {
        MOX_TRACE(querierTrace(), 6, "dropping version 3 report of " << rx.len << " bytes");
        return countError();
      }
      for (size_t i = 0; i < r.groupRecordCount(); ++i) {
        const IgmpGroupRecord& rec = r.groupRecord(i);
        switch (rec.recordType()) {
          // Either exclude record shows that someone still listens to the group, so it counts like
          // an older report.
          case MODE_IS_EXCLUDE:
          case CHANGE_TO_EXCLUDE_MODE:
            handleMembership(rec.groupAddress());
            break;
          case CHANGE_TO_INCLUDE_MODE:
            // Changing to include mode with no sources is how version 3 says leave. With sources
            // listed, the host still wants part of the traffic.
            if (rec.sourceCount() == 0) {
              if (status_) status_->leaveReceivedInc();
              handleLeave(rec.groupAddress());
            }
            break;
          default:
            break;
        }
      }
      return;
    }
    default:
      return;
  }
}

void QuerierSm::handleQuery(Zenap::IpAddr src, const IgmpQuery& q) {
  // Zero is lower than any other address and would win every election, so such queries don't take
  // part. Our own address means our own query came back.
  if (src.isZero() || src == ipAddr_) return;
  if (status_) status_->queryReceivedInc();
  if (state_ == querierStateStopped || !(src < ipAddr_)) return;
  const Settings s = settings();
  if (q.version() == igmpVersion3) {
    // Zero in either value makes otherQuerierPresentInterval use our own setting. Older queries
    // carry neither, so what an earlier querier announced is cleared.
    heardRobustness_ = q.qrv();
    heardQueryInterval_ = q.qqic() ? q.queryIntervalSeconds() : 0.0;
  } else {
    heardRobustness_ = 0;
    heardQueryInterval_ = 0.0;
  }
  if (state_ == querierStateQuerier) {
    MOX_TRACE(querierTrace(), 2, "querier " << src << " is below " << ipAddr_ << ": not querying");
    queryTimer_->timeMinIs(Mox::inf);
    startupLeft_ = 0;
    clearPending();
  }
  stateIs(querierStateNonQuerier, src);
  // Each query from a lower address pushes the expiry out again; handleOtherQuerierTimer takes
  // over once they cease.
  otherQuerierExpireIs(Mox::now() + otherQuerierPresentInterval(s));
}

void QuerierSm::handleMembership(Zenap::IpAddr group) {
  auto it = pending_.find(group);
  if (it == pending_.end()) return;
  // In version 3 the remaining queries still go out, now with the suppress flag. In the older
  // versions a report settles the matter and the group's queries end.
  if (settings().version == igmpVersion3) {
    it->second.reportHeard = true;
  } else {
    pending_.erase(it);
    armGroupTimer();
  }
}

void QuerierSm::handleLeave(Zenap::IpAddr group) {
  if (state_ != querierStateQuerier || !group.isMulticast() || group.isReservedMulticast()) return;
  const Settings s = settings();
  // A repeated leave neither sends another query nor restarts a series under way.
  if (s.version == igmpVersion1 || pending_.count(group)) return;
  if (pending_.size() >= kMaxPendingGroups) {
    MOX_TRACE(querierTrace(), 6, "leave for " << group << " not queried: too many pending");
    return;
  }
  // With a count of 1 the query below is the whole series and nothing is left to schedule. With
  // the default of 2, one more follows after 1 s.
  if (s.lastMemberQueryCount > 1) {
    pending_[group] = Pending{s.lastMemberQueryCount - 1, Mox::now() + s.lastMemberQueryInterval};
    armGroupTimer();
  }
  const Query q{group, false};
  emit(&q, 1);
}

}  // namespace Gmp::Igmp
