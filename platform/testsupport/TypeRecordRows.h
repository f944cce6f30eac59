// Table-driven checks of type records: each row names a type, gives an
// object of it and touches what the type offers by name.
//
//   Mox::Testing::reachEachByName({
//       {"Ns::FooSm", [&] { return Mox::Ptr<Mox::PtrInterface>(foo); },
//        [](const Mox::Type& t, Mox::PtrInterface& o) { t.set(o, "bar", "1"); }},
//   });
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Mox/Type.h"

namespace Mox::Testing {

struct TypeRecordRow {
  const char* type;
  // The row's object, made when the row runs (after the rows before it).
  std::function<Ptr<PtrInterface>()> object;
  // What the type offers by name, touched through its record.
  std::function<void(const Type&, PtrInterface&)> touch;
};

// The registered record of `name`; raises when there is none.
inline const Type& registeredType(const char* name) {
  const Type* t = TypeRegistry::instance().type(name);
  if (!t) throw std::runtime_error(std::string("no type ") + name);
  return *t;
}

// For each row in order: the record is found, is the type its object names,
// reads every readable attribute (its own and its bases'), offers the two
// framework switches when `switches`, and the row's touch runs.
inline void reachEachByName(const std::vector<TypeRecordRow>& rows, bool switches = true) {
  for (const TypeRecordRow& row : rows) {
    SCOPED_TRACE(row.type);
    const Type& t = registeredType(row.type);
    Ptr<PtrInterface> o = row.object();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->fwkType(), &t);
    for (const Attribute* a : t.allAttributes()) {
      if (a->get) {
        EXPECT_NO_THROW(a->get(*o)) << a->name;
      }
    }
    if (switches) {
      EXPECT_TRUE(t.attribute("hasNotificationActiveIs"));
      EXPECT_TRUE(t.attribute("moxDoZombieReactors"));
    }
    row.touch(t, *o);
  }
}

}  // namespace Mox::Testing
