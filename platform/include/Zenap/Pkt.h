// Packets, the packet manager, header views over packets, the Internet
// checksum and the VLAN tag helpers.
//
// A Pkt is one frame inside a buffer that has room in front of it, so that
// headers can be put in front without copying. All offsets are relative to
// the first byte of the frame. The read window [beginOffset, endOffset)
// selects the bytes being parsed; it never changes the frame itself, which
// is what stringValue() returns and what a socket sends.
//
// Shallow copies share the buffer; the first write through any of them
// gives that packet a buffer of its own (copy on write), so a copy never
// sees another's changes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/inlined_vector.h"

#include "Mox/Pool.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IpAddr.h"

namespace Zenap {

using Mox::U16;
using Mox::U32;
using Mox::U64;
using Mox::U8;

// Packets and their buffers are made and dropped for every frame received
// and sent, so both come from block pools.
class Pkt : public Mox::PtrInterface, public Mox::Pooled<Pkt> {
 public:
  // Room kept in front of a new frame.
  static constexpr size_t kHeadroom = 64;

  // An empty frame.
  Pkt();
  // A frame holding these bytes; the window is the whole frame.
  explicit Pkt(std::string_view bytes);
  Pkt(const Pkt&) = delete;
  Pkt& operator=(const Pkt&) = delete;
  ~Pkt() override;

  // The whole frame.
  size_t frameLen() const { return len_; }
  const U8* frameData() const;  // inline, below
  // For writing; gives the packet its own buffer first if it shares one.
  U8* mutableFrameData();
  std::string stringValue() const;
  // Replaces the frame; the window becomes the whole frame.
  void stringValueIs(std::string_view bytes);
  // Cuts the frame to n bytes, or extends it with zero bytes; the window is
  // clamped to the new frame.
  void frameLenIs(size_t n);
  // Removes n bytes at offset (clamped to the frame); window offsets behind
  // the removed bytes move with the bytes they point at.
  void erase(size_t offset, size_t n);

  // The read window. Offsets are clamped to the frame. Moving the begin
  // past the end empties the window at the new begin; moving the end before
  // the begin empties it at the new end.
  size_t beginOffset() const { return begin_; }
  void beginOffsetIs(size_t n);
  size_t endOffset() const { return end_; }
  void endOffsetIs(size_t n);
  // The window becomes the whole frame.
  void windowReset();
  // Bytes in the window and the first of them.
  size_t len() const { return end_ - begin_; }
  const U8* data() const { return frameData() + begin_; }
  U8* mutableData() { return mutableFrameData() + begin_; }

  // Free bytes in front of the frame in its buffer.
  size_t headroom() const { return start_; }
  // Makes n bytes of room in front: the frame starts n bytes earlier in the
  // same buffer (a larger buffer only when the headroom is too small) and
  // the new bytes are zero. The window becomes [0, old end + n).
  void prepend(size_t n);

  // Whether this packet currently shares its buffer with a shallow copy.
  bool sharesBuffer() const;

 private:
  friend class PktManager;
  class Buffer;
  // A shallow copy of `other`: the same buffer, frame and window.
  struct ShareTag {};
  Pkt(ShareTag, const Pkt& other);

  void unshare();
  void reserveHeadroom(size_t n);

  Mox::Ptr<Buffer> buf_;
  size_t start_ = 0;  // frame start in the buffer
  size_t len_ = 0;    // frame length
  size_t begin_ = 0;  // window, relative to the frame start
  size_t end_ = 0;
};

// The bytes a packet and its shallow copies share. A frame of up to
// kInlineBytes with its headroom (every IGMP frame of the agent's) is held
// inside the buffer, so it needs no allocation of its own.
class Pkt::Buffer : public Mox::PtrInterface, public Mox::Pooled<Pkt::Buffer> {
 public:
  static constexpr size_t kInlineBytes = 256;
  explicit Buffer(size_t n) : bytes(n, 0) {}
  absl::InlinedVector<U8, kInlineBytes> bytes;
};

inline const U8* Pkt::frameData() const { return buf_->bytes.data() + start_; }

// Makes packets. One per process, globalPktManager().
class PktManager : public Mox::PtrInterface {
 public:
  Mox::Ptr<Pkt> newPkt() const;
  Mox::Ptr<Pkt> newPkt(std::string_view bytes) const;
  // A new packet over the same buffer, frame and window (copy on write);
  // null for null.
  Mox::Ptr<Pkt> newShallowCopy(const Mox::Ptr<const Pkt>& pkt) const;

