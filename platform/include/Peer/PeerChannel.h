// The MLAG peer channel: one TCP connection between this switch's address
// and its peer's, carrying each side's advertised status to the other.
//
//   Peer::ChannelSettings s;
//   Peer::ChannelSettings::parse("10.0.0.1", "10.0.0.2", &s, &error);
//   auto ch = Mox::make<Peer::PeerChannel>(s, advStatus, peerStatus);
//   ch->start();            // on the current event loop
//   ...
//   ch->stop();             // the peer's status is cleared
//
// Roles: the side with the lower address connects (from its own address),
// the other listens on its address and accepts only the peer's address; a
// connection from any other address is closed at once, counted and logged.
// With a key both sides sign every segment with the TCP MD5 signature
// option (RFC 2385), so the kernel drops what the peer did not sign.
//
// On every new connection each side sends hello (its clock and timers),
// its MLAG facts, and its whole advertised status between snapshotBegin and
// snapshotEnd; after that only the changes, as they are written, and the
// facts again when they change. The receiver builds a whole status aside
// and brings its peer status to it in one step at snapshotEnd; later edits
// go straight into the peer status.
//
// Keepalives go every keepaliveInterval; a peer that sends nothing for the
// hold time, a connection that closes, a peer that takes nothing of what is
// sent for the hold time or lets more than sendLimit bytes wait, and a
// message that does not decode all end the connection, and the peer's
// status is cleared. The connecting side tries again with a back-off that
// doubles from backoffMin to backoffMax; the listening side takes the
// peer's next connection, which also replaces a connection it still holds.
//
// Everything runs on the one event loop with non-blocking sockets.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Bridging/IgmpSnooping/SyncStatus.h"
#include "Mox/Clock.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "Peer/PeerWire.h"

namespace Peer {

class AdvWatch;

inline constexpr uint16_t kDefaultPort = 4432;
inline constexpr double kDefaultHoldTime = 3.0;
inline constexpr double kDefaultKeepaliveInterval = 1.0;
// The longest TCP MD5 key the kernel takes.
inline constexpr size_t kMaxKeyBytes = 80;

struct ChannelSettings {
  sockaddr_storage local{};
  sockaddr_storage peer{};
  socklen_t addrLen = 0;
  std::string localText, peerText;
  uint16_t port = kDefaultPort;
  std::string key;  // the TCP MD5 key; empty: none
  double holdTime = kDefaultHoldTime;
  double keepaliveInterval = kDefaultKeepaliveInterval;
  double backoffMin = 0.25;
  double backoffMax = 4.0;
  size_t sendLimit = size_t(64) << 20;
  // The kernel's send buffer of the connection (SO_SNDBUF); 0: its default.
  int kernelSendBuffer = 0;

  // Reads the two numeric addresses (IPv4 or IPv6, the same family, not
  // equal); false with `error` otherwise.
  static bool parse(const std::string& localAddress, const std::string& peerAddress,
                    ChannelSettings* out, std::string* error);
  // This side connects (its address is the lower one).
  bool connects() const;
};

class PeerChannel : public Mox::PtrInterface {
 public:
  enum class State {
    stopped,      // not started
    waiting,      // listening; no connection from the peer
    connecting,   // a connect is in progress
    backoff,      // waiting to connect again
    handshake,    // connected; the peer's hello has not come yet
    up,           // the peer's hello came
  };
  static const char* stateName(State s);

  struct Counters {
    uint64_t msgsIn = 0, msgsOut = 0, bytesIn = 0, bytesOut = 0;
  };
  struct Stats {
    Counters total;           // since start
    Counters connection;      // of the present connection
    Mox::Seconds upSince = 0; // when the present connection came up; 0: not up
    uint64_t connections = 0; // connections that came up
    uint64_t refused = 0;     // connections from other addresses, closed at once
    uint64_t badInput = 0;    // connections closed for a message that did not decode
    uint64_t slowPeer = 0;    // connections dropped: the peer took nothing
    uint64_t holdExpired = 0; // connections ended by the hold time
    uint64_t replaced = 0;    // connections replaced by a new one from the peer
    uint64_t snapshots = 0;   // whole statuses received
    std::string lastError;    // why the last connection ended or failed; empty: none
    Mox::Seconds lastErrorAt = 0;
  };

  enum class Severity { info, warning, error };
  using Log = std::function<void(Severity, const std::string&)>;

