/*
 * Runs the channel to the MLAG peer and keeps the shared HookView in step with it, so that the
 * hooks see whether the peer is up and what its clock offset is. configure() starts, keeps or
 * replaces the channel; after that a periodic timer and the channel's up/down callback both lead
 * to check(), which refreshes the view, passes this side's link facts to the channel and logs
 * changes of the MLAG state. stop() undoes all of this and may be called more than once.
 */
#include "HostPeer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "Interface/EthIntfStatus.h"
#include "Mox/EventLoop.h"

namespace GroupWardenHost {

namespace {

std::string ago(Mox::Seconds t) {
  char b[64];
  // Clamped at zero, so a time slightly ahead of now reads "0.0 s ago".
  std::snprintf(b, sizeof b, "%.1f s ago", std::max(0.0, Mox::now() - t));
  return b;
}

const char* linkText(uint8_t s) {
  switch (s) {
    case Peer::MlagFacts::up: return "up";
    case Peer::MlagFacts::down: return "down";
    default: return "none";
  }
}

}  // namespace

// Sets `key` only on success. The checks use the open descriptor, so they apply to the same file
// that is then read, even if the path is replaced meanwhile.
bool readKeyFile(const std::string& path, std::string* key, std::string* error) {
  // O_NOFOLLOW refuses a symbolic link as the last part of the path. O_NONBLOCK keeps the open
  // from hanging on a FIFO, which the regular-file check then turns away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = "key file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = "key file " + path + ": not a regular file";
    return false;
  }
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    ::close(fd);
    *error = "key file " + path + ": owned by another user";
    return false;
  }
  // Any permission bit for group or others refuses the file: 0640 & 077 is 040, so it fails, while
  // 0600 and 0400 pass.
  if ((st.st_mode & 077) != 0) {
    ::close(fd);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    *error = "key file " + path + ": others may use it (mode " + mode +
             "); it must be readable by its owner only (chmod 600)";
    return false;
  }
  // Room for the longest key, a "\r\n" and one byte more. A full buffer still holds kMaxKeyBytes +
  // 1 bytes after both are stripped, so an overlong file is refused and never cut short to a valid
  // key.
  char buf[Peer::kMaxKeyBytes + 3];
  ssize_t n = 0, got = 0;
  while (got < ssize_t(sizeof buf) && (n = ::read(fd, buf + got, sizeof buf - size_t(got))) > 0) got += n;
  ::close(fd);
  if (n < 0) {
    *error = "key file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string k(buf, size_t(got));
  std::fill(buf, buf + sizeof buf, '\0');
  // Removes one line ending only: "abc\r\n" gives "abc", but "abc\n\n" keeps a newline as part of
  // the key.
  if (!k.empty() && k.back() == '\n') k.pop_back();
  if (!k.empty() && k.back() == '\r') k.pop_back();
  if (k.empty() || k.size() > Peer::kMaxKeyBytes) {
    std::fill(k.begin(), k.end(), '\0');
    *error = "key file " + path + ": the key must be 1 to " + std::to_string(Peer::kMaxKeyBytes) +
             " bytes";
    return false;
  }
  *key = std::move(k);
  return true;
}

class HostPeer::Timer : public Mox::Clock::NotifieeConst {
 public:
  explicit Timer(HostPeer* owner) : owner_(owner) {}
  void onTime() override {
    // stop() clears the owner, so a late call does nothing and does not set the timer again.
    if (!owner_) return;
    owner_->check();
    timeMinIs(Mox::now() + HostPeer::kCheckInterval);
  }
  HostPeer* owner_;
};

HostPeer::HostPeer(HostLog& log, std::shared_ptr<HookView> view, const HostEntities& e)
    : log_(log), view_(std::move(view)), e_(e) {}

HostPeer::~HostPeer() { stop(); }

void HostPeer::stop() {
  // The timer is detached first, so no check() runs against a channel that is being stopped.
  if (timer_) {
    timer_->owner_ = nullptr;
    timer_->timeMinIs(Mox::inf);
    timer_->notifierIs(nullptr);
    timer_ = nullptr;
  }
  if (channel_) {
    channel_->stop();
    channel_ = nullptr;
  }
  std::fill(settings_.key.begin(), settings_.key.end(), '\0');
  settings_ = Peer::ChannelSettings();
  view_->peerChannel = false;
  view_->peerChannelUp = false;
  view_->peerOffsetValid = false;
}

