// The state machines of the switch glue, the VLAN glue and the packet path
// are reached by name: each is found in the registry, is the type its object
// names (fwkType), reads every readable attribute, and is written and invoked
// through the members its record offers.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "Bridging/IgmpSnooping/SyncVlanStatus.h"
#include "IgmpSnooping/core/CoreSm.h"
#include "IgmpSnooping/glue/GlueSmFlooder.h"
#include "IgmpSnooping/glue/GlueSmIpGroupSync.h"
#include "Mox/Type.h"
#include "PktBuilder.h"
#include "TypeRecordRows.h"
#include "switch/SwitchFixture.h"

namespace IgmpShim::Testing {
namespace {

using Mox::Args;

const Zenap::IpAddr kRouter = Zenap::IpAddr(std::string_view("10.0.0.9"));

// Ports Ethernet1 and Ethernet2 in VLAN 10, which learns a router on
// Ethernet1; VLAN 100 a private-VLAN primary with secondary 101; a snooping
// entry for Ethernet1 with a profile.
class SwitchTypeRecordsTest : public SwitchFixture {
 protected:
  // All configuration is written before start(), so the glue meets it as existing state. The rows
  // compare some key lists exactly, so an extra interface entry or private VLAN here would break
  // them.
  void SetUp() override {
    port("Ethernet1");
    port("Ethernet2");
    vlan(10, {"Ethernet1", "Ethernet2"});
    vlan(100, {"Ethernet1"});
    vlan(101, {"Ethernet1"});
    // Makes 100 a primary: this is what gives the glue a PrimaryVlanSm for 100, and VLAN 101 the
    // core of VLAN 100 instead of one of its own.
    bridging->vlanConfigIs(vid(101))->primaryVlanIs(100);
    // The only snooping interface entry at the start, so intfSm has exactly the key Ethernet1
    // until a row adds Ethernet2.
    config->intfConfigIs(intfId("Ethernet1"))->profileNameIs("gold");
    start();
    ASSERT_TRUE(vlanSm(10) && vlanSm(10)->coreSm());
    // The router is given to the core directly, with no packet involved. The glue reacts with a
    // RouterSm for the address, and the assertion below makes sure the RouterSm row has an object
    // to look at.
    vlanSm(10)->coreSm()->doMulticastRouter(kRouter, intfId("Ethernet1"), 100.0,
                                             Snoop::routerTypePim);
    ASSERT_TRUE(vlanSm(10)->addrIntfMap(kRouter));
  }
  static const Mox::Type& type(const char* name) {
    return Mox::Testing::registeredType(name);
  }
  static std::vector<std::string> keys(const Mox::Type& t, const Mox::PtrInterface& o,
                                       const char* attr) {
    // The attribute is used without a check, so attr must be a name the record has.
    return t.attribute(attr)->keys(o);
  }
  // For collections that may hold more keys than the one asked about; where the full content is
  // known, the rows compare the whole list.
  static bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }

