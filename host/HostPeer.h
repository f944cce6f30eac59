// The host's side of the MLAG peer channel (docs/sync.md): the channel
// built from the configuration (its key read from an owner-only key file),
// the MLAG state it feeds into the hooks, the MLAG facts sent to the peer,
// the log lines of every change, and the debug command that shows it all.
//
//   HostPeer p(log, view, entities);
//   p.configure(config);        // at start and at every reload
//   p.showText();               // "showMlagPeer"
//   p.stop();
#pragma once

#include <memory>
#include <string>

#include "HostConfig.h"
#include "HostEntities.h"
#include "HostHooks.h"
#include "HostLog.h"
#include "Mox/Clock.h"
#include "Peer/PeerChannel.h"

namespace GroupWardenHost {

// The debug command the host answers itself.
inline constexpr const char* kShowMlagPeer = "showMlagPeer";

// Reads a TCP MD5 key from `path`: a regular file (not a symbolic link) of
// this user or root that nobody else may read or write, holding 1 to 80
// bytes (one trailing newline dropped). False with `error`, which never
// holds the key.
bool readKeyFile(const std::string& path, std::string* key, std::string* error);

class HostPeer {
 public:
  HostPeer(HostLog& log, std::shared_ptr<HookView> view, const HostEntities& e);
  ~HostPeer();
  HostPeer(const HostPeer&) = delete;
  HostPeer& operator=(const HostPeer&) = delete;

  // Starts, restarts or stops the channel as `c` says; a configuration
  // that changes nothing of it leaves a running channel alone.
  void configure(const HostConfig& c);
  void stop();

  const Peer::PeerChannel* channel() const { return channel_.ptr(); }
  bool mlagUp() const { return view_->mlagUp(); }
  // The reply of "showMlagPeer".
  std::string showText() const;
  // Looks at the MLAG state and the facts now (a timer does it every
  // kCheckInterval).
  void check();

  static constexpr Mox::Seconds kCheckInterval = 0.25;

 private:
  class Timer;
  Peer::MlagFacts localFacts() const;
  std::string mlagStateText() const;
  void upChanged(bool up);

  HostLog& log_;
  std::shared_ptr<HookView> view_;
  HostEntities e_;
  Mox::Ptr<Peer::PeerChannel> channel_;
  Peer::ChannelSettings settings_;
  std::string keyFile_;
  std::string configError_;
  Mox::Ptr<Timer> timer_;
  bool mlagUpLogged_ = false;
  bool mlagKnown_ = false;
  bool factsWarned_ = false;
};

}  // namespace GroupWardenHost
