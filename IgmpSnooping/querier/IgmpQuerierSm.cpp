/*
 * Runs an IGMP querier for each configured VLAN and connects it to the packet interface. The
 * directory state machine turns configuration entries into per-VLAN queriers, and each of those
 * decides from its settings whether to run. A querier that starts creates its status entry; the
 * directory reacts to that entry by building the library querier, and drops it again when the
 * entry goes. Queries from the library get their Ethernet and IP headers here, and received frames
 * are checked before the library sees them. A querier must be in the directory's collection before
 * it is started, or its status entry finds no owner.
 */
#include "IgmpSnooping/querier/IgmpQuerierSm.h"

#include <ios>
#include <ostream>
#include <vector>

#include "Mox/Exception.h"

namespace Igmp {

// --- trace facility, log message --------------------------------------------

const Mox::TraceHandle& querierTraceHandle() {
  // Allocated once on first use and deliberately not deleted, so tracing still works while other
  // static objects are being destroyed at exit.
  static const Mox::TraceHandle* handle = new Mox::TraceHandle("IgmpQuerier", false);
  return *handle;
}

namespace {

Mox::LogHandle queryVersionConfiguredDiscrepancy(
    "IGMPSNOOPING_QUERY_VERSION_CONFIGURED_DISCREPANCY", Mox::LogSeverity::warning,
    "IGMP version %d query heard on vlan %d by a querier configured to version %d.",
    "The switch detected an IGMP query message of a different version than the version that is "
    "currently configured.",
    "Configure all queriers on the network to use the same querier version", 60.0, 1.0, 0);

// Destination for queries that name no group, such as general queries.
constexpr Zenap::IpAddr kAllSystems(224, 0, 0, 1);

}  // namespace

Mox::LogHandle& queryVersionConfiguredDiscrepancyLog() { return queryVersionConfiguredDiscrepancy; }

// --- the per-VLAN querier ------------------------------------------------------

QuerierSm::QuerierSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                     const Mox::Ptr<QuerierConfig>& config,
                     const Mox::Ptr<QuerierStatusDir>& statusDir, QuerierConfigDirSm* parent)
    : StateMachine(activity), name_(config ? config->name() : Mox::Name()), parent_(parent) {
  // The name was copied once from the configuration and is the key under which the status entry is
  // found, so it stays usable when the configuration is gone. A null configuration gives an empty
  // name.
  querierConfig_.is(config);
  querierStatusDir_.is(statusDir);
  // Does nothing yet: the directory starts the querier once it holds it.
  handleEnabled();
}

QuerierSm::~QuerierSm() {
  moxTeardown();
  gmpQuerierSmDel();
}

// The single rule for running: enabled, an interface to send on, no primary VLAN and a source
// address. A private-VLAN secondary therefore never runs a querier of its own. Each handler
// evaluates the whole rule again, so the order in which the settings arrive does not matter.
bool QuerierSm::runRule() const {
  Mox::Ptr<QuerierConfig const> c = querierConfig();
  return c && c->enabled() && c->pam() && c->primaryVlan() == Bridging::VlanIdOrNone() &&
         c->ipAddr() != Zenap::IpAddr();
}

void QuerierSm::runningIs(bool b) {
  // Only a change reaches handleRunning, so a setting that leaves the rule's result as it was does
  // not restart the querier. The flag is stored first because handleRunning reads it to choose
  // between start and stop.
  if (b == running_) return;
  running_ = b;
  handleRunning();
}

void QuerierSm::handleInitialized() {
  MOX_TRACE(querierTraceHandle(), 8, "void Igmp::QuerierSm::handleInitialized()");
  // Set first, since the three handlers below return at once without it. If the first one already
  // starts the querier, handleIpAddr then finds it running and goes through its restart branch.
  initialized_ = true;
  handleEnabled();
  handleIpAddr();
  handlePam();
}

void QuerierSm::handleEnabled() {
  if (!initialized_) return;
  Mox::Ptr<QuerierConfig const> c = querierConfig();
  MOX_TRACE(querierTraceHandle(), 8, "void Igmp::QuerierSm::handleEnabled()");
  MOX_TRACE(querierTraceHandle(), 0,
            "querier enabled for vlan " << name_ << " is " << ((c && c->enabled()) ? 1 : 0));
  runningIs(runRule());
}

