// Private VLANs: one state machine per primary that the library lists,
// which records its secondaries and rebuilds their VLAN glues when their
// role changes; the primary's core handed to its secondaries, and taken
// from them when it goes.
#include <ostream>

#include "IgmpSnooping/core/CoreSmTrace.h"
#include "IgmpSnooping/switch/GlueSmSwitch.h"
#include "IgmpSnooping/glue/GlueSmTrace.h"
#include "IgmpSnooping/glue/GlueSmVlan.h"

namespace IgmpShim {

namespace Snoop = Bridging::IgmpSnooping;

// Keeps each secondary VLAN's glue tied to its primary, so that a secondary uses the primary's
// core instead of one of its own. Changes in the library enter through handlePrimaryVlan(), which
// makes, replaces or removes the state machine of a primary. That state machine records its
// secondaries and asks the switch glue to rebuild theirs. Cores travel separately:
// doInitializeSecondaryVlanSms() hands the primary's core out, and handlePrimaryCoreGone() takes
// it back.
Mox::ValidPtr<PrimaryVlanSm> GlueSm::primaryVlanSmIs(
    const Mox::Ptr<Mox::ActivityConfig>& activity, Bridging::VlanId v,
    const Mox::Ptr<PrivateVlanLib::PrimaryVlanState const>& pVlanState) {
  // An entry already there takes the new activity and has its state checked against the argument,
  // which is why handlePrimaryVlan() deletes an entry with another state before it calls this.
  return primaryVlanSm_.is(
      v,
      [&](PrimaryVlanSm& cur) {
        cur.moxFwkActivityIs(activity);
        Mox::requireSameArg("_pVlanState", pVlanState, cur.pVlanState());
      },
      [&] { return Mox::make<PrimaryVlanSm>(activity, v, pVlanState, this); });
}

void GlueSm::handlePrimaryVlan(Bridging::VlanId p) {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handlePrimaryVlan(Bridging::VlanId) " << p);
  Mox::Ptr<PVlanLibState const> lib = pVlanLib();
  // A null library and a VLAN it does not list both give a null state, and both lead to the
  // removal below.
  if (Mox::Ptr<PrivateVlanLib::PrimaryVlanState> state = lib ? lib->primaryVlan(p) : nullptr) {
    Mox::Ptr<PrimaryVlanSm> cur = primaryVlanSm_.get(p);
    // A primary state replaced under the same VLAN gets a state machine of
    // its own; the old one's secondaries are rebuilt by the new one.
    if (cur && cur->pVlanState() != state) primaryVlanSm_.del(p);
    primaryVlanSmIs(nullptr, p, state);
    return;
  }
  // The entry leaves the collection before its secondaries are rebuilt, so a lookup of p during
  // the rebuild no longer finds it. doDestroy() returns at once without a glue pointer, hence the
  // pointer is set around the call.
  if (Mox::Ptr<PrimaryVlanSm> gone = primaryVlanSm_.del(p)) {
    gone->glueSmIs(this);  // for its last walk over the secondaries
    gone->doDestroy();
    gone->glueSmIs(nullptr);
  }
}

void GlueSm::handlePrimaryVlan() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::GlueSm::handlePrimaryVlan()");
  Mox::Ptr<PVlanLibState const> lib = pVlanLib();
  if (!lib) return;
  // Visits what the library lists now; a primary that has left the list is removed by the keyed
  // form.
  for (auto it = lib->primaryVlanIterator(); !it.done(); ++it) {
    handlePrimaryVlan(Bridging::VlanId(it.key()));
  }
}

void GlueSm::doInitializeSecondaryVlanSms(Bridging::VlanId p) {
  MOX_TRACE(glueTraceHandle(), 8,
            "void IgmpShim::GlueSm::doInitializeSecondaryVlanSms(Bridging::VlanId) " << p);
  Mox::Ptr<PrimaryVlanSm> primary = primaryVlanSm_.get(p);
  Mox::Ptr<GlueVlanSm> primaryGlue = vlanSm_.get(p);
  if (!primary || !primaryGlue) return;
  for (auto it = primary->secondaryVlanIterator(); !it.done(); ++it) {
    const Bridging::VlanId s(it.key());
    Mox::Ptr<GlueVlanSm> glue = vlanSm_.get(s);
    if (!glue) continue;
    MOX_TRACE(glueTraceHandle(), 8, "initialize secondary vlan " << s << " coresm");
    RL_RECORD(Snoop::snoopRlHandle, "Initializing secondary vlan %s CoreSm.", s.value());
    // A null core is passed on too, so this can also clear a secondary.
    glue->coreSmIs(primaryGlue->coreSm());
  }
}

