// Access by name beyond text values: references and single children, calls
// with named arguments, instantiation with named arguments, the type record
// of a hand-written state machine, and the directory entity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mox/Dir.h"
#include "Mox/StateMachine.h"
#include "Mox/Type.h"
#include "MoxTest/Settings.h"
#include "MoxTest/Station.h"

namespace MoxTest {
namespace {

using Mox::Arg;
using Mox::Args;
using Mox::Ptr;

// Throwing on an unknown name makes a missing registration fail the test with that name, where
// dereferencing null would end the whole run.
const Mox::Type& typeNamed(const std::string& name) {
  const Mox::Type* t = Mox::TypeRegistry::instance().type(name);
  if (!t) throw std::runtime_error("no type " + name);
  return *t;
}

TEST(ByNameObjectTest, ReferencesAreWrittenWithObjectsOfTheirType) {
  const Mox::Type& t = typeNamed("MoxTest::Station");
  auto s = Mox::make<Station>("s");
  auto peer = Mox::make<Station>("p");
  t.setObject(*s, "peer", peer);
  EXPECT_EQ(s->peer(), peer);
  // A reference reads as text by the name of the entity it points to, so the peer made as "p"
  // reads "p".
  EXPECT_EQ(t.get(*s, "peer"), "p");
  // A Settings is an entity too, but not a Station. The refusal must leave the earlier peer in
  // place, which the next line checks.
  EXPECT_THROW(t.setObject(*s, "peer", Mox::make<Settings>("x")), Mox::RangeException);
  EXPECT_EQ(s->peer(), peer);
  t.setObject(*s, "peer", nullptr);
  EXPECT_EQ(s->peer(), nullptr);
  // The station itself is a fine object; it is refused because robustness is a plain value, which
  // can't be written with an object.
  EXPECT_THROW(t.setObject(*s, "robustness", peer), Mox::RangeException);
  // A reference of a child type, written by name on the child.
  Ptr<Settings> settings = s->settingsIs("cfg");
  typeNamed("MoxTest::Settings").setObject(*settings, "owner", s);
  EXPECT_EQ(settings->owner(), s);
  // The station holds its settings child and the child's owner counts the station. Unless one side
  // lets go, neither count can drop to zero when the test ends.
  settings->ownerIs(nullptr);  // the counted cycle
}

TEST(ByNameObjectTest, SingleChildrenAreCreatedFromTheirName) {
  const Mox::Type& t = typeNamed("MoxTest::Station");
  auto s = Mox::make<Station>("s");
  // For a single child the text given to newAt is the new child's name, and the child then shows
  // up through the station's own accessor.
  Ptr<Mox::Entity> c = t.attribute("settings")->newAt(*s, "cfg");
  EXPECT_EQ(c, s->settings());
  EXPECT_EQ(c->name(), "cfg");
  EXPECT_EQ(t.attribute("settings")->newAt(*s, "cfg"), c);  // the same name keeps it
  Ptr<Mox::Entity> q = t.attribute("querier")->newAt(*s, "10.0.0.1");
  EXPECT_EQ(q, s->querier());
  EXPECT_EQ(t.attribute("querier")->entityAt(*s, ""), q);
  EXPECT_THROW(t.attribute("querier")->newAt(*s, "ten"), Mox::DeserializationException);
}

// A hook the host hands in: a counted object that is no entity.
class Hook : public Mox::PtrInterface {};

// Declared ahead because KidSm stores a pointer to its host while HostSm, further down, needs the
// complete KidSm.
class HostSm;

// A child machine of the host, keyed by address.
class KidSm : public Mox::StateMachine {
 public:
  void hostIs(HostSm* h) { host = h; }
  // A plain pointer, not a counted one. The host holds its children in a collection, so a counted
  // pointer back would keep both alive for good.
  HostSm* host = nullptr;
};

// A hand-written state machine with its own type record.
class HostSm : public Mox::StateMachine {
 public:
  using KidIterator = Mox::ChildCursor<Addr, KidSm>;
  using ReadingIterator = Mox::ChildCursor<Addr, Mox::Reactor<HostSm, Reading::NotifieeConst>>;
  // Listens to the station held in station_ and passes its robustness change on to the host, which
  // counts it in robustnessHeard.
  class MoxStation : public Mox::Reactor<HostSm, Station::NotifieeConst> {
   public:
    using Reactor::Reactor;
    void onRobustness() override { forward(&HostSm::handleRobustness); }
  };

