#include "Mox/Type.h"

#include <algorithm>

namespace Mox {

namespace {
constexpr AttributeId kFirstOwnAttributeId = 258;
}

const char* attributeKindName(AttributeKind k) {
  switch (k) {
    case AttributeKind::key: return "key";
    case AttributeKind::ctorArg: return "ctor";
    case AttributeKind::scalar: return "scalar";
    case AttributeKind::counter: return "counter";
    case AttributeKind::array: return "array";
    case AttributeKind::valueColl: return "coll";
    case AttributeKind::childColl: return "child coll";
    case AttributeKind::child: return "child";
    case AttributeKind::ref: return "ref";
    case AttributeKind::derived: return "derived";
    case AttributeKind::operation: return "operation";
  }
  return "?";
}

namespace type_detail {
void wrongObject(const char* typeName) {
  throw RangeException(std::string("object is not a ") + typeName);
}

void badArgument(const std::string& what) { throw RangeException(what); }

const Arg& findArg(const Args& args, const std::string& param) {
  for (const Arg& a : args) {
    if (a.name == param) return a;
  }
  throw RangeException("missing argument " + param);
}

void checkArgs(const Args& args, const std::vector<std::string>& params) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& n = args[i].name;
    if (std::find(params.begin(), params.end(), n) == params.end()) {
      throw RangeException("no argument " + n);
    }
    for (size_t j = 0; j < i; ++j) {
      if (args[j].name == n) throw RangeException("argument " + n + " given twice");
    }
  }
}
}  // namespace type_detail

Type::Type(std::string qualifiedName, TypeKind kind, const Type* base)
    : name_(std::move(qualifiedName)), kind_(kind), base_(base) {}

std::string Type::shortName() const {
  size_t p = name_.rfind("::");
  return p == std::string::npos ? name_ : name_.substr(p + 2);
}

bool Type::isA(const Type& other) const {
  for (const Type* t = this; t; t = t->base_) {
    if (t == &other) return true;
  }
  return false;
}

std::vector<const Attribute*> Type::allAttributes() const {
  std::vector<const Attribute*> out;
  for (const Type* t = this; t; t = t->base_) {
    for (const Attribute& a : t->attrs_) out.push_back(&a);
  }
  return out;
}

const Attribute* Type::attribute(std::string_view name) const {
  for (const Type* t = this; t; t = t->base_) {
    for (const Attribute& a : t->attrs_) {
      if (a.name == name) return &a;
    }
  }
  return nullptr;
}

const Attribute* Type::attribute(AttributeId id) const {
  for (const Type* t = this; t; t = t->base_) {
    for (const Attribute& a : t->attrs_) {
      if (a.id == id) return &a;
    }
  }
  return nullptr;
}

AttributeId Type::nextAttributeId() const {
  if (!attrs_.empty()) return attrs_.back().id + 1;
  if (base_) return base_->nextAttributeId();
  return kFirstOwnAttributeId;
}

Type& Type::attributeIs(Attribute a) {
  MOX_ASSERT(!attribute(a.name) && !attribute(a.id));
  attrs_.push_back(std::move(a));
  return *this;
}

const Attribute& Type::require(std::string_view attr) const {
  const Attribute* a = attribute(attr);
  if (!a) throw RangeException(name_ + " has no such attribute: " + std::string(attr));
  return *a;
}

void Type::noAccess(const Attribute& a, const char* what) const {
  throw RangeException("attribute " + name_ + "::" + a.name + " (" + attributeKindName(a.kind) +
                       ") cannot be " + what + " by name");
}

std::string Type::get(const PtrInterface& obj, std::string_view attr) const {
  const Attribute& a = require(attr);
  if (!a.get) noAccess(a, "read");
  return a.get(obj);
}

void Type::set(PtrInterface& obj, std::string_view attr, std::string_view text) const {
  const Attribute& a = require(attr);
  if (!a.set) noAccess(a, "written");
  a.set(obj, text);
}

std::string Type::get(const PtrInterface& obj, std::string_view attr,
                      std::string_view key) const {
  const Attribute& a = require(attr);
  if (!a.getAt) noAccess(a, "read by key");
  return a.getAt(obj, key);
}

void Type::set(PtrInterface& obj, std::string_view attr, std::string_view key,
               std::string_view text) const {
  const Attribute& a = require(attr);
  if (!a.setAt) noAccess(a, "written by key");
  a.setAt(obj, key, text);
}

void Type::setObject(PtrInterface& obj, std::string_view attr, const Ptr<PtrInterface>& o) const {
  const Attribute& a = require(attr);
  if (!a.setObject) noAccess(a, "written with an object");
  a.setObject(obj, o);
}

Arg Type::invoke(PtrInterface& obj, std::string_view name, const Args& args) const {
  const Attribute& a = require(name);
  if (!a.call) noAccess(a, "called");
  return a.call(obj, args);
}

Ptr<PtrInterface> Type::instance(const Args& args) const {
  if (!argFactory_) {
    throw RangeException("type " + name_ + " cannot be instantiated with named arguments");
  }
  return argFactory_(args);
}

Ptr<PtrInterface> Type::instance(const Name& name) const {
  if (!factory_) throw RangeException("type " + name_ + " cannot be instantiated by name");
  return factory_(name);
}

// --- TypeRegistry -----------------------------------------------------------

TypeRegistry& TypeRegistry::instance() {
  // Never destroyed: records may be looked up while other statics go away.
  static TypeRegistry* const r = new TypeRegistry;
  return *r;
}

void TypeRegistry::typeIs(const Type& t) {
  auto [it, inserted] = types_.emplace(t.name(), &t);
  MOX_ASSERT(inserted || it->second == &t);
}

const Type* TypeRegistry::type(std::string_view qualifiedName) const {
  auto it = types_.find(qualifiedName);
  return it == types_.end() ? nullptr : it->second;
}

std::vector<std::string> TypeRegistry::typeNames() const {
  std::vector<std::string> out;
  out.reserve(types_.size());
  for (const auto& [n, t] : types_) out.push_back(n);
  return out;
}

}  // namespace Mox
