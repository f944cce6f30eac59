// A directory entity: other entities entered under their names (the debug
// command-request directory is one). Entries follow the rules of child
// collections: key order, change-only notification, the parent link set
// while an entry is in the directory.
#pragma once

#include <string>

#include "Mox/Accessors.h"
#include "Mox/Entity.h"

namespace Mox {

class Type;

class Dir : public Entity {
 public:
  class NotifieeConst;
  class Notifiee;
  using EntryIteratorConst = ChildCursor<Name, Entity>;
  using EntryIterator = EntryIteratorConst;

  static constexpr AttributeId kEntry = 258;

  explicit Dir(Name name = Name()) : Entity(std::move(name)) {}
  ~Dir() override { releaseChildren(*this, entry_); }

  Ptr<Entity> entry(const Name& n) const { return entry_.get(n); }
  // Enters e under its name. Another entity under that name is replaced
  // (and loses its parent link); the same entity again says nothing. A null
  // entity raises the range exception.
  void entryIs(const Ptr<Entity>& e);
  // The directory entered under `n`, or a new, empty one entered there. An
  // entry there that is no directory raises the name-in-use exception.
  Ptr<Dir> dirEntryIs(const Name& n);
  Ptr<Entity> entryDel(const Name& n);
  Ptr<Entity> entryDel(const EntryIteratorConst& it) { return entryDel(it.key()); }
  void entryDelAll();
  size_t entrySize() const { return entry_.size(); }
  bool entryContains(const Name& n) const { return entry_.contains(n); }
  EntryIteratorConst entryIterator() const { return entry_.cursor(this); }
  // Starts at `from` or, when absent, at the next name after it.
  EntryIteratorConst entryIterator(const Name& from) const { return entry_.cursorAt(from, this); }
  void entryNotify(const Name& n) const;
  void entryNotify() const;

  std::string attributeString(AttributeId id) const override {
    return id == kEntry ? "entry" : Entity::attributeString(id);
  }
  // Registered as "Mox::Dir": `entry` by name (keys, entityAt, delAt, and
  // newAt for a sub-directory); instantiable from a name.
  const Type* fwkType() const override;
  static const Type& moxType();

 private:
  ChildColl<Name, Entity> entry_;
};

class Dir::NotifieeConst : public NotifieeConstOf<Dir, Entity::NotifieeConst> {
 public:
  using NotifieeConstOf::NotifieeConstOf;
  virtual void onEntry(Name) {}
  virtual void onEntrymoxImmediate() {}
  virtual void onEntry() {}
  void handleNotification(AttributeId id) override {
    if (id != kEntry && id != kAllAttributes) {
      Entity::NotifieeConst::handleNotification(id);
      return;
    }
    if (id == kAllAttributes) Entity::NotifieeConst::handleNotification(id);
    onEntrymoxImmediate();
    onEntry();
  }
};

class Dir::Notifiee : public NotifieeOf<Dir, Dir::NotifieeConst> {
 public:
  using NotifieeOf::NotifieeOf;
};

inline void Dir::entryIs(const Ptr<Entity>& e) {
  if (!e) throwNullMutatorParameter("Mox::Dir", "entry");
  const Name n = e->name();
  Ptr<Entity> old = entry_.get(n);
  if (old == e) return;
  entry_.set(n, e);
  e->parentIs(this);
  e->parentAttrIdIs(kEntry);
  if (old && old->parent() == this) old->parentIs(nullptr);
  old.reset();
  notifyKey(*this, kEntry, &NotifieeConst::onEntry, n);
}

inline Ptr<Entity> Dir::entryDel(const Name& n) {
  return childDel(*this, entry_, kEntry, &NotifieeConst::onEntry, n);
}

inline void Dir::entryDelAll() { childDelAll(*this, entry_, kEntry, &NotifieeConst::onEntry); }

inline void Dir::entryNotify(const Name& n) const {
  notifyKey(*this, kEntry, &NotifieeConst::onEntry, n);
}

inline void Dir::entryNotify() const {
  notifyWhole(*this, kEntry, &NotifieeConst::onEntrymoxImmediate, &NotifieeConst::onEntry);
}

}  // namespace Mox