  explicit HostSm(Mox::Name name) : name_(std::move(name)) {}
  // The destructor body runs before the members are destroyed, so moxTeardown still finds the
  // slots and collections in place.
  ~HostSm() override { moxTeardown(); }

  const Mox::Name& name() const { return name_; }
  bool snoopingSync() const { return snoopingSync_; }
  void snoopingSyncIs(bool b) { snoopingSync_ = b; }
  // Read from the reactor slot with no second copy, so the station reported and the station
  // listened to are the same one.
  Ptr<Station const> station() const { return station_.entity(); }
  void stationIs(const Ptr<Station const>& s) { station_.is(s); }
  void handleRobustness() { ++robustnessHeard; }
  void handleDisabledIntf(Addr intfId, bool overrideDownState) {
    calls.push_back(Mox::toText(intfId) + (overrideDownState ? " override" : ""));
  }
  Ptr<Mox::Dir> dirIs(const Mox::Name& n) {
    // Asking again for the current name returns the same directory. A different name replaces it,
    // and the former one lives on only while someone else holds it.
    if (!dir_ || dir_->name() != n) dir_ = Mox::make<Mox::Dir>(n);
    return dir_;
  }
  Ptr<Mox::Dir> dir() const { return dir_; }
  Ptr<KidSm> kid(const Addr& a) const { return kid_.get(a); }
  KidIterator kidIterator() const { return kid_.iterator(); }
  Ptr<KidSm> kidIs(const Addr& a) {
    // The last callable builds a child and sets its host before handing it over, so the collection
    // gets a linked child. The first one leaves the child it is given unchanged.
    return kid_.is(a, [](KidSm&) {}, [this] {
      auto k = Mox::make<KidSm>();
      k->hostIs(this);
      return k;
    });
  }
  Ptr<Reading const> reading(const Addr& a) const { return reading_.entity(a); }
  ReadingIterator readingIterator() const { return reading_.iterator(); }
  void readingIs(const Addr& a, const Ptr<Reading const>& r) { reading_.is(a, r); }
  Ptr<Hook const> hook() const { return hook_; }
  // The hook is held but not listened to: it sits in a plain counted pointer, unlike the station
  // and the readings.
  void hookIs(const Ptr<Hook const>& h) { hook_ = h; }

  // Lets code that holds just the base class reach this record. It is the same object that moxType
  // returns, so types can be compared by address.
  const Mox::Type* fwkType() const override { return &moxType(); }
  static const Mox::Type& moxType();

  int robustnessHeard = 0;
  std::vector<std::string> calls;