  // Stands alone and is not an entry of advStatus. It stays empty, which lets the IpGroupSyncSm
  // row finish a review in one slice.
  Mox::Ptr<Snoop::SyncVlanStatus> advVlanStatus = Mox::make<Snoop::SyncVlanStatus>(vid(10));
};

using Row = Mox::Testing::TypeRecordRow;

// Brings each object to the one pointer type that a row's object function returns, whatever its
// class.
template <class T>
Mox::Ptr<Mox::PtrInterface> obj(const Mox::Ptr<T>& p) {
  return Mox::Ptr<Mox::PtrInterface>(p);
}

TEST_F(SwitchTypeRecordsTest, EachIsReachedByNameWithItsNamedMembers) {
  // The rows share one fixture and change it, so their order matters. RouterSm must come before
  // the GlueVlanSm row, which removes the router, and the multiplexer directory must come before
  // the IgmpVlanManager row, which removes the multiplexer of Ethernet2. The object functions look
  // their object up when called, not when the list is built.
  const std::vector<Row> rows = {
      {"IgmpShim::GlueSm", [this] { return obj(glue); },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "name"), "IgmpSnoopingShim");
         EXPECT_EQ(t.get(o, "stateUpdateQuantum"), "1");
         EXPECT_EQ(t.get(o, "vlanSmInitQuantum"), "1");
         EXPECT_TRUE(has(keys(t, o, "vlanSm"), "10"));
         EXPECT_TRUE(t.attribute("vlanSm")->objectAt(o, "10"));
         EXPECT_EQ(keys(t, o, "intfSm"), std::vector<std::string>{"Ethernet1"});
         EXPECT_EQ(keys(t, o, "primaryVlanSm"), std::vector<std::string>{"100"});
         // Values are written as text and converted by the record: "5" arrives as VLAN 5.
         t.set(o, "stateUpdateBookmark", "5");
         EXPECT_EQ(glue->stateUpdateBookmark(), vid(5));
         // The keyed form of a handler, then its whole form: the interface
         // entry of Ethernet2 appears once the configuration has it.
         config->intfConfigIs(intfId("Ethernet2"));
         // One name covers both forms of a handler: with the key as a named argument the record
         // runs the form for that entry, with no arguments the form that goes over all entries.
         t.invoke(o, "handleIntfConfig", Args{{"intf", "Ethernet2"}});
         EXPECT_TRUE(glue->intfSm(intfId("Ethernet2")));
         t.invoke(o, "handleIntfConfig", {});
         // Ethernet1 from SetUp and Ethernet2 from above: the whole form adds no second entry for
         // either.
         EXPECT_EQ(glue->intfSmSize(), 2u);
         // Nothing that decides on snooping has changed, so the review must leave VLAN 10 its
         // core.
         t.invoke(o, "handleIgmpSnoopingEnabled", {});
         EXPECT_TRUE(vlanSm(10)->coreSm());
       }},
      {"IgmpShim::RouterSm", [this] { return obj(vlanSm(10)->addrIntfMap(kRouter)); },
       [](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "addr"), "10.0.0.9");
         EXPECT_EQ(t.get(o, "intf"), "Ethernet1");
         EXPECT_EQ(t.get(o, "initialized"), "true");
         EXPECT_EQ(t.get(o, "parent"), "IgmpShim::GlueVlanSm");
         // The core still has the router on Ethernet1, so running the handler again must change
         // nothing.
         t.invoke(o, "handleIntf", {});
         EXPECT_EQ(t.get(o, "intf"), "Ethernet1");
       }},
      {"IgmpShim::GlueVlanSm", [this] { return obj(vlanSm(10)); },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "vlanId"), "10");
         EXPECT_EQ(t.get(o, "querierName"), "10");
         EXPECT_EQ(t.get(o, "reviewQuantum"), "1");
         EXPECT_EQ(t.get(o, "parent"), "IgmpShim::GlueSm");
         EXPECT_EQ(t.get(o, "initialized"), "true");
         EXPECT_TRUE(t.attribute("addrIntfMap")->objectAt(o, "10.0.0.9"));
         // A key that is not there gives a null object, not an exception.
         EXPECT_FALSE(t.attribute("addrIntfMap")->objectAt(o, "10.0.0.8"));
         EXPECT_TRUE(t.attribute("glueTopoPort")->objectAt(o, "Ethernet2"));
         EXPECT_EQ(keys(t, o, "routerInterface"), std::vector<std::string>{"Ethernet1"});
         t.set(o, "bookmarkIntf", "Ethernet2");
         EXPECT_EQ(vlanSm(10)->bookmarkIntf(), intfId("Ethernet2"));
         // Put back to the empty interface so that the made-up bookmark does not stay behind for
         // later steps.
         t.set(o, "bookmarkIntf", "");
         // The router leaves the core: the keyed handler takes it off
         // Ethernet1; the whole form then finds nothing more to do.
         vlanSm(10)->coreStatus()->routerDel(kRouter);
         t.invoke(o, "handleRouter", Args{{"routerAddr", "10.0.0.9"}});
         EXPECT_FALSE(vlanSm(10)->addrIntfMap(kRouter));
         // Ethernet1 was a router port only because of this one router, so the collection is empty
         // once it goes. The published status has to lose the port as well, which is checked after
         // the whole forms have run.
         EXPECT_TRUE(keys(t, o, "routerInterface").empty());
         t.invoke(o, "handleRouter", {});
         t.invoke(o, "handleRouterInterface", {});
         EXPECT_FALSE(status->vlanStatus(vid(10))->routerIntf(intfId("Ethernet1")));
       }},
      {"IgmpShim::SoftFlooder", [this] { return obj(vlanSm(10)->flooder()); },
       [](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "name"), "10");
         EXPECT_EQ(t.get(o, "vlanId"), "10");
         EXPECT_EQ(t.get(o, "glueVlanSm"), "IgmpShim::GlueVlanSm");
         // The extra argument is the key: this reads the value stored for Ethernet1, not the whole
         // collection.
         EXPECT_EQ(t.get(o, "enabledIntf", "Ethernet1"), "true");
         EXPECT_TRUE(has(keys(t, o, "enabledIntf"), "Ethernet2"));
       }},
      {"IgmpShim::TestFlooder",
       [this] {
         // The fixture's glue offers no object of this type, so the row makes one through the
         // record, with constructor arguments by name. It needs VLAN 10's core, which SetUp has
         // asserted.
         return type("IgmpShim::TestFlooder")
             .instance(Args{{"name", "test"},
                            {"glueVlanMultiplexerDir", dir},
                            {"coreSm", vlanSm(10)->coreSm()}});
       },
       [](const Mox::Type& t, Mox::PtrInterface& o) {
         // For a keyed attribute the key comes before the value: Ethernet1 is mapped to 2.
         t.set(o, "routerIntf", "Ethernet1", "2");
         EXPECT_EQ(t.get(o, "routerIntf", "Ethernet1"), "2");
         EXPECT_EQ(t.attribute("routerIntf")->keys(o), std::vector<std::string>{"Ethernet1"});
         // delAt() tells whether there was an entry: true for the first call, false for the
         // second, when Ethernet1 is already gone.
         EXPECT_TRUE(t.attribute("routerIntf")->delAt(o, "Ethernet1"));
         EXPECT_FALSE(t.attribute("routerIntf")->delAt(o, "Ethernet1"));
       }},
      {"IgmpShim::VirtualIntfGlueVlanMultiplexer", [this] { return obj(switchMux); },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "intf"), switchIntfId().stringValue());
         EXPECT_EQ(t.get(o, "manager"), "IgmpShim::GlueVlanMultiplexerDir");
         // No VLAN glue is registered on the switch interface in this setup, unlike on Ethernet1
         // in the next row.
         EXPECT_TRUE(keys(t, o, "vlanSm").empty());
         t.set(o, "defaultVlan", "10");
         EXPECT_EQ(switchMux->defaultVlan(), 10);
         // Reset, so that VLAN 10 does not remain the default for the rest of the test.
         t.set(o, "defaultVlan", "0");
       }},
      // Reached through the record of the virtual interface's multiplexer,
      // its base.
      {"IgmpShim::GlueVlanMultiplexer", [this] { return obj(mux("Ethernet1")); },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "intf"), "Ethernet1");
         t.set(o, "copyPktBeforeTx", "true");
         EXPECT_TRUE(mux("Ethernet1")->copyPktBeforeTx());
         t.set(o, "copyPktBeforeTx", "false");
         EXPECT_TRUE(has(keys(t, o, "vlanSm"), "100"));
         // A blocked VLAN without a glue: the keyed handler clears it.
         t.set(o, "blocked", "20", "true");
         EXPECT_TRUE(mux("Ethernet1")->blocked(vid(20)));
         t.invoke(o, "handleVlanIntf", Args{{"vlan", "20"}});
         EXPECT_FALSE(mux("Ethernet1")->blocked(vid(20)));
       }},
      {"IgmpShim::GlueVlanMultiplexerDir", [this] { return obj(dir); },
       [](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "name"), "vpmd");
         EXPECT_TRUE(has(keys(t, o, "multiplexer"), "Ethernet2"));
         EXPECT_TRUE(t.attribute("multiplexer")->objectAt(o, "Ethernet2"));
       }},
      {"IgmpShim::IpGroupSyncSm",
       [this] {
         // Synchronisation is off in this fixture, so the row creates this object itself, with
         // VLAN 10's glue as parent and the test's own empty advertised status.
         return type("IgmpShim::IpGroupSyncSm")
             .instance(Args{{"advVlanStatus", advVlanStatus},
                            {"clock", manual.clock()},
                            {"parent", vlanSm(10)}});
       },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "parent"), "IgmpShim::GlueVlanSm");
         EXPECT_EQ(t.get(o, "initialized"), "true");
         EXPECT_EQ(t.get(o, "reviewQuantum"), "1");
         // An empty advertised status: one slice ends the pass.
         t.invoke(o, "doReview", {});
         EXPECT_EQ(t.get(o, "reviewDone"), "true");
         // Nothing is checked after this. Advancing the clock by 1.0 s gives any work the write
         // may have scheduled the chance to run while the object still exists.
         t.set(o, "reviewDone", "false");
         manual.advanceBy(1.0);
       }},
      {"IgmpShim::IgmpVlanManager", [this] { return obj(vlanInfo); },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         // Reads as "<object>", whereas the parent attributes in the other rows read as the type
         // name of the object they point to.
         EXPECT_EQ(t.get(o, "glueSm"), "<object>");
         EXPECT_EQ(t.get(o, "initialized"), "true");
         // A port losing its switch-interface configuration loses its
         // multiplexer, whichever form runs.
         bridging->switchIntfConfigDel(intfId("Ethernet2"));
         t.invoke(o, "handleVlanSystemConfig", Args{{"key", "Ethernet2"}});
         EXPECT_FALSE(dir->multiplexer(intfId("Ethernet2")));
         t.invoke(o, "handleVlanSystemConfig", {});
         // Ethernet1 still has its switch-interface configuration, so going over all ports must
         // keep its multiplexer.
         EXPECT_TRUE(dir->multiplexer(intfId("Ethernet1")));
       }},
      {"IgmpShim::LocalIntfFilter", [this] { return obj(glue->localIntfFilter()); },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_TRUE(t.attribute("localIntfDir")->entityAt(o, ""));
         // An entry written behind the filter's back is put right.
         pdid->intfDesiredDel(intfId("Ethernet1"));
         t.invoke(o, "handleIntf", Args{{"intf", "Ethernet1"}});
         EXPECT_TRUE(pdid->intfDesired(intfId("Ethernet1")));
         // Ethernet2 lost its switch-interface configuration in the row above but still has its
         // interface status, and it is still wanted here: the filter does not depend on that
         // configuration.
         pdid->intfDesiredDel(intfId("Ethernet2"));
         t.invoke(o, "handleIntf", {});
         EXPECT_TRUE(pdid->intfDesired(intfId("Ethernet2")));
       }},
      {"IgmpShim::PrimaryVlanSm", [this] { return obj(glue->primaryVlanSm(vid(100))); },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "vlanId"), "100");
         EXPECT_EQ(t.get(o, "parent"), "IgmpShim::GlueSm");
         EXPECT_EQ(keys(t, o, "secondaryVlan"), std::vector<std::string>{"101"});
         EXPECT_EQ(t.get(o, "secondaryVlan", "101"), "true");
         // Both forms run with 101 already attached. They must leave it so, and the two VLAN glues
         // must still share one and the same core object.
         t.invoke(o, "handleSecondaryVlan", Args{{"vlan", "101"}});
         t.invoke(o, "handleSecondaryVlan", {});
         EXPECT_EQ(vlanSm(101)->coreSm(), vlanSm(100)->coreSm());
       }},
      {"IgmpShim::GlueIntfSm", [this] { return obj(glue->intfSm(intfId("Ethernet1"))); },
       [this](const Mox::Type& t, Mox::PtrInterface& o) {
         EXPECT_EQ(t.get(o, "intfId"), "Ethernet1");
         // This is a separate entry from the one in config: writing "none" here leaves "gold"
         // there, and the handler copies the configured name over it again.
         Mox::Ptr<Snoop::IntfConfig> core = glue->intfSm(intfId("Ethernet1"))->coreIntf();
         core->profileNameIs("none");
         t.invoke(o, "handleProfileName", {});
         EXPECT_EQ(core->profileName(), "gold");
       }},
  };
  Mox::Testing::reachEachByName(rows, false);
}

