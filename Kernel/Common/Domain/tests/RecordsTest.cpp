// Binary records of cuts, plotter parameters and pages, with their older versions.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "uCuts.h"
#include "uPageData.h"
#include "uPlotterInfo.h"
#include "uVmBinaryStream.h"
#include "uVmStreams.h"

using namespace qv;

namespace {

// Gives the message of the vm::Exception the call throws, or an empty text when it returns
// normally, so a comparison with an expected message also fails if nothing was thrown. Exceptions
// of other types pass through to the test.
std::string RecordMessageOf(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const vm::Exception& e) {
    return e.Message();
  }
  return "";
}

// A record under construction, read back from its start.
struct TRecord {
  // Stream must stay declared before Bin: members are built in this order, and Bin is bound to
  // Stream by its initializer.
  vm::TVmMemoryStream Stream;
  vm::TVmBinaryStream Bin{Stream};
  // Writing and reading share one stream position, so a load straight after a write would start at
  // the end of the data. Each load therefore goes through here.
  vm::TVmBinaryStream& Rewind() {
    Stream.SetPosition(0);
    return Bin;
  }
};

// Lays out one cut record by hand: the version word, the count, then five integers per cut in the
// order id, two start and two target coordinates. The version only labels the record here; the
// layout stays the same, so a difference after loading comes from the reader.
void WriteCuts(vm::TVmBinaryStream& aBin, uint16_t aVersion, std::initializer_list<std::array<int32_t, 5>> aCuts) {
  aBin.WriteWord(aVersion);
  aBin.WriteInteger(static_cast<int32_t>(aCuts.size()));
  for (const auto& c : aCuts)
    for (int32_t v : c) aBin.WriteInteger(v);
}

// The plotter record as a given version wrote it. Values: type CNC, kinds
// [mk2D], axes north/west, sizes 11/12, cross cuts on, full cuts off, strip by
// width (or the Boolean false before 45), depth on 3, inc margins on,
// two-dimension moves off, preferred along Y, margins 1..4, bridge along Y,
// bridge 21, head 22, knife 23, rotation 90, mirror [mVertical].
void WriteOldPlotter(vm::TVmBinaryStream& aBin, int aVersion) {
  // With the kinds byte present the fields start at 0 type, 4 kinds, 5 and 9 axes, 13 and 17
  // sizes, 21 cross cuts, 22 full cuts, 23 strip, 24 and 25 depth, 29 inc margins, 30
  // two-dimension moves, 31 preferred direction, 35 margins, 51 and 55 bridge, 59 head, 63 knife,
  // 67 rotation and 71 mirror, 75 bytes in all. Without the kinds byte each later field moves down
  // by one.
  aBin.WriteInteger(ptCNC);
  if (aVersion >= 42) aBin.WriteByte(TMaterialKinds{mk2D}.Bits());
  aBin.WriteInteger(adNorth);
  aBin.WriteInteger(adWest);
  aBin.WriteCardinal(11);
  aBin.WriteCardinal(12);
  aBin.WriteBoolean(true);
  if (aVersion >= 24) {
    aBin.WriteBoolean(false);
    if (aVersion >= 45)
      aBin.WriteByte(scByWidth);
    else
      aBin.WriteBoolean(false);
    aBin.WriteBoolean(true);
    aBin.WriteCardinal(3);
    aBin.WriteBoolean(true);
  }
  aBin.WriteBoolean(false);
  // Versions 45 to 47 carry no preferred direction, while those before and after do, so this gate
  // is a gap and not a simple lower bound.
  if (aVersion < 45 || aVersion > 47) aBin.WriteInteger(mdAlongY);
  for (uint32_t m = 1; m <= 4; ++m) aBin.WriteCardinal(m);
  aBin.WriteInteger(mdAlongY);
  aBin.WriteCardinal(21);
  aBin.WriteCardinal(22);
  aBin.WriteCardinal(23);
  if (aVersion >= 7) {
    aBin.WriteInteger(90);
    aBin.WriteInteger(TMirrorModes{mVertical}.Bits());
  }
}

}  // namespace

