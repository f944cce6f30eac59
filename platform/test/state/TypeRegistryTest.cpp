// The type records of generated types: registration by name, attribute ids
// and names, and text access to attributes by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Mox/Type.h"
#include "MoxTest/Outpost.h"
#include "MoxTest/Slot.h"
#include "MoxTest/Station.h"

namespace MoxTest {
namespace {

using Mox::Ptr;

// Raises on an unknown name, so a missing registration shows up as a named error and not as a null
// dereference. Tests also compare the addresses of returned records, which relies on the registry
// giving the same object for the same name.
const Mox::Type& typeNamed(const std::string& name) {
  const Mox::Type* t = Mox::TypeRegistry::instance().type(name);
  if (!t) throw std::runtime_error("no type " + name);
  return *t;
}

// Joins name and id into one string, for example "index=258", so a single vector comparison checks
// names, ids and order, and a mismatch prints all three.
std::vector<std::string> names(const std::vector<const Mox::Attribute*>& attrs) {
  std::vector<std::string> out;
  for (auto* a : attrs) out.push_back(a->name + "=" + std::to_string(a->id));
  return out;
}

TEST(TypeRegistryTest, EveryDeclaredTypeIsRegisteredUnderItsQualifiedName) {
  auto all = Mox::TypeRegistry::instance().typeNames();
  for (const char* n : {"MoxTest::Mood", "MoxTest::Sample", "MoxTest::Reading",
                        "MoxTest::Settings", "MoxTest::Slot", "MoxTest::Station",
                        "MoxTest::Outpost", "MoxGolden::Beacon"}) {
    EXPECT_NE(std::find(all.begin(), all.end(), n), all.end()) << n;
  }
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(Mox::TypeRegistry::instance().type("MoxTest::Nothing"), nullptr);
  EXPECT_EQ(typeNamed("MoxTest::Mood").kind(), Mox::TypeKind::enumeration);
  EXPECT_EQ(typeNamed("MoxTest::Sample").kind(), Mox::TypeKind::value);
}

TEST(TypeRegistryTest, AttributesInDeclarationOrderFrom258) {
  // The key and the constructor arguments come first; a key named `name`
  // is the entity's own name and has no id of its own.
  EXPECT_EQ(names(typeNamed("MoxTest::Slot").allAttributes()),
            (std::vector<std::string>{"index=258", "label=259", "settings=260", "level=261"}));
  const Mox::Type& station = typeNamed("MoxTest::Station");
  EXPECT_EQ(station.attributes().front().name, "robustness");
  // Station is keyed by its name, which takes no id, so 258 goes to robustness. Slot above is
  // keyed by index and spends 258 on that key.
  EXPECT_EQ(station.attributes().front().id, 258u);
  EXPECT_EQ(station.attributes().back().name, "total");
  EXPECT_EQ(station.attribute("total")->kind, Mox::AttributeKind::derived);
  EXPECT_EQ(station.attribute("copyFrom"), nullptr);  // methods are no attributes
  // A derived type numbers on after its base.
  const Mox::Type& outpost = typeNamed("MoxTest::Outpost");
  EXPECT_EQ(outpost.base(), &station);
  // Numbering on from the base keeps ids distinct within one object, so an id passed to
  // attributeString on an Outpost can mean only one attribute.
  EXPECT_EQ(outpost.attributes().front().id, station.attributes().back().id + 1);
  // This compares pointers: the derived type hands out the base's own attribute record, not a copy
  // of it.
  EXPECT_EQ(outpost.attribute("robustness"), station.attribute("robustness"));
}

TEST(TypeRegistryTest, AttributeStringNamesOwnAndInheritedIds) {
  auto o = Mox::make<Outpost>("o");
  EXPECT_EQ(o->attributeString(Outpost::kRange), "range");
  EXPECT_EQ(o->attributeString(Station::kRobustness), "robustness");
  EXPECT_EQ(o->attributeString(Mox::Entity::kIsNondestructingId), "isNondestructing");
  // An unknown id is no error; it comes back as its decimal text.
  EXPECT_EQ(o->attributeString(9999), "9999");
  EXPECT_EQ(o->fwkType(), &typeNamed("MoxTest::Outpost"));
  auto slot = Mox::make<Slot>(1, "l", nullptr);
  EXPECT_EQ(slot->attributeString(Slot::kIndex), "index");
}

// Gives each test a fresh station with a counter already attached. Members are initialised in
// declaration order before the constructor body runs, so both station and counter exist when
// notifierIs joins them.
struct ByNameTest : ::testing::Test {
  struct Counter : Station::NotifieeConst {
    int robustness = 0;
    void onRobustness() override { ++robustness; }
  };
  ByNameTest() { counter->notifierIs(Ptr<const Station>(station)); }