 private:
  Mox::Name name_;
  bool snoopingSync_ = false;
  Mox::ReactorSlot<MoxStation> station_{this};
  Ptr<Mox::Dir> dir_;
  Ptr<Hook const> hook_;
  Mox::SmColl<Addr, &KidSm::hostIs> kid_{this};
  Mox::ReactorColl<Addr, Mox::Reactor<HostSm, Reading::NotifieeConst>> reading_{this};
};

// Builds a host from the three arguments named in the type record. The setters are used so that
// the station is listened to from the moment the object is returned.
Ptr<HostSm> hostSmFactory(const Mox::Name& name, const Ptr<Station const>& station, bool sync) {
  auto sm = Mox::make<HostSm>(name);
  sm->stationIs(station);
  sm->snoopingSyncIs(sync);
  return sm;
}

// The record is a function-local static, built on the first call. That matters because the
// registration below calls this during static initialization.
const Mox::Type& HostSm::moxType() {
  static constexpr const char* kName = "MoxTest::HostSm";
  static const Mox::Type type = [] {
    Mox::Type t(kName, Mox::TypeKind::other);
    // The name has a getter but no setter, so writing it by name is refused. The name lists given
    // to the operation and the factory must follow the parameter order of the C++ functions, since
    // a named argument finds its position through them.
    Mox::TypeBuilder<HostSm>(t, kName)
        .value("name", Mox::AttributeKind::ctorArg, "Mox::Name", &HostSm::name)
        .entity("station", Mox::AttributeKind::ref, "ref MoxTest::Station const",
                &HostSm::station, &HostSm::stationIs)
        .value("snoopingSync", Mox::AttributeKind::scalar, "bool", &HostSm::snoopingSync,
               &HostSm::snoopingSyncIs)
        .namedChild("dir", "child Mox::Dir", &HostSm::dir, &HostSm::dirIs)
        .entity("hook", Mox::AttributeKind::ref, "MoxTest::Hook const", &HostSm::hook,
                &HostSm::hookIs)
        .keyed("kid", Mox::AttributeKind::childColl, "coll Addr -> KidSm", &HostSm::kidIterator,
               &HostSm::kid)
        .keyed("reading", Mox::AttributeKind::childColl, "coll Addr -> ref Reading const",
               &HostSm::readingIterator, &HostSm::reading)
        .operation("handleDisabledIntf", &HostSm::handleDisabledIntf,
                   {"intfId", "overrideDownState"})
        .factory(&hostSmFactory, {"name", "station", "snoopingSync"});
    return t;
  }();
  return type;
}

// Constructed during static initialization, which puts the record in the registry before the
// fixture looks it up by name.
const Mox::TypeRegistration hostSmRegistration(HostSm::moxType());

// The framework builds a new fixture for each test, so the call log and the robustness count start
// out empty.
struct HostSmTest : ::testing::Test {
  const Mox::Type& type = typeNamed("MoxTest::HostSm");
  Ptr<Station> s1 = Mox::make<Station>("s1");
  Ptr<HostSm> sm = Mox::make<HostSm>("host");
};

TEST_F(HostSmTest, AttributesByNameIncludeTheReactorHeldReference) {
  EXPECT_EQ(sm->fwkType(), &type);
  EXPECT_EQ(type.get(*sm, "name"), "host");
  type.set(*sm, "snoopingSync", "true");
  EXPECT_TRUE(sm->snoopingSync());
  // A reference that is not set reads as the text "null".
  EXPECT_EQ(type.get(*sm, "station"), "null");

  type.setObject(*sm, "station", s1);
  EXPECT_EQ(type.get(*sm, "station"), "s1");
  EXPECT_EQ(type.attribute("station")->entityAt(*sm, ""), s1);
  // Setting 4 runs onRobustness in the reactor, which forwards to handleRobustness. The count of 1
  // covers attaching and changing together, so attaching by name must work like stationIs and must
  // not add a call of its own.
  s1->robustnessIs(4);
  EXPECT_EQ(sm->robustnessHeard, 1);
  EXPECT_THROW(type.set(*sm, "name", "x"), Mox::RangeException);

  auto hook = Mox::make<Hook>();
  type.setObject(*sm, "hook", hook);
  EXPECT_EQ(sm->hook(), hook);
  // A Hook is no entity and has no name to show, so its text is a fixed marker. For the same
  // reason the attribute offers no entityAt.
  EXPECT_EQ(type.get(*sm, "hook"), "<object>");
  EXPECT_FALSE(type.attribute("hook")->entityAt);
  EXPECT_THROW(type.setObject(*sm, "hook", s1), Mox::RangeException);

  // Keyed collections of child machines and of watched entities.
  Ptr<KidSm> k = sm->kidIs(addr(1, 1, 1, 1));
  sm->kidIs(addr(1, 1, 1, 0));
  auto r = Mox::make<Reading>(addr(2, 2, 2, 2));
  sm->readingIs(addr(2, 2, 2, 2), r);
  const Mox::Attribute* kid = type.attribute("kid");
  EXPECT_EQ(kid->keys(*sm), (std::vector<std::string>{"1.1.1.0", "1.1.1.1"}));
  EXPECT_EQ(kid->objectAt(*sm, "1.1.1.1"), k);
  // A well-formed address with no child gives null and creates nothing. Text that is no address,
  // such as "one" below, throws instead.
  EXPECT_EQ(kid->objectAt(*sm, "1.1.1.2"), nullptr);
  EXPECT_FALSE(kid->entityAt);
  EXPECT_THROW(kid->objectAt(*sm, "one"), Mox::DeserializationException);
  // The collection stores reactors, but a lookup by name yields the reading being watched, so
  // entityAt works here though it is absent for the child machines.
  EXPECT_EQ(type.attribute("reading")->entityAt(*sm, "2.2.2.2"), r);
  EXPECT_EQ(type.attribute("reading")->keys(*sm), std::vector<std::string>{"2.2.2.2"});

  // Runs dirIs with "cli", so the result is the directory the host now holds.
  Ptr<Mox::Entity> d = type.attribute("dir")->newAt(*sm, "cli");
  EXPECT_EQ(d, sm->dir());
  EXPECT_EQ(type.attribute("dir")->entityAt(*sm, ""), d);
}

// Named arguments in any order; a missing, unknown, repeated or unreadable
// argument is refused before anything is called.
TEST_F(HostSmTest, OperationsTakeNamedArguments) {
  type.invoke(*sm, "handleDisabledIntf", {{"overrideDownState", "true"}, {"intfId", "1.2.3.4"}});
  // "0" reads as false, so this call is logged without the suffix. The two calls also swap the
  // argument order and still reach the right parameters.
  type.invoke(*sm, "handleDisabledIntf", {{"intfId", "1.2.3.5"}, {"overrideDownState", "0"}});
  EXPECT_EQ(sm->calls, (std::vector<std::string>{"1.2.3.4 override", "1.2.3.5"}));

  // The first four rows are wrong in their names or in the kind of argument: one missing, one
  // extra, one repeated with an equal value, and a station given for an address. The last two have
  // the right names but text that does not parse.
  const struct {
    Args args;
    bool range;  // RangeException, else DeserializationException
  } refused[] = {
      {{{"intfId", "1.2.3.4"}}, true},
      {{{"intfId", "1.2.3.4"}, {"overrideDownState", "true"}, {"extra", "1"}}, true},
      {{{"intfId", "1.2.3.4"}, {"intfId", "1.2.3.4"}, {"overrideDownState", "1"}}, true},
      {{{"intfId", s1}, {"overrideDownState", "1"}}, true},
      {{{"intfId", "1.2.3"}, {"overrideDownState", "1"}}, false},
      {{{"intfId", "1.2.3.4"}, {"overrideDownState", "maybe"}}, false},
  };
  for (const auto& c : refused) {
    if (c.range) {
      EXPECT_THROW(type.invoke(*sm, "handleDisabledIntf", c.args), Mox::RangeException);
    } else {
      EXPECT_THROW(type.invoke(*sm, "handleDisabledIntf", c.args),
                   Mox::DeserializationException);
    }
  }
  // Still the two calls from the start of the test, so no refused call reached the handler.
  EXPECT_EQ(sm->calls.size(), 2u);
  // The name exists but belongs to a scalar attribute, which can't be invoked. It gets the same
  // exception as a name that does not exist.
  EXPECT_THROW(type.invoke(*sm, "snoopingSync", {}), Mox::RangeException);
  EXPECT_THROW(type.invoke(*sm, "nothing", {}), Mox::RangeException);
}

TEST_F(HostSmTest, InstantiatedWithNamedArguments) {
  Ptr<Mox::PtrInterface> made =
      type.instance(Args{{"station", s1}, {"snoopingSync", "true"}, {"name", "made"}});
  // The result comes back as the counted base class, and the variable above keeps the object alive
  // while this plain pointer is used.
  auto* h = dynamic_cast<HostSm*>(made.ptr());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->name(), "made");
  EXPECT_EQ(h->station(), s1);
  EXPECT_TRUE(h->snoopingSync());
  // A reference may be null; an object of another type may not stand for it.
  EXPECT_TRUE(type.instance(Args{{"station", nullptr}, {"snoopingSync", "0"}, {"name", "n"}}));
  EXPECT_THROW(type.instance(Args{{"station", Mox::make<Settings>("x")},
                                  {"snoopingSync", "0"},
                                  {"name", "n"}}),
               Mox::RangeException);
  // Creating from a name alone is refused, because the record registers a factory with three named
  // parameters.
  EXPECT_THROW(type.instance("byNameOnly"), Mox::RangeException);
  EXPECT_THROW(typeNamed("MoxTest::Station").instance(Args{}), Mox::RangeException);
}

// The root of an agent: its one attribute is instantiated from 22 named
// entities, the way a host sets it. Equal objects keep the agent; any other
// object builds a new one.
class Agent : public Mox::PtrInterface {
 public:
  // Neither this class nor agentIs calls it. The test below sees the flag on once agentIs returns,
  // and off after a replacement.
  void hasNotificationActiveIs(bool on) override { active = on; }
  std::vector<Ptr<Mox::Entity>> entities;
  bool active = false;
};

class Root : public Mox::Entity {
 public:
  using E = const Ptr<Station>&;
  using D = const Ptr<Mox::Dir>&;
  explicit Root(Mox::Name n) : Entity(std::move(n)) {}
  Ptr<Agent> agent() const { return agent_.get(); }
  // Position 19 takes a directory and the other 21 take stations, so an argument of the wrong type
  // has to be refused before this runs.
  Ptr<Agent> agentIs(E e1, E e2, E e3, E e4, E e5, E e6, E e7, E e8, E e9, E e10, E e11,
                     E e12, E e13, E e14, E e15, E e16, E e17, E e18, D cliRequestDir, E e20,
                     E e21, E e22) {
    std::vector<Ptr<Mox::Entity>> all{e1,  e2,  e3,  e4,  e5,  e6,  e7,  e8,
                                      e9,  e10, e11, e12, e13, e14, e15, e16,
                                      e17, e18, cliRequestDir, e20, e21, e22};
    // The entities compare by identity and in order. A second station also named "st22" therefore
    // counts as different and leads to a new agent.
    return agent_.is([&](const Agent& a) { return a.entities == all; },
                     [&] {
                       auto a = Mox::make<Agent>();
                       a->entities = all;
                       return a;
                     });
  }
  const Mox::Type* fwkType() const override { return &moxType(); }
  static const Mox::Type& moxType() {
    static const Mox::Type type = [] {
      Mox::Type t("MoxTest::Root", Mox::TypeKind::entity);
      std::vector<std::string> params;
      // Yields e1 to e18, cliRequestDir, then e20 to e22. The order must match agentIs, or a named
      // argument would land in the wrong parameter.
      for (int i = 1; i <= 22; ++i) params.push_back(i == 19 ? "cliRequestDir" : "e" + std::to_string(i));
      Mox::TypeBuilder<Root>(t, "MoxTest::Root")
          .operation("agent", &Root::agentIs, params, Mox::AttributeKind::child);
      return t;
    }();
    return type;
  }

