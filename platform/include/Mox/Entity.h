// Entities: named, notifying state objects with a parent link.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "Mox/Notifier.h"
#include "Mox/Types.h"

namespace Mox {

class Entity : public Notifier {
 public:
  class NotifieeConst;
  class Notifiee;

  // An entity named by its key builds the name the first time it is asked.
  const Name& name() const {
    if (keyNamed_) {
      keyNamed_ = false;
      Name n = moxKeyName();
      if (!n.empty()) nameIs(std::move(n));
    }
    return hasName_ ? names().find(this)->second : emptyName();
  }
  Name notifierName() const override { return name(); }

  // The entity that holds this one in a collection or attribute (plain
  // back reference, cleared when the parent lets go).
  Entity* parent() const { return parent_; }
  void parentIs(Entity* p) { parent_ = p; }
  AttributeId parentAttrId() const { return parentAttrId_; }
  void parentAttrIdIs(AttributeId id) { parentAttrId_ = id; }

  bool isNondestructing() const { return isNondestructing_; }
  void isNondestructingIs(bool b) override;

  // Text name of one of the type's attribute ids.
  virtual std::string attributeString(AttributeId id) const;

  static constexpr AttributeId kIsNondestructingId = 6;

 protected:
  explicit Entity(Name name = Name()) {
    if (!name.empty()) nameIs(std::move(name));
  }
  // Named by the text of its key, which moxKeyName() gives.
  struct KeyNamed {};
  static constexpr KeyNamed keyNamed{};
  explicit Entity(KeyNamed) : keyNamed_(true) {}
  Entity(const Entity& o) : Notifier(o) {
    if (!o.name().empty()) nameIs(o.name());
  }
  // A name lives in the table under the entity's own address: assigning
  // one entity to another would carry the mark without the entry.
  Entity& operator=(const Entity&) = delete;
  ~Entity() override {
    if (hasName_) names().erase(this);
  }

  virtual Name moxKeyName() const { return Name(); }

 private:
  static const Name& emptyName() {
    static const Name* empty = new Name();
    return *empty;
  }
  // The names of the entities that have one, kept aside: most entities are
  // named by their key and asked for their name rarely, so a name is no
  // field of its own. Never destroyed: entities may go during exit.
  static std::unordered_map<const Entity*, Name>& names() {
    static auto* table = new std::unordered_map<const Entity*, Name>();
    return *table;
  }
  void nameIs(Name n) const {
    names().insert_or_assign(this, std::move(n));
    hasName_ = true;
  }
  Entity* parent_ = nullptr;
  AttributeId parentAttrId_ = 0;
  mutable bool keyNamed_ = false;
  bool isNondestructing_ = false;
  mutable bool hasName_ = false;
};

class Entity::NotifieeConst : public NotifieeConstOf<Entity, NotifieeBase> {
 public:
  using NotifieeConstOf::NotifieeConstOf;
  virtual void onIsNondestructing() {}
  void handleNotification(AttributeId id) override {
    if (id == kIsNondestructingId || id == kAllAttributes) onIsNondestructing();
  }
};

class Entity::Notifiee : public NotifieeOf<Entity, Entity::NotifieeConst> {
 public:
  using NotifieeOf::NotifieeOf;
};

inline void Entity::isNondestructingIs(bool b) {
  if (b == isNondestructing_) return;
  isNondestructing_ = b;
  notify(kIsNondestructingId, &NotifieeConst::onIsNondestructing);
}

inline std::string Entity::attributeString(AttributeId id) const {
  if (id == kIsNondestructingId) return "isNondestructing";
  return std::to_string(id);
}

}  // namespace Mox