TEST(CutsRecord, RoundTripAndVersions) {
  TCuts cuts;
  // The explicit id 3 moves the counter on, so the -1 below asks for a generated id and receives
  // 4. After loading, the next free id is 5.
  cuts.Add(3, 1, 2, 3, 4);
  cuts.Add(-1, 5, 6, 7, 8);
  TRecord r;
  EXPECT_TRUE(cuts.Save(r.Bin));
  // Version word, count and two cuts of five 4-byte integers: 2 + 4 + 40 = 46 bytes.
  EXPECT_EQ(r.Stream.Size(), 2 + 4 + 2 * 20);
  TCuts back;
  // A cut already in the list shows that Load replaces the content: the count afterwards is 2, not
  // 3.
  back.Add(-1);
  EXPECT_TRUE(back.Load(r.Rewind()));
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back[1]->GetId(), 4);
  EXPECT_EQ(back[1]->GetTarY(), 8);
  EXPECT_EQ(back.GetCurrentId(), 5);

  struct Case {
    uint16_t Version;
    int Count;
    int32_t PosX, PosY;  // of the first cut
  };
  // Versions 5 and 6 yield no cuts. From 7 to 31 the two coordinates of a point are stored the
  // other way round, so the written 10, 20 loads as X 20, Y 10; from 32 on it loads as X 10, Y 20.
  // The rows sit on both sides of each change.
  const Case cases[] = {{5, 0, 0, 0}, {6, 0, 0, 0}, {7, 2, 20, 10}, {12, 2, 20, 10}, {20, 2, 20, 10},
                        {31, 2, 20, 10}, {32, 2, 10, 20}, {52, 2, 10, 20}};
  for (const Case& c : cases) {
    TRecord old;
    WriteCuts(old.Bin, c.Version, {{7, 10, 20, 30, 40}, {7, 1, 1, 1, 1}});
    TCuts loaded;
    loaded.Load(old.Rewind());
    ASSERT_EQ(loaded.Count(), c.Count) << c.Version;
    if (c.Count == 0) continue;
    EXPECT_EQ(loaded[0]->GetPosX(), c.PosX) << c.Version;
    EXPECT_EQ(loaded[0]->GetPosY(), c.PosY) << c.Version;
    EXPECT_EQ(loaded[1]->GetId(), 8) << "a repeated id is replaced";
  }
  // Accepted versions form two ranges, 5 to 12 and 20 to 52; these values lie just outside them,
  // plus 0. The cut added first shows that a refused load still leaves the list empty, unlike a
  // refused page load, which keeps the page's values.
  for (uint16_t v : {0, 4, 13, 19, 53}) {
    TRecord bad;
    WriteCuts(bad.Bin, v, {});
    TCuts loaded;
    loaded.Add(-1);
    EXPECT_EQ(RecordMessageOf([&] { loaded.Load(bad.Rewind()); }), "Wrong module version!") << v;
    EXPECT_EQ(loaded.Count(), 0);
  }
  // A count the data cannot hold is refused before anything is allocated.
  TRecord huge;
  huge.Bin.WriteWord(52);
  // The count claims 100000000 cuts of 20 bytes, about 2 GB, while the stream ends right here.
  huge.Bin.WriteInteger(100000000);
  TCuts loaded;
  EXPECT_THROW(loaded.Load(huge.Rewind()), vm::EVmBinaryStreamError);
  TRecord negative;
  negative.Bin.WriteWord(52);
  negative.Bin.WriteInteger(-1);
  EXPECT_THROW(loaded.Load(negative.Rewind()), vm::EVmBinaryStreamError);
}

TEST(PlotterRecord, SeventyFiveBytesRoundTrip) {
  auto p = TPlotterInfo::Create();
  p->SetStripCuts(scByWidth);
  p->SetDefaultRotation(-90);
  p->SetDefaultMirror({mHorizontal, mVertical});
  p->SetMaterialKinds({mk1D});
  // Above 2147483647, so the size survives only if it is written and read as an unsigned 32-bit
  // number.
  p->SetSizeY(4000000000u);
  TRecord r;
  TPlotterInfo::SaveToStream(r.Bin, *p);
  EXPECT_EQ(r.Stream.Size(), 75);
  // Byte 4 follows the 4-byte plotter type. Byte 23 comes after type 4, kinds 1, axes 8, sizes 8,
  // cross cuts 1 and full cuts 1.
  EXPECT_EQ(r.Stream.Bytes()[4], TMaterialKinds{mk1D}.Bits());
  EXPECT_EQ(r.Stream.Bytes()[23], scByWidth);
  auto q = TPlotterInfo::Create();
  // The plotter record has no version word of its own; the caller passes the version, as a page
  // does with the one it has read.
  TPlotterInfo::LoadFromStream(52, r.Rewind(), *q);
  EXPECT_EQ(q->GetStripCuts(), scByWidth);
  EXPECT_EQ(q->GetDefaultRotation(), -90);
  EXPECT_EQ(q->GetDefaultMirror(), (TMirrorModes{mHorizontal, mVertical}));
  EXPECT_EQ(q->GetMaterialKinds(), TMaterialKinds{mk1D});
  EXPECT_EQ(q->GetSizeY(), 4000000000u);
}

