// The state file: the published status, the protocol status (with the
// per-VLAN protocol settings it was built on) and the counters, kept across
// a restart of the agent so that the next start rebuilds its memberships
// the way a restart inside one process would.
//
// Format: YAML, versioned:
//   format: groupwarden-state
//   version: 1
//   boot: <kernel boot id>      times are monotonic; another boot's are void
//   savedAt: <seconds>
//   status / protocolConfig / protocolStatus / counters: the entities,
//     attribute by attribute in their text forms (byte strings in hex)
#pragma once

#include <string>

#include "HostEntities.h"

namespace GroupWardenHost {

inline constexpr int kStateVersion = 1;
inline constexpr size_t kMaxStateBytes = size_t(512) << 20;

// The text of the state file for `e` at monotonic time `now`.
std::string stateText(const HostEntities& e, double now, const std::string& bootId);

// Fills the status, protocol configuration and status and counters of `e`
// (fresh entities) from a state text. False with one line in `error` for a
// text that is not a state file of this version, comes from another boot,
// or holds a value that does not read; the entities may then hold part of
// it, so the caller starts again from fresh ones.
bool loadStateText(const std::string& text, const HostEntities& e, const std::string& bootId,
                   std::string* error);

// Writes `text` to `path` atomically: a temporary file in the same
// directory, flushed to disk, then renamed over the old one.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string* error);

// The kernel's id of this boot; empty when it cannot be read.
std::string currentBootId();

}  // namespace GroupWardenHost
