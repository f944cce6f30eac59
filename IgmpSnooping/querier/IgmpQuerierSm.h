// The layer-2 querier: one IGMP querier per VLAN configured for it.
//
// Igmp::QuerierConfigDirSm watches the querier configuration directory,
// which the VLAN glue fills with one Igmp::QuerierConfig per VLAN (named by
// the VLAN id in decimal), and the querier status directory. It keeps one
// Igmp::QuerierSm per configuration entry. A querier runs while its entry is
// enabled, has a packet socket and an address and is not a private-VLAN
// secondary; while it runs it owns the VLAN's status entry, and the
// directory gives it a library querier (Gmp::Igmp::QuerierSm) for that
// entry. The library decides when to query and prepares bare IGMP messages;
// the per-VLAN querier puts the Ethernet and IPv4 headers in front and sends
// them on the VLAN's socket, and hands what the socket receives to the
// library after checking the Ethernet framing.
#pragma once

#include <string>

#include "Bridging/VlanId.h"
#include "Gmp/IgmpQuerier.h"
#include "Igmp/QuerierConfig.h"
#include "Igmp/QuerierConfigDir.h"
#include "Igmp/QuerierStatus.h"
#include "Igmp/QuerierStatusDir.h"
#include "Kov/TimerWheel.h"
#include "Mox/Clock.h"
#include "Mox/Log.h"
#include "Mox/Ptr.h"
#include "Mox/StateMachine.h"
#include "Mox/Trace.h"
#include "Mox/Types.h"
#include "Zenap/IpAddr.h"
#include "Zenap/Pam.h"
#include "Zenap/Pkt.h"