TEST(PlotterRecord, VersionGates) {
  struct Case {
    int Version;
    bool HasKinds, HasCutRules, HasPreferred, HasDefaults;
    TStripCutting Strip;
  };
  // The rows stand at the edges of the gates: rotation and mirror from 7, cut rules from 24,
  // material kinds from 42, and the preferred direction missing from 45 to 47. Strip cutting is
  // scNone before 24, and the old Boolean false gives scByWidth.
  const Case cases[] = {
      {5, false, false, true, false, scNone},      {7, false, false, true, true, scNone},
      {23, false, false, true, true, scNone},      {24, false, true, true, true, scByWidth},
      {30, false, true, true, true, scByWidth},    {42, true, true, true, true, scByWidth},
      {45, true, true, false, true, scByWidth},    {46, true, true, false, true, scByWidth},
      {47, true, true, false, true, scByWidth},    {48, true, true, true, true, scByWidth},
      {52, true, true, true, true, scByWidth},
  };
  for (const Case& c : cases) {
    TRecord r;
    WriteOldPlotter(r.Bin, c.Version);
    const int64_t size = r.Stream.Size();
    auto p = TPlotterInfo::Create();
    p->SetDefaultRotation(180);  // overwritten: set to 0 before version 7
    TPlotterInfo::LoadFromStream(c.Version, r.Rewind(), *p);
    EXPECT_EQ(r.Stream.Position(), size) << c.Version << ": the whole record is read";
    EXPECT_EQ(p->GetPlotterType(), ptCNC);
    // A record without the kinds byte counts as fit for both kinds of material.
    EXPECT_EQ(p->GetMaterialKinds(), c.HasKinds ? TMaterialKinds{mk2D} : (TMaterialKinds{mk1D, mk2D})) << c.Version;
    EXPECT_EQ(p->GetAxisY(), adWest);
    EXPECT_TRUE(p->GetCanCrossCuts());
    // The writer stores false, so true can only come from the default applied when the field is
    // absent.
    EXPECT_EQ(p->GetFullCutsOnly(), !c.HasCutRules) << c.Version;
    EXPECT_EQ(p->GetStripCuts(), c.Strip) << c.Version;
    EXPECT_EQ(p->GetCutsDepth(), c.HasCutRules ? 3u : 0u) << c.Version;
    EXPECT_FALSE(p->GetTwoDimensionMoves());
    EXPECT_EQ(p->GetPrefferedDirection(), c.HasPreferred ? mdAlongY : mdAny) << c.Version;
    EXPECT_EQ(p->GetMarginSouth(), 4u);
    EXPECT_EQ(p->GetHeadKnifeSpace(), 23u);
    EXPECT_EQ(p->GetDefaultRotation(), c.HasDefaults ? 90 : 0) << c.Version;
    EXPECT_EQ(p->GetDefaultMirror(), c.HasDefaults ? TMirrorModes{mVertical} : TMirrorModes{}) << c.Version;
  }
  // The old strip Boolean: true means by length.
  TRecord r;
  WriteOldPlotter(r.Bin, 30);
  // The writer can only produce a false strip Boolean, so the true case is made by patching a copy
  // of the bytes and reading it through a second stream.
  std::vector<uint8_t> bytes = r.Stream.Bytes();
  bytes[22] = 1;  // the strip Boolean follows type, axes, sizes, cross cuts and full cuts
  vm::TVmMemoryStream ms(bytes);
  vm::TVmBinaryStream bin(ms);
  auto p = TPlotterInfo::Create();
  TPlotterInfo::LoadFromStream(30, bin, *p);
  EXPECT_EQ(p->GetStripCuts(), scByLength);
}