  // `adv` is sent; `peer` receives the peer's status.
  PeerChannel(ChannelSettings settings, Mox::Ptr<const Bridging::IgmpSnooping::SyncStatus> adv,
              Mox::Ptr<Bridging::IgmpSnooping::SyncStatus> peer, Log log = {});

  // Starts listening or connecting on the current event loop; false with
  // `error` when the listening socket cannot be made (it is tried again
  // after the back-off, the error counted as the last one).
  bool start(std::string* error = nullptr);
  // Closes everything and clears the peer's status.
  void stop();

  // The facts sent to the peer; sent again when they change while up.
  void factsIs(const MlagFacts& f);
  const MlagFacts& facts() const { return facts_; }
  // Runs after every change between up and not up.
  void onUpChangeIs(std::function<void(bool)> fn) { onUpChange_ = std::move(fn); }

  State state() const { return state_; }
  bool up() const { return state_ == State::up; }
  const Stats& stats() const { return stats_; }
  const ChannelSettings& settings() const { return settings_; }
  // What the peer told of itself; valid while up.
  const MlagFacts& peerFacts() const { return peerFacts_; }
  const Hello& peerHello() const { return peerHello_; }
  bool peerFactsKnown() const { return peerFactsKnown_; }
  // The peer's clock minus this one, as the last hello or keepalive showed;
  // valid while up.
  bool peerOffsetValid() const { return up() && offsetValid_; }
  Mox::Seconds peerOffset() const { return offset_; }
  // Bytes waiting to go to the peer.
  size_t sendPending() const { return out_.size() - outOff_; }
  // The peer's address of the present connection, as text.
  const std::string& remote() const { return remote_; }

  // The event loop's entry points.
  void handleAccept();
  void handleReadable();
  void handleWritable();
  void handleTimer();

 protected:
  ~PeerChannel() override;

 private:
  using Timer = Mox::ClockTimer<PeerChannel, &PeerChannel::handleTimer, Mox::QuietOnRebind>;

  void log(Severity s, const std::string& text) const;
  bool openListener(std::string* error);
  void closeListener();
  void startConnect();
  void connected();
  void beginConnection(int fd, const std::string& remote);
  // Closes the connection; `replaced`: a new one from the peer takes over,
  // so the peer's status stays until its whole status comes.
  void endConnection(const std::string& why, uint64_t Stats::*counter = nullptr,
                     bool replaced = false);
  void failAttempt(const std::string& why);
  void scheduleReconnect();
  void setState(State s);
  void sendFrame(MsgType type, const std::string& payload);
  void queueOp(const Op& op);
  void flushOps();
  void postFlush();
  void flushOut();
  void dispatch(const Frame& f);
  void badInput(const std::string& why);
  void clearPeer();
  void rearm();
  void noteError(const std::string& why);

  ChannelSettings settings_;
  Mox::Ptr<const Bridging::IgmpSnooping::SyncStatus> adv_;
  Mox::Ptr<Bridging::IgmpSnooping::SyncStatus> peer_;
  Log log_;
  std::function<void(bool)> onUpChange_;
  Mox::Ptr<AdvWatch> watch_;
  Mox::Ptr<Timer> timer_;

  State state_ = State::stopped;
  int listenFd_ = -1;
  int fd_ = -1;
  std::string remote_;
  Stats stats_;

  // Sending.
  std::string out_;
  size_t outOff_ = 0;
  std::string ops_;
  Writer scratch_;
  bool flushPosted_ = false;
  bool overLimit_ = false;
  bool writeWatched_ = false;
  Mox::Seconds lastProgress_ = 0;
  Mox::Seconds nextKeepalive_ = Mox::inf;

  // Receiving.
  FrameReader in_;
  Mox::Seconds lastHeard_ = 0;
  bool helloSeen_ = false;
  Hello peerHello_;
  MlagFacts facts_;
  MlagFacts peerFacts_;
  bool peerFactsKnown_ = false;
  Mox::Ptr<Bridging::IgmpSnooping::SyncStatus> staging_;
  size_t stagingBytes_ = 0;
  bool haveSnapshot_ = false;
  bool offsetValid_ = false;
  Mox::Seconds offset_ = 0;

  // Connecting.
  Mox::Seconds backoff_ = 0;
  Mox::Seconds retryAt_ = Mox::inf;
  Mox::Seconds connectDeadline_ = Mox::inf;
  // Whether this object is still in use (posts check it).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The most bytes of whole statuses a peer may send in one snapshot.
inline constexpr size_t kMaxSnapshotBytes = size_t(256) << 20;

}  // namespace Peer