  // A tuning value the host sets; stored, not interpreted.
  U32 pktManagerSetting() const { return setting_; }
  void pktManagerSettingIs(U32 v) { setting_ = v; }

 private:
  U32 setting_ = 0;
};

const Mox::Ptr<PktManager>& globalPktManager();

// RFC 1071: the one's complement of the one's complement sum of the bytes
// taken as big-endian 16-bit words (an odd last byte padded with zero).
// Over a message that includes a correct checksum field the result is 0;
// over a message whose checksum field is zero it is the value to store.
U16 internetChecksum(const U8* p, size_t n);

// The 802.1Q tag of an Ethernet frame, read at the frame start (whatever the
// window): tag protocol 0x8100 at bytes 12-13, tag control at 14-15, the
// EtherType behind the tag at 16-17. A frame shorter than 14 bytes is taken
// as untagged; one with the tag protocol but shorter than 18 bytes has no
// whole tag and is invalid.
//
// True for a frame with a whole tag.
bool ethPktIsTagged(const Mox::Ptr<const Pkt>& pkt);
// What vlanIdFromEthPkt gives for a frame with an incomplete tag.
inline constexpr U16 kVlanIdInvalid = 0xffff;
// The tag's 12-bit VLAN id (0..4095); 0 for an untagged frame (or null),
// kVlanIdInvalid for an incomplete tag.
U16 vlanIdFromEthPkt(const Mox::Ptr<const Pkt>& pkt);
// Removes a whole tag in place (the addresses move 4 bytes towards the
// payload and the frame starts 4 bytes later). True when a tag was removed;
// any other frame is left alone.
bool stripPktVlanTag(const Mox::Ptr<Pkt>& pkt);
// Puts a tag with this VLAN id (low 12 bits) and priority (low 3 bits) after
// the addresses. False, and nothing changes, for a frame shorter than 14,
// which would be left with an incomplete tag.
bool insertPktVlanTag(const Mox::Ptr<Pkt>& pkt, U16 vlanId, U8 priority = 0);

// RFC 1112: 01:00:5e followed by the low 23 bits of the group address.
EthAddr ipMcastMacAddr(IpAddr group);

// ---------------------------------------------------------------------------
// Header views.
//
// A view is laid over a packet at the packet's begin offset when the view is
// made, and covers the bytes from there to the window's end at that moment.
// Every accessor is bounds-checked against those bytes (and the current
// frame): a read of a field that is not present gives 0, a write to one
// does nothing, so no bytes of the packet, whatever they say, make a view
// read or write outside the packet. valid() tells whether the fixed part of
// the header is present (and, for IpHdr, well formed). Views are counted and
// usually held as Mox::Ptr<View>, but may also live on the stack.

class PktView : public Mox::PtrInterface {
 public:
  explicit PktView(const Mox::Ptr<Pkt>& pkt)
      : pkt_(pkt), offset_(pkt ? pkt->beginOffset() : 0), size_(pkt ? pkt->len() : 0) {}

  const Mox::Ptr<Pkt>& pkt() const { return pkt_; }
  // Frame offset of the view's first byte.
  size_t offset() const { return offset_; }
  // Bytes of the view present in the packet.
  size_t bytesPresent() const {
    if (!pkt_ || offset_ >= pkt_->frameLen()) return 0;
    const size_t rest = pkt_->frameLen() - offset_;
    return size_ < rest ? size_ : rest;
  }
  bool has(size_t at, size_t n) const {
    const size_t present = bytesPresent();
    return at <= present && n <= present - at;
  }

