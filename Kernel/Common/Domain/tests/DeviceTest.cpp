/*
 * Checks a cutting device's settings and the in-memory store that holds such devices. The device
 * tests follow values through the setters, Clone and Assign, and count the change and id events
 * these cause. Some getters do not return what was stored but derive their answer from the strip
 * cutting mode, which also affects copies and comparisons. The store tests add configured devices
 * through the fixture and then look for duplicates or free titles with devices kept outside the
 * store.
 */
#include "uDevice.h"
#include "uDevices.h"

#include <gtest/gtest.h>

#include "EntityTestUtils.h"

namespace qv {
namespace {

using test::FailureOf;
using test::TChangeCounter;
using test::TIdChangeRecorder;

TEST(Device, DefaultsAndTemporaryIds) {
  // Temporary ids are negative and count down, and a clone takes a new one like any other device.
  // The peek has to come before the first Create.
  const int64_t next = TDevice::PeekNextTempId();
  auto a = TDevice::Create();
  auto b = TDevice::Create();
  auto c = a->Clone();
  EXPECT_EQ(a->GetId(), next);
  EXPECT_EQ(b->GetId(), next - 1);
  EXPECT_EQ(c->GetId(), next - 2);
  EXPECT_LT(next, 0);

  EXPECT_EQ(a->GetTitle(), "");
  EXPECT_FALSE(a->GetCanCrossCuts());
  EXPECT_TRUE(a->GetFullCutsOnly());
  EXPECT_EQ(a->GetStripCuts(), scNone);
  EXPECT_EQ(a->GetMaxCutDepth(), 100u);
  EXPECT_EQ(a->GetFirstCutDirection(), cdAny);
  EXPECT_EQ(a->GetMaxCutLengthByLength(), 100000u);
  EXPECT_EQ(a->GetMaxCutLengthByWidth(), 100000u);
  EXPECT_EQ(a->GetMaterialKind(), mk2D);
  EXPECT_EQ(a->GetLeftSlantMeasurement(), smFromMiddleToRight);
  EXPECT_EQ(a->GetRightSlantMeasurement(), smFromMiddleToLeft);
}

TEST(Device, StripCuttingDerivesTheFirstDirectionAndSwitches) {
  struct Case {
    TStripCutting Strip;
    TCutDirection Direction;
    bool SwitchesOn;
  };
  const Case cases[] = {{scNone, cdAny, true}, {scByLength, cdHorizontal, false}, {scByWidth, cdVertical, false}};
  for (const auto& c : cases) {
    // The values are stored before the strip mode is set, so the checks can tell a stored value
    // from a derived one.
    auto d = TDevice::Create();
    d->SetFirstCutDirection(cdAny);
    d->SetMaxCutDepthIncludeSheetEdging(true);
    d->SetMaxCutLengthByLengthOn(true);
    d->SetMaxCutLengthByWidthOn(true);
    d->SetMaxCutDepthOn(true);
    d->SetStripCuts(c.Strip);
    EXPECT_EQ(d->GetFirstCutDirection(), c.Direction) << int(c.Strip);
    EXPECT_EQ(d->GetMaxCutDepthIncludeSheetEdging(), c.SwitchesOn);
    EXPECT_EQ(d->GetMaxCutLengthByLengthOn(), c.SwitchesOn);
    EXPECT_EQ(d->GetMaxCutLengthByWidthOn(), c.SwitchesOn);
    EXPECT_TRUE(d->GetMaxCutDepthOn());  // not derived

    // A copy takes the derived values; the original keeps its stored ones.
    auto copy = d->Clone();
    EXPECT_EQ(copy->GetFirstCutDirection(), c.Direction);
    // Turning strip cutting off uncovers what is really stored. For scByLength the copy still says
    // horizontal with its switches off, because Clone stored the derived values, while the
    // original goes back to cdAny with its switches on.
    copy->SetStripCuts(scNone);
    EXPECT_EQ(copy->GetFirstCutDirection(), c.Direction);
    EXPECT_EQ(copy->GetMaxCutLengthByLengthOn(), c.SwitchesOn);
    d->SetStripCuts(scNone);
    EXPECT_EQ(d->GetFirstCutDirection(), cdAny);
    EXPECT_TRUE(d->GetMaxCutLengthByWidthOn());
  }
}

TEST(Device, UnknownStripModeFailsTheDirection) {
  auto d = TDevice::Create();
  // The setter accepts an unknown mode. The failure comes only when the direction is read; the
  // length switch simply reads as off.
  d->SetStripCuts(static_cast<TStripCutting>(7));
  EXPECT_EQ(FailureOf([&] { d->GetFirstCutDirection(); }), "Unknown strip cuts!");
  EXPECT_FALSE(d->GetMaxCutLengthByLengthOn());
}

TEST(Device, ChangeProtocol) {
  auto d = TDevice::Create();
  const int64_t tempId = d->GetId();
  TChangeCounter changes(d->OnChange());
  TIdChangeRecorder ids(d->OnIdChange());

  d->SetTitle("");  // the stored value
  d->SetMaxCutDepth(100);
  EXPECT_EQ(changes.Count(), 0);

  d->SetTitle("Saw");
  EXPECT_EQ(changes.Count(), 1);

  // Two open updates need two EndUpdate calls. The inner one stays silent and the outer one
  // reports both field changes as one.
  d->BeginUpdate();
  d->BeginUpdate();
  d->SetDriver("drv");
  d->SetMinCutWidth(50);
  d->SetId(42);  // at once, never OnChange
  EXPECT_EQ(ids.Calls().size(), 1u);
  d->EndUpdate();
  EXPECT_EQ(changes.Count(), 1);
  d->EndUpdate();
  EXPECT_EQ(changes.Count(), 2);
  // The recorder's pairs hold the new id first, then the old one.
  EXPECT_EQ(ids.Calls()[0], std::make_pair(int64_t{42}, tempId));
  EXPECT_EQ(FailureOf([&] { d->EndUpdate(); }), "Something is very wrong!");
  // The surplus EndUpdate fails without firing another change.
  EXPECT_EQ(changes.Count(), 2);
}

TEST(Device, AssignFiresAtMostOnceAndKeepsTheId) {
  auto src = TDevice::Create();
  src->SetTitle("Panel saw");
  src->SetCanCrossCuts(true);
  src->SetMaxCutDepth(7);
  src->SetRightSlantMeasurement(smFromRight);

  auto dst = TDevice::Create();
  const int64_t id = dst->GetId();
  TChangeCounter changes(dst->OnChange());
  dst->Assign(*src);
  EXPECT_EQ(changes.Count(), 1);
  EXPECT_EQ(dst->GetId(), id);
  EXPECT_TRUE(TDevicesBase::SameValues(*dst, *src));
  EXPECT_EQ(dst->GetTitle(), "Panel saw");

  dst->Assign(*src);  // identical values
  // Assigning a device to itself is allowed and, with nothing to change, fires nothing.
  dst->Assign(*dst);
  EXPECT_EQ(changes.Count(), 1);
}

// Devices titled and configured for the duplicate and title checks.
struct DeviceStoreFixture : ::testing::Test {
  std::shared_ptr<TDevicesMemory> Store = TDevicesMemory::Create();

