// Type records and the registry that finds them by qualified name.
//
// Every generated type registers one record at load time: its qualified
// name, its attributes in declaration order with their ids, text access to
// those attributes on an instance, and a factory when the type can be built
// from a name alone. The host and the debug tools reach attributes by name
// through it:
//
//   const Mox::Type* t = Mox::TypeRegistry::instance().type("Ns::Foo");
//   t->set(*foo, "bar", "12");            // through text, as fooIs(12)
//   std::string s = t->get(*foo, "bar");  // "12"
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Mox/Entity.h"
#include "Mox/Exception.h"
#include "Mox/Ptr.h"
#include "Mox/Text.h"
#include "Mox/Types.h"

namespace Mox {

enum class TypeKind { entity, value, enumeration, other };

enum class AttributeKind {
  key,        // the entity's identity, first constructor argument
  ctorArg,    // a fixed constructor argument
  scalar,     // a plain value
  counter,    // a wrapping counter
  array,      // values indexed from 0
  valueColl,  // keyed values
  childColl,  // keyed child entities
  child,      // one child entity
  ref,        // a reference to another entity
  derived,    // computed on read
  operation,  // a mutator called with named arguments
};

const char* attributeKindName(AttributeKind k);

// One named argument of a call by name, or a call's result: text for a
// value, or an object (an entity or a state machine; null allowed) for a
// reference. Calls by name do not keep const: an object handed in read-only
// reaches a parameter that takes it writable.
struct Arg {
  Arg() = default;
  Arg(std::string n, std::string t) : name(std::move(n)), text(std::move(t)) {}
  Arg(std::string n, const char* t) : name(std::move(n)), text(t) {}
  template <class T, class = std::enable_if_t<std::is_base_of_v<PtrInterface, T>>>
  Arg(std::string n, const Ptr<T>& o)
      : name(std::move(n)), object(const_cast<PtrInterface*>(static_cast<const PtrInterface*>(o.ptr()))), isObject(true) {}
  Arg(std::string n, std::nullptr_t) : name(std::move(n)), isObject(true) {}

  std::string name;
  std::string text;
  Ptr<PtrInterface> object;
  bool isObject = false;
};
using Args = std::vector<Arg>;

// One entry of a keyed collection read through entriesAfter: the text of
// its key, and the text of its value (value collections) or its entity
// (child collections).
struct KeyedEntry {
  std::string key;
  std::string text;
  Ptr<Entity> entity;
};

// Text access to one attribute. Each function is empty when the attribute
// does not offer that access.
struct Attribute {
  Attribute() = default;
  Attribute(AttributeId i, std::string n, AttributeKind k, std::string t)
      : id(i), name(std::move(n)), kind(k), typeName(std::move(t)) {}

  AttributeId id = 0;
  std::string name;
  AttributeKind kind = AttributeKind::scalar;
  std::string typeName;  // as declared, e.g. "Mox::Seconds" or "coll Zenap::IpAddr -> bool"

  std::function<std::string(const PtrInterface&)> get;
  std::function<void(PtrInterface&, std::string_view)> set;
  // Keyed attributes (collections and arrays): the keys present, in order,
  // and access to one entry through the text of its key.
  std::function<std::vector<std::string>(const PtrInterface&)> keys;
  // Keyed collections, a piece at a time: at most `max` entries after the
  // key whose text is `after` (from the first when null), in key order. A
  // walk that goes on after the last key it read behaves as a cursor:
  // entries added behind it are visited, entries removed are skipped.
  std::function<std::vector<KeyedEntry>(const PtrInterface&, const std::string* after, size_t max)>
      entriesAfter;
  std::function<std::string(const PtrInterface&, std::string_view key)> getAt;
  std::function<void(PtrInterface&, std::string_view key, std::string_view value)> setAt;
  std::function<bool(PtrInterface&, std::string_view key)> delAt;
  // Child entities and references: the entity under a key (ignored for a
  // single child or reference), null when none.
  std::function<Ptr<Entity>(const PtrInterface&, std::string_view key)> entityAt;
  // Keyed collections of objects that need not be entities (child state
  // machines, reactors, hooks): the object under a key, null when none.
  std::function<Ptr<PtrInterface>(const PtrInterface&, std::string_view key)> objectAt;
  // Child collections whose child takes only its key: fooIs(key); a single
  // child made from its name: fooIs(name) (the key text is the name).
  std::function<Ptr<Entity>(PtrInterface&, std::string_view key)> newAt;
  // References (and attributes held as a reactor on an entity): writes the
  // object, as fooIs(object) would.
  std::function<void(PtrInterface&, const Ptr<PtrInterface>&)> setObject;
  // Operations and instantiating attributes: called with named arguments,
  // matched to `params` by name.
  std::vector<std::string> params;
  std::function<Arg(PtrInterface&, const Args&)> call;
};

class Type {
 public:
  using Factory = std::function<Ptr<PtrInterface>(const Name&)>;