  // Fields at byte `at` of the view, big-endian; 0 when not present.
  U8 u8(size_t at) const { return has(at, 1) ? at_(at)[0] : 0; }
  U16 u16(size_t at) const {
    if (!has(at, 2)) return 0;
    const U8* p = at_(at);
    return U16(p[0] << 8 | p[1]);
  }
  U32 u32(size_t at) const {
    if (!has(at, 4)) return 0;
    const U8* p = at_(at);
    return U32(p[0]) << 24 | U32(p[1]) << 16 | U32(p[2]) << 8 | p[3];
  }
  // Writes that fall outside the view are ignored.
  void u8Is(size_t at, U8 v);
  void u16Is(size_t at, U16 v);
  void u32Is(size_t at, U32 v);

  // internetChecksum over n bytes from the view's start; 0xffff (never 0)
  // when fewer than n bytes are present, so a message that is not all
  // there never verifies.
  U16 computedChecksum(size_t n) const;

 private:
  const U8* at_(size_t at) const { return pkt_->frameData() + offset_ + at; }

  Mox::Ptr<Pkt> pkt_;
  size_t offset_ = 0;
  size_t size_ = 0;
};

// Ethernet header, optionally with one 802.1Q tag.
class EthHdr : public PktView {
 public:
  static constexpr size_t kBytes = 14;
  static constexpr size_t kTaggedBytes = 18;
  static constexpr U16 kTypeIp = 0x0800;
  static constexpr U16 kTypeVlan = 0x8100;

  using PktView::PktView;
  bool valid() const { return has(0, headerBytes()); }
  EthAddr dst() const;
  EthAddr src() const;
  // Bytes 12-13: 0x8100 for a tagged frame.
  U16 etherType() const { return u16(12); }
  bool isTagged() const { return etherType() == kTypeVlan; }
  U16 vlanTci() const { return isTagged() ? u16(14) : 0; }
  U16 vlanId() const { return vlanTci() & 0x0fff; }
  U8 priority() const { return U8(vlanTci() >> 13); }
  // The EtherType of the payload: after the tag when there is one.
  U16 payloadEtherType() const { return isTagged() ? u16(16) : etherType(); }
  // 14, or 18 with a tag.
  size_t headerBytes() const { return isTagged() ? kTaggedBytes : kBytes; }

  void dstIs(const EthAddr& a);
  void srcIs(const EthAddr& a);
  void etherTypeIs(U16 t) { u16Is(12, t); }
};

// IPv4 header.
class IpHdr : public PktView {
 public:
  static constexpr size_t kMinBytes = 20;
  static constexpr U8 kProtocolIgmp = 2;
  static constexpr U8 kProtocolPim = 103;

  using PktView::PktView;
  // At least 20 bytes present, version 4, header length at least 20 and
  // all of the header present.
  bool valid() const {
    return has(0, kMinBytes) && version() == 4 && headerBytes() >= kMinBytes &&
           has(0, headerBytes());
  }
  U8 version() const { return u8(0) >> 4; }
  U8 ihl() const { return u8(0) & 0x0f; }
  // Header length in bytes (IHL x 4), as the header says.
  size_t headerBytes() const { return size_t(ihl()) * 4; }
  U8 tos() const { return u8(1); }
  U16 totalLength() const { return u16(2); }
  // Total length minus header length; 0 when the total is the smaller.
  size_t payloadLen() const {
    const size_t total = totalLength(), header = headerBytes();
    return total > header ? total - header : 0;
  }
  U16 identification() const { return u16(4); }
  U16 flagsAndFragmentOffset() const { return u16(6); }
  U8 ttl() const { return u8(8); }
  U8 protocol() const { return u8(9); }
  U16 checksum() const { return u16(10); }
  IpAddr src() const { return IpAddr(u32(12)); }
  IpAddr dst() const { return IpAddr(u32(16)); }
  // RFC 1071 over the header, its checksum field included: 0 for a correct
  // header. A header shorter than 20 bytes or not all present gives 0xffff.
  U16 computedChecksum() const;
  // Whether the options hold a Router Alert option (RFC 2113).
  bool hasRouterAlert() const;