void QuerierSm::handleIpAddr() {
  if (!initialized_) return;
  Mox::Ptr<QuerierConfig const> c = querierConfig();
  const Zenap::IpAddr addr = c ? c->ipAddr() : Zenap::IpAddr();
  MOX_TRACE(querierTraceHandle(), 8,
            "void Igmp::QuerierSm::handleIpAddr()" << " ip for vlan " << name_ << " is " << addr);
  // The library gets the new address before any restart, so that the restart works with it.
  if (gmpQuerier_) gmpQuerier_->ipAddrIs(addr);
  // Three cases follow. An address replaced by another restarts the running querier, a first
  // address can start it, and a cleared address makes the rule false and stops it. runningIs alone
  // would miss the first case, as the flag stays true.
  const bool rule = runRule();
  if (running_ && rule) {
    // Still running with a new address: the library starts over.
    handleRunning();
  } else {
    runningIs(rule);
  }
}

void QuerierSm::handlePam() {
  if (!initialized_) return;
  MOX_TRACE(querierTraceHandle(), 8, "void Igmp::QuerierSm::handlePam()");
  Mox::Ptr<QuerierConfig const> c = querierConfig();
  // Received packets come from the interface bound here, whereas sendQuery takes the interface
  // from the configuration each time.
  pamIs(c ? c->pam() : nullptr);
  runningIs(runRule());
}

// Carries out the start, restart or stop that running_ asks for. Creating or deleting the status
// entry is the signal to the directory, which builds or drops the library querier in response, so
// this method does not build one itself.
void QuerierSm::handleRunning() {
  if (!initialized_) return;
  MOX_TRACE(querierTraceHandle(), 8, "void Igmp::QuerierSm::handleRunning()");
  Mox::Ptr<QuerierStatusDir> dir = querierStatusDir();
  if (running_) {
    if (!dir) return;
    Mox::Ptr<QuerierStatus> entry = dir->querierStatus(name_);
    if (!entry) {
      MOX_TRACE(querierTraceHandle(), 0, name_ << " didnt find status entry. creating one");
      // The directory hears of the new entry and gives this querier its
      // library querier before this returns.
      entry = dir->querierStatusIs(name_);
    } else if (gmpQuerier_) {
      gmpQuerier_->handleInitialized();
    } else if (parent_) {
      // An entry made by someone else before this querier ran: the
      // directory found no querier for it then, so it builds the library
      // querier now, or this querier would run without ever querying.
      parent_->handleQuerierStatusDir(name_);
    }
    querierStatusIs(entry);
  } else {
    // The query timer is pushed out to infinity first, so no further query falls due while the
    // status is unbound and its entry deleted.
    if (gmpQuerier_) gmpQuerier_->doSetTimer(::Gmp::Igmp::QuerierSm::queryTimerId, Mox::inf);
    querierStatusIs(nullptr);
    // The directory hears the entry go and drops the library querier.
    if (dir) dir->querierStatusDel(name_);
  }
}

Mox::Ptr<::Gmp::Igmp::QuerierSm> QuerierSm::gmpQuerierSmIs(
    const Mox::Ptr<::Gmp::Igmp::QuerierConfig const>& gmpQuerierConfig,
    const Mox::Ptr<::Gmp::Igmp::QuerierStatus>& gmpQuerierStatus, Zenap::IpAddr ipAddr,
    Mox::U32 mtu, Mox::U32 startupQueryIntervalDefault,
    const Mox::Ptr<Kov::TimerWheel const>& otherQuerierTimer,
    const Mox::Ptr<Kov::TimerWheel const>& queryIntervalTimer,
    const Mox::Ptr<Kov::TimerWheel const>& initGroupStatusTimer, bool debugYieldAfterOne) {
  // An existing library querier is kept and the arguments are ignored. New settings reach it in
  // other ways, as handleIpAddr does for the address, or by deleting it first.
  if (gmpQuerier_) return gmpQuerier_;
  Mox::Ptr<::Gmp::Igmp::QuerierSm> q = Mox::make<::Gmp::Igmp::QuerierSm>(
      gmpQuerierConfig, gmpQuerierStatus, ipAddr, mtu, startupQueryIntervalDefault,
      otherQuerierTimer, queryIntervalTimer, initGroupStatusTimer, debugYieldAfterOne);
  gmpQuerierSm_.del();
  // sendQuery below reads gmpQuerier_, so the member must be set before that call.
  gmpQuerier_ = q;
  gmpQuerierSm_.is(q);
  // The library prepared its first query while it was built, before anyone
  // listened.
  sendQuery();
  q->hasNotificationActiveIs(true);
  return q;
}

