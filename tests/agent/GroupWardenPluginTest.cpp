// The shared library the host loads: it carries the agent's type records,
// and the root is found and created by its type name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "Mox/Type.h"

namespace {

TEST(GroupWardenPluginTest, TheRootIsFoundAndMadeByItsTypeName) {
  void* so = ::dlopen(GW_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(so, nullptr) << ::dlerror();
  using Registry = const Mox::TypeRegistry* (*)();
  auto registry = reinterpret_cast<Registry>(::dlsym(so, "groupWardenTypeRegistry"));
  ASSERT_TRUE(registry);
  const Mox::TypeRegistry* types = registry();
  ASSERT_NE(types, &Mox::TypeRegistry::instance());  // the library's own

  const Mox::Type* root = types->type("GroupWarden::Root");
  ASSERT_TRUE(root);
  ASSERT_TRUE(root->instantiable());
  for (const char* name : {"GroupWarden::AgentCreator", "GroupWarden::DebugCliCallback",
                           "IgmpShim::GlueSm", "Bridging::IgmpSnooping::Config"}) {
    EXPECT_TRUE(types->type(name)) << name;
  }
  {
    Mox::Ptr<Mox::PtrInterface> r = root->instance("root");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fwkType(), root);
    EXPECT_EQ(root->get(*r, "agent"), root->get(*r, "agent"));
    ASSERT_TRUE(root->attribute("agent"));
    EXPECT_EQ(root->attribute("agent")->params.size(), 22u);
  }
  // Stays loaded: its type registry lives for the whole process.
}

}  // namespace
