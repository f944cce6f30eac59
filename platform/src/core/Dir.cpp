/*
 * Finds or creates subdirectories by name, and describes the directory type to the type framework
 * through accessors built on the same entry collection, so generic code that makes an entry by key
 * ends up in dirEntryIs.
 */
#include "Mox/Dir.h"

#include "Mox/Type.h"

namespace Mox {

Ptr<Dir> Dir::dirEntryIs(const Name& n) {
  if (Entity* cur = entry_.raw(n)) {
    auto* d = dynamic_cast<Dir*>(cur);
    // An entry of another type is not replaced: it keeps the name and the caller gets the
    // exception.
    if (!d) throw NameInUseException("Mox::Dir " + name() + ": entry " + n + " is no directory");
    return Ptr<Dir>(d);
  }
  Ptr<Dir> d = make<Dir>(n);
  entryIs(Ptr<Entity>(d));
  return d;
}

const Type* Dir::fwkType() const { return &moxType(); }

const Type& Dir::moxType() {
  static constexpr const char* kName = "Mox::Dir";
  static const Type type = [] {
    Type t(kName, TypeKind::entity);
    Attribute a(kEntry, "entry", AttributeKind::childColl, "coll Mox::Name -> child Mox::Entity");
    keyedAccess<Dir>(a, kName, [](const Dir& d) -> const auto& { return d.entry_; });
    entityGetterAt<Dir, Name>(a, kName, [](const Dir& d, const Name& k) { return d.entry(k); });
    entryDeleter<Dir, Name>(a, kName, [](Dir& d, const Name& k) { return bool(d.entryDel(k)); });
    // Making an entry under a name that already holds a directory returns that directory.
    entityMaker<Dir, Name>(a, kName, [](Dir& d, const Name& k) { return d.dirEntryIs(k); });
    t.attributeIs(std::move(a));
    t.factoryIs(keyFactory<Dir, Name>());
    return t;
  }();
  return type;
}

namespace {
const TypeRegistration dirRegistration(Dir::moxType());
}

}  // namespace Mox