  Type(std::string qualifiedName, TypeKind kind, const Type* base = nullptr);
  Type(Type&&) = default;
  Type(const Type&) = delete;
  Type& operator=(const Type&) = delete;

  const std::string& name() const { return name_; }
  // The name after the last "::".
  std::string shortName() const;
  TypeKind kind() const { return kind_; }
  const Type* base() const { return base_; }
  bool isA(const Type& other) const;

  // Own attributes in declaration order.
  const std::vector<Attribute>& attributes() const { return attrs_; }
  // Own attributes, then those of the base, and so on.
  std::vector<const Attribute*> allAttributes() const;
  // By name or id, own first, then the base's; null when unknown.
  const Attribute* attribute(std::string_view name) const;
  const Attribute* attribute(AttributeId id) const;
  // The id the next own attribute gets: 258 for a type without a
  // registered base, else one above the base's last.
  AttributeId nextAttributeId() const;

  Type& attributeIs(Attribute a);

  // Text of an attribute of `obj`. Raises RangeException when the type has
  // no such attribute, it cannot be read by name, or obj is not of this type.
  std::string get(const PtrInterface& obj, std::string_view attr) const;
  // Writes an attribute from text, as its setter would (notifying when it
  // changes). Raises RangeException as get() does or when the attribute is
  // read-only, and DeserializationException when the text is not a value.
  void set(PtrInterface& obj, std::string_view attr, std::string_view text) const;
  // Keyed forms for collections and arrays.
  std::string get(const PtrInterface& obj, std::string_view attr, std::string_view key) const;
  void set(PtrInterface& obj, std::string_view attr, std::string_view key,
           std::string_view text) const;

  // Writes a reference (or reactor) attribute with an object. Raises
  // RangeException as set() does, or when the object is of the wrong type.
  void setObject(PtrInterface& obj, std::string_view attr, const Ptr<PtrInterface>& o) const;
  // Calls an operation, or sets an instantiating attribute, with named
  // arguments; returns what it returns (nothing: an empty Arg). Every
  // parameter must be given once and no other: RangeException otherwise,
  // and for an object of the wrong type; DeserializationException for text
  // that does not read.
  Arg invoke(PtrInterface& obj, std::string_view name, const Args& args) const;

  bool instantiable() const { return bool(factory_) || bool(argFactory_); }
  void factoryIs(Factory f) { factory_ = std::move(f); }
  // A new instance built from a name. Raises RangeException when the type
  // has no factory; DeserializationException when the name is not a key.
  Ptr<PtrInterface> instance(const Name& name) const;

  // Instantiation with named arguments (`params`, matched by name).
  using ArgFactory = std::function<Ptr<PtrInterface>(const Args&)>;
  void factoryIs(std::vector<std::string> params, ArgFactory f) {
    factoryParams_ = std::move(params);
    argFactory_ = std::move(f);
  }
  const std::vector<std::string>& factoryParams() const { return factoryParams_; }
  Ptr<PtrInterface> instance(const Args& args) const;

 private:
  const Attribute& require(std::string_view attr) const;
  [[noreturn]] void noAccess(const Attribute& a, const char* what) const;
  std::string name_;
  TypeKind kind_;
  const Type* base_;
  std::vector<Attribute> attrs_;
  Factory factory_;
  std::vector<std::string> factoryParams_;
  ArgFactory argFactory_;
};

// The process-wide list of types by qualified name.
class TypeRegistry {
 public:
  static TypeRegistry& instance();

