// The wire format of the MLAG peer channel: length-prefixed, versioned
// binary messages, and the edits of an advertised status they carry.
//
// Every message is an 8-byte header and a payload:
//
//   0  'G' 'W'           magic
//   2  version           kVersion (1)
//   3  type              MsgType
//   4  length            payload bytes, 32 bits big-endian, at most kMaxPayload
//
// Numbers are big-endian; a time is an IEEE 754 double sent as its 64 bits;
// an interface name is one length byte (1 to kMaxIntfName) and that many
// bytes of A-Z a-z 0-9 - _ . / :; a text is two length bytes and its bytes.
// An `ops` payload is a sequence of edits (Op), each one code byte and its
// fields (see OpCode); nothing else may follow the last one.
//
// Everything read is outside input: the decoders never read past what they
// were given and refuse anything malformed with a reason, taking nothing of
// the message.
//
//   Peer::FrameReader in;
//   in.feed(bytes, n);
//   Peer::Frame f;
//   while (in.next(&f, &error) == Peer::FrameReader::Result::frame) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Bridging/IgmpSnooping/SyncStatus.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IntfId.h"
#include "Zenap/IpAddr.h"

namespace Peer {

inline constexpr uint8_t kMagic0 = 'G';
inline constexpr uint8_t kMagic1 = 'W';
inline constexpr uint8_t kVersion = 1;
inline constexpr size_t kHeaderBytes = 8;
inline constexpr size_t kMaxPayload = 64 * 1024;
inline constexpr size_t kMaxIntfName = 64;
// The longest querier status text carried; a longer one is cut.
inline constexpr size_t kMaxText = 4096;
// The most MLAG interfaces one facts message lists.
inline constexpr size_t kMaxFactsIntfs = 1024;

enum class MsgType : uint8_t {
  hello = 1,          // clock (time), hold time (u32 ms), keepalive interval (u32 ms)
  facts = 2,          // MlagFacts
  snapshotBegin = 3,  // empty: a whole status follows in ops messages
  ops = 4,            // edits
  snapshotEnd = 5,    // empty: the whole status has been sent
  keepalive = 6,      // clock (time)
};
std::string_view msgTypeName(MsgType t);

// The edits; each names its place by the keys from the VLAN down.
//   vlan u16 (1..4094), mac 6 bytes, intf name, addresses u32, flag u8 (0/1),
//   mode u8 (0 exclude, 1 include), time (finite), text.
enum class OpCode : uint8_t {
  vlanSet = 1,        // vlan
  vlanDel = 2,        // vlan
  routerSet = 3,      // vlan intf flag
  routerDel = 4,      // vlan intf
  ethGroupSet = 5,    // vlan mac
  ethGroupDel = 6,    // vlan mac
  groupIntfSet = 7,   // vlan mac intf
  groupIntfDel = 8,   // vlan mac intf
  intfAddrSet = 9,    // vlan mac intf addr flag
  intfAddrDel = 10,   // vlan mac intf addr
  querierStatus = 11, // vlan text
  negSet = 12,        // vlan group
  negDel = 13,        // vlan group
  negIntfSet = 14,    // vlan group intf
  negIntfDel = 15,    // vlan group intf
  repSet = 16,        // vlan group intf reporter
  repDel = 17,        // vlan group intf reporter
  repMode = 18,       // vlan group intf reporter mode time
  srcSet = 19,        // vlan group intf reporter src time
  srcDel = 20,        // vlan group intf reporter src
};
inline constexpr uint8_t kLastOpCode = 20;

// One edit. Only the fields its code names are meaningful.
struct Op {
  OpCode code = OpCode::vlanSet;
  uint16_t vlan = 1;
  Zenap::EthAddr mac;
  Zenap::IntfId intf;
  Zenap::IpAddr addr;      // intfAddr's address, or the negative status's group
  Zenap::IpAddr reporter;
  Zenap::IpAddr src;
  bool flag = false;
  uint8_t mode = 0;
  double time = 0.0;
  std::string text;
};

// The MLAG facts a switch tells its peer.
struct MlagFacts {
  enum LinkState : uint8_t { none = 0, down = 1, up = 2 };
  uint8_t peerLink = none;  // the sender's peer link: not configured, down or up
  // The sender's MLAG interfaces and their link states, by name.
  std::vector<std::pair<std::string, uint8_t>> intfs;
  bool operator==(const MlagFacts&) const = default;
};

struct Hello {
  double clock = 0.0;          // the sender's monotonic clock when it sent
  uint32_t holdMsecs = 0;      // the sender's hold time
  uint32_t keepaliveMsecs = 0; // the sender's keepalive interval
};

struct Frame {
  MsgType type = MsgType::keepalive;
  std::string payload;
};

// --- writing ------------------------------------------------------------------------

class Writer {
 public:
  void u8(uint8_t v) { out_.push_back(char(v)); }
  void u16(uint16_t v);
  void u32(uint32_t v);
  void u64(uint64_t v);
  void time(double v);
  void intf(const Zenap::IntfId& i);
  void mac(const Zenap::EthAddr& a);
  void ip(const Zenap::IpAddr& a) { u32(a.value()); }
  void text(std::string_view s);
  const std::string& bytes() const { return out_; }
  std::string take() { return std::move(out_); }
  size_t size() const { return out_.size(); }
  void clear() { out_.clear(); }