void HostPeer::configure(const HostConfig& c) {
  const MlagSettings& m = c.mlag;
  Peer::ChannelSettings next;
  std::string error;
  // `want` turns false when the settings cannot be used, while m.channel() goes on saying that a
  // channel is configured. The difference decides the MLAG state below.
  bool want = m.channel();
  if (want) {
    next.port = m.port;
    next.holdTime = m.holdTime;
    next.keepaliveInterval = m.keepaliveInterval;
    if (!Peer::ChannelSettings::parse(m.localAddress, m.peerAddress, &next, &error)) want = false;
    if (want && !m.keyFile.empty() && !readKeyFile(m.keyFile, &next.key, &error)) want = false;
  }
  // Compares the key's content and not its file name, so a reload after the key file was rewritten
  // restarts the channel.
  auto same = [&](const Peer::ChannelSettings& a, const Peer::ChannelSettings& b) {
    return a.localText == b.localText && a.peerText == b.peerText && a.port == b.port &&
           a.key == b.key && a.holdTime == b.holdTime &&
           a.keepaliveInterval == b.keepaliveInterval;
  };
  // An unrelated reload leaves the connection up and the view as it is.
  if (channel_ && want && same(next, settings_)) {
    std::fill(next.key.begin(), next.key.end(), '\0');
    return;
  }
  if (channel_) {
    log_.info("peer channel settings changed; the channel starts again");
    channel_->stop();
    channel_ = nullptr;
  }
  std::fill(settings_.key.begin(), settings_.key.end(), '\0');
  settings_ = Peer::ChannelSettings();
  // Set even when the channel could not be started: mlagUp() then sees a configured channel that
  // is not up and answers false, so this switch acts alone.
  view_->peerChannel = m.channel();
  view_->peerChannelUp = false;
  view_->peerOffsetValid = false;
  configError_.clear();
  if (m.channel() && !want) {
    // Configured but not to be had: the MLAG state stays down.
    configError_ = error;
    log_.error("peer channel not started: " + error);
  }
  if (want) {
    settings_ = next;
    std::fill(next.key.begin(), next.key.end(), '\0');
    // The callback holds only the log, which must therefore outlive the channel.
    HostLog* log = &log_;
    channel_ = Mox::make<Peer::PeerChannel>(
        settings_, e_.advStatus, e_.peerStatus,
        [log](Peer::PeerChannel::Severity s, const std::string& text) {
          if (s == Peer::PeerChannel::Severity::error) log->error(text);
          else if (s == Peer::PeerChannel::Severity::warning) log->warning(text);
          else log->info(text);
        });
    // The callback and this side's facts are in place before the channel starts, so an early
    // connection finds both.
    channel_->onUpChangeIs([this](bool up) { upChanged(up); });
    channel_->factsIs(localFacts());
    channel_->start();
  }
  keyFile_ = m.keyFile;
  // Created once and kept across reloads. It also runs without a channel, since the peer link
  // alone can change the MLAG state.
  if (!timer_) {
    timer_ = Mox::make<Timer>(this);
    timer_->notifierIs(Mox::activityManager()->clock());
    timer_->timeMinIs(Mox::now() + kCheckInterval);
  }
  check();
}

void HostPeer::upChanged(bool up) {
  view_->peerChannelUp = up;
  view_->peerOffsetValid = up && channel_ && channel_->peerOffsetValid();
  if (channel_) view_->peerOffset = channel_->peerOffset();
  // Allows the warning about differing interfaces once more for each new connection.
  factsWarned_ = false;
  check();
}

Peer::MlagFacts HostPeer::localFacts() const {
  Peer::MlagFacts f;
  const HookView& v = *view_;
  const Zenap::IntfId pl = v.peerLink();
  // "none" tells the peer that no peer link is configured, as distinct from one that is down.
  f.peerLink = pl.empty() ? Peer::MlagFacts::none
                          : v.linkDown(pl) ? Peer::MlagFacts::down : Peer::MlagFacts::up;
  if (v.config) {
    for (const std::string& i : v.config->mlag.interfaces) {
      f.intfs.emplace_back(i, v.linkDown(Zenap::IntfId(i)) ? Peer::MlagFacts::down
                                                           : Peer::MlagFacts::up);
    }
  }
  return f;
}

// Follows the same conditions as HookView::mlagUp() but collects every reason, as in "down: the
// peer channel is down, the peer link Po1 is down". A change to one needs the same change in the
// other.
std::string HostPeer::mlagStateText() const {
  const HookView& v = *view_;
  const Zenap::IntfId pl = v.peerLink();
  std::string why;
  if (v.peerChannel && !v.peerChannelUp) why = "the peer channel is down";
  if (!pl.empty() && v.linkDown(pl)) {
    why += std::string(why.empty() ? "" : ", ") + "the peer link " + pl.stringValue() + " is down";
  }
  if (why.empty()) {
    return std::string("up (") + (v.peerChannel ? "peer channel up" : "no peer channel") +
           (pl.empty() ? ", no peer link)" : ", peer link " + pl.stringValue() + " up)");
  }
  return "down: " + why;
}