 private:
  Mox::OwnedSlot<Agent> agent_;
};

TEST(InstantiatingAttributeTest, TheRootsAgentFrom22NamedEntities) {
  auto root = Mox::make<Root>("root");
  const Mox::Type& t = Root::moxType();
  std::vector<Ptr<Station>> stations;
  Args args;
  // Counting down puts e22 at index 0, which the replacements of args[0] further down rely on.
  for (int i = 22; i >= 1; --i) {  // any order
    if (i == 19) {
      args.emplace_back("cliRequestDir", Mox::make<Mox::Dir>("cli"));
      continue;
    }
    stations.push_back(Mox::make<Station>("st" + std::to_string(i)));
    args.emplace_back("e" + std::to_string(i), stations.back());
  }
  Arg first = t.invoke(*root, "agent", args);
  ASSERT_TRUE(first.isObject);
  EXPECT_EQ(first.object, root->agent());
  ASSERT_EQ(root->agent()->entities.size(), 22u);
  // Index 0 holds e1 although it was passed last: the arguments were put into parameter order.
  // Index 18 is the nineteenth parameter, the directory.
  EXPECT_EQ(root->agent()->entities[0]->name(), "st1");
  EXPECT_EQ(root->agent()->entities[18]->name(), "cli");
  EXPECT_EQ(root->agent()->entities[21]->name(), "st22");

  EXPECT_EQ(t.invoke(*root, "agent", args).object, first.object);
  EXPECT_TRUE(root->agent()->active);  // switched on when built
  // Holding the replaced agent keeps it alive, so its flag can still be read afterwards.
  Ptr<Agent> old = root->agent();
  args[0] = Arg("e22", Mox::make<Station>("st22"));
  EXPECT_NE(t.invoke(*root, "agent", args).object, first.object);
  EXPECT_FALSE(old->active);  // the replaced one is switched off
  // A directory where a station belongs is refused.
  args[0] = Arg("e22", Mox::make<Mox::Dir>("wrong"));
  EXPECT_THROW(t.invoke(*root, "agent", args), Mox::RangeException);
}

// Logs which callback ran: the entry's name for a change of one entry, "!" for the immediate form
// and "*" for the one without a name.
struct DirLog : Mox::Dir::NotifieeConst {
  using NotifieeConst::NotifieeConst;
  std::vector<std::string> log;
  void onEntry(Mox::Name n) override { log.push_back(n); }
  void onEntrymoxImmediate() override { log.push_back("!"); }
  void onEntry() override { log.push_back("*"); }
};

TEST(DirTest, DirectoryHoldsNamedEntitiesAndIsReachableByName) {
  const Mox::Type& t = typeNamed("Mox::Dir");
  Ptr<Mox::PtrInterface> made = t.instance("cliRequestDir");
  auto* dir = dynamic_cast<Mox::Dir*>(made.ptr());
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->name(), "cliRequestDir");
  // Attached before the first entry is added, so the log covers the directory's changes from the
  // start.
  auto w = Mox::make<DirLog>(dir);

