// Feeds arbitrary bytes to the membership query parser, on a byte range and
// through a packet window with bytes behind it, and checks what a valid
// query claims against the bytes it came from.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Gmp/Igmp.h"
#include "Mox/Ptr.h"
#include "Zenap/Pkt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Gmp::Igmp;
  const IgmpQuery q = doIgmpMembershipQueryParse(data, size);
  if (q.valid()) {
    if (size < 8 || data[0] != kMembershipQuery) abort();
    if (q.version() == igmpVersion3) {
      const size_t claimed = size_t(data[10]) << 8 | data[11];
      if (size < 12 || 12 + 4 * claimed > size || q.sourceCount() > claimed) abort();
    } else if (size != 8 || q.sourceCount() != 0) {
      abort();
    }
    if (!(q.maxResponseSeconds() >= 0.0) || !(q.queryIntervalSeconds() >= 0.0)) abort();
  }
  std::ostringstream os;
  os << q;

  // The same bytes in a packet window, with bytes after the window that the
  // parser must not take for part of the message.
  std::string frame(reinterpret_cast<const char*>(data), size);
  frame += "\x01\x02\x03\x04";
  auto pkt = Mox::make<Zenap::Pkt>(frame);
  pkt->endOffsetIs(size);
  if (!(doIgmpMembershipQueryParse(pkt) == q)) abort();
  return 0;
}