Mox::Ptr<::Gmp::Igmp::QuerierSm> QuerierSm::gmpQuerierSmDel() {
  gmpQuerierSm_.del();
  return std::move(gmpQuerier_);
}

// --- packets -------------------------------------------------------------------

Mox::Ptr<QuerierStatus> QuerierSm::statusEntry() const {
  Mox::Ptr<QuerierStatusDir> dir = querierStatusDir();
  return dir ? dir->querierStatus(name_) : nullptr;
}

// The entry must not be null; doRxPkt makes sure of that. An entry whose library status has not
// been created yet has nowhere to count, and the error goes uncounted.
void QuerierSm::countError(const Mox::Ptr<QuerierStatus>& entry) const {
  if (Mox::Ptr<::Gmp::Igmp::QuerierStatus> s = entry->gmpQuerierStatus()) {
    s->errorPacketReceivedInc(1);
  }
}

// Takes the query the library has prepared, writes Ethernet and IP headers in front of it and
// transmits it. Without an interface or a prepared packet it returns and sends nothing.
void QuerierSm::sendQuery() {
  Mox::Ptr<QuerierConfig const> c = querierConfig();
  Mox::Ptr<Zenap::Pam> pam = c ? c->pam() : nullptr;
  if (!pam) return;
  Mox::Ptr<Zenap::Pkt> pkt = gmpQuerier_ ? gmpQuerier_->sendPkt() : nullptr;
  if (!pkt) {
    MOX_TRACE(querierTraceHandle(), 3, "No Packet available to send for querier " << name_);
    return;
  }
  // A query that already went carries its headers: never put a second set
  // in front of it.
  if (pkt == lastQuery_) return;
  // Read before the headers are prepended, so this is the length of the IGMP message alone. The IP
  // total length below is built from it.
  const size_t msgLen = pkt->frameLen();
  // The 16-bit total length covers the IP header too. With a 24-byte header the longest message is
  // 65511 bytes; one byte more would wrap the length to 0.
  if (msgLen > 0xffff - kIpHdrBytes) return;  // no IPv4 packet holds it
  Zenap::IpAddr dst = gmpQuerier_->dstGroup();
  if (dst == Zenap::IpAddr()) dst = kAllSystems;

  pkt->prepend(kTxHdrBytes);  // into the headroom; the window is the whole frame
  {
    Zenap::EthHdr eth(pkt);
    eth.dstIs(Zenap::ipMcastMacAddr(dst));
    eth.srcIs(c->macAddr());
    eth.etherTypeIs(Zenap::EthHdr::kTypeIp);
  }
  // The window moves on to the IP header, because the header objects work at the start of the
  // window.
  pkt->beginOffsetIs(kEthHdrBytes);
  {
    Zenap::IpHdr ip(pkt);
    // The header length is given in 32-bit words. A 20-byte base header with the 4-byte Router
    // Alert option makes 24 bytes, hence 6.
    ip.versionIhlIs(4, kIpHdrBytes / 4);
    ip.tosIs(0xc0);
    ip.totalLengthIs(Mox::U16(msgLen + kIpHdrBytes));
    // A TTL of 1 keeps the query on its own link, as routers do not forward it.
    ip.ttlIs(1);
    ip.protocolIs(Zenap::IpHdr::kProtocolIgmp);
    ip.srcIs(c->ipAddr());
    ip.dstIs(dst);
    // The option belongs directly behind the base header. The checksum is updated after it because
    // it covers the option and all the fields above; a header byte written later would make it
    // wrong.
    pkt->beginOffsetIs(kEthHdrBytes + Zenap::IpHdr::kMinBytes);
    Zenap::IpHdrRouterAlertOption(pkt).fill();
    ip.checksumUpdate();
  }
  // The window goes back to the start so that the whole frame is sent. The packet is remembered
  // before transmission, so a call arriving during the transmission already recognises it.
  pkt->beginOffsetIs(0);
  lastQuery_ = pkt;
  pam->transmitPkt(pkt);
  MOX_TRACE(querierTraceHandle(), 2, "Sent query packet for vlan " << name_);
}

