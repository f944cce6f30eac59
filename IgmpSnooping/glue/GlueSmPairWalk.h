// The time-sliced walk over (Ethernet group, port) pairs that the review of
// the advertised status and the audit of the published status share.
//
// A walk resumes at a bookmark: the bookmarked group, or the first group
// after its place when it has gone. Only in the bookmarked group itself does
// it resume at the bookmarked port (or the first port after its place); in
// any other group it starts at the first port, so no pair of a group that
// follows a vanished bookmark is skipped. The walk runs on the collections'
// cursors, which keep their place when entries are erased under them.
#pragma once

#include "Mox/Clock.h"
#include "Mox/Types.h"
#include "Zenap/EthAddr.h"
#include "Zenap/IntfId.h"

namespace IgmpShim {

enum class PairWalkEnd {
  finished,  // no pair is left after the last one visited
  sliced,    // the deadline came; the bookmark names the next pair
};

// Visits pairs from the group cursor `g` (standing on a group) in the
// collections' order. `portsOf(g, from)` gives the port cursor of the group
// under `g`, at `*from` (or the next port after it) or at its first port when
// `from` is null, and a finished cursor when the group has gone. The clock is
// read after each visited pair: once it is at or past `deadline` with a pair
// left, that pair becomes the bookmark. At least one pair is visited.
template <class GroupCursor, class PortsOf, class Visit>
PairWalkEnd walkPairs(GroupCursor g, PortsOf portsOf, Visit visit, Mox::Seconds deadline,
                      Zenap::EthAddr& bookmarkGrp, Zenap::IntfId& bookmarkIntf) {
  const Zenap::IntfId from = bookmarkIntf;
  const bool resume = g.key() == bookmarkGrp && !from.empty();
  auto i = portsOf(g, resume ? &from : nullptr);
  // Moves on to the next pair at or after the cursors' place; false at the
  // end of the walk.
  auto settle = [&] {
    while (i.done()) {
      ++g;
      if (g.done()) return false;
      i = portsOf(g, nullptr);
    }
    return true;
  };
  for (;;) {
    if (!settle()) return PairWalkEnd::finished;
    const Zenap::EthAddr group = g.key();
    const Zenap::IntfId port = i.key();
    visit(group, port);
    ++i;
    if (!settle()) return PairWalkEnd::finished;
    if (Mox::now() >= deadline) {
      bookmarkGrp = g.key();
      bookmarkIntf = i.key();
      return PairWalkEnd::sliced;
    }
  }
}

}  // namespace IgmpShim
