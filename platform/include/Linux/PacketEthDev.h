// Device sockets on Linux: one AF_PACKET raw socket per device, behind the
// platform's device interface (Zenap::EthDevBackend / Zenap::EthDevice).
//
// A PacketEthDevice is one non-blocking packet socket bound to one kernel
// device and read on the event loop:
//   - the socket filter program a socket is given is attached to the kernel
//     socket (SO_ATTACH_FILTER), an empty program detaches it;
//   - the receive buffer size goes to SO_RCVBUFFORCE (SO_RCVBUF when the
//     process may not force it);
//   - frames the host sends itself are not received (PACKET_IGNORE_OUTGOING,
//     and outgoing frames that still arrive are dropped);
//   - the kernel takes the 802.1Q tag off a received frame before the filter
//     and the read; it is read back from the packet's auxiliary data and put
//     into the frame again, so the socket gets the frame as it was on the
//     wire;
//   - frames arrive in a receive ring shared with the kernel (PACKET_RX_RING,
//     TPACKET_V3: blocks of frames the kernel fills and hands over when a
//     block is full or a millisecond or so after its first frame), so
//     reading costs no system call and no copy but the one into the packet;
//     where the kernel refuses the ring they are read in batches (recvmmsg);
//   - at most rxBudget() frames are read a loop turn, so one busy device
//     cannot hold the loop, and no more than the socket's receive queue has
//     room for: what it cannot take waits in the kernel (and is lost there,
//     and counted, only when the ring or buffer is full); while the queue is
//     full the descriptor is not watched, and it is watched again when the
//     socket has room (EthDevice::onRxRoom);
//   - the ring's size follows the receive buffer size asked for (a quarter
//     of it, between 256 KiB and 16 MiB: a frame takes about a fifth of the
//     memory in the ring that it is charged in a socket buffer);
//   - frames sent during a loop turn are copied into the device's transmit
//     queue (transmitTagged() inserting a tag on the way, the packet
//     unchanged) and leave in order at the end of the turn, in one sendmmsg
//     (a turn-end hook of the event loop; a full queue, 64 frames or 32 KiB,
//     leaves at once and the queue fills again); a frame sent outside a
//     turn, or too long for the queue, leaves at once after what waits.
//     The socket bypasses the device's queueing discipline where the kernel
//     lets it (PACKET_QDISC_BYPASS): a frame goes straight to the driver,
//     and packet taps on the device do not see it.
// Frames lost in the kernel (its receive queue was full), frames too long
// for the read buffer and read failures count as receive errors of the
// socket; a send the kernel has no room for counts as a transmit drop, any
// other failed send as a transmit error. A queued frame is reported sent
// when it is queued; if it fails when the queue leaves, the drop or error
// is counted on the socket then.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Mox/EventLoop.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "Zenap/EthDevPam.h"
#include "Zenap/IntfId.h"

namespace Linux {

class PacketEthDevice : public Zenap::EthDevice, private Mox::TurnEndHook {
 public:
  // Frames read on one loop turn unless told.
  static constexpr Mox::U32 kDefaultRxBudget = 256;
  // Longest frame read whole; a longer one is counted and dropped.
  static constexpr size_t kMaxFrame = 16384;
  // The transmit queue: frames, and bytes of them.
  static constexpr size_t kTxBatch = 64;
  static constexpr size_t kTxBytes = 32768;

  // How frames are read: from the receive ring where the kernel gives one,
  // or always from the socket.
  enum class Rx { ring, socket };

  // A socket on the kernel device `deviceName`, watched on the current event
  // loop; null, with the reason in *error, when it cannot be opened.
  static Mox::Ptr<PacketEthDevice> open(const Zenap::IntfId& intf, const std::string& deviceName,
                                        std::string* error = nullptr, Rx rx = Rx::ring);

  const std::string& deviceName() const { return deviceName_; }
  int ifindex() const { return ifindex_; }
  int fd() const { return fd_; }

  // Queues the frame during a loop turn (sent: it leaves at the end of
  // the turn), sends it at once outside one.
  TxResult transmit(const Zenap::Pkt& frame) override;
  // The same with a tag of this tag control (VLAN id and priority) after
  // its addresses; the packet stays as it is. A frame shorter than an
  // Ethernet header is an error.
  TxResult transmitTagged(const Zenap::Pkt& frame, Mox::U16 tci);
  // Sends what the transmit queue holds now (the end of a turn does).
  void txFlush();
  // Frames waiting in the transmit queue.
  size_t txQueued() const;
  // Whether the socket bypasses the queueing discipline.
  bool txQdiscBypass() const { return qdiscBypass_; }