void QuerierSm::handlePamReadable() {
  MOX_TRACE(querierTraceHandle(), 8, "void Igmp::QuerierSm::handlePamReadable()" << " for " << name_);
  if (!initialized_) return;
  Mox::Ptr<Zenap::Pam> pam = this->pam();
  if (!pam) return;
  // One packet is taken per call.
  Mox::Ptr<Zenap::Pkt> pkt = pam->rxPkt();
  if (!pkt) {
    MOX_TRACE(querierTraceHandle(), 0, "No packet. return");
    return;
  }
  Mox::Ptr<QuerierConfig const> c = querierConfig();
  if (c && c->primaryVlan() != Bridging::VlanIdOrNone()) {
    // A private-VLAN secondary: the primary's querier hears its traffic.
    Mox::Ptr<QuerierSm> primary = parent_ ? parent_->querierSm(c->primaryQuerierName()) : nullptr;
    // The secondary's own doRxPkt would drop the packet, since runRule keeps a secondary from
    // running. If no primary querier is found, the packet is dropped here.
    if (primary) primary->doRxPkt(pkt);
    return;
  }
  doRxPkt(pkt);
}

// Checks that a frame is long enough and carries IPv4, with or without one VLAN tag, then gives it
// to the library. Frames arriving while the querier is stopped or has no status entry are ignored
// without being counted.
void QuerierSm::doRxPkt(const Mox::Ptr<Zenap::Pkt>& pkt) {
  if (!pkt || !initialized_ || !running_) return;
  Mox::Ptr<QuerierStatus> entry = statusEntry();
  if (!entry) return;

  // Puts the window back at the start of the frame, so that len() measures all of it.
  pkt->beginOffsetIs(0);
  const size_t frameLen = pkt->len();
  if (frameLen < Zenap::EthHdr::kBytes) {
    MOX_TRACE(querierTraceHandle(), 6, "Dropping packet with too few bytes for eth hdr " << frameLen);
    countError(entry);
    return;
  }
  size_t ipOffset = Zenap::EthHdr::kBytes;
  {
    Zenap::EthHdr eth(pkt);
    const Mox::U16 type = eth.etherType();
    if (type == Zenap::EthHdr::kTypeVlan) {
      // The inner type lies behind the tag, so the longer header must be known to be present
      // before it is read.
      if (frameLen < Zenap::EthHdr::kTaggedBytes) {
        MOX_TRACE(querierTraceHandle(), 6,
                  name_ << " Dropping 802.1 tagged packet with too few bytes" << frameLen);
        countError(entry);
        return;
      }
      const Mox::U16 inner = eth.payloadEtherType();
      // Only one tag is understood. A frame with a second tag shows a type other than IP here and
      // is counted as an error.
      if (inner != Zenap::EthHdr::kTypeIp) {
        MOX_TRACE(querierTraceHandle(), 6,
                  name_ << " Dropping tagged pkt: non-IP type 0x" << std::hex << inner);
        countError(entry);
        return;
      }
      ipOffset = Zenap::EthHdr::kTaggedBytes;
    } else if (type != Zenap::EthHdr::kTypeIp) {
      MOX_TRACE(querierTraceHandle(), 6,
                name_ << " Dropping untagged pkt: non-IP type 0x" << std::hex << type);
      countError(entry);
      return;
    }
  }
  pkt->beginOffsetIs(ipOffset);
  const size_t ipLen = pkt->len();
  // Measured from the IP header on. An untagged frame of 33 bytes leaves 19 after its 14-byte
  // Ethernet header, one short of the minimum of 20. With a tag the header takes 18 bytes, so 38
  // is the shortest frame that passes.
  if (ipLen < Zenap::IpHdr::kMinBytes) {
    MOX_TRACE(querierTraceHandle(), 6,
              name_ << " Dropping packet with too few bytes in ip hdr" << ipLen);
    countError(entry);
    return;
  }
  // The library receives the packet with its window at the IP header. When no library querier
  // exists the packet is ignored.
  if (gmpQuerier_) gmpQuerier_->doRxPkt(pkt);
}