namespace Igmp {

class QuerierConfigDirSm;

// "IgmpQuerier", the facility of every trace line of the querier. Made on
// the first call and kept for the life of the process.
const Mox::TraceHandle& querierTraceHandle();
// IGMPSNOOPING_QUERY_VERSION_CONFIGURED_DISCREPANCY, defined when the
// library loads.
Mox::LogHandle& queryVersionConfiguredDiscrepancyLog();

// The querier of one VLAN.
class QuerierSm : public Mox::StateMachine {
 public:
  class MoxQuerierConfig : public Mox::Reactor<QuerierSm, QuerierConfig::NotifieeConst> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD(onEnabled, handleEnabled)
    MOX_FORWARD(onIpAddr, handleIpAddr)
    MOX_FORWARD(onPam, handlePam)
    MOX_FORWARD(onNotifierRebound, handleEnabled, handleIpAddr, handlePam)
  };
  // Holds the status directory; reacts to nothing.
  class MoxQuerierStatusDir : public Mox::Reactor<QuerierSm, QuerierStatusDir::Notifiee> {
   public:
    using Reactor::Reactor;
  };
  class MoxPam : public Mox::Reactor<QuerierSm, Zenap::Pam::Notifiee> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD(onReadableCount, handlePamReadable)
    MOX_FORWARD(onNotifierRebound, handlePamReadable)
  };
  // Holds the status entry while the querier runs; reacts to nothing.
  class MoxQuerierStatus : public Mox::Reactor<QuerierSm, QuerierStatus::Notifiee> {
   public:
    using Reactor::Reactor;
  };
  class MoxGmpQuerierSm : public Mox::Reactor<QuerierSm, ::Gmp::Igmp::QuerierSm::Notifiee> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD(onWritableCount, sendQuery)
  };

  // Bytes put in front of each query: an Ethernet header and an IPv4 header
  // with the Router Alert option.
  static constexpr size_t kEthHdrBytes = 14;
  static constexpr size_t kIpHdrBytes = 24;
  static constexpr size_t kTxHdrBytes = kEthHdrBytes + kIpHdrBytes;

  // Built by the directory (QuerierConfigDirSm::querierSmIs), which starts
  // it with handleInitialized() once the querier is in its collection.
  QuerierSm(const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<QuerierConfig>& config,
            const Mox::Ptr<QuerierStatusDir>& statusDir, QuerierConfigDirSm* parent);

  // --- attributes -----------------------------------------------------------
  Mox::Ptr<QuerierConfig const> querierConfig() const { return querierConfig_.entity(); }
  const Mox::Name& name() const { return name_; }
  Mox::Ptr<QuerierStatusDir> querierStatusDir() const { return querierStatusDir_.entity(); }
  Mox::Ptr<Zenap::Pam> pam() const { return pam_.entity(); }
  // The socket reactor follows `pam`; a new socket is read once at once.
  void pamIs(const Mox::Ptr<Zenap::Pam>& pam) { pam_.is(pam); }
  Mox::Ptr<QuerierStatus> querierStatus() const { return querierStatus_.entity(); }
  void querierStatusIs(const Mox::Ptr<QuerierStatus>& s) { querierStatus_.is(s); }
  bool running() const { return running_; }
  // A change runs handleRunning.
  void runningIs(bool b);
  const Mox::Ptr<::Gmp::Igmp::QuerierSm>& gmpQuerierSm() const { return gmpQuerier_; }
  // The library querier, built with these arguments when there is none (an
  // existing one is returned unchanged). A new one's first query goes out
  // at once.
  Mox::Ptr<::Gmp::Igmp::QuerierSm> gmpQuerierSmIs(
      const Mox::Ptr<::Gmp::Igmp::QuerierConfig const>& gmpQuerierConfig,
      const Mox::Ptr<::Gmp::Igmp::QuerierStatus>& gmpQuerierStatus, Zenap::IpAddr ipAddr,
      Mox::U32 mtu, Mox::U32 startupQueryIntervalDefault,
      const Mox::Ptr<Kov::TimerWheel const>& otherQuerierTimer,
      const Mox::Ptr<Kov::TimerWheel const>& queryIntervalTimer,
      const Mox::Ptr<Kov::TimerWheel const>& initGroupStatusTimer, bool debugYieldAfterOne);
  // Lets go of the library querier and returns it; null when there is none.
  Mox::Ptr<::Gmp::Igmp::QuerierSm> gmpQuerierSmDel();
  bool initialized() const { return initialized_; }
  QuerierConfigDirSm* parent() const { return parent_; }
  void parentIs(QuerierConfigDirSm* p) { parent_ = p; }
  const Mox::Name& fwkKey() const { return name_; }

  // Whether the configuration lets the querier run: an entry that is
  // enabled, has a socket and an address and names no primary VLAN.
  bool runRule() const;

  // --- handlers -------------------------------------------------------------
  void handleInitialized();
  void handleEnabled();
  void handleIpAddr();
  void handlePam();
  void handleRunning();
  // Reads one frame from the socket and hands it to doRxPkt (of the
  // primary VLAN's querier for a secondary VLAN).
  void handlePamReadable();
  // One received frame, from its first byte: the Ethernet header (with at
  // most one tag) and the IPv4 header's fixed part must be there and the
  // payload must be IPv4; then the library gets it with its window at the
  // IPv4 header. Drops are traced and counted in errorPacketReceived.
  void doRxPkt(const Mox::Ptr<Zenap::Pkt>& pkt);
  // Puts the headers in front of the library's query and sends it.
  void sendQuery();

  const Mox::Type* fwkType() const override { return &moxType(); }
  static const Mox::Type& moxType();

 protected:
  ~QuerierSm() override;

 private:
  // The status entry of this querier in the status directory; null when
  // there is none.
  Mox::Ptr<QuerierStatus> statusEntry() const;
  void countError(const Mox::Ptr<QuerierStatus>& entry) const;

  Mox::Name name_;
  QuerierConfigDirSm* parent_;
  bool running_ = false;
  bool initialized_ = false;
  Mox::ReactorSlot<MoxQuerierConfig> querierConfig_{this};
  Mox::ReactorSlot<MoxQuerierStatusDir> querierStatusDir_{this};
  Mox::ReactorSlot<MoxPam> pam_{this};
  Mox::ReactorSlot<MoxQuerierStatus> querierStatus_{this};
  Mox::ReactorSlot<MoxGmpQuerierSm> gmpQuerierSm_{this};
  // The library querier the reactor above watches.
  Mox::Ptr<::Gmp::Igmp::QuerierSm> gmpQuerier_;
  // The last query sent, held so that its headers are never written twice.
  Mox::Ptr<Zenap::Pkt> lastQuery_;
};

