/*
 * Turns the flood and packet types into text and back, then checks a fresh flood request and the
 * flooder that holds one. The flooder's notifications go to a small counting watcher, which shows
 * that an unchanged packet count is silent and that the last release is reported. Text written by
 * valueToStrep() is what sequenceToValue() reads back.
 */
#include "IgmpSnooping/flood/IgmpSnoopingFlood.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Mox/Exception.h"

namespace Bridging::IgmpSnooping {
namespace {

TEST(FloodTypes, TextForms) {
  EXPECT_EQ(stringValue(floodTypeSinglePort), "floodTypeSinglePort");
  // Values past the last named one (4 here, 5 for packet types) print as the type name with the
  // number.
  EXPECT_EQ(stringValue(static_cast<IgmpSnoopingFloodType>(5)), "IgmpSnoopingFloodType(5)");
  EXPECT_EQ(stringValue(static_cast<IgmpSnoopingPktType>(6)), "IgmpSnoopingPktType(6)");
  EXPECT_EQ(valueToStrep(floodTypeVlan), "'floodTypeVlan'");
  EXPECT_EQ(Mox::toText(pktTypeLinkLocal), "pktTypeLinkLocal");
}

TEST(FloodTypes, ReadingBack) {
  std::string text = valueToStrep(floodTypeVlan) + " rest";
  auto it = text.begin();
  // Starts at another value, so a read that stored nothing would be noticed.
  IgmpSnoopingFloodType v = floodTypeMembers;
  sequenceToValue(it, text.end(), &v);
  EXPECT_EQ(v, floodTypeVlan);
  EXPECT_EQ(std::string(it, text.end()), " rest");

  EXPECT_EQ(IgmpSnoopingPktTypeInstance("pktTypeLeave"), pktTypeLeave);
  EXPECT_EQ(IgmpSnoopingFloodTypeInstance(4u), floodTypeSinglePort);

  struct Bad {
    std::function<void()> read;
    const char* text;
  };
  // Wrong letter case, the first number past each range and an empty name are refused, and the
  // exception text is just the type's name.
  const Bad bad[] = {
      {[] { IgmpSnoopingFloodTypeInstance("floodtypevlan"); }, "IgmpSnoopingFloodType"},
      {[] { IgmpSnoopingFloodTypeInstance(5u); }, "IgmpSnoopingFloodType"},
      {[] { IgmpSnoopingPktTypeInstance(6u); }, "IgmpSnoopingPktType"},
      {[] { IgmpSnoopingPktTypeInstance(""); }, "IgmpSnoopingPktType"},
  };
  for (const auto& b : bad) {
    try {
      b.read();
      ADD_FAILURE() << "no exception for " << b.text;
    } catch (const Mox::RangeException& e) {
      EXPECT_STREQ(e.what(), b.text);
    }
  }
}

TEST(FloodReq, FreshRequestDefaults) {
  auto pkt = Zenap::globalPktManager()->newPkt("abc");
  auto req = Mox::make<IgmpSnoopingFloodReq>(floodTypeRouter, Zenap::IntfId("Ethernet1"),
                                             Zenap::IntfId(), pkt, pktTypeReport);
  EXPECT_EQ(req->optionalGroupAddress(), Zenap::IpAddr());
  EXPECT_FALSE(req->needsPreProcess());
  EXPECT_EQ(req->pkt(), pkt);
}

struct CountWatcher : IgmpSnoopingFlooder::NotifieeConst {
  void onPktCount() override { ++calls; }
  void onZeroReferences() override { ++zero; }
  int calls = 0;
  int zero = 0;
};

TEST(Flooder, CountsNotifyOnChangeAndKeepsLastRequest) {
  Mox::Ptr<IgmpSnoopingFlooder> flooder = igmpSnoopingFlooderFactory("10");
  auto w = Mox::make<CountWatcher>();
  w->notifierIs(Mox::Ptr<const IgmpSnoopingFlooder>(flooder));
  // Setting 0 again and adding 0 change nothing. Adding 2 makes the one call, and setting 2 again
  // is silent.
  flooder->pktCountIs(0);
  flooder->pktCountInc(0);
  flooder->pktCountInc(2);
  flooder->pktCountIs(2);
  EXPECT_EQ(w->calls, 1);
  flooder->pktCountIs(0xffffffffu);
  // The maximum plus 1 gives 0, which is still a change: the second and third calls come from
  // these two lines.
  flooder->pktCountInc(1);  // wraps
  EXPECT_EQ(flooder->pktCount(), 0u);
  EXPECT_EQ(w->calls, 3);

  auto pkt = Zenap::globalPktManager()->newPkt("x");
  auto first = Mox::make<IgmpSnoopingFloodReq>(floodTypeVlan, Zenap::IntfId(), Zenap::IntfId(),
                                               pkt, pktTypeQuery);
  auto second = Mox::make<IgmpSnoopingFloodReq>(floodTypeVlan, Zenap::IntfId(), Zenap::IntfId(),
                                                pkt, pktTypeQuery);
  flooder->floodReqIs(first);
  flooder->floodReqIs(second);
  EXPECT_EQ(flooder->floodReq(), second);
  // The one reference left is the test's own.
  EXPECT_EQ(first->references(), 1u);  // released by the flooder

  // The last reference goes while watched: the watcher hears it and is left
  // unbound.
  flooder = nullptr;
  EXPECT_EQ(w->zero, 1);
  EXPECT_FALSE(w->notifier());
}

}  // namespace
}  // namespace Bridging::IgmpSnooping
