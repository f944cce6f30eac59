// Rewriting a version 3 membership report without some of its groups.
#pragma once

#include "Gmp/Igmp.h"
#include "Mox/Ptr.h"
#include "Zenap/Pkt.h"

namespace Bridging::IgmpSnooping {

// Removes from the version 3 report in `pkt` every group record whose group
// `groupList` lists as left out (GroupList::groupList(group) true).
//
// The packet's window must start at the IGMP message, right after the IPv4
// header that `ipHdr` views in this same packet, and hold the whole IPv4
// payload. On success the frame ends with the rewritten message (anything
// that followed the IPv4 packet is dropped), the number of records, the
// IGMP checksum, the IPv4 total length and header checksum are updated, and
// the window covers the new message. Nothing is read or written outside the
// frame.
//
// True when the packet now holds the report without the left-out records:
// also when none of its records was left out (the packet is then untouched).
// False, with the packet untouched, for a null argument, a header or window
// that does not fit the description above, a message that is not a valid
// version 3 report, or a report of which no record would remain.
bool doIgmpV3MembershipReportFilterEdit(const Mox::Ptr<Zenap::Pkt>& pkt,
                                        const Mox::Ptr<const Gmp::Igmp::GroupList>& groupList,
                                        const Mox::Ptr<const Zenap::IpHdr>& ipHdr);

}  // namespace Bridging::IgmpSnooping