void GlueSm::handlePrimaryCoreGone(Bridging::VlanId p) {
  // The protocol status of a VLAN goes with its core: a primary without a
  // core leaves none with its secondaries.
  if (coreStatusDir_ && coreStatusDir_->contextStatus(p)) return;
  Mox::Ptr<PrimaryVlanSm> primary = primaryVlanSm_.get(p);
  Mox::Ptr<GlueVlanSm> primaryGlue = vlanSm_.get(p);
  // Without a status directory the test above decides nothing, and the primary's own core pointer
  // settles whether the core is gone.
  if (!primary || !primaryGlue || primaryGlue->coreSm()) return;
  for (auto it = primary->secondaryVlanIterator(); !it.done(); ++it) {
    Mox::Ptr<GlueVlanSm> glue = vlanSm_.get(Bridging::VlanId(it.key()));
    // The glue must still name p: one recorded under 100 that now names 200 keeps its core.
    // isNone() comes before value() because there may be no primary.
    if (glue && !glue->primaryVlan().isNone() && glue->primaryVlan().value() == p.value() &&
        glue->coreSm()) {
      MOX_TRACE(glueTraceHandle(), 8, "clear secondary vlan " << it.key() << " coresm");
      glue->coreSmIs(nullptr);
    }
  }
}

// --- the state machine of one primary -------------------------------------------------------

PrimaryVlanSm::PrimaryVlanSm(const Mox::Ptr<Mox::ActivityConfig>& activity, Bridging::VlanId vlanId,
                             const Mox::Ptr<PrimaryVlanState const>& pVlanState, GlueSm* glueSm)
    : StateMachine(activity), vlanId_(vlanId), glueSm_(glueSm) {
  pVlanState_.is(pVlanState);
}

PrimaryVlanSm::~PrimaryVlanSm() { moxTeardown(); }

void PrimaryVlanSm::handleSecondaryVlan(Bridging::VlanId s) {
  Mox::Ptr<PrimaryVlanState const> state = pVlanState();
  GlueSm* glue = glueSm_;
  if (!state || !glue) return;
  // Holds the glue through the rebuild. At a count of zero, as during construction, taking and
  // dropping a reference would bring the count back to zero and destroy the object, so none is
  // taken.
  Mox::Ptr<GlueSm> keep(glue->references() ? glue : nullptr);
  const Bridging::VlanId p = state->vlanId();
  if (state->secondaryVlan(s)) {
    MOX_TRACE(glueTraceHandle(), 8,
              "void IgmpShim::PrimaryVlanSm::handleSecondaryVlan(Bridging::VlanId) primary "
                  << p << " add " << s);
    secondaryVlanIs(s, true);
    Mox::Ptr<GlueVlanSm> sGlue = glue->vlanSm(s);
    Mox::Ptr<GlueVlanSm> pGlue = glue->vlanSm(p);
    Mox::Ptr<Snoop::CoreSm> pCore = pGlue ? pGlue->coreSm() : nullptr;
    // Nothing is rebuilt when the glue already names p and shares its core; two null cores count
    // as equal. With primary 100, a glue for 101 that names no primary fails the test and is
    // rebuilt.
    if (sGlue && !sGlue->primaryVlan().isNone() && sGlue->primaryVlan().value() == p.value() &&
        sGlue->coreSm() == pCore) {
      return;
    }
    glue->doDeleteAndMaybeCreateGlueVlanSm(s);
    return;
  }
  MOX_TRACE(glueTraceHandle(), 8,
            "void IgmpShim::PrimaryVlanSm::handleSecondaryVlan(Bridging::VlanId) primary "
                << p << " del " << s);
  // Forgotten first, so a walk over this primary's secondaries during the rebuild does not meet s.
  secondaryVlanDel(s);
  glue->doDeleteAndMaybeCreateGlueVlanSm(s);
}

void PrimaryVlanSm::handleSecondaryVlan() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::PrimaryVlanSm::handleSecondaryVlan()");
  Mox::Ptr<PrimaryVlanState const> state = pVlanState();
  if (!state) return;
  for (auto it = state->secondaryVlanIterator(); !it.done(); ++it) {
    handleSecondaryVlan(Bridging::VlanId(it.key()));
  }
}

void PrimaryVlanSm::doDestroy() {
  MOX_TRACE(glueTraceHandle(), 8, "void IgmpShim::PrimaryVlanSm::doDestroy() " << vlanId_);
  GlueSm* glue = glueSm_;
  if (!glue) return;
  Mox::Ptr<GlueSm> keep(glue->references() ? glue : nullptr);
  Mox::Ptr<PrimaryVlanSm> self(references() ? this : nullptr);
  // Walks the recorded secondaries, not the library's list, which may have lost them by now. The
  // reference in self keeps this object alive if a rebuild drops the last other one.
  for (auto it = secondaryVlanIterator(); !it.done(); ++it) {
    glue->doDeleteAndMaybeCreateGlueVlanSm(Bridging::VlanId(it.key()));
  }
}

}  // namespace IgmpShim
