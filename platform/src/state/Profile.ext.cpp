#include "IgmpProfile/Profile.h"

namespace IgmpProfile {

void Profile::rangesIs(const Range& range) { rangesIs(range.high, range); }

// One descent: the range whose high equals the group, else the one with the
// smallest high above it. With overlapping ranges only that one is tested.
bool Profile::contains(Zenap::IpAddr group) const {
  auto candidate = rangesIterator(group);
  if (!candidate) return false;
  return !(group < candidate.value().low);
}

}  // namespace IgmpProfile
