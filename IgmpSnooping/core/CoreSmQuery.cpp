// Query processing: what a received membership query does to the VLAN's
// memberships, the query response interval and the confidence, and where the
// query is flooded.

#include <ostream>
#include <string>

#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/core/CoreSmTrace.h"
#include "Mox/Text.h"
#include "Mox/Type.h"

namespace Bridging::IgmpSnooping {

namespace {

using Pair = CoreSm::GroupAddressFloodTypePair;

// The type record, the text writer and the text reader share this one spelling, so the name in
// written text and the name the reader is given cannot drift apart.
constexpr const char* kPairTypeName = "Bridging::IgmpSnooping::CoreSm::GroupAddressFloodTypePair";

// The record is built once, on the first call, and later calls return the same object. The
// registration below makes that first call during static initialisation.
const Mox::Type& pairType() {
  static const Mox::Type type = [] {
    Mox::Type t(kPairTypeName, Mox::TypeKind::value);
    // The attribute names here are the field names that valueToStrep writes and moxReadValue
    // compares against. Rename one and all three places must change together.
    t.attributeIs(Mox::Attribute(258, "groupAddress", Mox::AttributeKind::scalar, "Zenap::IpAddr"));
    t.attributeIs(Mox::Attribute(259, "floodType", Mox::AttributeKind::scalar,
                                 "Bridging::IgmpSnooping::IgmpSnoopingFloodType"));
    return t;
  }();
  return type;
}
const Mox::TypeRegistration pairRegistration(pairType());

// Ends the wait of a group-specific query for the group's exclude-mode
// version 2 and 3 memberships that are in the normal state.
void lowerExpiry(const IgmpGroup& group, Mox::Seconds expire) {
  for (auto i = group.intfIterator(); i; ++i) {
    for (auto m = i.value()->membershipIterator(); m; ++m) {
      Mox::Ptr<IgmpMembership> membership = m.value();
      const Gmp::Igmp::IgmpVersion v = membership->igmpVersion();
      // The state test makes the change happen once per wait. With robustness 2 and a maximum
      // response time of 1 s, the first query sets the expiry to now + 2 s and marks the
      // membership pending; a repeat one second later finds it pending and does not push the
      // expiry out again.
      if (membership->filterMode() != Gmp::Igmp::exclude ||
          membership->state() != IgmpMembershipState::normal ||
          (v != Gmp::Igmp::igmpVersion2 && v != Gmp::Igmp::igmpVersion3)) {
        continue;
      }
      membership->expireIs(expire);
      membership->stateIs(IgmpMembershipState::groupSpecificQueryPending);
    }
  }
}

// Brings the named sources of the group's include-mode version 3 memberships
// in the normal state close to their end.
void ageNamedSources(const IgmpGroup& group, const Gmp::Igmp::IgmpQuery& query,
                     Mox::U32 robustness) {
  // With robustness 3 this is 2: a named source of age 0 jumps to 2, the next general query makes
  // it 3, and the one after deletes it, unless its age is written in between.
  const Mox::U32 lastAge = robustness - 1;
  for (auto i = group.intfIterator(); i; ++i) {
    for (auto m = i.value()->membershipIterator(); m; ++m) {
      Mox::Ptr<IgmpMembership> membership = m.value();
      if (membership->filterMode() != Gmp::Igmp::include ||
          membership->igmpVersion() != Gmp::Igmp::igmpVersion3 ||
          membership->state() != IgmpMembershipState::normal) {
        continue;
      }
      for (const Zenap::IpAddr& addr : query.source()) {
        Mox::Ptr<IgmpSourceMembership> source = membership->source(addr);
        // A query may name sources this membership does not hold, hence the null test. The age is
        // only ever raised here, so a source already nearer its end keeps its age.
        if (source && source->sourceAge() < lastAge) source->sourceAgeIs(lastAge);
      }
    }
  }
}

}  // namespace

// --- the query flood pair -----------------------------------------------------

CoreSm::GroupAddressFloodTypePair::GroupAddressFloodTypePair(std::string_view text) {
  // Reads one value from the front of the text and does not look at what follows it. moxReadText
  // is the variant that checks for the end.
  Mox::TextReader r(text);
  moxReadValue(r, this);
}

std::string valueToStrep(const CoreSm::GroupAddressFloodTypePair& v) {
  return Mox::ValueTextWriter(kPairTypeName)
      .field("groupAddress", v.groupAddress)
      .field("floodType", v.floodType)
      .done();
}

std::ostream& operator<<(std::ostream& os, const CoreSm::GroupAddressFloodTypePair& v) {
  return os << valueToStrep(v);
}

void moxReadValue(Mox::TextReader& r, CoreSm::GroupAddressFloodTypePair* out) {
  Mox::ValueTextReader in(r, "GroupAddressFloodTypePair", kPairTypeName);
  // Parsing goes into a local value that is copied out at the end, so a read that is broken off by
  // an exception leaves the caller's value as it was.
  Pair v;
  std::string field;
  while (in.nextField(&field)) {
    if (field == "groupAddress") {
      in.value("groupAddress", &v.groupAddress);
    } else if (field == "floodType") {
      in.value("floodType", &v.floodType);
    } else {
      in.unknownField(field);
    }
  }
  *out = v;
}

bool moxReadText(std::string_view text, CoreSm::GroupAddressFloodTypePair* out) {
  Mox::TextReader r(text);
  Pair v;
  moxReadValue(r, &v);
  // Text left over after a complete value makes the result false, and the output is not written.
  if (!r.atEnd()) return false;
  *out = v;
  return true;
}

// --- query processing -----------------------------------------------------------

CoreSm::GroupAddressFloodTypePair CoreSm::doIgmpMembershipQueryProcess(
    const Gmp::Igmp::IgmpQuery& query, Zenap::IntfId, const GroupAddressFloodTypePair& pair) {
  // The caller's pair is the default answer; only a group-specific query replaces it.
  Pair result = pair;
  Mox::Ptr<IgmpContextStatus> s = status();
  if (!s) return result;
  const bool v3 = query.version() == Gmp::Igmp::igmpVersion3;
  // Only version 3 queries carry these two fields, so older versions store 0. Both are written
  // before the suppress test, so a suppressed query still records them but changes no membership,
  // response interval or confidence.
  s->lastQueryRobustnessIs(v3 ? query.qrv() : 0);
  s->lastQueryQueryIntervalIs(v3 ? query.qqic() : 0);
  if (query.suppressFlag()) return result;

  const Zenap::IpAddr groupAddr = query.groupAddress();
  const Mox::U32 robustness = s->robustness();
  if (!groupAddr.isZero()) {
    // The flood pair is settled before the group is looked up, so a query for an unknown group
    // still gets the members flood type with that group's address.
    result = Pair(groupAddr, floodTypeMembers);
    Mox::Ptr<IgmpGroup> group = s->group(groupAddr);
    if (!group) return result;
    if (query.sourceCount() == 0) {
      // With robustness 2 and a maximum response time of 1 s, the memberships end 2 s from now.
      lowerExpiry(*group, Mox::now() + double(robustness) * query.maxResponseSeconds());
    } else {
      ageNamedSources(*group, query, robustness);
    }
    return result;
  }

  // A general query ages every source; an include-mode membership left
  // without sources ends. The walks survive the removals they cause.
  for (auto g = s->groupIterator(); g; ++g) {
    // Key and entry are held in locals because the body can remove sources and end memberships
    // while it still uses them.
    const Zenap::IpAddr group = g.key();
    Mox::Ptr<IgmpGroup> groupEntry = g.value();
    // A group's memberships lie apart in memory: ask for all of them at once
    // before the walk below reads them one after the other.
    for (auto i = groupEntry->intfIterator(); i; ++i) {
      for (auto m = i.value()->membershipIterator(); m; ++m) {
        // These are only cache hints: the outcome of the query does not depend on them.
        const char* entry = reinterpret_cast<const char*>(m.value().ptr());
        __builtin_prefetch(entry);
        __builtin_prefetch(entry + 64);
      }
    }
    for (auto i = groupEntry->intfIterator(); i; ++i) {
      Mox::Ptr<IgmpIntfStatus> intfEntry = i.value();
      for (auto m = intfEntry->membershipIterator(); m; ++m) {
        Mox::Ptr<IgmpMembership> membership = m.value();
        for (auto src = membership->sourceIterator(); src; ++src) {
          const Zenap::IpAddr addr = src.key();
          Mox::Ptr<IgmpSourceMembership> source = src.value();
          // With robustness 2, a source of age 0 goes to 1, then 2, and the third general query
          // deletes it. Ages advance in both filter modes, though only include mode ends a
          // membership below.
          if (source->sourceAge() < robustness) {
            MOX_TRACE(coreTraceHandle(), 8, "Incrementing source " << addr);
            source->sourceAgeIs(source->sourceAge() + 1);
          } else {
            MOX_TRACE(coreTraceHandle(), 8, "Deleteing source " << addr);
            membership->sourceDel(addr);
          }
        }
        // Tested after the source walk, so a membership whose last source has just been deleted
        // ends with this same query.
        if (membership->filterMode() == Gmp::Igmp::include && membership->sourceSize() == 0) {
          doIgmpGroupNoInfoMembership(group, intfEntry, membership, membership->reporter());
        }
      }
    }
  }
  // A code of 0, as version 1 queries have, stands for 10 seconds instead of no time at all.
  const Mox::Seconds responseInterval =
      query.maxResponseCode() == 0 ? 10.0 : query.maxResponseSeconds();
  s->queryResponseIntervalIs(responseInterval);
  // Only general queries get this far. With gradual confidence just the delay between increments
  // is set; otherwise, or without a configuration, confidence goes to the robustness value at
  // once.
  if (config_ && config_->gradualConfidence()) {
    confidenceIncDelayIs(responseInterval);
  } else {
    confidenceIs(robustness);
  }
  return result;
}

}  // namespace Bridging::IgmpSnooping
