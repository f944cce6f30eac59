// The snooping configuration, the published and peer status and the
// command-request types: the attribute order the readers and the by-name
// access rely on, the defaults and enum numbers that decide behaviour, and
// the published trees.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Agent/AgentCommandRequest.h"
#include "Agent/AgentCommandResult.h"
#include "Bridging/EthGroup.h"
#include "Bridging/IgmpSnooping/Config.h"
#include "Bridging/IgmpSnooping/GlobalQuerierConfig.h"
#include "Bridging/IgmpSnooping/HwConfig.h"
#include "Bridging/IgmpSnooping/IpGroup.h"
#include "Bridging/IgmpSnooping/Status.h"
#include "Bridging/IgmpSnooping/SyncStatus.h"
#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "Bridging/IgmpSnooping/VlanConfig.h"
#include "Bridging/IgmpSnooping/VlanQuerierConfig.h"
#include "Bridging/IgmpSnooping/VlanStatus.h"
#include "Mox/Type.h"

namespace Bridging::IgmpSnooping {
namespace {

using Mox::Ptr;

Zenap::IntfId intf(const char* name) { return Zenap::IntfId(name); }

// Returns the attribute names in the order the registered type lists them. An unknown type gives
// one marker entry, so the comparison fails with a readable text instead of following a null
// pointer.
std::vector<std::string> attributeNames(const char* type) {
  const Mox::Type* t = Mox::TypeRegistry::instance().type(type);
  std::vector<std::string> names;
  if (!t) return {"<not registered>"};
  for (const Mox::Attribute& a : t->attributes()) names.push_back(a.name);
  return names;
}

// The readers' notifiees and the by-name access follow these orders.
TEST(SnoopingStateTest, AttributesInDeclarationOrder) {
  // Each row is the complete list for its type, so adding, removing, renaming or moving an
  // attribute fails the test until the row is changed as well.
  const struct {
    const char* type;
    std::vector<std::string> attrs;
  } cases[] = {
      {"Bridging::IgmpSnooping::Config",
       {"vlanDefaultEnabled", "robustness", "restartQueryInterval", "globalQuerierConfig",
        "globalReportFloodingEnabled", "switchPort", "vlanConfig", "intfConfig", "immediateLeave",
        "intfRestartQueryTime", "initialQueryTime", "initialQueryCount"}},
      {"Bridging::IgmpSnooping::VlanConfig",
       {"vlanId", "enabled", "vlanQuerierConfig", "routerIntf", "ipGroup", "maxGroups",
        "immediateLeave", "reportFloodingConfig", "switchPort"}},
      {"Bridging::IgmpSnooping::IpGroup", {"addr", "intf"}},
      {"Bridging::IgmpSnooping::VlanQuerierConfig",
       {"vlanId", "enabledConfigured", "ipAddrConfigured", "queryIntervalConfigured",
        "queryResponseIntervalConfigured", "querierVersionConfigured",
        "lastMemberQueryCountConfigured", "lastMemberQueryIntervalConfigured",
        "startupQueryCountConfigured", "startupQueryIntervalConfigured", "mtuConfigured"}},
      {"Bridging::IgmpSnooping::GlobalQuerierConfig",
       {"enabled", "ipAddr", "queryInterval", "queryResponseInterval", "querierVersion",
        "lastMemberQueryInterval", "lastMemberQueryCount", "startupQueryInterval",
        "startupQueryCount", "mtu"}},
      {"Bridging::IgmpSnooping::SwForceConfig", {"forceEnabledPorts", "forceDisabledReason"}},
      {"Bridging::IgmpSnooping::HwConfig",
       {"swFloodPim", "swFloodLinkLocal", "swFloodIgmpNoCore", "swFloodPimNoCore",
        "swFloodOtherNoCore"}},
      {"Bridging::IgmpSnooping::IntfConfig", {"intf", "profileName"}},
      {"Bridging::IgmpSnooping::CounterConfig", {"counterUpdateRequestTime"}},
      {"Bridging::IgmpSnooping::Status", {"vlanStatus", "counterUpdateTime"}},
      {"Bridging::IgmpSnooping::VlanStatus", {"vlanId", "routerIntf", "ethGroup", "useVlanFloodset"}},
      {"Bridging::EthGroup", {"addr", "intf"}},
      {"Bridging::IgmpSnooping::SyncStatus", {"vlanStatus"}},
      {"Bridging::IgmpSnooping::SyncVlanStatus",
       {"vlanId", "routerIntf", "ethGroup", "querierStatus", "negStatus"}},
      {"Bridging::IgmpSnooping::EthernetGroup", {"addr", "groupIntf"}},
      {"Bridging::IgmpSnooping::InterfaceStatus", {"intf", "intfAddr"}},
      {"Bridging::IgmpSnooping::GroupMembershipStatus", {"group", "intfStatus"}},
      {"Bridging::IgmpSnooping::IntfMembershipStatus", {"intf", "repStatus"}},
      {"Bridging::IgmpSnooping::ReporterStatus", {"reporter", "mode", "src"}},
      {"Bridging::IgmpSnooping::IgmpV3ModeState", {"filterMode", "time"}},
      {"Agent::AgentCommandCallback", {"commandType"}},
  };
  for (const auto& c : cases) {
    // An expectation and not an assertion, so one run reports every type that differs.
    EXPECT_EQ(attributeNames(c.type), c.attrs) << c.type;
  }
}

TEST(SnoopingStateTest, DefaultsAndEnumNumbersThatDecideBehaviour) {
  // A fresh VLAN entry changes nothing: no group limit (0 would refuse every
  // group), snooping, immediate leave and querier follow the switch.
  auto vlan = Mox::make<VlanConfig>(Bridging::VlanId(10));
  EXPECT_EQ(vlan->maxGroups(), 65535);
  // Zero is the value that leaves the decision to the switch-wide setting; the enumerators checked
  // below must therefore keep clear of it.
  EXPECT_EQ(vlan->enabled(), 0u);
  EXPECT_EQ(vlan->immediateLeave(), 0u);
  EXPECT_EQ(vlan->reportFloodingConfig(), 0u);
  // The numbers do not share one meaning: 1 stands for disabled in the VLAN state but for enabled
  // in report flooding and the querier, and for immediate leave disabled is 2. Mixing them up
  // would turn a setting round.
  EXPECT_EQ(static_cast<Mox::U32>(vlanStateDisabled), 1u);
  EXPECT_EQ(static_cast<Mox::U32>(immediateLeaveDisabled), 2u);
  EXPECT_EQ(static_cast<Mox::U32>(reportFloodingConfigEnabled), 1u);
  EXPECT_EQ(static_cast<Mox::U32>(querierEnabledOn), 1u);

  // Every per-VLAN querier value starts as "not set".
  auto querier = vlan->vlanQuerierConfigIs(Bridging::VlanId(10));
  const Mox::Type* qt = querier->fwkType();
  // Walks the type's own attribute list, so a scalar added later is checked without touching this
  // test.
  for (const Mox::Attribute& a : qt->attributes()) {
    // The text comparison below is meant for scalars; attributes of other kinds are passed over.
    if (a.kind != Mox::AttributeKind::scalar) continue;
    const std::string v = qt->get(*querier, a.name);
    // The accepted texts cover numbers, the address and the two enumerations in their unset state.
    // A new scalar whose unset value reads differently needs its text added here.
    EXPECT_TRUE(v == "0" || v == "0.0.0.0" || v == "querierEnabledDefault" ||
                v == "igmpVersionUnset")
        << a.name << " = " << v;
  }

  auto config = Mox::make<Config>("config");
  EXPECT_TRUE(config->vlanDefaultEnabled());
  EXPECT_EQ(config->robustness(), 2u);
  // The global querier settings do not exist until they are created, so a reader has to expect
  // null.
  EXPECT_FALSE(config->globalQuerierConfig());
  auto global = config->globalQuerierConfigIs("globalQuerierConfig");
  EXPECT_EQ(global->queryInterval(), 125.0);
  EXPECT_EQ(global->lastMemberQueryCount(), 0u);  // follows the robustness
  EXPECT_EQ(global->startupQueryInterval(), 0.0);  // a quarter of the query interval

  auto hw = Mox::make<HwConfig>("hwConfig");
  // All five flags start as true; they are joined in one expectation, so a failure does not tell
  // which of them differs.
  EXPECT_TRUE(hw->swFloodPim() && hw->swFloodLinkLocal() && hw->swFloodIgmpNoCore() &&
              hw->swFloodPimNoCore() && hw->swFloodOtherNoCore());

  // A request nobody gave a descriptor closes nothing that is open.
  EXPECT_EQ(Mox::make<Agent::AgentCommandRequest>("r")->fd(), 0xffffffffu);
}

// The numbers the configuration side writes are kept, named or not.
TEST(SnoopingStateTest, EnumSettingsByNameTakeNamesAndNumbers) {
  auto vlan = Mox::make<VlanConfig>(Bridging::VlanId(10));
  // The type object gives access by attribute name, with values passed as text in both directions.
  const Mox::Type* t = vlan->fwkType();
  t->set(*vlan, "immediateLeave", "immediateLeaveDisabled");
  EXPECT_EQ(vlan->immediateLeave(), immediateLeaveDisabled);
  // A number in text form is accepted as well: "1" is stored as vlanStateDisabled, and reading it
  // back gives the enumerator's name instead of the number.
  t->set(*vlan, "enabled", "1");
  EXPECT_EQ(vlan->enabled(), vlanStateDisabled);
  EXPECT_EQ(t->get(*vlan, "enabled"), "vlanStateDisabled");
  // A text that is neither a number nor a known enumerator throws, and the next line shows that
  // the attribute keeps its earlier value.
  EXPECT_THROW(t->set(*vlan, "reportFloodingConfig", "flood"), Mox::DeserializationException);
  EXPECT_EQ(vlan->reportFloodingConfig(), reportFloodingConfigDefault);
}

TEST(SnoopingStateTest, MountedTypesBuildByName) {
  for (const char* name :
       {"Bridging::IgmpSnooping::Config", "Bridging::IgmpSnooping::SwForceConfig",
        "Bridging::IgmpSnooping::CounterConfig", "Bridging::IgmpSnooping::Status",
        "Bridging::IgmpSnooping::SyncStatus", "Bridging::IgmpSnooping::HwConfig",
        "Agent::AgentCommandRequestStatus", "Agent::AgentCommandRequest"}) {
    const Mox::Type* t = Mox::TypeRegistry::instance().type(name);
    // Asserted because the pointer is dereferenced right after; the name tells which row failed.
    ASSERT_NE(t, nullptr) << name;
    Ptr<Mox::PtrInterface> obj = t->instance("localStatus");
    // instance() hands back the general base type, so the cast is needed to reach name() and
    // fwkType(), and it gives null for a type that is no entity. The raw pointer stays valid while
    // obj holds the object.
    auto* e = dynamic_cast<Mox::Entity*>(obj.ptr());
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->name(), "localStatus");
    // Compares addresses: the object must report the very type object the registry returned.
    EXPECT_EQ(e->fwkType(), t);
  }
  // This name has to be registered, but nothing is built from it.
  EXPECT_TRUE(Mox::TypeRegistry::instance().type("Bridging::IgmpSnooping::immediateLeaveVlanState"));
}

// The published tree as the glue writes it and the rest of the switch reads
// it: VLAN, Ethernet group, member ports, each reachable by name too.
TEST(SnoopingStateTest, PublishedAndAdvertisedTrees) {
  auto status = Mox::make<Status>("status");
  const Zenap::EthAddr mac(Zenap::EthAddr::Bytes{0x01, 0x00, 0x5e, 0x01, 0x01, 0x01});
  auto vlan = status->vlanStatusIs(Bridging::VlanId(10));
  auto group = vlan->ethGroupIs(mac);
  group->intfIs(intf("Ethernet2"));
  // A port stored with false remains a member of the collection, so it is still listed among the
  // keys below and reads as "false".
  group->intfIs(intf("Ethernet10"), false);
  vlan->routerIntfIs(intf("Ethernet3"));
  EXPECT_EQ(group->parent(), vlan.ptr());
  EXPECT_EQ(vlan->parent(), status.ptr());
  // Asking again for VLAN 10 returns the entry with its groups instead of an empty new one.
  EXPECT_EQ(status->vlanStatusIs(Bridging::VlanId(10)), vlan);

  const Mox::Type* st = status->fwkType();
  // Finds the child through the attribute's name and the key as text, "10" for VLAN 10, and must
  // arrive at the same object as the typed call.
  Ptr<Mox::Entity> byName = st->attribute("vlanStatus")->entityAt(*status, "10");
  ASSERT_EQ(byName, vlan);
  const Mox::Type* vt = vlan->fwkType();
  EXPECT_EQ(vt->attribute("ethGroup")->keys(*vlan), (std::vector<std::string>{"01:00:5e:01:01:01"}));
  const Mox::Type* gt = group->fwkType();
  // Ethernet2 comes before Ethernet10, although a plain comparison of the texts would put it
  // after.
  EXPECT_EQ(gt->attribute("intf")->keys(*group),
            (std::vector<std::string>{"Ethernet2", "Ethernet10"}));
  EXPECT_EQ(gt->get(*group, "intf", "Ethernet10"), "false");

  auto adv = Mox::make<SyncStatus>("advStatus");
  auto advVlan = adv->vlanStatusIs(Bridging::VlanId(10));
  // Each call returns the child it created or found, so the chain builds group, port and group
  // address below the VLAN in one statement.
  advVlan->ethGroupIs(mac)->groupIntfIs(intf("Port-Channel1"))->intfAddrIs(
      Zenap::IpAddr(std::string_view("239.1.1.1")));
  EXPECT_EQ(advVlan->parent(), adv.ptr());
  // The look-ups without "Is" walk the same path again and confirm that every level was stored
  // under its key.
  EXPECT_TRUE(adv->vlanStatus(Bridging::VlanId(10))
                  ->ethGroup(mac)
                  ->groupIntf(intf("Port-Channel1"))
                  ->intfAddr(Zenap::IpAddr(std::string_view("239.1.1.1"))));
  // The deleted VLAN is handed back and advVlan still holds it, so its cleared parent link can be
  // checked afterwards.
  EXPECT_EQ(adv->vlanStatusDel(Bridging::VlanId(10)), advVlan);
  EXPECT_EQ(advVlan->parent(), nullptr);
}

}  // namespace
}  // namespace Bridging::IgmpSnooping
