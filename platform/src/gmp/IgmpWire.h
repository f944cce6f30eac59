// Reading IGMP messages from byte ranges: shared by the parsers and the
// report rewrite. Nothing here reads outside [msg, msg + len).
#pragma once

#include <cstddef>

#include "Mox/Types.h"

namespace Gmp::Igmp::wire {

using Mox::U16;
using Mox::U32;
using Mox::U8;

inline U16 readU16(const U8* p) { return U16(U16(p[0]) << 8 | p[1]); }
inline U32 readU32(const U8* p) {
  return U32(p[0]) << 24 | U32(p[1]) << 16 | U32(p[2]) << 8 | U32(p[3]);
}
inline void writeU16(U8* p, U16 v) {
  p[0] = U8(v >> 8);
  p[1] = U8(v);
}

// Version 3 report: type, reserved, checksum, reserved, number of records.
inline constexpr size_t kV3ReportHeaderBytes = 8;
// Group record: type, aux data length, number of sources, group address.
inline constexpr size_t kRecordHeaderBytes = 8;
// Version 3 query: the version 2 fields, then S/QRV, QQIC, number of sources.
inline constexpr size_t kV3QueryHeaderBytes = 12;

// Where one group record lies in a report.
struct RecordSpan {
  size_t offset = 0;  // from the message start
  size_t bytes = 0;   // header, sources and auxiliary data
};

// Calls `visit(const U8* record, RecordSpan)` for each record of the
// version 3 report in [msg, msg + len) in order. False, after visiting the
// records before it, when the message is too short for its header or a
// record does not lie wholly within the message.
template <class Visit>
bool forEachRecord(const U8* msg, size_t len, Visit&& visit) {
  if (!msg || len < kV3ReportHeaderBytes) return false;
  const size_t count = readU16(msg + 6);
  size_t at = kV3ReportHeaderBytes;
  for (size_t i = 0; i < count; ++i) {
    if (len - at < kRecordHeaderBytes) return false;
    const U8* rec = msg + at;
    const size_t bytes = kRecordHeaderBytes + 4 * (size_t(readU16(rec + 2)) + rec[1]);
    if (len - at < bytes) return false;
    visit(rec, RecordSpan{at, bytes});
    at += bytes;
  }
  return true;
}

}  // namespace Gmp::Igmp::wire
