/*
 * Checks that a changed value travels from setter through a bound reactor to its owner's handler,
 * and that a cursor walks on while entries vanish under it.
 */
#include <gtest/gtest.h>

#include "Mox/Collection.h"
#include "Mox/Entity.h"

namespace {

// A hand-written entity with one attribute, enough to check the mechanism
// compiles and delivers before the generated types exist.
class Thing : public Mox::Entity {
 public:
  class NotifieeConst : public Mox::NotifieeConstOf<Thing, Mox::Entity::NotifieeConst> {
   public:
    virtual void onValue() {}
  };
  explicit Thing(const std::string& n) : Entity(n) {}
  int value() const { return value_; }
  void valueIs(int v) {
    // An equal write returns before the notify, so the second valueIs(1) in the test leaves calls
    // at 1.
    if (v == value_) return;
    value_ = v;
    notify(&NotifieeConst::onValue);
  }

 private:
  int value_ = 0;
};

struct Owner : Mox::PtrInterface {
  class MoxThing : public Mox::Reactor<Owner, Thing::NotifieeConst> {
   public:
    using Reactor::Reactor;
    // Passes the notification on to the owner, where the count is kept.
    void onValue() override { forward(&Owner::handleValue); }
  };
  void handleValue() { ++calls; }
  int calls = 0;
};

TEST(MoxNotifierSmoke, DeliversOnChangeOnly) {
  auto thing = Mox::make<Thing>("t");
  auto owner = Mox::make<Owner>();
  auto r = Mox::make<Owner::MoxThing>(owner.ptr());
  r->notifierIs(Mox::Ptr<const Thing>(thing));
  thing->valueIs(1);
  thing->valueIs(1);
  EXPECT_EQ(owner->calls, 1);
  EXPECT_EQ(r->name(), "t");
}

TEST(MoxCollectionSmoke, CursorSurvivesDeletion) {
  Mox::ValueColl<int, int> c;
  for (int i = 0; i < 5; ++i) c.set(i, i * 10);
  std::vector<int> seen;
  for (auto it = c.cursor(nullptr); it; ++it) {
    seen.push_back(it.key());
    // Standing on 0, this erases 0 and 1, so advancing lands on 2; at 4, key 5 is absent and its
    // erase changes nothing.
    c.erase(it.key());
    c.erase(it.key() + 1);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 2, 4}));
}

}  // namespace