 private:
  std::string out_;
};

// A whole message: header and payload.
std::string frame(MsgType type, std::string_view payload);
std::string encodeHello(const Hello& h);
std::string encodeFacts(const MlagFacts& f);
std::string encodeKeepalive(double clock);
// Appends one edit to `w`.
void encodeOp(Writer& w, const Op& op);
// The encoded size of one edit.
size_t encodedOpSize(const Op& op);

// --- reading ------------------------------------------------------------------------

// Reassembles messages from a byte stream.
class FrameReader {
 public:
  enum class Result { frame, needMore, bad };
  void feed(const void* data, size_t n);
  // The next whole message; `bad` with `error` for a wrong magic, an
  // unknown version or type, or a length over kMaxPayload (the stream is
  // then unusable).
  Result next(Frame* out, std::string* error);
  // Bytes held that are not a whole message yet.
  size_t pending() const { return buf_.size() - off_; }
  void clear() {
    buf_.clear();
    off_ = 0;
  }

 private:
  std::string buf_;
  size_t off_ = 0;
};

bool decodeHello(std::string_view payload, Hello* out, std::string* error);
bool decodeFacts(std::string_view payload, MlagFacts* out, std::string* error);
bool decodeKeepalive(std::string_view payload, double* clock, std::string* error);
// Every edit of an `ops` payload, or false with `error` and nothing in
// `out` taken as good.
bool decodeOps(std::string_view payload, std::vector<Op>* out, std::string* error);
// An interface name as the channel takes it.
bool validIntfName(std::string_view name);

// --- the status -----------------------------------------------------------------------

// Applies one edit to `s`. A set creates the entries above it that are
// missing; a deletion of what is not there does nothing.
void applyOp(Bridging::IgmpSnooping::SyncStatus& s, const Op& op);

// Calls `emit` with the edits that build `s` from nothing, in tree order
// (each entry before what is under it).
void snapshotOps(const Bridging::IgmpSnooping::SyncStatus& s, const std::function<void(const Op&)>& emit);
void snapshotVlanOps(const Bridging::IgmpSnooping::SyncVlanStatus& v,
                     const std::function<void(const Op&)>& emit);

// Brings `to` in line with `from`, writing only what differs; a VLAN entry
// that `from` lacks goes from `to` in one step. True when anything changed.
bool mirrorStatus(const Bridging::IgmpSnooping::SyncStatus& from,
                  Bridging::IgmpSnooping::SyncStatus& to);

// Counts for the debug output.
struct StatusCounts {
  size_t vlans = 0, groups = 0, members = 0, routers = 0, reporters = 0;
};
StatusCounts countStatus(const Bridging::IgmpSnooping::SyncStatus& s);

}  // namespace Peer
