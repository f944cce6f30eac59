// A directory: a named entity whose one attribute is a collection of named
// entities of any type (a mount point of other state, the debug
// command-request directory).
#pragma once

#include <string>

#include "Mox/Accessors.h"
#include "Mox/Entity.h"
#include "Mox/Types.h"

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
  ~Dir() override;

  Ptr<Entity> entry(const Name& name) const { return entry_.get(name); }
  // Adds `e` under its name, as this directory's child, and notifies; the
  // same entity again is silent. Another entity under that name raises the
  // name-in-use exception and changes nothing; null raises the range
  // exception.
  Ptr<Entity> entryIs(const Ptr<Entity>& e);
  // A new, empty directory under `name`, or the directory already there. An
  // entry there that is no directory raises the name-in-use exception.
  Ptr<Dir> entryIs(const Name& name);
  Ptr<Entity> entryDel(const Name& name);
  Ptr<Entity> entryDel(const EntryIteratorConst& it) { return entryDel(it.key()); }
  void entryDelAll();
  size_t entrySize() const { return entry_.size(); }
  bool entryContains(const Name& name) const { return entry_.contains(name); }
  EntryIteratorConst entryIterator() const { return entry_.cursor(this); }
  EntryIteratorConst entryIterator(const Name& from) const { return entry_.cursorAt(from, this); }
  void entryNotify(const Name& name) const;
  void entryNotify() const;

  std::string attributeString(AttributeId id) const override;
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
    if (id == kEntry || id == kAllAttributes) {
      if (id == kAllAttributes) Entity::NotifieeConst::handleNotification(id);
      onEntrymoxImmediate();
      onEntry();
      return;
    }
    Entity::NotifieeConst::handleNotification(id);
  }
};

class Dir::Notifiee : public NotifieeOf<Dir, Dir::NotifieeConst> {
 public:
  using NotifieeOf::NotifieeOf;
};

}  // namespace Mox