// --- the directory -------------------------------------------------------------

QuerierConfigDirSm::QuerierConfigDirSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                       const Mox::Ptr<QuerierConfigDir>& configDir,
                                       const Mox::Ptr<QuerierStatusDir>& statusDir,
                                       const Mox::Ptr<Kov::TimerWheel const>& timerWheel)
    : StateMachine(activity), timerWheel_(timerWheel) {
  querierConfigDir_.is(configDir);
  querierStatusDir_.is(statusDir);
  // Neither does anything before handleInitialized.
  handleQuerierConfigDir();
  handleQuerierStatusDir();
  handleInitialized();
}

QuerierConfigDirSm::~QuerierConfigDirSm() {
  // The queriers go without being stopped: the status entries of running
  // queriers stay until the next start empties the directory.
  moxTeardown();
}

Mox::ValidPtr<QuerierConfigDirSm> querierConfigDirSmFactory(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<QuerierConfigDir>& configDir,
    const Mox::Ptr<QuerierStatusDir>& statusDir, const Mox::Ptr<Kov::TimerWheel const>& timerWheel) {
  Mox::ValidPtr<QuerierConfigDirSm> sm{
      Mox::make<QuerierConfigDirSm>(activity, configDir, statusDir, timerWheel)};
  // Notifications are switched on after the constructor has emptied both directories, so the
  // machine starts listening with a clean slate.
  sm->hasNotificationActiveIs(true);
  return sm;
}

Mox::ValidPtr<QuerierSm> QuerierConfigDirSm::querierSmIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<QuerierConfig>& config,
    const Mox::Ptr<QuerierStatusDir>& statusDir) {
  const Mox::Name key = config ? config->name() : Mox::Name();
  bool made = false;
  Mox::ValidPtr<QuerierSm> sm = querierSm_.is(
      key,
      [&](QuerierSm& cur) {
        // A querier already held under this name must be bound to the same configuration and
        // status directory. The arguments are compared with what it has and are not used to rebind
        // it.
        Mox::requireSameArg("_querierConfig", Mox::Ptr<QuerierConfig const>(config),
                            cur.querierConfig());
        Mox::requireSameArg("_querierStatusDir", statusDir, cur.querierStatusDir());
      },
      [&] {
        made = true;
        return Mox::make<QuerierSm>(activity, config, statusDir, this);
      });
  // Started only now that the collection holds it, so that the directory
  // finds it when its status entry appears.
  if (made && !sm->initialized()) sm->handleInitialized();
  return sm;
}

void QuerierConfigDirSm::handleInitialized() {
  MOX_TRACE(querierTraceHandle(), 8, "void Igmp::QuerierConfigDirSm::handleInitialized()");
  initialized_ = true;
  // Whatever an earlier run left behind goes; the VLAN glue writes its
  // entries again as its VLANs start.
  if (Mox::Ptr<QuerierConfigDir> d = querierConfigDir()) d->querierConfigDelAll();
  if (Mox::Ptr<QuerierStatusDir> d = querierStatusDir()) d->querierStatusDelAll();
}

