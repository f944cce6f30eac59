// Device sockets: one Pam per network interface, over a device backend.
//
// The socket (EthDevPam) is the same whatever carries the frames; the
// device layer behind it is an interface:
//   - EthDevBackend opens the device of an interface (EthDevice);
//   - an EthDevice sends frames and hands received ones to its socket, and
//     takes the settings a socket is opened with (filter program, receive
//     buffer), which it records and applies as far as it can.
// The process has one backend, ethDevBackend(); the built-in default is the
// in-memory backend (MemEthDevBackend), whose devices take received frames
// from whoever fills them (inject) and log what they send with the time.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "Zenap/IntfId.h"
#include "Zenap/Pam.h"
#include "Zenap/Pkt.h"

namespace Zenap {

class EthDevPam;

// One classic packet-filter instruction, in the kernel's layout.
struct SockFilterInsn {
  U16 code = 0;
  U8 jt = 0;
  U8 jf = 0;
  U32 k = 0;
  friend bool operator==(const SockFilterInsn&, const SockFilterInsn&) = default;
};

// The device of one interface.
class EthDevice : public Mox::PtrInterface {
 public:
  // What became of a frame handed to the device.
  enum class TxResult { sent, error, dropped };

  const IntfId& intf() const { return intf_; }

  // The socket received frames go to; a plain link that the socket sets
  // while it is open and clears when it closes.
  EthDevPam* pam() const { return pam_; }
  void pamIs(EthDevPam* pam) { pam_ = pam; }

  virtual TxResult transmit(const Pkt& frame) = 0;

  // The socket's receive queue has room again after it was full, or the
  // device has a new socket or none: a device that stopped reading while
  // the queue was full reads on. Heard also by devices that never stopped.
  virtual void onRxRoom() {}

  // Settings; recorded here, applied by the backend when it can.
  const std::vector<SockFilterInsn>& socketFilter() const { return socketFilter_; }
  virtual void socketFilterIs(std::vector<SockFilterInsn> insns) { socketFilter_ = std::move(insns); }
  U32 sockRcvBuf() const { return sockRcvBuf_; }
  virtual void sockRcvBufIs(U32 bytes) { sockRcvBuf_ = bytes; }

 protected:
  explicit EthDevice(IntfId intf) : intf_(std::move(intf)) {}
  ~EthDevice() override = default;

 private:
  IntfId intf_;
  EthDevPam* pam_ = nullptr;
  std::vector<SockFilterInsn> socketFilter_;
  U32 sockRcvBuf_ = 0;
};

// Opens devices.
class EthDevBackend : public Mox::PtrInterface {
 public:
  // The device of `intf`, null when it cannot be opened.
  virtual Mox::Ptr<EthDevice> ethDevice(const IntfId& intf) = 0;

 protected:
  ~EthDevBackend() override = default;
};

// The backend of the process; the in-memory one until the host sets another.
const Mox::Ptr<EthDevBackend>& ethDevBackend();
// Null puts the in-memory default back.
void ethDevBackendIs(const Mox::Ptr<EthDevBackend>& backend);

// The socket of one interface's device.
class EthDevPam : public Pam {
 public:
  // A socket on the device `backend` opens for `intf` (the process backend
  // when null); null when the backend cannot open it.
  static Mox::Ptr<EthDevPam> EthDevPamIs(const IntfId& intf,
                                         const Mox::Ptr<EthDevBackend>& backend = nullptr);
  // A socket on this device (not null); takes the device's receive side.
  EthDevPam(IntfId intf, Mox::Ptr<EthDevice> device, Mox::Ptr<Mox::Clock> clock = nullptr);

  const IntfId& intf() const { return intf_; }
  // The interface name as text.
  const std::string& intfName() const { return intf_.stringValue(); }
  const Mox::Ptr<EthDevice>& device() const { return device_; }

  // Frames lost on receive (the queue was full, or the device failed).
  U32 rxErrors() const { return rxErrors_; }
  // Frames the device failed to send.
  U32 txErrors() const { return txErrors_; }
  // Frames the device had no room for.
  U32 txDrops() const { return txDrops_; }
  // For backends: errors seen outside a call of this socket (a frame
  // received, or one sent later than the call that handed it over).
  void rxErrorsInc(U32 n) { rxErrors_ += n; }
  void txErrorsInc(U32 n) { txErrors_ += n; }
  void txDropsInc(U32 n) { txDrops_ += n; }

  // Counts an error or drop the device reports; true when the frame went
  // (or, on a device that queues its sends, was queued: a failure when the
  // queue leaves is counted then, with txErrorsInc / txDropsInc).
  bool transmitPkt(const Mox::Ptr<Pkt>& pkt) override;
  // Queues a frame the device received; a full queue counts a receive error.
  bool rxPktFromDevice(const Mox::Ptr<Pkt>& pkt);

 protected:
  ~EthDevPam() override;
  void onRxRoom() override;

 private:
  IntfId intf_;
  Mox::Ptr<EthDevice> device_;
  U32 rxErrors_ = 0;
  U32 txErrors_ = 0;
  U32 txDrops_ = 0;
};

// ---------------------------------------------------------------------------
// The in-memory backend.

class MemEthDevice : public EthDevice {
 public:
  struct Sent {
    std::string bytes;
    Mox::Seconds time;
  };

  explicit MemEthDevice(IntfId intf) : EthDevice(std::move(intf)) {}

  // Logs the frame and reports txResult() (sent unless told otherwise).
  // Only sent frames are logged.
  TxResult transmit(const Pkt& frame) override;

  // A frame of these bytes arrives at the socket. False when no socket is
  // open on the device or its queue is full (a receive error).
  bool inject(std::string_view bytes);

  const std::vector<Sent>& sent() const { return sent_; }
  void sentClear() { sent_.clear(); }
  TxResult txResult() const { return txResult_; }
  void txResultIs(TxResult r) { txResult_ = r; }

 private:
  std::vector<Sent> sent_;
  TxResult txResult_ = TxResult::sent;
};

class MemEthDevBackend : public EthDevBackend {
 public:
  // One device per interface, made on first use and kept, so a socket
  // opened again finds the same device.
  Mox::Ptr<EthDevice> ethDevice(const IntfId& intf) override;
  // The device of `intf`, null when none was made.
  Mox::Ptr<MemEthDevice> memDevice(const IntfId& intf) const;
  // Interfaces that cannot be opened (ethDevice gives null).
  void unavailableIs(const IntfId& intf, bool unavailable);

 private:
  std::map<IntfId, Mox::Ptr<MemEthDevice>> devices_;
  std::map<IntfId, bool> unavailable_;
};

}  // namespace Zenap