  // Adds a record; another record under the same name is a programming error.
  void typeIs(const Type& t);
  const Type* type(std::string_view qualifiedName) const;
  // Qualified names in order.
  std::vector<std::string> typeNames() const;
  size_t size() const { return types_.size(); }

 private:
  TypeRegistry() = default;
  std::map<std::string, const Type*, std::less<>> types_;
};

// Registers a type record while the program loads.
struct TypeRegistration {
  explicit TypeRegistration(const Type& t) { TypeRegistry::instance().typeIs(t); }
};

// ---------------------------------------------------------------------------
// Builders the generated records use.

namespace type_detail {
[[noreturn]] void wrongObject(const char* typeName);

template <class C>
const C& as(const PtrInterface& o, const char* typeName) {
  auto* c = dynamic_cast<const C*>(&o);
  if (!c) wrongObject(typeName);
  return *c;
}
template <class C>
C& as(PtrInterface& o, const char* typeName) {
  auto* c = dynamic_cast<C*>(&o);
  if (!c) wrongObject(typeName);
  return *c;
}
}  // namespace type_detail

// get: text of what `read(const C&)` returns.
template <class C, class F>
auto textGetter(const char* typeName, F read) {
  return [typeName, read](const PtrInterface& o) {
    return toText(read(type_detail::as<C>(o, typeName)));
  };
}

// set: reads a T from text and hands it to `write(C&, T)`; empty when T has
// no text reader.
template <class C, class T, class F>
std::function<void(PtrInterface&, std::string_view)> textSetter(const char* typeName,
                                                                 const char* attrName, F write) {
  if constexpr (isTextReadable<T>) {
    return [typeName, attrName, write](PtrInterface& o, std::string_view s) {
      write(type_detail::as<C>(o, typeName), fromText<T>(s, attrName));
    };
  } else {
    return {};
  }
}

namespace type_detail {
template <class P>
Ptr<Entity> asEntity(const P& p) {
  return const_ptr_cast<Entity>(Ptr<const Entity>(p));
}
template <class P>
inline constexpr bool isEntityPtr =
    std::is_convertible_v<typename P::element_type*, const Entity*>;
}  // namespace type_detail

// keys: the text of every key of the collection `coll(const C&)` returns;
// entriesAfter: a piece of it.
template <class C, class CollF>
void keyedAccess(Attribute& a, const char* typeName, CollF coll) {
  a.keys = [typeName, coll](const PtrInterface& o) {
    std::vector<std::string> out;
    coll(type_detail::as<C>(o, typeName)).forEachEntry([&out](const auto& entry) {
      out.push_back(toText(entry.first));
    });
    return out;
  };
  using Coll = std::decay_t<decltype(coll(std::declval<const C&>()))>;
  using K = std::remove_const_t<typename Coll::Entry::first_type>;
  using V = typename Coll::Entry::second_type;
  if constexpr (isTextReadable<K>) {
    a.entriesAfter = [typeName, coll](const PtrInterface& o, const std::string* after, size_t max) {
      const Coll& m = coll(type_detail::as<C>(o, typeName));
      std::vector<KeyedEntry> out;
      out.reserve(std::min(max, m.size()));
      if (max == 0) return out;
      K from{};
      if (after) from = fromText<K>(*after, "key");
      m.forEachAfter(after ? &from : nullptr, [&out, max](const auto& entry) {
        KeyedEntry e;
        e.key = toText(entry.first);
        if constexpr (text_detail::IsPtr<V>::value) {
          if constexpr (type_detail::isEntityPtr<V>) e.entity = type_detail::asEntity(entry.second);
        } else {
          e.text = toText(entry.second);
        }
        out.push_back(std::move(e));
        return out.size() < max;
      });
      return out;
    };
  }
}

// getAt: the text of `read(const C&, K)`.
template <class C, class K, class F>
void entryGetter(Attribute& a, const char* typeName, F read) {
  if constexpr (isTextReadable<K>) {
    a.getAt = [typeName, read](const PtrInterface& o, std::string_view key) {
      return toText(read(type_detail::as<C>(o, typeName), fromText<K>(key, "key")));
    };
  }
}

// setAt: `write(C&, K, V)` with both read from text.
template <class C, class K, class V, class F>
void entrySetter(Attribute& a, const char* typeName, F write) {
  if constexpr (isTextReadable<K> && isTextReadable<V>) {
    a.setAt = [typeName, write](PtrInterface& o, std::string_view key, std::string_view s) {
      write(type_detail::as<C>(o, typeName), fromText<K>(key, "key"), fromText<V>(s, "value"));
    };
  }
}

// delAt: `del(C&, K)`, true when an entry went.
template <class C, class K, class F>
void entryDeleter(Attribute& a, const char* typeName, F del) {
  if constexpr (isTextReadable<K>) {
    a.delAt = [typeName, del](PtrInterface& o, std::string_view key) -> bool {
      return del(type_detail::as<C>(o, typeName), fromText<K>(key, "key"));
    };
  }
}


// entityAt for a child collection: the child under a key.
template <class C, class K, class F>
void entityGetterAt(Attribute& a, const char* typeName, F read) {
  if constexpr (isTextReadable<K>) {
    a.entityAt = [typeName, read](const PtrInterface& o, std::string_view key) {
      return type_detail::asEntity(read(type_detail::as<C>(o, typeName), fromText<K>(key, "key")));
    };
  }
}

// entityAt for a single child or a reference (the key is ignored).
template <class C, class F>
void entityGetter(Attribute& a, const char* typeName, F read) {
  using P = decltype(read(std::declval<const C&>()));
  if constexpr (type_detail::isEntityPtr<P>) {
    a.entityAt = [typeName, read](const PtrInterface& o, std::string_view) {
      return type_detail::asEntity(read(type_detail::as<C>(o, typeName)));
    };
  }
}

// newAt: creates (or finds) the child under a key.
template <class C, class K, class F>
void entityMaker(Attribute& a, const char* typeName, F make) {
  if constexpr (isTextReadable<K>) {
    a.newAt = [typeName, make](PtrInterface& o, std::string_view key) {
      return type_detail::asEntity(make(type_detail::as<C>(o, typeName), fromText<K>(key, "key")));
    };
  }
}

// --- calls with named arguments ---------------------------------------------

namespace type_detail {
template <class T>
struct PtrTarget {
  static constexpr bool value = false;
};
template <class T>
struct PtrTarget<Ptr<T>> {
  static constexpr bool value = true;
  using type = T;
};
template <class T>
struct PtrTarget<ValidPtr<T>> : PtrTarget<Ptr<T>> {};
template <class T>
struct PtrTarget<T*> : PtrTarget<Ptr<T>> {};

[[noreturn]] void badArgument(const std::string& what);
// The argument named `param`; raises when it is missing.
const Arg& findArg(const Args& args, const std::string& param);
// Raises for an argument that is no parameter, or a parameter given twice.
void checkArgs(const Args& args, const std::vector<std::string>& params);

// The parameter of type P from its argument.
template <class P>
P argValue(const Arg& a) {
  if constexpr (PtrTarget<P>::value) {
    using T = typename PtrTarget<P>::type;
    if (!a.isObject && !a.text.empty()) badArgument("argument " + a.name + " takes an object");
    auto* t = dynamic_cast<std::remove_const_t<T>*>(a.object.ptr());
    if (a.object && !t) badArgument("argument " + a.name + " is an object of another type");
    if constexpr (std::is_pointer_v<P>) {
      return t;
    } else {
      return P(Ptr<T>(t));
    }
  } else {
    if (a.isObject) badArgument("argument " + a.name + " takes a value");
    return fromText<P>(a.text, a.name.c_str());
  }
}

// A call's result as an Arg.
template <class R>
Arg argResult(R&& r) {
  using D = std::decay_t<R>;
  if constexpr (PtrTarget<D>::value) {
    return Arg("", Ptr<typename PtrTarget<D>::type>(r));
  } else {
    return Arg("", toText(r));
  }
}

template <class R, class F, class... P, size_t... I>
Arg callWith(F& f, const Args& args, const std::vector<std::string>& params,
             std::index_sequence<I...>) {
  checkArgs(args, params);
  // Every argument is read before the call, in parameter order.
  std::tuple<std::decay_t<P>...> values{argValue<std::decay_t<P>>(findArg(args, params[I]))...};
  if constexpr (std::is_void_v<R>) {
    f(std::get<I>(values)...);
    return Arg();
  } else {
    return argResult(f(std::get<I>(values)...));
  }
}
}  // namespace type_detail

// An operation (or instantiating attribute) `fn` of C, called by name with
// the parameter names `params`, one per parameter of fn.
template <class C, class R, class... P>
Attribute operationAttribute(AttributeId id, std::string name, const char* typeName,
                             R (C::*fn)(P...), std::vector<std::string> params,
                             AttributeKind kind = AttributeKind::operation) {
  MOX_ASSERT(params.size() == sizeof...(P));
  Attribute a(id, std::move(name), kind, "operation");
  a.params = params;
  a.call = [typeName, fn, params](PtrInterface& o, const Args& args) {
    C& c = type_detail::as<C>(o, typeName);
    auto f = [&c, fn](auto&&... v) -> decltype(auto) { return (c.*fn)(v...); };
    return type_detail::callWith<R, decltype(f), P...>(f, args, params,
                                                        std::index_sequence_for<P...>());
  };
  return a;
}

// Instantiation with named arguments through a free factory function.
template <class R, class... P>
void argFactoryIs(Type& t, R (*fn)(P...), std::vector<std::string> params) {
  MOX_ASSERT(params.size() == sizeof...(P));
  t.factoryIs(params, [fn, params](const Args& args) -> Ptr<PtrInterface> {
    auto f = [fn](auto&&... v) { return fn(v...); };
    Arg r = type_detail::callWith<R, decltype(f), P...>(f, args, params,
                                                        std::index_sequence_for<P...>());
    return r.object;
  });
}

// setObject: `write(C&, Ptr<T>)` with the object cast to T (null allowed).
template <class C, class P, class F>
void objectSetter(Attribute& a, const char* typeName, F write) {
  a.setObject = [typeName, write, attr = a.name](PtrInterface& o, const Ptr<PtrInterface>& v) {
    Arg arg(attr, v);
    write(type_detail::as<C>(o, typeName), type_detail::argValue<P>(arg));
  };
}

// Declares the record of a hand-written type C, one call per attribute in
// declaration order (ids from 258, or after the base's):
//
//   Mox::TypeBuilder<GlueSm>(t, kName)
//       .value("name", Mox::AttributeKind::ctorArg, "Mox::Name", &GlueSm::name)
//       .entity("config", Mox::AttributeKind::ref, "ref Config const", &GlueSm::config,
//               &GlueSm::configIs)
//       .value("snoopingSync", Mox::AttributeKind::scalar, "bool", &GlueSm::snoopingSync,
//              &GlueSm::snoopingSyncIs)
//       .operation("handleDisabledIntf", &GlueSm::handleDisabledIntf, {"intfId", "override"});
template <class C>
class TypeBuilder {
 public:
  TypeBuilder(Type& t, const char* typeName) : t_(t), name_(typeName) {}