void HostPeer::check() {
  if (channel_) {
    view_->peerChannelUp = channel_->up();
    view_->peerOffsetValid = channel_->peerOffsetValid();
    view_->peerOffset = channel_->peerOffset();
    channel_->factsIs(localFacts());
    if (channel_->up() && channel_->peerFactsKnown() && !factsWarned_) {
      // Sets of names, so neither order nor link state counts as a difference.
      std::set<std::string> mine, theirs;
      for (const auto& [n, s] : localFacts().intfs) mine.insert(n);
      for (const auto& [n, s] : channel_->peerFacts().intfs) theirs.insert(n);
      if (mine != theirs) {
        factsWarned_ = true;
        log_.warning("the peer's MLAG interfaces are not this switch's: a member on an interface "
                     "only one side lists is not shared");
      }
    }
  }
  const bool up = view_->mlagUp();
  // Logs only on a change, not on each timer run. The first result is logged only if a peer
  // channel or peer link is configured, so a switch without MLAG starts quietly, yet the state is
  // remembered for later comparison.
  if (!mlagKnown_ || up != mlagUpLogged_) {
    if (view_->peerChannel || !view_->peerLink().empty() || mlagKnown_) {
      (up ? log_.info(std::string("MLAG state ") + mlagStateText())
          : log_.warning(std::string("MLAG state ") + mlagStateText()));
    }
    mlagKnown_ = true;
    mlagUpLogged_ = up;
  }
}

std::string HostPeer::showText() const {
  std::ostringstream o;
  o << "MLAG peer channel\n";
  const HookView& v = *view_;
  if (!v.config || !v.config->mlag.channel()) {
    o << "  not configured (mlag.localAddress and mlag.peerAddress)\n";
  } else if (!channel_) {
    // Configured but without a channel object: shows the reason configure() kept.
    o << "  not running: " << configError_ << "\n";
  } else {
    const Peer::PeerChannel& c = *channel_;
    const Peer::ChannelSettings& s = c.settings();
    const Peer::PeerChannel::Stats& st = c.stats();
    o << "  local address      " << s.localText << " port " << s.port
      << (s.connects() ? " (connects)" : " (listens)") << "\n";
    o << "  peer address       " << s.peerText << "\n";
    // Names the key's file and never prints the key.
    o << "  authentication     "
      << (s.key.empty() ? "none" : "TCP MD5 signature (key from " + keyFile_ + ")") << "\n";
    o << "  hold time          " << s.holdTime << " s, keepalive every " << s.keepaliveInterval
      << " s\n";
    o << "  state              " << Peer::PeerChannel::stateName(c.state()) << "\n";
    if (c.up()) {
      o << "  connected since    " << st.upSince << " (" << ago(st.upSince) << ")\n";
      o << "  this connection    " << st.connection.msgsIn << " messages, " << st.connection.bytesIn
        << " bytes in; " << st.connection.msgsOut << " messages, " << st.connection.bytesOut
        << " bytes out\n";
      char off[64];
      std::snprintf(off, sizeof off, "%.3f", c.peerOffset());
      o << "  peer clock offset  " << off << " s\n";
    }
    o << "  messages in/out    " << st.total.msgsIn << " / " << st.total.msgsOut << "\n";
    o << "  bytes in/out       " << st.total.bytesIn << " / " << st.total.bytesOut << "\n";
    o << "  send queue         " << c.sendPending() << " bytes\n";
    o << "  connections        " << st.connections << " up, " << st.replaced << " replaced, "
      << st.refused << " refused (other address), " << st.badInput << " closed for bad input, "
      << st.holdExpired << " hold time expired, " << st.slowPeer << " dropped (peer not reading)\n";
    o << "  whole statuses in  " << st.snapshots << "\n";
    o << "  last error         "
      << (st.lastError.empty() ? std::string("none") : st.lastError + " (" + ago(st.lastErrorAt) + ")")
      << "\n";
    if (c.up() && c.peerFactsKnown()) {
      const Peer::MlagFacts& f = c.peerFacts();
      o << "  peer's peer link   " << linkText(f.peerLink) << "\n";
      o << "  peer's interfaces ";
      if (f.intfs.empty()) o << " none";
      for (const auto& [n, st2] : f.intfs) o << " " << n << " " << linkText(st2);
      o << "\n";
    }
  }
  o << "MLAG state           " << mlagStateText() << "\n";
  // Counted whether or not the channel is up, so it shows what the status entity holds at this
  // moment.
  if (e_.peerStatus) {
    const Peer::StatusCounts n = Peer::countStatus(*e_.peerStatus);
    o << "peer status          " << n.vlans << " VLANs, " << n.groups << " groups, " << n.members
      << " members, " << n.routers << " router interfaces, " << n.reporters << " reporters\n";
  }
  return o.str();
}

}  // namespace GroupWardenHost