  Ptr<Station> station = Mox::make<Station>("s");
  Ptr<Counter> counter = Mox::make<Counter>();
  const Mox::Type& type = typeNamed("MoxTest::Station");
};

TEST_F(ByNameTest, ScalarsReadAndWriteThroughText) {
  struct Case {
    const char* attr;
    const char* text;
    const char* readBack;
  };
  // What is read back is the normal form, not the text that was written. Mood "5" is taken as a
  // number and read as "lost". The info text names port before addr and leaves out two fields; it
  // comes back in declared order with the defaults, weight 1 and mood busy.
  const Case cases[] = {
      {"robustness", "5", "5"},
      {"expire", "inf", "inf"},
      {"expire", "12.25", "12.25"},
      {"mood", "busy", "busy"},
      {"mood", "5", "lost"},
      {"packets", "4294967295", "4294967295"},
      {"info", "Value('MoxTest::Sample', ** {'port': 'e1', 'addr': 1.2.3.4})",
       "Value('MoxTest::Sample', ** {'addr': 1.2.3.4, 'port': 'e1', 'weight': 1, 'mood': 'busy'})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attr) + " " + c.text);
    type.set(*station, c.attr, c.text);
    EXPECT_EQ(type.get(*station, c.attr), c.readBack);
  }
  // Checks through the typed accessor as well, so that a matching pair of errors in the text
  // reader and writer cannot hide a wrong address.
  EXPECT_EQ(station->info().addr, addr(1, 2, 3, 4));
}

TEST_F(ByNameTest, SetThroughTextNotifiesLikeTheSetter) {
  type.set(*station, "robustness", "2");  // the default: no change
  type.set(*station, "robustness", "6");
  // Two writes but one notification: the write of 2 equals the stored value and is not reported.
  // Attaching the counter in the fixture adds nothing to the count either.
  EXPECT_EQ(counter->robustness, 1);
}

TEST_F(ByNameTest, DerivedKeyAndReferenceAreNotWrittenFromText) {
  station->robustnessIs(3);
  // total() is computed as robustness() + packets(), here 3 + 0.
  EXPECT_EQ(type.get(*station, "total"), "3");
  station->peerIs(Mox::make<Station>("other"));
  // A reference reads as the name of the entity it points to.
  EXPECT_EQ(type.get(*station, "peer"), "other");
  // The text "1" would be a good number, so the refusal concerns the attribute and not the text.
  // That is why a RangeException is expected and not a DeserializationException.
  EXPECT_THROW(type.set(*station, "total", "1"), Mox::RangeException);
  EXPECT_THROW(type.set(*station, "peer", "x"), Mox::RangeException);
  auto r = Mox::make<Reading>(addr(9, 9, 9, 9));
  EXPECT_EQ(typeNamed("MoxTest::Reading").get(*r, "addr"), "9.9.9.9");
}

TEST_F(ByNameTest, BadTextRaisesAndLeavesTheValue) {
  struct Case {
    const char* attr;
    const char* text;
  };
  // 4294967296 is 2^32, one more than the largest value packets takes above. Mood "3" is a number
  // without an enumerator, unlike "5", which is accepted. The address in the info text has three
  // parts where four are needed.
  const Case cases[] = {
      {"robustness", "-1"}, {"robustness", "4294967296"}, {"robustness", ""},
      {"robustness", "3x"}, {"expire", "soon"},           {"mood", "Busy"},
      {"mood", "3"},        {"info", "Value('MoxTest::Sample', ** {'addr': 1.2.3})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attr) + " " + c.text);
    // Read just before each attempt, so the comparison after it shows that a failed set stores
    // nothing, not even part of a value.
    std::string before = type.get(*station, c.attr);
    EXPECT_THROW(type.set(*station, c.attr, c.text), Mox::DeserializationException);
    EXPECT_EQ(type.get(*station, c.attr), before);
  }
  try {
    type.set(*station, "robustness", "lots");
  } catch (const Mox::DeserializationException& e) {
    // The attribute's own name takes the place of the word that a direct fromText call passes in.
    EXPECT_EQ(std::string(e.what()), "invalid robustness text \"lots\"");
  }
}

TEST_F(ByNameTest, UnknownAttributeOrWrongObjectRaisesRange) {
  try {
    type.get(*station, "nothing");
    ADD_FAILURE();
  } catch (const Mox::RangeException& e) {
    EXPECT_EQ(std::string(e.what()), "MoxTest::Station has no such attribute: nothing");
  }
  auto settings = Mox::make<Settings>("x");
  // Station does have a robustness attribute, so what is refused here is the object: a Settings is
  // not a Station.
  EXPECT_THROW(type.get(*settings, "robustness"), Mox::RangeException);
}

TEST_F(ByNameTest, CollectionsByKeyText) {
  // With four arguments, the third is the text of the key and the fourth the text of the value. e2
  // goes in before e1 to show that keys() returns key order and not insertion order.
  type.set(*station, "port", "e2", "true");
  type.set(*station, "port", "e1", "false");
  type.set(*station, "startTime", "3", "9");
  const Mox::Attribute* port = type.attribute("port");
  EXPECT_EQ(port->keys(*station), (std::vector<std::string>{"e1", "e2"}));
  EXPECT_EQ(type.get(*station, "port", "e2"), "true");
  EXPECT_EQ(type.get(*station, "startTime", "3"), "9");
  // Nothing was stored under 4. Reading an absent key gives the collection's default, 7, and does
  // not raise.
  EXPECT_EQ(type.get(*station, "startTime", "4"), "7");
  EXPECT_TRUE(port->delAt(*station, "e2"));
  // The result tells whether there was an entry to remove, so a second delete is harmless and
  // returns false.
  EXPECT_FALSE(port->delAt(*station, "e2"));
  EXPECT_EQ(station->portSize(), 1u);
  // The key is the bad part, as "x" cannot be read as a key of weight. Key text fails with the
  // same exception type as value text.
  EXPECT_THROW(type.set(*station, "weight", "x", "1"), Mox::DeserializationException);

  const Mox::Attribute* reading = type.attribute("reading");
  // Creates the child under the parsed key and returns it; the typed accessor must then find the
  // very same object.
  Ptr<Mox::Entity> r = reading->newAt(*station, "10.1.1.1");
  EXPECT_EQ(r, station->reading(addr(10, 1, 1, 1)));
  EXPECT_EQ(reading->entityAt(*station, "10.1.1.1"), r);
  // A lookup does not create: the key list checked next still holds only the first address.
  EXPECT_EQ(reading->entityAt(*station, "10.1.1.2"), nullptr);
  EXPECT_EQ(reading->keys(*station), std::vector<std::string>{"10.1.1.1"});
  // A child with fixed arguments cannot be made from its key alone.
  EXPECT_FALSE(type.attribute("slot")->newAt);
}

// A walk in pieces: each piece goes on after the last key read, so it
// skips what went and finds what came behind it.
TEST_F(ByNameTest, CollectionsReadInPieces) {
  for (const char* p : {"e1", "e2", "e3", "e4"}) type.set(*station, "port", p, "true");
  const Mox::Attribute* port = type.attribute("port");
  ASSERT_TRUE(port->entriesAfter);
  // A null key starts at the beginning, and the last argument caps the number of entries, so this
  // reads e1 and e2 out of four.
  std::vector<Mox::KeyedEntry> piece = port->entriesAfter(*station, nullptr, 2);
  ASSERT_EQ(piece.size(), 2u);
  EXPECT_EQ(piece[0].key, "e1");
  EXPECT_EQ(piece[1].text, "true");
  // For a collection of plain values the text carries the value and entity stays empty. For the
  // child collection further down, entity is set.
  EXPECT_FALSE(piece[1].entity);
  // The walk stopped at e2. With e3 removed and e5 added, the next piece must be e4 and e5. Only a
  // key is kept between pieces, so there is no iterator that the removal could invalidate.
  station->portDel(Mox::Name("e3"));
  station->portIs(Mox::Name("e5"), false);
  // The key pointer refers into the vector being assigned. That works because the call has
  // finished before its result replaces the old contents.
  piece = port->entriesAfter(*station, &piece[1].key, 10);
  ASSERT_EQ(piece.size(), 2u);
  EXPECT_EQ(piece[0].key, "e4");
  EXPECT_EQ(piece[1].key, "e5");
  EXPECT_EQ(piece[1].text, "false");
  // An empty piece after the last key is how a walker learns that it has reached the end.
  EXPECT_TRUE(port->entriesAfter(*station, &piece[1].key, 10).empty());

  const Mox::Attribute* reading = type.attribute("reading");
  Ptr<Mox::Entity> r = reading->newAt(*station, "10.1.1.1");
  reading->newAt(*station, "10.1.1.2");
  piece = reading->entriesAfter(*station, nullptr, 1);
  ASSERT_EQ(piece.size(), 1u);
  EXPECT_EQ(piece[0].key, "10.1.1.1");
  EXPECT_EQ(piece[0].entity, r);
  piece = reading->entriesAfter(*station, &piece[0].key, 5);
  ASSERT_EQ(piece.size(), 1u);
  EXPECT_EQ(piece[0].key, "10.1.1.2");
  // The key to go on from is itself read as an address, so a malformed one raises and is not taken
  // as some position. It is a named string because entriesAfter takes a pointer to it.
  const std::string bad = "not an address";
  EXPECT_THROW(reading->entriesAfter(*station, &bad, 1), Mox::DeserializationException);
}

// Every change through the accessors counts, and only a change.
TEST_F(ByNameTest, EveryChangeCounts) {
  // The count is not tied to this station, so the test works with differences and never with
  // absolute values.
  uint64_t before = Mox::entityChangeCount();
  // Returns the growth since the previous call and moves the baseline up, so each check below
  // covers only the statements since the check before it.
  auto changed = [&before] {
    const uint64_t now = Mox::entityChangeCount();
    const uint64_t d = now - before;
    before = now;
    return d;
  };
  station->robustnessIs(station->robustness());
  EXPECT_EQ(changed(), 0u);
  station->robustnessIs(station->robustness() + 1);
  EXPECT_EQ(changed(), 1u);
  // One call counts once, whatever the amount: adding 2 is a single change.
  station->packetsInc(2);
  EXPECT_EQ(changed(), 1u);
  station->portIs(Mox::Name("e1"), true);
  // Writing the same value again adds nothing, so the pair counts 1. The repeated delete and the
  // repeated readingIs below follow the same rule.
  station->portIs(Mox::Name("e1"), true);
  EXPECT_EQ(changed(), 1u);
  station->portDel(Mox::Name("e1"));
  station->portDel(Mox::Name("e1"));
  EXPECT_EQ(changed(), 1u);
  station->readingIs(addr(1, 1, 1, 1));
  station->readingIs(addr(1, 1, 1, 1));
  EXPECT_EQ(changed(), 1u);
  station->readingDel(addr(1, 1, 1, 1));
  EXPECT_EQ(changed(), 1u);
  station->startTimeIs(3, 9);
  EXPECT_EQ(changed(), 1u);
  // Announces the collection without altering it, so the count must stay where it is.
  station->portNotify();
  EXPECT_EQ(changed(), 0u);
}

TEST(TypeFactoryTest, InstantiableFromANameOrFromNamedArguments) {
  // instance returns the common base pointer, so a dynamic_cast is needed to reach the real type,
  // and a null result would mean that the wrong type was built.
  Ptr<Mox::PtrInterface> s = typeNamed("MoxTest::Station").instance("made");
  auto* station = dynamic_cast<Station*>(s.ptr());
  ASSERT_NE(station, nullptr);
  EXPECT_EQ(station->name(), "made");
  Ptr<Mox::PtrInterface> r = typeNamed("MoxTest::Reading").instance("1.2.3.4");
  EXPECT_EQ(dynamic_cast<Reading*>(r.ptr())->addr(), addr(1, 2, 3, 4));
  EXPECT_THROW(typeNamed("MoxTest::Reading").instance("1.2.3"), Mox::DeserializationException);
  EXPECT_TRUE(typeNamed("MoxTest::Marker").instance("any"));
  // A type with further constructor arguments is built from named ones only.
  const Mox::Type& slotType = typeNamed("MoxTest::Slot");
  // "1" would be a valid index, but label and settings would still be missing, so a Slot cannot be
  // made from one text.
  EXPECT_THROW(slotType.instance("1"), Mox::RangeException);
  auto settings = Mox::make<Settings>("cfg");
  // Arguments are matched by name, so their order here may differ from factoryParams(). Text is
  // converted to the parameter's type, "3" becoming 3, while settings is passed as an object and
  // must come back as the same one.
  Ptr<Mox::PtrInterface> made = slotType.instance(
      Mox::Args{{"label", "l"}, {"settings", settings}, {"index", "3"}});
  auto* slot = dynamic_cast<Slot*>(made.ptr());
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->index(), 3u);
  EXPECT_EQ(slot->label(), "l");
  EXPECT_EQ(slot->settings(), settings);
  EXPECT_EQ(slotType.factoryParams(), (std::vector<std::string>{"index", "label", "settings"}));
  // Leaving settings out is an error and does not stand for null, although make<Slot> accepts an
  // explicit nullptr in that place.
  EXPECT_THROW(slotType.instance(Mox::Args{{"label", "l"}, {"index", "3"}}), Mox::RangeException);
}

}  // namespace
}  // namespace MoxTest