  auto s = Mox::make<Station>("req1");
  dir->entryIs(s);
  EXPECT_EQ(s->parent(), dir);
  const Mox::Attribute* entry = t.attribute("entry");
  // Creating an entry by name makes a subdirectory. Asking for "sub" again returns the same one,
  // while "req1" is taken by a station and is refused, not replaced.
  Ptr<Mox::Entity> sub = entry->newAt(*dir, "sub");
  EXPECT_NE(dynamic_cast<Mox::Dir*>(sub.ptr()), nullptr);
  EXPECT_EQ(entry->newAt(*dir, "sub"), sub);
  EXPECT_THROW(entry->newAt(*dir, "req1"), Mox::NameInUseException);
  EXPECT_EQ(entry->keys(*dir), (std::vector<std::string>{"req1", "sub"}));
  EXPECT_EQ(entry->entityAt(*dir, "req1"), s);
  dir->entryNotify();
  EXPECT_TRUE(entry->delAt(*dir, "req1"));
  EXPECT_FALSE(entry->delAt(*dir, "req1"));
  EXPECT_EQ(s->parent(), nullptr);
  // The two additions log their names, entryNotify logs "!" and "*", and the removal logs "req1"
  // again. The repeated newAt, the refused one and the second delAt changed nothing and left no
  // trace.
  EXPECT_EQ(w->log, (std::vector<std::string>{"req1", "sub", "!", "*", "req1"}));
  EXPECT_EQ(dir->attributeString(Mox::Dir::kEntry), "entry");
}

}  // namespace
}  // namespace MoxTest
