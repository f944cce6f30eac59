// Feeds arbitrary bytes to the version 3 report parser and checks that a
// valid report's records fit in the bytes it came from.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Gmp/Igmp.h"
#include "Mox/Ptr.h"
#include "Zenap/Pkt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Gmp::Igmp;
  const IgmpV3MembershipReport r = doIgmpV3MembershipReportParse(data, size);
  if (r.valid()) {
    if (size < 8 || data[0] != kV3MembershipReport) abort();
    // The size test above has already cut off anything under 8 bytes, so bytes 6 and 7 can be read
    // here.
    const size_t claimed = size_t(data[6]) << 8 | data[7];
    if (r.groupRecordCount() != claimed) abort();
    size_t bytes = 8;
    for (size_t i = 0; i < r.groupRecordCount(); ++i) {
      const IgmpGroupRecord& rec = r.groupRecord(i);
      // A record with 2 sources and 1 auxiliary word adds 8 + 4 * 3 = 20, so a report holding just
      // that one needs 28 bytes.
      bytes += 8 + 4 * (rec.sourceCount() + rec.auxDataLen());
      size_t walked = 0;
      for (auto it = rec.sourceIterator(); it; ++it) ++walked;
      if (walked != rec.sourceCount() || rec.version() != igmpVersion3) abort();
    }
    if (bytes > size) abort();
  } else if (r.groupRecordCount() != 0) {
    abort();
  }
  std::ostringstream os;
  os << r;

  std::string frame(reinterpret_cast<const char*>(data), size);
  // These bytes lie behind the end offset set below, so a parser that took them in could return a
  // report different from r.
  frame += std::string(8, '\xff');
  auto pkt = Mox::make<Zenap::Pkt>(frame);
  pkt->endOffsetIs(size);
  if (!(doIgmpV3MembershipReportParse(pkt) == r)) abort();
  return 0;
}