// The switches every state machine offers, and a keyed handler given
// an argument it does not take, through the record.
TEST_F(SwitchTypeRecordsTest, SwitchesAndBadArgumentsByName) {
  const Mox::Type& t = type("IgmpShim::GlueVlanSm");
  Mox::Ptr<GlueVlanSm> v = vlanSm(10);
  // The record refuses the two mistakes differently: an argument name the handler does not have is
  // a RangeException, while a known name whose text cannot be converted is a
  // DeserializationException.
  EXPECT_THROW(t.invoke(*v, "handleRouter", Args{{"intf", "Ethernet1"}}), Mox::RangeException);
  EXPECT_THROW(t.invoke(*v, "handleRouter", Args{{"routerAddr", "not an address"}}),
               Mox::DeserializationException);
  // A flood by name: its two enumerations read from their names.
  Mox::Ptr<Zenap::Pkt> pkt = Zenap::PktBuilder().src(Zenap::IpAddr(std::string_view("10.0.0.254")))
                                 .igmpV2Query()
                                 .build();
  // Shows only that the arguments, an object and three values given as text, are accepted and the
  // call returns; where the packet goes is not checked.
  EXPECT_NO_THROW(t.invoke(*v, "doFlood",
                           Args{{"pkt", pkt},
                                {"floodType", "floodTypeVlan"},
                                {"intf", "Ethernet1"},
                                {"pktType", "pktTypeQuery"}}));
  // Differs from the call above only in the flood type, so the exception must come from the
  // unknown enumeration name.
  EXPECT_THROW(t.invoke(*v, "doFlood",
                        Args{{"pkt", pkt},
                             {"floodType", "floodTypeEverywhere"},
                             {"intf", "Ethernet1"},
                             {"pktType", "pktTypeQuery"}}),
               Mox::DeserializationException);
  // The flooders and the multiplexer directory are not in this list. GlueVlanMultiplexer is
  // covered through the record of the virtual interface's multiplexer.
  for (const char* name : {"IgmpShim::GlueSm", "IgmpShim::GlueVlanSm", "IgmpShim::RouterSm",
                           "IgmpShim::IpGroupSyncSm", "IgmpShim::IgmpVlanManager",
                           "IgmpShim::LocalIntfFilter", "IgmpShim::PrimaryVlanSm",
                           "IgmpShim::GlueIntfSm", "IgmpShim::VirtualIntfGlueVlanMultiplexer"}) {
    EXPECT_TRUE(type(name).attribute("hasNotificationActiveIs")) << name;
    // Only the presence of this member is checked; the test does not invoke it.
    EXPECT_TRUE(type(name).attribute("moxDoZombieReactors")) << name;
  }
  // Switched off and on again by name, with the result read from the object itself. While it is
  // off a state machine does not react to changes, so it must not be left that way.
  t.invoke(*v, "hasNotificationActiveIs", Args{{"b", "false"}});
  EXPECT_FALSE(v->notificationActive());
  t.invoke(*v, "hasNotificationActiveIs", Args{{"b", "true"}});
  EXPECT_TRUE(v->notificationActive());
}

}  // namespace
}  // namespace IgmpShim::Testing