  void versionIhlIs(U8 version, U8 ihl) { u8Is(0, U8(version << 4 | (ihl & 0x0f))); }
  void tosIs(U8 v) { u8Is(1, v); }
  void totalLengthIs(U16 v) { u16Is(2, v); }
  void identificationIs(U16 v) { u16Is(4, v); }
  void flagsAndFragmentOffsetIs(U16 v) { u16Is(6, v); }
  void ttlIs(U8 v) { u8Is(8, v); }
  void protocolIs(U8 v) { u8Is(9, v); }
  void checksumIs(U16 v) { u16Is(10, v); }
  void srcIs(IpAddr a) { u32Is(12, a.value()); }
  void dstIs(IpAddr a) { u32Is(16, a.value()); }
  // Computes the header checksum (field counted as zero) and stores it.
  void checksumUpdate();
};

// The Router Alert IPv4 option (RFC 2113): type 0x94, length 4, value.
// Laid over the packet at the option's first byte.
class IpHdrRouterAlertOption : public PktView {
 public:
  static constexpr size_t kBytes = 4;
  static constexpr U8 kType = 0x94;

  using PktView::PktView;
  bool valid() const { return has(0, kBytes) && optionType() == kType && optionLength() == 4; }
  U8 optionType() const { return u8(0); }
  U8 optionLength() const { return u8(1); }
  U16 value() const { return u16(2); }
  void optionTypeIs(U8 v) { u8Is(0, v); }
  void optionLengthIs(U8 v) { u8Is(1, v); }
  void valueIs(U16 v) { u16Is(2, v); }
  // Writes type 0x94, length 4 and value 0.
  void fill();
};

// The first 8 bytes that every IGMP message shares in layout: type, a code
// (maximum response code of a query), checksum, and for the version 1 and 2
// messages the group address.
class IgmpCommonHdr : public PktView {
 public:
  static constexpr size_t kMinBytes = 4;

  using PktView::PktView;
  bool valid() const { return has(0, kMinBytes); }
  U8 messageType() const { return u8(0); }
  U8 maxResponseCode() const { return u8(1); }
  U16 checksum() const { return u16(2); }
  // Bytes 4-7; 0.0.0.0 when not present.
  IpAddr groupAddress() const { return IpAddr(u32(4)); }

  void messageTypeIs(U8 v) { u8Is(0, v); }
  void maxResponseCodeIs(U8 v) { u8Is(1, v); }
  void checksumIs(U16 v) { u16Is(2, v); }
  void groupAddressIs(IpAddr a) { u32Is(4, a.value()); }
  // Computes the checksum over len bytes (field counted as zero) and stores
  // it; nothing when fewer than len bytes are present.
  void checksumUpdate(size_t len);
};

// IGMP version 1 and 2 message (query, report, leave).
class IgmpV12Hdr : public PktView {
 public:
  static constexpr size_t kBytes = 8;

  using PktView::PktView;
  bool valid() const { return has(0, kBytes); }
  U8 messageType() const { return u8(0); }
  // Tenths of a second; 0 in version 1.
  U8 maxResponseTime() const { return u8(1); }
  U16 checksum() const { return u16(2); }
  IpAddr groupAddress() const { return IpAddr(u32(4)); }

  void messageTypeIs(U8 v) { u8Is(0, v); }
  void maxResponseTimeIs(U8 v) { u8Is(1, v); }
  void checksumIs(U16 v) { u16Is(2, v); }
  void groupAddressIs(IpAddr a) { u32Is(4, a.value()); }
};

// PIM common header: version and type nibbles, reserved, checksum.
class PimCommonHdr : public PktView {
 public:
  static constexpr size_t kMinBytes = 4;
  static constexpr U8 kV2Hello = 0x20;

  using PktView::PktView;
  bool valid() const { return has(0, kMinBytes); }
  // Byte 0, both nibbles: 0x20 is a version 2 hello.
  U8 messageType() const { return u8(0); }
  U8 version() const { return u8(0) >> 4; }
  U8 type() const { return u8(0) & 0x0f; }
  U16 checksum() const { return u16(2); }
};

// DVMRP message (carried as IGMP type 0x13): type, code, checksum.
class DvmrpHdr : public PktView {
 public:
  static constexpr size_t kMinBytes = 8;
  static constexpr U8 kCodeProbe = 1;

  using PktView::PktView;
  bool valid() const { return has(0, kMinBytes); }
  U8 messageType() const { return u8(0); }
  U8 code() const { return u8(1); }
  U16 checksum() const { return u16(2); }
};

}  // namespace Zenap
