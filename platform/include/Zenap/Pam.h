// Packet sockets.
//
// A Pam is one end where whole Ethernet frames are received and sent. Its
// receive queue holds the frames that arrived and were not read yet; rxPkt()
// takes the oldest. Readers watch readableCount: each time it goes up by one
// (and is notified), frames wait to be read. A frame queued with
// rxPktEnqueue() is announced on a later loop turn, never inside the call
// that queued it. An announcement that leaves frames waiting is repeated on
// the next turn when a reader took at least one frame, so a reader that
// takes one frame per notification still empties the queue, one turn at a
// time; a reader that takes none hears again only when a new frame arrives
// or readableRecheck() is called.
//
// Where frames come from and go to is the concrete socket's business: a
// device socket hands it to its device (EthDevPam.h), a connector end to the
// other end (PamConnector.h), a per-VLAN socket to its multiplexer
// (VlanPktMultiplexer.h). MemPam keeps what is sent in a log.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Mox/Clock.h"
#include "Mox/Notifier.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "Zenap/Pkt.h"

namespace Zenap {

class Pam : public Mox::Notifier {
 public:
  class NotifieeConst : public Mox::NotifieeConstOf<Pam> {
   public:
    using NotifieeConstOf::notifierIs;
    // A socket held by its own type (EthDevPam, VlanPam, ...) binds as is.
    template <class U, std::enable_if_t<std::is_base_of_v<Pam, U>, int> = 0>
    void notifierIs(const Mox::Ptr<U>& pam) {
      NotifieeConstOf::notifierIs(static_cast<const Pam*>(pam.ptr()));
    }
    virtual void onReadableCount() {}
  };
  class Notifiee : public Mox::NotifieeOf<Pam, NotifieeConst> {
   public:
    using NotifieeOf::notifierIs;
    template <class U, std::enable_if_t<std::is_base_of_v<Pam, U>, int> = 0>
    void notifierIs(const Mox::Ptr<U>& pam) {
      NotifieeOf::notifierIs(static_cast<Pam*>(pam.ptr()));
    }
  };

  // Frames a receive queue holds unless told otherwise.
  static constexpr size_t kDefaultRxQueueLimit = 4096;

  const Mox::Name& name() const { return name_; }
  Mox::Name notifierName() const override { return name_; }

  // Goes up by one with every announcement of waiting frames.
  U32 readableCount() const { return readableCount_; }
  // The oldest waiting frame, null when none waits.
  virtual Mox::Ptr<Pkt> rxPkt();
  // Sends one frame: the whole frame of `pkt`, whatever its read window.
  // The packet stays the caller's. True when the frame was handed on; the
  // socket's counters say what became of it afterwards.
  virtual bool transmitPkt(const Mox::Ptr<Pkt>& pkt) = 0;

  // Frames waiting to be read, and frames read so far.
  size_t rxQueueLen() const { return rxQueue_.size(); }
  U64 rxPktCount() const { return rxTaken_; }
  size_t rxQueueLimit() const { return rxQueueLimit_; }
  // A smaller limit keeps the frames already waiting.
  void rxQueueLimitIs(size_t n);
  // Frames that arrived to a full queue and were dropped.
  U32 rxQueueDrops() const { return rxQueueDrops_; }

  // The receive side of a concrete socket (and of tests): queues a frame
  // that arrived; the readers hear of it on a later turn. False, with the
  // frame dropped and counted, when the queue is full. Null is ignored.
  bool rxPktEnqueue(const Mox::Ptr<Pkt>& pkt);
  // Readers hear on a later turn whether frames wait, also when nothing
  // arrived since they last heard (a reader that was not listening).
  void readableRecheck();

 protected:
  // Turns are taken from `clock`; null means the clock of the event loop.
  explicit Pam(Mox::Name name, Mox::Ptr<Mox::Clock> clock = nullptr);
  ~Pam() override;

  const Mox::Ptr<Mox::Clock>& clock() const { return clock_; }
  // The receive queue, full until now, has room again: a frame was read or
  // the limit was raised. Heard once per full queue, so a concrete socket
  // whose frame source stopped while it was full (a device) goes on.
  virtual void onRxRoom() {}
  // Queues without announcing; false (dropped, counted) when full.
  bool rxPktAppend(const Mox::Ptr<Pkt>& pkt);
  // Announces waiting frames now; the caller runs on a loop turn of its own
  // and is not inside a sender's call.
  void readableNow();

 private:
  class MoxReadableTimer;
  void handleReadableTimer();

  Mox::Name name_;
  Mox::Ptr<Mox::Clock> clock_;
  Mox::Ptr<MoxReadableTimer> readableTimer_;
  std::deque<Mox::Ptr<Pkt>> rxQueue_;
  size_t rxQueueLimit_ = kDefaultRxQueueLimit;
  U32 rxQueueDrops_ = 0;
  U32 readableCount_ = 0;
  U64 rxTaken_ = 0;  // frames read so far
};

// A socket that keeps what is sent in a log; tests and the host fill its
// receive queue with inject().
class MemPam : public Pam {
 public:
  struct Sent {
    std::string bytes;
    Mox::Seconds time;
  };

  explicit MemPam(Mox::Name name = "memPam", Mox::Ptr<Mox::Clock> clock = nullptr)
      : Pam(std::move(name), std::move(clock)) {}

  bool transmitPkt(const Mox::Ptr<Pkt>& pkt) override;

  // Queues a received frame of these bytes.
  bool inject(std::string_view bytes);
  const std::vector<Sent>& sent() const { return sent_; }
  void sentClear() { sent_.clear(); }

 private:
  std::vector<Sent> sent_;
};

}  // namespace Zenap
