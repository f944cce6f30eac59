// The state types load with a shared object that links the platform, even
// when nothing in it names them.

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(WholeStateLinkTest, TypesRegisterInASharedObjectThatNamesNone) {
  void* so = ::dlopen(GW_STATE_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(so, nullptr) << ::dlerror();
  using Registered = bool (*)(const char*);
  using RoundTrip = bool (*)(const char*, const char*, const char*);
  auto registered = reinterpret_cast<Registered>(::dlsym(so, "gwStateTypeRegistered"));
  auto roundTrip = reinterpret_cast<RoundTrip>(::dlsym(so, "gwStateRoundTrip"));
  ASSERT_TRUE(registered && roundTrip);

  for (const char* name :
       {"Bridging::IgmpSnooping::Config", "Bridging::IgmpSnooping::VlanConfig",
        "Bridging::IgmpSnooping::Status", "Bridging::EthGroup", "Bridging::IgmpSnooping::SyncStatus",
        "Bridging::IgmpSnooping::IgmpContextStatus", "Agent::AgentCommandRequest",
        "Agent::AgentCommandResult", "Bridging::IgmpSnooping::IgmpV3ModeState"}) {
    EXPECT_TRUE(registered(name)) << name;
  }
  EXPECT_FALSE(registered("Bridging::IgmpSnooping::NoSuchType"));
  EXPECT_TRUE(roundTrip("Bridging::IgmpSnooping::SwForceConfig", "forceDisabledReason", "lab"));
  // Stays loaded: its type registry lives for the whole process.
}

}  // namespace
