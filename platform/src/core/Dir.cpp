#include "Mox/Dir.h"

#include "Mox/Type.h"

namespace Mox {

namespace {
void (Dir::NotifieeConst::*const kOnEntry)(Name) = &Dir::NotifieeConst::onEntry;
}

Dir::~Dir() { releaseChildren(*this, entry_); }

Ptr<Entity> Dir::entryIs(const Ptr<Entity>& e) {
  if (!e) throwNullValidPtr();
  if (Entity* cur = entry_.raw(e->name())) {
    if (cur != e.ptr()) {
      throw NameInUseException("Dir " + name() + " has another entry named " + e->name());
    }
    return e;
  }
  e->parentIs(this);
  e->parentAttrIdIs(kEntry);
  entry_.emplace(e->name(), e);
  notify(kOnEntry, e->name());
  return e;
}

Ptr<Dir> Dir::entryIs(const Name& name) {
  if (Entity* cur = entry_.raw(name)) {
    auto* d = dynamic_cast<Dir*>(cur);
    if (!d) throw NameInUseException("Dir " + this->name() + " has an entry named " + name +
                                     " that is no directory");
    return Ptr<Dir>(d);
  }
  Ptr<Dir> d = make<Dir>(name);
  entryIs(Ptr<Entity>(d));
  return d;
}

Ptr<Entity> Dir::entryDel(const Name& name) { return childDel(*this, entry_, kOnEntry, name); }

void Dir::entryDelAll() { childDelAll(*this, entry_, kOnEntry); }

void Dir::entryNotify(const Name& name) const { notify(kOnEntry, name); }

void Dir::entryNotify() const {
  void (NotifieeConst::*all)() = &NotifieeConst::onEntry;
  notifyWhole(*this, &NotifieeConst::onEntrymoxImmediate, all);
}

std::string Dir::attributeString(AttributeId id) const {
  if (id == kEntry) return "entry";
  return Entity::attributeString(id);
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
    entityMaker<Dir, Name>(a, kName, [](Dir& d, const Name& k) { return d.entryIs(k); });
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