  void socketFilterIs(std::vector<Zenap::SockFilterInsn> insns) override;
  void sockRcvBufIs(Mox::U32 bytes) override;
  // What the kernel gave the socket; 0 when unknown.
  Mox::U32 kernelRcvBuf() const;
  // Set when the kernel refused the last filter program or buffer size.
  const std::string& settingError() const { return settingError_; }

  Mox::U32 rxBudget() const { return rxBudget_; }
  void rxBudgetIs(Mox::U32 frames) { rxBudget_ = frames ? frames : kDefaultRxBudget; }

  // Reads what waits, up to the budget; the event loop calls it when the
  // socket is readable. Returns the frames handed on.
  size_t rxPkts();
  // Whether reading waits for room in the socket's receive queue.
  bool rxPaused() const { return rxPaused_; }
  void onRxRoom() override;

  // Whether frames arrive in the receive ring, and its size in bytes.
  bool rxRing() const { return ring_.map != nullptr; }
  size_t rxRingBytes() const { return ring_.blockSize * ring_.blocks; }

  // Totals since the socket opened.
  Mox::U64 rxFrames() const { return rxFrames_; }
  Mox::U64 rxKernelDrops() const { return rxKernelDrops_; }
  Mox::U64 rxTruncated() const { return rxTruncated_; }
  Mox::U64 rxOutgoingDropped() const { return rxOutgoing_; }
  // Frames read while no socket took them.
  Mox::U64 rxUnclaimed() const { return rxUnclaimed_; }
  Mox::U64 txFrames() const { return txFrames_; }
  // Transmit queues sent (each one sendmmsg when nothing failed), and
  // frames sent at once (outside a turn, or too long for the queue).
  Mox::U64 txBatches() const { return txBatches_; }
  Mox::U64 txSingles() const { return txSingles_; }

 protected:
  ~PacketEthDevice() override;

 private:
  PacketEthDevice(Zenap::IntfId intf, std::string deviceName, int ifindex, int fd);
  TxResult send(const void* iov, size_t iovCount);
  // Watches the descriptor for frames on the current event loop.
  void rxWatch();
  // Queues (or, outside a turn, sends) the frame `p`, with `tag` after its
  // addresses when not null.
  TxResult txFrame(const Mox::U8* p, size_t len, const Mox::U8* tag);
  void txFailed(int err);
  void onTurnEnd() override { txFlush(); }
  void rxErrors(Mox::U32 n);
  void readKernelDrops();
  // Sets up the receive ring of about `bytes` (replacing one there is);
  // false when the kernel refuses it, and the socket is read by recvmmsg.
  bool ringIs(size_t bytes);
  void ringDel();
  size_t rxFromRing(size_t budget, bool* failed);
  size_t rxFromSocket(size_t budget, bool* failed);
  // One frame read, with room for a tag in front of `frame`; true when a
  // socket took it.
  bool rxFrame(Mox::U8* frame, size_t len, bool tagged, Mox::U16 tpid, Mox::U16 tci);

  struct Ring {
    Mox::U8* map = nullptr;
    size_t blockSize = 0;
    size_t blocks = 0;
    size_t block = 0;     // the block read next
    size_t next = 0;      // offset of its next frame, 0 when not begun
    size_t left = 0;      // frames of it not read yet
  };
  Ring ring_;

  // Made on the first frame queued; frames lie back to back in `bytes`.
  struct TxQueue;
  std::unique_ptr<TxQueue> tx_;
  bool qdiscBypass_ = false;

  std::string deviceName_;
  int ifindex_;
  int fd_;
  Mox::U32 rxBudget_ = kDefaultRxBudget;
  bool rxPaused_ = false;
  std::string settingError_;
  Mox::U64 rxFrames_ = 0;
  Mox::U64 rxKernelDrops_ = 0;
  Mox::U64 rxTruncated_ = 0;
  Mox::U64 rxOutgoing_ = 0;
  Mox::U64 rxUnclaimed_ = 0;
  Mox::U64 txFrames_ = 0;
  Mox::U64 txBatches_ = 0;
  Mox::U64 txSingles_ = 0;
};

// Opens a PacketEthDevice per socket asked for. The kernel device of an
// interface is what `deviceNameOf` gives (the interface's own name when it
// gives an empty text, or when none is set).
class PacketEthDevBackend : public Zenap::EthDevBackend {
 public:
  using DeviceNameOf = std::function<std::string(const Zenap::IntfId&)>;

  explicit PacketEthDevBackend(DeviceNameOf deviceNameOf = {}) : deviceNameOf_(std::move(deviceNameOf)) {}

  Mox::Ptr<Zenap::EthDevice> ethDevice(const Zenap::IntfId& intf) override;
  std::string deviceName(const Zenap::IntfId& intf) const;
  // Why the last device could not be opened.
  const std::string& lastError() const { return lastError_; }

 private:
  DeviceNameOf deviceNameOf_;
  std::string lastError_;
};

}  // namespace Linux