TEST(PlotterRecord, ValuesOutOfRangeAreRefused) {
  struct Case {
    size_t Offset;
    uint8_t Byte;
  };
  // Plotter type, kinds, axis X, strip cutting, preferred direction, mirror.
  const Case cases[] = {{0, 2}, {4, 0x08}, {5, 4}, {23, 3}, {31, 3}, {71, 4}};
  // Each row spoils a single byte of an otherwise valid record, so the exception can only come
  // from the range check of that field. For the mirror, 4 sets a third bit where the set has only
  // two members.
  for (const Case& c : cases) {
    TRecord r;
    TPlotterInfo::SaveToStream(r.Bin, *TPlotterInfo::Create());
    std::vector<uint8_t> bytes = r.Stream.Bytes();
    bytes[c.Offset] = c.Byte;
    vm::TVmMemoryStream ms(bytes);
    vm::TVmBinaryStream bin(ms);
    auto p = TPlotterInfo::Create();
    EXPECT_THROW(TPlotterInfo::LoadFromStream(52, bin, *p), vm::EVmBinaryStreamError) << c.Offset;
  }
}

TEST(PageRecord, EmptyPageAndRoundTrip) {
  TPageData empty;
  TRecord r;
  EXPECT_TRUE(empty.Save(r.Bin));
  // Version 2, index, rotation, mirror and status 16, two empty cut records 12, plotter 75, kerf
  // 4, sheet sizes 8 and edging 16 make 133 bytes.
  EXPECT_EQ(r.Stream.Size(), 133);

  TPageData p;
  p.SetSheetLength(1000);
  p.SetSheetWidth(500);
  p.SetIndex(3);
  p.SetKerf(32);
  p.SetSheetEdgingLeft(1);
  p.SetSheetEdgingTop(2);
  p.SetSheetEdgingRight(3);
  p.SetSheetEdgingBottom(4);
  TCuts cuts;
  cuts.Add(-1, 400, 0, 400, 500);
  p.SetCuts(&cuts);
  p.SetRotation(90);
  p.SetMirror({mHorizontal});
  p.SetStatus({sPlotted, sSaved});
  p.GetPlotterInfo()->SetHeadSize(77);
  TRecord full;
  p.Save(full.Bin);

  TPageData q;
  // Taken before the load, to prove below that Load fills the existing plotter object. Code
  // holding this pointer sees the new values.
  const auto plotter = q.GetPlotterInfo();
  EXPECT_TRUE(q.Load(full.Rewind()));
  EXPECT_EQ(q.GetIndex(), 3);
  EXPECT_EQ(q.GetRotation(), 90);
  EXPECT_EQ(q.GetMirror(), TMirrorModes{mHorizontal});
  EXPECT_EQ(q.GetStatus(), TPageStatuses{sPlotted}) << "sSaved is cleared on load";
  EXPECT_EQ(q.GetKerf(), 32);
  EXPECT_EQ(q.GetSheetLength(), 1000);
  EXPECT_EQ(q.GetSheetWidth(), 500);
  EXPECT_EQ(q.GetSheetEdgingBottom(), 4);
  EXPECT_EQ(q.GetPlotterInfo(), plotter) << "read into the page's own plotter object";
  EXPECT_EQ(plotter->GetHeadSize(), 77u);
  ASSERT_EQ(q.GetCuts().Count(), 1);
  EXPECT_EQ(q.GetCuts()[0]->GetPosX(), p.GetCuts()[0]->GetPosX()) << "page cuts are taken as stored";
  EXPECT_EQ(q.GetTrueOrigCuts()[0]->GetPosX(), 400);
}