  // A value read as text, and written from text through `set`.
  template <class G>
  TypeBuilder& value(const char* attr, AttributeKind kind, const char* typeName, G get) {
    Attribute a = start(attr, kind, typeName, get);
    return add(std::move(a));
  }
  template <class G, class R, class P>
  TypeBuilder& value(const char* attr, AttributeKind kind, const char* typeName, G get,
                     R (C::*set)(P)) {
    Attribute a = start(attr, kind, typeName, get);
    using T = std::decay_t<P>;
    a.set = textSetter<C, T>(name_, attr, [set](C& c, const T& v) { (c.*set)(v); });
    return add(std::move(a));
  }
  // An entity (a reference, a single child, the entity a reactor follows):
  // reads as its name and gives the entity; `set` writes it with an object.
  template <class G>
  TypeBuilder& entity(const char* attr, AttributeKind kind, const char* typeName, G get) {
    Attribute a = start(attr, kind, typeName, get);
    entityGetter<C>(a, name_, [get](const C& c) { return std::invoke(get, c); });
    return add(std::move(a));
  }
  template <class G, class R, class P>
  TypeBuilder& entity(const char* attr, AttributeKind kind, const char* typeName, G get,
                      R (C::*set)(P)) {
    Attribute a = start(attr, kind, typeName, get);
    entityGetter<C>(a, name_, [get](const C& c) { return std::invoke(get, c); });
    objectSetter<C, std::decay_t<P>>(a, name_, [set](C& c, const std::decay_t<P>& v) { (c.*set)(v); });
    return add(std::move(a));
  }
  // A single child created from its name through `make` (fooIs(name)).
  template <class G, class R>
  TypeBuilder& namedChild(const char* attr, const char* typeName, G get, R (C::*make)(const Name&)) {
    Attribute a = start(attr, AttributeKind::child, typeName, get);
    entityGetter<C>(a, name_, [get](const C& c) { return std::invoke(get, c); });
    entityMaker<C, Name>(a, name_, [make](C& c, const Name& n) { return (c.*make)(n); });
    return add(std::move(a));
  }
  // A keyed collection: its keys through the cursor `it` (fooIterator),
  // and the object under a key through `at` (foo(key)); an entity under a
  // key is also reachable with entityAt.
  template <class Cursor, class R, class KP>
  TypeBuilder& keyed(const char* attr, AttributeKind kind, const char* typeName,
                     Cursor (C::*it)() const, R (C::*at)(KP) const) {
    using K = std::decay_t<KP>;
    Attribute a(t_.nextAttributeId(), attr, kind, typeName);
    const char* n = name_;
    a.keys = [n, it](const PtrInterface& o) {
      std::vector<std::string> out;
      for (Cursor c = (type_detail::as<C>(o, n).*it)(); c; ++c) out.push_back(toText(c.key()));
      return out;
    };
    if constexpr (isTextReadable<K>) {
      a.objectAt = [n, at](const PtrInterface& o, std::string_view key) -> Ptr<PtrInterface> {
        auto p = (type_detail::as<C>(o, n).*at)(fromText<K>(key, "key"));
        return Ptr<PtrInterface>(const_cast<PtrInterface*>(static_cast<const PtrInterface*>(p.ptr())));
      };
      if constexpr (type_detail::isEntityPtr<std::decay_t<R>>) {
        entityGetterAt<C, K>(a, n, [at](const C& c, const K& k) { return (c.*at)(k); });
      }
    }
    return add(std::move(a));
  }
  // The two framework switches of a state machine, offered by name:
  // hasNotificationActiveIs(b) and moxDoZombieReactors(zombie).
  TypeBuilder& switches() {
    using S = void (C::*)(bool);
    operation("hasNotificationActiveIs", static_cast<S>(&C::hasNotificationActiveIs), {"b"});
    return operation("moxDoZombieReactors", static_cast<S>(&C::moxDoZombieReactors), {"zombie"});
  }
  // A plain (not counted) back pointer to the owner, read as the owner's
  // type name, or "null" while there is none.
  template <class G>
  TypeBuilder& owner(const char* attr, const char* ownerType, G get) {
    Attribute a(t_.nextAttributeId(), attr, AttributeKind::scalar, ownerType);
    a.get = [n = name_, ownerType, get](const PtrInterface& o) {
      return std::string(std::invoke(get, type_detail::as<C>(o, n)) ? ownerType : "null");
    };
    return add(std::move(a));
  }
  // A keyed collection reached by key only (no cursor to list its keys):
  // the object under a key through `at` (foo(key)), a counted or a plain
  // pointer.
  template <class R, class KP>
  TypeBuilder& byKey(const char* attr, const char* typeName, R (C::*at)(KP) const) {
    using K = std::decay_t<KP>;
    Attribute a(t_.nextAttributeId(), attr, AttributeKind::childColl, typeName);
    a.objectAt = [n = name_, at](const PtrInterface& o, std::string_view key) {
      auto p = (type_detail::as<C>(o, n).*at)(fromText<K>(key, "key"));
      const PtrInterface* raw = nullptr;
      if constexpr (std::is_pointer_v<decltype(p)>) {
        raw = p;
      } else {
        raw = p.ptr();
      }
      return Ptr<PtrInterface>(const_cast<PtrInterface*>(raw));
    };
    return add(std::move(a));
  }
  // A keyed collection of values: its keys through the cursor `it`, an
  // entry read through `get`, written through `set` and removed through
  // `del` (a removal that took an entry changes `size`).
  template <class Cursor, class V, class KP, class R1, class KP2, class VP, class R2, class KP3>
  TypeBuilder& values(const char* attr, const char* typeName, Cursor (C::*it)() const,
                      V (C::*get)(KP) const, R1 (C::*set)(KP2, VP), R2 (C::*del)(KP3),
                      size_t (C::*size)() const) {
    using K = std::decay_t<KP>;
    using T = std::decay_t<VP>;
    Attribute a(t_.nextAttributeId(), attr, AttributeKind::valueColl, typeName);
    const char* n = name_;
    a.keys = [n, it](const PtrInterface& o) {
      std::vector<std::string> out;
      for (Cursor c = (type_detail::as<C>(o, n).*it)(); c; ++c) out.push_back(toText(c.key()));
      return out;
    };
    entryGetter<C, K>(a, n, [get](const C& c, const K& k) { return (c.*get)(k); });
    entrySetter<C, K, T>(a, n, [set](C& c, const K& k, const T& v) { (c.*set)(k, v); });
    entryDeleter<C, K>(a, n, [del, size](C& c, const K& k) {
      const size_t before = (c.*size)();
      (c.*del)(k);
      return (c.*size)() != before;
    });
    return add(std::move(a));
  }
  // An operation called with named arguments; with another kind, an
  // instantiating attribute set with named arguments.
  template <class R, class... P>
  TypeBuilder& operation(const char* attr, R (C::*fn)(P...), std::vector<std::string> params,
                         AttributeKind kind = AttributeKind::operation) {
    return add(operationAttribute(t_.nextAttributeId(), attr, name_, fn, std::move(params), kind));
  }
  // A query called with named arguments, that changes nothing.
  template <class R, class... P>
  TypeBuilder& operation(const char* attr, R (C::*fn)(P...) const,
                         std::vector<std::string> params) {
    MOX_ASSERT(params.size() == sizeof...(P));
    Attribute a(t_.nextAttributeId(), attr, AttributeKind::operation, "operation");
    a.params = params;
    a.call = [n = name_, fn, params](PtrInterface& o, const Args& args) {
      const C& c = type_detail::as<C>(o, n);
      auto f = [&c, fn](auto&&... v) -> decltype(auto) { return (c.*fn)(v...); };
      return type_detail::callWith<R, decltype(f), P...>(f, args, params,
                                                          std::index_sequence_for<P...>());
    };
    return add(std::move(a));
  }
  // A handler with a keyed form `one` and a whole form `all` of the same
  // name (handleFoo(key) and handleFoo()): called with its named arguments
  // it runs `one`, called with none it runs `all`.
  template <class R, class... P, class R2>
  TypeBuilder& operation(const char* attr, R (C::*one)(P...), std::vector<std::string> params,
                         R2 (C::*all)()) {
    Attribute a = operationAttribute(t_.nextAttributeId(), attr, name_, one, std::move(params));
    a.call = [keyed = std::move(a.call), n = name_, all](PtrInterface& o, const Args& args) {
      if (!args.empty()) return keyed(o, args);
      (type_detail::as<C>(o, n).*all)();
      return Arg();
    };
    return add(std::move(a));
  }
  // Instantiation with named arguments through a free factory.
  template <class R, class... P>
  TypeBuilder& factory(R (*fn)(P...), std::vector<std::string> params) {
    argFactoryIs(t_, fn, std::move(params));
    return *this;
  }

 private:
  template <class G>
  Attribute start(const char* attr, AttributeKind kind, const char* typeName, G get) {
    Attribute a(t_.nextAttributeId(), attr, kind, typeName);
    a.get = textGetter<C>(name_, [get](const C& c) { return std::invoke(get, c); });
    return a;
  }
  TypeBuilder& add(Attribute a) {
    t_.attributeIs(std::move(a));
    return *this;
  }
  Type& t_;
  const char* name_;
};

// A factory building C from the text of its one constructor argument.
template <class C, class K>
Type::Factory keyFactory() {
  if constexpr (isTextReadable<K>) {
    return [](const Name& n) -> Ptr<PtrInterface> { return make<C>(fromText<K>(n, "key")); };
  } else {
    return {};
  }
}

}  // namespace Mox
