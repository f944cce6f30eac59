// The per-port query spoofer and the core's operations on its spoofers.

#include "IgmpSnooping/core/CoreSmSpoofer.h"

#include <ostream>

#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Mox/Accessors.h"
#include "Mox/Type.h"
#include "Zenap/Pkt.h"

namespace Bridging::IgmpSnooping {

namespace {

constexpr Mox::Seconds kDefaultFirstDelay = 2.0;
constexpr size_t kEthBytes = Zenap::EthHdr::kBytes;

// Whether the configuration lists any send time at all. An entry written
// with the default value is not stored, so only stored entries count.
bool hasQueryTimes(const Config& config) {
  const Mox::Attribute* a = Config::moxType().attribute(Config::kInitialQueryTime);
  return a && a->keys && !a->keys(config).empty();
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const IntfQuerySpoofer*) {
  return os << "IntfQuerySpoofer::";
}

// --- the spoofer ---------------------------------------------------------------

IntfQuerySpoofer::IntfQuerySpoofer(const Mox::Ptr<Mox::ActivityConfig>& moxFwkActivity,
                                   const Zenap::IntfId& intf,
                                   const Mox::Ptr<Config const>& globalConfig,
                                   const Mox::Ptr<IgmpContextStatus const>& status,
                                   const Mox::Ptr<Kov::TimerWheel const>& timerWheel, CoreSm* core)
    : StateMachine(moxFwkActivity),
      intf_(intf),
      globalConfig_(globalConfig),
      status_(status),
      core_(core) {
  // Built on the wheel quietly: the first query is armed below.
  queryTimer_.is(timerWheel);
  handleInitialized();
}

IntfQuerySpoofer::~IntfQuerySpoofer() { moxTeardown(); }

Mox::Seconds IntfQuerySpoofer::queryTimerTime() const {
  return queryTimer_ ? queryTimer_.reactor()->timeMin() : Mox::inf;
}

Mox::U32 IntfQuerySpoofer::queryTime(Mox::U32 k) const {
  return globalConfig_ ? globalConfig_->initialQueryTime(k) : Mox::U32{0};
}

void IntfQuerySpoofer::handleInitialized() {
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::IntfQuerySpoofer::handleInitialized()" << " for intf "
                                                                                 << intf_);
  // The creator checks these; a spoofer made without them stays idle
  // rather than sending something that is not a query.
  if (!status_ || !status_->querier() || status_->latestQuery().empty() ||
      status_->coreSmStateRebuilding()) {
    return;
  }
  initialized_ = true;
  const Mox::Seconds delay = globalConfig_ && hasQueryTimes(*globalConfig_)
                                 ? Mox::Seconds(queryTime(0) / 1000)
                                 : kDefaultFirstDelay;
  MOX_TRACE(coreTraceHandle(), 8,
            "handleInitialized" << "Setting initial query timer for " << intf_ << " to " << delay);
  if (queryTimer_) queryTimer_.reactor()->timeMinIs(Mox::now() + delay);
}

void IntfQuerySpoofer::handleQueryTimer() {
  MOX_TRACE(coreTraceHandle(), 8,
            "void Bridging::IgmpSnooping::IntfQuerySpoofer::handleQueryTimer()" << " for intf "
                                                                                << intf_);
  if (!initialized_) return;

  // The stored frame with the IPv4 source cleared; the stored bytes stay.
  const Mox::String8 stored = status_ ? status_->latestQuery() : Mox::String8();
  Mox::Ptr<Zenap::Pkt> pkt = Zenap::globalPktManager()->newPkt(stored);
  pkt->beginOffsetIs(kEthBytes);
  auto ipHdr = Mox::make<Zenap::IpHdr>(pkt);
  if (stored.size() >= kEthBytes && ipHdr->valid()) {
    ipHdr->srcIs(Zenap::IpAddr());
    ipHdr->checksumIs(0);
    ipHdr->checksumIs(ipHdr->computedChecksum());
    MOX_TRACE(coreTraceHandle(), 8, "Sending initial query for " << intf_);
    if (core_) {
      core_->doFlood(pkt, floodTypeSinglePort, Zenap::IntfId(), intf_, pktTypeQuery,
                     Zenap::IpAddr(), true, core_->flooder());
    }
  } else {
    // Only whole frames are stored; anything else is not sent.
    MOX_TRACE(coreTraceHandle(), 6, "Not sending malformed stored query for " << intf_);
  }

  queriesSentInc(1);
  const Mox::U32 k = queriesSent_;
  const Mox::U32 count = globalConfig_ ? globalConfig_->initialQueryCount() : Mox::U32{0};
  if (k < count) {
    const Mox::Seconds delay =
        (Mox::Seconds(queryTime(k)) - Mox::Seconds(queryTime(k - 1))) / 1000.0;
    MOX_TRACE(coreTraceHandle(), 8,
              "Setting initial query timer for " << intf_ << " to " << delay
                                                 << " Queries sent so far: " << k);
    if (queryTimer_) queryTimer_.reactor()->timeMinIs(Mox::now() + delay);
    return;
  }
  MOX_TRACE(coreTraceHandle(), 8, "Finished sending initial queries for " << intf_);
  if (core_) core_->intfQuerySpooferDel(intf_);
}

// --- the core's operations on its spoofers ---------------------------------------

void CoreSm::createIntfQuerySpoofer(Zenap::IntfId intf) {
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s || s->coreSmStateRebuilding()) return;
  if (!s->querier() || s->latestQuery().empty()) return;
  intfQuerySpooferIs(nullptr, intf, globalConfig_, s, timerWheel_);
}

Mox::ValidPtr<IntfQuerySpoofer> CoreSm::intfQuerySpooferIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Zenap::IntfId& intf,
    const Mox::Ptr<Config const>& globalConfig, const Mox::Ptr<IgmpContextStatus const>& status,
    const Mox::Ptr<Kov::TimerWheel const>& timerWheel) {
  return intfQuerySpoofer_.is(
      intf,
      [&](IntfQuerySpoofer& current) {
        Mox::requireSameArg("_globalConfig", globalConfig, current.globalConfig());
        Mox::requireSameArg("_status", status, current.status());
        Mox::requireSameArg("_queryTimer", timerWheel, current.queryTimer());
      },
      [&] {
        return Mox::make<IntfQuerySpoofer>(activity, intf, globalConfig, status, timerWheel, this);
      });
}

}  // namespace Bridging::IgmpSnooping