  // The fields are filled in before the device enters the store. The defaults for driver and cut
  // width equal those of a new device, so Add with a title alone makes a device with the same
  // values as Wanted.
  IDevicePtr Add(const std::string& aTitle, const std::string& aDriver = "", uint32_t aMinCut = 0) {
    auto d = Store->CreateDevice();
    d->SetTitle(aTitle);
    d->SetDriver(aDriver);
    d->SetMinCutWidth(aMinCut);
    Store->Add(d);
    return d;
  }
  // Makes the device to search with; it is not added, so the store cannot find it as its own
  // match.
  IDevicePtr Wanted(const std::string& aTitle) {
    auto d = TDevice::Create();
    d->SetTitle(aTitle);
    return d;
  }
};

TEST_F(DeviceStoreFixture, FindDuplicateScores) {
  auto other = Add("Other");      // equal values, other title: 2
  auto t = Add("T", "", 5);       // title only: 1
  auto same = Add("T");           // equal values and title: 3
  // The full match scores 3 and wins although it was added last.
  EXPECT_EQ(Store->FindDuplicate(Wanted("T"), false), same);
  // No title is "X", so both devices with equal values score 2 and the one added earlier wins.
  EXPECT_EQ(Store->FindDuplicate(Wanted("X"), false), other);
  Store->Remove(other);
  Store->Remove(same);
  // What remains shares only the title, and that alone is not enough for a match.
  EXPECT_EQ(Store->FindDuplicate(Wanted("T"), false), nullptr);
  (void)t;
}

TEST_F(DeviceStoreFixture, FindDuplicateRenameWalksNumberedTitles) {
  Add("T", "another driver");
  auto t1 = Add("T 1");
  Add("Unrelated");
  // "T" is taken by a device with another driver, so the walk goes on to "T 1", whose values
  // agree. Once that is removed the walk ends without a match.
  EXPECT_EQ(Store->FindDuplicate(Wanted("T"), true), t1);
  Store->Remove(t1);
  // The equal device under an unrelated title does not count in this mode.
  EXPECT_EQ(Store->FindDuplicate(Wanted("T"), true), nullptr);
}

TEST_F(DeviceStoreFixture, StripDevicesWithDifferentStoredDirectionsAreEqual) {
  auto stored = Add("Strips");
  stored->SetStripCuts(scByLength);
  stored->SetFirstCutDirection(cdVertical);
  auto wanted = Wanted("Strips");
  wanted->SetStripCuts(scByLength);
  wanted->SetFirstCutDirection(cdAny);
  // The stored directions are vertical and any, but under scByLength both read as horizontal, and
  // the comparison uses what is read.
  EXPECT_EQ(Store->FindDuplicate(wanted, false), stored);
}

TEST_F(DeviceStoreFixture, UniqueTitles) {
  EXPECT_EQ(Store->FindUniqueName("T"), "T");
  auto t = Add("T");
  Add("T 1");
  EXPECT_EQ(Store->FindUniqueName("T"), "T 2");
  EXPECT_EQ(Store->FindByTitle("T 1"), Store->GetItem(1));
  EXPECT_EQ(Store->FindByTitle("t"), nullptr);  // exact, case-sensitive

  EXPECT_TRUE(Store->CheckUniqueName("T", t));
  EXPECT_FALSE(Store->CheckUniqueName("T", nullptr));

  auto d = Wanted("T");
  TChangeCounter changes(d->OnChange());
  // With false the clash is only reported. With true the device is also renamed, but the answer is
  // still false because the title was taken on entry.
  EXPECT_FALSE(Store->CheckUniqueName(d, false));
  EXPECT_EQ(d->GetTitle(), "T");
  EXPECT_FALSE(Store->CheckUniqueName(d, true));
  EXPECT_EQ(d->GetTitle(), "T 2");
  EXPECT_EQ(changes.Count(), 1);
  // "T 2" is free, so this call answers true and has nothing to rename.
  EXPECT_TRUE(Store->CheckUniqueName(d, true));
}

}  // namespace
}  // namespace qv