// Brings one name in line with the configuration directory: no entry means no querier, and an
// entry without a querier gets one. Calling it again for a settled name changes nothing.
void QuerierConfigDirSm::handleQuerierConfigDir(const Mox::String8& name) {
  if (!initialized_) return;
  Mox::Ptr<QuerierConfigDir> dir = querierConfigDir();
  Mox::Ptr<QuerierConfig> entry = dir ? dir->querierConfig(name) : nullptr;
  Mox::Ptr<QuerierSm> querier = querierSm_.get(name);
  if (!entry) {
    if (!querier) return;
    MOX_TRACE(querierTraceHandle(), 2, "Deleting QuerierSm for vlan " << name);
    // Stopping comes before removal, because only the stop cancels the query timer and deletes the
    // status entry. The querier's destructor does neither.
    querier->runningIs(false);
    querierSmDel(name);
    return;
  }
  // Must exist before the querier is made. A new querier may start at once, and its status entry
  // then leads to handleQuerierStatusDir, which passes this library configuration on.
  if (!entry->gmpQuerierConfig()) {
    MOX_TRACE(querierTraceHandle(), 2, "Creating GmpQuerierConfig for vlan " << name);
    entry->gmpQuerierConfigIs(name);
  }
  if (!querier) {
    MOX_TRACE(querierTraceHandle(), 2, "Creating QuerierSm for vlan " << name);
    querierSmIs(nullptr, entry, querierStatusDir());
  }
}

void QuerierConfigDirSm::handleQuerierConfigDir() {
  if (!initialized_) return;
  // Every entry of the directory, then every querier whose entry is gone
  // (after another directory was bound, say).
  std::vector<Mox::Name> names;
  if (Mox::Ptr<QuerierConfigDir> dir = querierConfigDir()) {
    for (auto it = dir->querierConfigIterator(); it; ++it) names.push_back(it.key());
  }
  // The names are collected before any is handled, because handling one may remove a querier from
  // the collection being walked. A name found in both places is handled twice, and the second time
  // there is nothing left to do.
  for (auto it = querierSm_.iterator(); it; ++it) names.push_back(it.key());
  for (const Mox::Name& n : names) handleQuerierConfigDir(n);
}

void QuerierConfigDirSm::handleQuerierStatusDir(const Mox::String8& name) {
  if (!initialized_) return;
  Mox::Ptr<QuerierSm> querier = querierSm_.get(name);
  Mox::Ptr<QuerierStatusDir> dir = querierStatusDir();
  Mox::Ptr<QuerierStatus> entry = dir ? dir->querierStatus(name) : nullptr;
  if (!entry) {
    MOX_TRACE(querierTraceHandle(), 0, "Deleting gmpQuerierSm  for vlan" << name);
    if (querier) querier->gmpQuerierSmDel();
    return;
  }
  // The library status is created before the library querier that is built on it, and it is also
  // where countError counts.
  if (!entry->gmpQuerierStatus()) {
    MOX_TRACE(querierTraceHandle(), 2, "Creating GmpQuerierStatus for vlan " << name);
    entry->gmpQuerierStatusIs();
  }
  MOX_TRACE(querierTraceHandle(), 0, "Creating gmpQuerierSm  for vlan" << name);
  Mox::Ptr<QuerierConfigDir> configDir = querierConfigDir();
  Mox::Ptr<QuerierConfig> config = configDir ? configDir->querierConfig(name) : nullptr;
  // An entry can appear before its querier exists. Nothing is built then; when that querier starts
  // and finds the entry, it calls this method again.
  if (!config || !querier) return;
  // One timer wheel serves all three of the library's timers. If the querier already has a library
  // querier, this call returns that one unchanged.
  querier->gmpQuerierSmIs(config->gmpQuerierConfig(), entry->gmpQuerierStatus(), config->ipAddr(),
                          config->mtu(), 0, timerWheel_, timerWheel_, timerWheel_, false);
}

void QuerierConfigDirSm::handleQuerierStatusDir() {
  if (!initialized_) return;
  Mox::Ptr<QuerierStatusDir> dir = querierStatusDir();
  if (!dir) return;
  std::vector<Mox::Name> names;
  for (auto it = dir->querierStatusIterator(); it; ++it) names.push_back(it.key());
  for (const Mox::Name& n : names) {
    // The names are a snapshot, so each entry is looked up again in case handling an earlier name
    // removed it.
    if (dir->querierStatus(n)) handleQuerierStatusDir(n);
  }
}

}  // namespace Igmp