// The root of the layer-2 querier.
class QuerierConfigDirSm : public Mox::StateMachine {
 public:
  class MoxQuerierConfigDir : public Mox::Reactor<QuerierConfigDirSm, QuerierConfigDir::Notifiee> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD_KEY(onQuerierConfig, Mox::Name, handleQuerierConfigDir)
    MOX_FORWARD(onQuerierConfig, handleQuerierConfigDir)
    MOX_FORWARD(onNotifierRebound, handleQuerierConfigDir)
  };
  class MoxQuerierStatusDir : public Mox::Reactor<QuerierConfigDirSm, QuerierStatusDir::Notifiee> {
   public:
    using Reactor::Reactor;
    MOX_FORWARD_KEY(onQuerierStatus, Mox::Name, handleQuerierStatusDir)
    MOX_FORWARD(onQuerierStatus, handleQuerierStatusDir)
    MOX_FORWARD(onNotifierRebound, handleQuerierStatusDir)
  };

  using QuerierSmColl = Mox::SmColl<Mox::Name, &QuerierSm::parentIs>;
  using QuerierSmIterator = QuerierSmColl::Iterator;
  using QuerierSmIteratorConst = QuerierSmColl::Iterator;

  // Empties both directories, then follows them. Either may be null, and is
  // then taken as empty.
  QuerierConfigDirSm(const Mox::Ptr<Mox::ActivityConfig>& activity,
                     const Mox::Ptr<QuerierConfigDir>& configDir,
                     const Mox::Ptr<QuerierStatusDir>& statusDir,
                     const Mox::Ptr<Kov::TimerWheel const>& timerWheel);

  // --- attributes -----------------------------------------------------------
  Mox::Ptr<QuerierConfigDir> querierConfigDir() const { return querierConfigDir_.entity(); }
  // Another directory is followed at once (its whole collection is handled).
  void querierConfigDirIs(const Mox::Ptr<QuerierConfigDir>& d) { querierConfigDir_.is(d); }
  void querierConfigDirDel() { querierConfigDir_.del(); }
  Mox::Ptr<QuerierStatusDir> querierStatusDir() const { return querierStatusDir_.entity(); }
  void querierStatusDirIs(const Mox::Ptr<QuerierStatusDir>& d) { querierStatusDir_.is(d); }
  void querierStatusDirDel() { querierStatusDir_.del(); }
  const Mox::Ptr<Kov::TimerWheel const>& timerWheel() const { return timerWheel_; }
  bool initialized() const { return initialized_; }
  void initializedIs(bool b) { initialized_ = b; }

  // The querier of a configuration entry, built (and started) when there is
  // none under the entry's name. One there with another entry or status
  // directory raises the name-in-use exception.
  Mox::ValidPtr<QuerierSm> querierSmIs(const Mox::Ptr<Mox::ActivityConfig>& activity,
                                       const Mox::Ptr<QuerierConfig>& config,
                                       const Mox::Ptr<QuerierStatusDir>& statusDir);
  Mox::Ptr<QuerierSm> querierSm(const Mox::Name& name) const { return querierSm_.get(name); }
  Mox::Ptr<QuerierSm> querierSmDel(const Mox::Name& name) { return querierSm_.del(name); }
  Mox::Ptr<QuerierSm> querierSmDel(const QuerierSmIterator& it) { return querierSm_.del(it); }
  void querierSmDelAll() { querierSm_.delAll(); }
  void querierSmNotify(const Mox::Name&) const {}
  size_t querierSmSize() const { return querierSm_.size(); }
  QuerierSmIterator querierSmIterator() const { return querierSm_.iterator(); }

  // --- handlers -------------------------------------------------------------
  void handleInitialized();
  void handleQuerierConfigDir(const Mox::String8& name);
  void handleQuerierConfigDir();
  void handleQuerierStatusDir(const Mox::String8& name);
  void handleQuerierStatusDir();

  const Mox::Type* fwkType() const override { return &moxType(); }
  static const Mox::Type& moxType();

 protected:
  ~QuerierConfigDirSm() override;

 private:
  Mox::ReactorSlot<MoxQuerierConfigDir> querierConfigDir_{this};
  Mox::ReactorSlot<MoxQuerierStatusDir> querierStatusDir_{this};
  Mox::Ptr<Kov::TimerWheel const> timerWheel_;
  QuerierSmColl querierSm_{this};
  bool initialized_ = false;
};

// The exported factory; never null. Delivery is on.
Mox::ValidPtr<QuerierConfigDirSm> querierConfigDirSmFactory(
    const Mox::Ptr<Mox::ActivityConfig>& activity, const Mox::Ptr<QuerierConfigDir>& configDir,
    const Mox::Ptr<QuerierStatusDir>& statusDir, const Mox::Ptr<Kov::TimerWheel const>& timerWheel);

}  // namespace Igmp
