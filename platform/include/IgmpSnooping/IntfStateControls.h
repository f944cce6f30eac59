// Pluggable interface-state controls: they may veto or force a multicast
// router's move between interfaces, and name the interface that takes over
// the state of a disabled one.
#pragma once

#include <cstddef>

#include "Mox/Collection.h"
#include "Mox/Exception.h"
#include "Mox/Ptr.h"
#include "Mox/Types.h"
#include "Zenap/IntfId.h"

namespace IgmpSnooping {

// One control. This base has no opinion on anything; the host derives its
// own controls from it.
class IntfStateControl : public Mox::PtrInterface {
 public:
  // Answers of routerMoveVerdict(); any other value means no opinion.
  static constexpr int kNoOpinion = 0;
  static constexpr int kVeto = 1;
  static constexpr int kForce = 2;

  IntfStateControl() = default;

  // A router known on `currentIntf` was heard on `newIntf`: kVeto keeps it
  // where it is, kForce moves it at once.
  virtual int routerMoveVerdict(const Zenap::IntfId& currentIntf,
                                const Zenap::IntfId& newIntf) const {
    return kNoOpinion;
  }
  // The interface to which the state of the disabled interface `intf`
  // moves; the empty id for none. Never `intf` itself.
  virtual Zenap::IntfId moveTargetIntf(const Zenap::IntfId& intf) const { return Zenap::IntfId(); }

 protected:
  ~IntfStateControl() override = default;
};

// The set of controls, by name, asked in name order. Built empty.
class IntfStateControls : public Mox::PtrInterface {
 public:
  using IntfStateControlIteratorConst = Mox::ChildColl<Mox::Name, IntfStateControl>::Cursor;

  IntfStateControls() = default;

  Mox::Ptr<IntfStateControl> intfStateControl(const Mox::Name& name) const {
    return controls_.get(name);
  }
  // Adds the control under `name`, replacing one held there.
  void intfStateControlIs(const Mox::Name& name, const Mox::Ptr<IntfStateControl>& control) {
    if (!control) {
      Mox::throwNullMutatorParameter("IgmpSnooping::IntfStateControls", "intfStateControl");
    }
    controls_.set(name, control);
  }
  // Removes and returns the control under `name`; null when there is none.
  Mox::Ptr<IntfStateControl> intfStateControlDel(const Mox::Name& name) {
    return controls_.take(name);
  }
  void intfStateControlDelAll() {
    while (const Mox::Name* first = controls_.firstKey()) controls_.take(Mox::Name(*first));
  }
  size_t intfStateControlSize() const { return controls_.size(); }
  // Walks the controls in name order; survives changes during the walk.
  IntfStateControlIteratorConst intfStateControlIterator() const { return controls_.cursor(this); }

 protected:
  ~IntfStateControls() override = default;

 private:
  Mox::ChildColl<Mox::Name, IntfStateControl> controls_;
};

}  // namespace IgmpSnooping