TEST(PageRecord, OlderLayouts) {
  struct Case {
    uint16_t Version;
    bool Oldest;      // an extra cut record, no kerf and no edging
    bool WidthFirst;  // the sheet width before its length
  };
  // The extra cut record ends with version 23 and the swapped sheet sizes with 31, so 24 to 31 is
  // a mixed layout: kerf and edging are present, but the width still comes first.
  const Case cases[] = {{5, true, true},   {12, true, true},   {20, true, true},  {23, true, true},
                        {24, false, true}, {31, false, true},  {32, false, false}, {52, false, false}};
  for (const Case& c : cases) {
    TRecord r;
    vm::TVmBinaryStream& b = r.Bin;
    b.WriteWord(c.Version);
    b.WriteInteger(8);                           // index
    b.WriteInteger(180);                         // rotation
    b.WriteInteger(0x7702);                      // mirror: only the low byte counts
    // Sets the two lowest status bits; after loading only sPlotted is left.
    b.WriteInteger(3);                           // status
    // Each cut record carries its own version, here 32 throughout, so its coordinates load as
    // written whatever the page version is.
    WriteCuts(b, 32, {{1, 10, 0, 10, 500}});     // sheet cuts
    // Two cuts at zero, so that taking this record for the page cuts would show up in the check
    // for X 990.
    if (c.Oldest) WriteCuts(b, 32, {{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}});
    WriteCuts(b, 32, {{1, 990, 500, 990, 0}});   // page cuts
    // The plotter part follows the page version. If the reader passed on another one, the fields
    // after it would shift and the end position would differ.
    WriteOldPlotter(b, c.Version);
    if (!c.Oldest) b.WriteInteger(32);           // kerf
    b.WriteInteger(c.WidthFirst ? 500 : 1000);
    b.WriteInteger(c.WidthFirst ? 1000 : 500);
    if (!c.Oldest)
      for (int32_t e = 1; e <= 4; ++e) b.WriteInteger(e);
    const int64_t size = r.Stream.Size();

    TPageData p;
    // A value that must vanish: the oldest layouts hold no kerf, and loading them has to give 0
    // instead of keeping 99.
    p.SetKerf(99);
    EXPECT_TRUE(p.Load(r.Rewind())) << c.Version;
    EXPECT_EQ(r.Stream.Position(), size) << c.Version;
    EXPECT_EQ(p.GetIndex(), 8);
    EXPECT_EQ(p.GetRotation(), 180);
    EXPECT_EQ(p.GetMirror(), TMirrorModes{mVertical});
    EXPECT_EQ(p.GetStatus(), TPageStatuses{sPlotted});
    EXPECT_EQ(p.GetSheetLength(), 1000) << c.Version;
    EXPECT_EQ(p.GetSheetWidth(), 500) << c.Version;
    EXPECT_EQ(p.GetKerf(), c.Oldest ? 0 : 32) << c.Version;
    EXPECT_EQ(p.GetSheetEdgingRight(), c.Oldest ? 0 : 3) << c.Version;
    EXPECT_EQ(p.GetCuts()[0]->GetPosX(), 990);
    EXPECT_EQ(p.GetTrueOrigCuts()[0]->GetPosX(), 10);
    EXPECT_EQ(p.GetPlotterInfo()->GetHeadKnifeSpace(), 23u);
  }
}

TEST(PageRecord, RefusedRecordsLeaveThePage) {
  for (uint16_t v : {0, 4, 13, 19, 53, 65535}) {
    TRecord r;
    r.Bin.WriteWord(v);
    r.Bin.WriteInteger(5);
    TPageData p;
    p.SetIndex(1);
    EXPECT_EQ(RecordMessageOf([&] { p.Load(r.Rewind()); }), "Wrong module version!") << v;
    EXPECT_EQ(r.Stream.Position(), 2) << "nothing is read after the version word";
    EXPECT_EQ(p.GetIndex(), 1);
  }
  // A mirror outside its set, and a record cut short.
  TPageData src;
  TRecord good;
  src.Save(good.Bin);
  std::vector<uint8_t> badMirror = good.Stream.Bytes();
  // The mirror starts at byte 10, after the version word, the index and the rotation (2 + 4 + 4).
  badMirror[10] = 0x04;
  std::vector<uint8_t> shortRecord = good.Stream.Bytes();
  // Cuts into the last edging value, so reading fails only after the rest of the record was read.
  // The old index, kerf and head size must survive, which means Load may not change the page or
  // its plotter object before the whole record has been read.
  shortRecord.resize(shortRecord.size() - 3);
  for (const auto& bytes : {badMirror, shortRecord}) {
    vm::TVmMemoryStream ms(bytes);
    vm::TVmBinaryStream bin(ms);
    TPageData p;
    p.SetIndex(1);
    p.SetKerf(5);
    p.GetPlotterInfo()->SetHeadSize(3);
    EXPECT_THROW(p.Load(bin), vm::EVmBinaryStreamError);
    EXPECT_EQ(p.GetIndex(), 1);
    EXPECT_EQ(p.GetKerf(), 5);
    EXPECT_EQ(p.GetPlotterInfo()->GetHeadSize(), 3u);
  }
}
