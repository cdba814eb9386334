// Older layouts of the project file: hand-checked sections at the boundary
// versions, and every file version 24 to 52 from the table-driven writer.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "FileSSILayouts.h"
#include "FileSSITestSupport.h"
#include "uFileSSI.h"
#include "uIFourSides.h"
#include "uIStandardSheet.h"
#include "uJobs.h"
#include "uQvRecordRange.h"
#include "uTask.h"
#include "uUsedSheets.h"
#include "uVmStreams.h"

namespace qv {
namespace {

using namespace ssitest;

// Checks how project files and task records of many layout versions are read, and which values
// stand in for fields an older layout lacks. Small sections are written as hex and go straight to
// the section loaders through TSectionRead, or to a task through TTaskRead; both turn an exception
// into text the test can compare. Whole files are built from sample records by the table-driven
// writer, stored in a temporary folder and loaded into new stores. Later tests probe limits:
// record counts, sheet sizes, negative ids, ids wider than 32 bits and sums of piece counts.
struct TSectionRead {
  std::shared_ptr<TFormatsMemory> Formats = TFormatsMemory::Create();
  std::shared_ptr<TSheetsMemory> Sheets = TSheetsMemory::Create();
  std::string Error;

  // Error is written only when the loader throws and is not cleared first, so a reader used twice
  // keeps an earlier message. Catching here lets a case compare the message and still look at what
  // reached the store.
  void Pieces(const std::string& aHex) {
    vm::TVmMemoryStream m(FromHex(aHex));
    vm::TVmBinaryStream h(m);
    try {
      TFileSSI::LoadFormats(h, *Formats, nullptr, {}, {}, {}, nullptr, nullptr);
    } catch (const std::exception& e) {
      Error = e.what();
    }
  }
  // aDefMaterial is handed to the loader as the material for sheets whose record names none.
  // Without it the sheets are loaded with a null default.
  void Sheets_(const std::string& aHex, const IMaterialPtr& aDefMaterial = nullptr) {
    vm::TVmMemoryStream m(FromHex(aHex));
    vm::TVmBinaryStream h(m);
    try {
      TFileSSI::LoadSheets(h, *Sheets, nullptr, {}, aDefMaterial);
    } catch (const std::exception& e) {
      Error = e.what();
    }
  }
};

// Numbers are little-endian: a version word, a 32-bit count, then the records. The 9CFFFFFF in
// these records is -100, an empty text, because a text starts with -100 minus its length; "Saw" in
// the version 44 test below starts with 99FFFFFF, which is -103.
TEST(FileSSISections, OldPieceLayouts) {
  {
    SCOPED_TRACE("version 5: whole millimetres, the grain as one ordinal");
    TSectionRead r;
    // The record reads as id 7, quantity 2, width 0x78 = 120 and length 0x50 = 80. Version 5 sizes
    // are multiplied by ten on loading, hence 1200 and 800 below.
    r.Pieces("0500 01000000  07000000 02000000 78000000 50000000 9CFFFFFF 01");
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.Formats->GetCount(), 1);
    const IFormatPtr f = r.Formats->GetItem(0);
    EXPECT_EQ(f->GetWidth(), 1200u);
    EXPECT_EQ(f->GetLength(), 800u);
    EXPECT_EQ(f->GetQuantity(), 2u);
    EXPECT_EQ(f->GetOrnament(), TPieceOrnaments{oByWidth});
  }
  {
    SCOPED_TRACE("version 8: ordinal 2 is the grain along the length");
    TSectionRead r;
    // Sizes are no longer scaled in version 8: 0xC8 = 200 is expected back as 200, where version 5
    // would have given 2000.
    r.Pieces("0800 01000000  07000000 01000000 64000000 C8000000 9CFFFFFF 02");
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Formats->GetItem(0)->GetOrnament(), TPieceOrnaments{oByLength});
    EXPECT_EQ(r.Formats->GetItem(0)->GetLength(), 200u);
  }
  struct TCase {
    const char* Priority;
    const char* Error;
    int32_t Value;
  };
  // The version 30 layout stores the priority as one byte that selects a weight: 0 gives 1, 1
  // gives 10, 2 gives 100 and 3 gives 0. The byte 4 is outside that table and has to raise an
  // error instead of falling back to a weight.
  for (const TCase& c : {TCase{"00", "", 1}, TCase{"01", "", 10}, TCase{"02", "", 100}, TCase{"03", "", 0},
                         TCase{"04", "Unknown piece priority!", 0}}) {
    SCOPED_TRACE(c.Priority);
    TSectionRead r;
    // The 64 F digits are 32 bytes, four 64-bit values of -1, which is how these records say that
    // a reference is absent. The record has to be complete, or the case would fail for want of
    // bytes and not for its priority.
    r.Pieces(std::string("1E00 01000000  0100000000000000 01000000 64000000 C8000000 9CFFFFFF 00 ") + c.Priority +
             " FFFFFFFFFFFFFFFF 00000000" + std::string(64, 'F'));
    EXPECT_EQ(r.Error, c.Error);
    // The refused priority leaves no piece to look at, so the value is compared only where no
    // error is expected.
    if (!*c.Error) {
      EXPECT_EQ(r.Formats->GetItem(0)->GetPriority(), c.Value);
    }
  }
  // Section version 52 with shape types 1 and 3.
  const std::string head =
      "3400 01000000 0100000000000000 FFFFFFFFFFFFFFFF 01000000 64000000 C8000000 9CFFFFFF 9CFFFFFF 9CFFFFFF 00 "
      "01000000 FFFFFFFFFFFFFFFF 00000000 00000000 ";
  // The shape type comes late in the record, after the sizes, texts and references. The count of 0
  // checked below shows that a piece whose shape is refused does not reach the store, although its
  // earlier fields were readable.
  for (const auto& [type, error] : {std::pair<const char*, const char*>{"01", "Not supported yet!"},
                                    std::pair<const char*, const char*>{"03", "Unknown shape type!"}}) {
    TSectionRead r;
    r.Pieces(head + type + " 9CFFFFFF" + std::string(64, 'F'));
    EXPECT_EQ(r.Error, error);
    EXPECT_EQ(r.Formats->GetCount(), 0);
  }
  // The words are 13, 19, 53 and 4. The values 13 and 19 show that the accepted versions have gaps
  // and are not one range from 5 to 52. 53 is refused here although a task record may carry it, so
  // the two version checks are separate.
  for (const char* bad : {"0D00 00000000", "1300 00000000", "3500 00000000", "0400 00000000"}) {
    TSectionRead r;
    r.Pieces(bad);
    EXPECT_EQ(r.Error, "Wrong module version!") << bad;
  }
  {
    TSectionRead r;
    // A count of -1 reads as no records and is not an error. The reader is used again below, which
    // works because this first call leaves Error empty.
    r.Pieces("3400 FFFFFFFF");
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.Formats->GetCount(), 0);
    // A count that the bytes left cannot hold fails before anything is read.
    r.Pieces("3400 FFFFFF7F 00");
    EXPECT_EQ(r.Error, "Error reading file!");
  }
}

// Sheets store their grain the opposite way round from pieces of the same age. In version 8 a
// piece's 2 is an ordinal meaning along the length, while a sheet's 2 is a set with bit 1, along
// the width, and 4 is the set with bit 2, along the length.
TEST(FileSSISections, OldSheetLayouts) {
  {
    SCOPED_TRACE("version 5: whole millimetres; version 8 grain in set form");
    TSectionRead r;
    // Width 0x10 = 16 and length 0x20 = 32 become 160 and 320, and the four trims 1 to 4 become 10
    // to 40 in the order west, north, east, south. The test looks at the first and last trim, so a
    // shifted or reversed order would show.
    r.Sheets_("0500 01000000  01000000 03000000 10000000 20000000 01000000 02000000 03000000 04000000 9CFFFFFF 02");
    ASSERT_EQ(r.Error, "");
    const ISheetPtr s = r.Sheets->GetItem(0);
    EXPECT_EQ(s->GetWidth(), 160u);
    EXPECT_EQ(s->GetLength(), 320u);
    EXPECT_EQ(s->GetEdging()->GetWest(), 10u);
    EXPECT_EQ(s->GetEdging()->GetSouth(), 40u);
    EXPECT_EQ(s->GetOrnament(), oByWidth);
    EXPECT_EQ(s->GetQuantity(), 3);
  }
  {
    TSectionRead r;
    r.Sheets_("0800 01000000  01000000 01000000 10000000 20000000 00000000 00000000 00000000 00000000 9CFFFFFF 04");
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Sheets->GetItem(0)->GetOrnament(), oByLength);
  }
  // Version 49 takes the stack size from the material, version 50 from the record.
  const IMaterialPtr m = TMaterialsMemory::Create()->CreateMaterial();
  // The material's 5 and the record's 2 differ on purpose, so the result tells which of the two
  // the loader used.
  m->SetStackSize(5);
  for (const auto& [version, stack] : {std::pair<uint16_t, uint32_t>{49, 5}, std::pair<uint16_t, uint32_t>{50, 2}}) {
    vm::TVmMemoryStream out;
    vm::TVmBinaryStream h(out);
    // WriteSection writes the count and the records but no version, so the version word that
    // LoadSheets expects has to be written first.
    h.WriteWord(version);
    WriteSection(h, kSheetFields, version,
                 {{{"Id", int64_t{1}}, {"Quantity", int64_t{1}}, {"StackSize", int64_t{2}}, {"Material", int64_t{-1}}}});
    // One stream serves for writing and reading. Writing leaves the position at the end, so it
    // must go back to 0 before the loader starts.
    out.SetPosition(0);
    const auto sheets = TSheetsMemory::Create();
    TFileSSI::LoadSheets(h, *sheets, nullptr, {}, m);
    EXPECT_EQ(sheets->GetItem(0)->GetStackSize(), stack) << version;
    // The record's material id is -1, so the sheet gets the default material passed to LoadSheets.
    EXPECT_EQ(sheets->GetItem(0)->GetMaterial(), m);
  }
}

// ---- whole files of every version 24 to 52 ----

const TRecord kDevice = {{"Id", int64_t{7}},
                         {"Title", std::string("Saw")},
                         {"Driver", std::string("drv")},
                         {"CanCrossCuts", int64_t{1}},
                         {"StripCutsByLength", int64_t{1}},
                         {"StripCuts", int64_t{0}},
                         {"MinCutWidth", int64_t{120}},
                         {"EdgingCuts", int64_t{1}},
                         {"MaxCutDepthOn", int64_t{1}},
                         {"MaxCutDepth", int64_t{5000}},
                         {"FirstCutDirection", int64_t{2}},
                         {"MaxCutLengthByLengthOn", int64_t{1}},
                         {"MaxCutLengthByLength", int64_t{30000}},
                         {"MaxCutLengthByWidth", int64_t{20000}},
                         {"MaterialKind", int64_t{2}},
                         {"CanCutSlants", int64_t{1}},
                         {"LeftSlantMeasurement", int64_t{3}}};
// The date has a fraction of one half, which binary floating point holds exactly, so the test can
// compare it with plain equality after the conversion from long double.
const TRecord kProject = {{"Id", int64_t{11}},
                          {"Title", std::string("Kitchen")},
                          {"Priority", int64_t{2}},
                          {"CreateDate", (long double)46000.5},
                          {"State", int64_t{3}}};
// The device id 7 has to match kDevice, as pieces and sheets refer to this material by its id 3.
// The minimum and preferred recycle sizes all differ, so a value read from the wrong field would
// show.
const TRecord kMaterial = {{"Id", int64_t{3}},
                           {"Title", std::string("Board")},
                           {"Thickness", int64_t{180}},
                           {"HasOrnament", int64_t{1}},
                           {"CanRotate", int64_t{1}},
                           {"Surplus", int64_t{20}},
                           {"SurplusEditable", int64_t{1}},
                           {"Margin", int64_t{30}},
                           {"DefaultEdging", int64_t{40}},
                           {"CuttingDimensions", int64_t{1}},
                           {"Colorable", int64_t{1}},
                           {"Device", int64_t{7}},
                           {"ReuseWaste", int64_t{0}},
                           {"MinShorterRecycleSize", int64_t{1000}},
                           {"MinLongerRecycleSize", int64_t{2000}},
                           {"PrefShorterRecycleSize", int64_t{3000}},
                           {"PrefLongerRecycleSize", int64_t{4000}},
                           {"Kerf", int64_t{44}},
                           {"StackSize", int64_t{5}},
                           {"Kind", int64_t{2}},
                           {"StandardSheetCount", int64_t{1}}};
// Width 230 and thickness 20 are chosen to differ from the 290 and 10 that loading gives before
// version 28, so the test can tell a stored value from a supplied one.
const TRecord kBand = {{"Id", int64_t{9}},
                       {"Title", std::string("ABS")},
                       {"MaxMaterialThickness", int64_t{250}},
                       {"Width", int64_t{230}},
                       {"Thickness", int64_t{20}},
                       {"Surplus", int64_t{15}}};
// OldPriority 1 and Priority 10 mean the same weight in the two layouts, so the expected priority
// is 10 for all tested versions. Ornament is in set form here: 4 is bit 2, the grain along the
// length. Only the west edge names a band; the other three hold -1.
const TRecord kPiece = {{"Id", int64_t{21}},          {"Project", int64_t{11}},       {"Quantity", int64_t{2}},
                        {"Width", int64_t{300}},      {"Length", int64_t{500}},       {"Color", std::string("red")},
                        {"Identifier", std::string("P1")}, {"Description", std::string("door")},
                        {"Ornament", int64_t{4}},     {"OldPriority", int64_t{1}},    {"Priority", int64_t{10}},
                        {"Material", int64_t{3}},     {"Surplus", int64_t{20}},       {"Margin", int64_t{30}},
                        {"BandWest", int64_t{9}},     {"BandNorth", int64_t{-1}},     {"BandEast", int64_t{-1}},
                        {"BandSouth", int64_t{-1}}};
// Ornament is an ordinal here, so 2 stands for the same grain that kPiece writes as 4. The stack
// size 4 differs from the material's 5, which shows where a loaded sheet took its value from.
const TRecord kSheet = {{"Id", int64_t{31}},        {"Quantity", int64_t{3}},     {"StackSize", int64_t{4}},
                        {"Width", int64_t{2070}},   {"Length", int64_t{2800}},    {"EdgeWest", int64_t{10}},
                        {"EdgeSouth", int64_t{40}}, {"Identifier", std::string("S1")},
                        {"Description", std::string("stock")}, {"Priority", int64_t{1}}, {"Ornament", int64_t{2}},
                        {"Material", int64_t{3}}};

// The one standard sheet of kMaterial.
const TRecord kStandardSheet = {{"Id", int64_t{77}},       {"Title", std::string("full")}, {"Length", int64_t{28000}},
                                {"Width", int64_t{20700}}, {"Ornament", int64_t{oByLength}}, {"EdgeWest", int64_t{50}},
                                {"EdgeNorth", int64_t{50}}, {"EdgeEast", int64_t{50}},     {"EdgeSouth", int64_t{50}}};

// A file of version v with the records given; the standard sheets follow the
// material (version 47 on), whose record must count them.
std::vector<uint8_t> WriteFileOf(uint16_t v, const TRecord& aMaterial, const std::vector<TRecord>& aStandardSheets,
                                 const TRecord& aSheet) {
  // Sections are written in the order the loader reads them, and one that a version does not have
  // is left out entirely, without even a zero count. Projects start at version 44, standard sheets
  // at 47 and bands at 25.
  vm::TVmMemoryStream out;
  vm::TVmBinaryStream h(out);
  h.WriteInteger(TFileSSI::kMagic);
  h.WriteWord(v);
  WriteSection(h, kDeviceFields, v, {kDevice});
  if (v >= 44) WriteSection(h, kProjectFields, v, {kProject});
  WriteSection(h, kMaterialFields, v, {aMaterial});
  // WriteRecord adds no count, so the loader knows how many standard sheets follow only from
  // StandardSheetCount in the material. If that number and the list disagree, the bytes of the
  // band section are taken for the wrong thing.
  if (v >= 47)
    for (const TRecord& s : aStandardSheets) WriteRecord(h, kStandardSheetFields, v, s);
  if (v >= 25) WriteSection(h, kBandFields, v, {kBand});
  // Pieces, sheets and jobs each start with a version word of their own, whereas the sections
  // before them rely on the one in the file header.
  h.WriteWord(v);
  WriteSection(h, kPieceFields, v, {kPiece});
  h.WriteWord(v);
  WriteSection(h, kSheetFields, v, {aSheet});
  h.WriteWord(v);  // the job list: no jobs
  h.WriteInteger(0);
  h.WriteInteger(0);
  out.SetPosition(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(out.Size()));
  out.Read(bytes.data(), bytes.size());
  return bytes;
}

// kMaterial counts one standard sheet, and exactly one is passed, so the two agree. Before version
// 47 neither is expected to have any effect on the loaded material.
std::vector<uint8_t> WriteFile(uint16_t v) { return WriteFileOf(v, kMaterial, {kStandardSheet}, kSheet); }

TEST(FileSSIVersions, EveryVersionFrom24To52ReadsIntoTheSameEntities) {
  TTempDir dir;
  // New entities supply the expected value of a field that a version does not store. Asking them,
  // instead of writing the defaults as numbers, keeps the test right when a default changes.
  const auto fresh = TDevicesMemory::Create()->CreateDevice();
  const auto freshMaterial = TMaterialsMemory::Create()->CreateMaterial();
  const auto freshBand = TBandsMemory::Create()->CreateBand();
  for (uint16_t v = 24; v <= 52; ++v) {
    SCOPED_TRACE(v);
    const std::string file = dir.File("v" + std::to_string(v) + ".ssi");
    WriteBytes(file, WriteFile(v));
    auto devices = TDevicesMemory::Create();
    auto projects = TProjectsMemory::Create();
    auto materials = TMaterialsMemory::Create();
    auto bands = TBandsMemory::Create();
    auto formats = TFormatsMemory::Create();
    auto sheets = TSheetsMemory::Create();
    TJobs jobs;
    // Passing true restores the ids of the file, which the checks for ids 7, 3, 21 and 31 below
    // depend on.
    ASSERT_EQ(TFileSSI::Load(file, *devices, *projects, *materials, *bands, *formats, *sheets, jobs, true), 0);
    ASSERT_EQ(devices->GetCount(), 1);
    const IDevicePtr d = devices->GetItem(0);
    EXPECT_EQ(d->GetId(), 7);
    EXPECT_EQ(d->GetTitle(), "Saw");
    EXPECT_EQ(d->GetDriver(), "drv");
    EXPECT_TRUE(d->GetCanCrossCuts());
    // The sample device holds both forms with different meanings: the Boolean StripCutsByLength is
    // 1 and the later StripCuts is 0. Up to version 44 the Boolean yields scByLength, and from 45
    // the ordinal yields scNone.
    EXPECT_EQ(d->GetStripCuts(), v >= 45 ? scNone : scByLength);
    EXPECT_EQ(d->GetMinCutWidth(), 120u);
    EXPECT_EQ(d->GetEdgingCuts(), ecHorizontalFirst);
    EXPECT_EQ(d->GetMaxCutDepth(), 5000u);
    EXPECT_EQ(d->GetMaxCutLengthByLength(), 30000u);
    // Before version 26 one length limit serves both directions, so the by-length value 30000 is
    // expected for the width too.
    EXPECT_EQ(d->GetMaxCutLengthByWidth(), v >= 26 ? 20000u : 30000u);
    if (v >= 45) {
      EXPECT_EQ(d->GetFirstCutDirection(), cdAny);
      EXPECT_TRUE(d->GetMaxCutLengthByLengthOn());
      // The sample record does not set this switch, and the result has to be off although a limit
      // of 20000 is stored.
      EXPECT_EQ(d->GetMaxCutLengthByWidthOn(), false);
    }
    EXPECT_EQ(d->GetMaterialKind(), v >= 42 ? mk2D : fresh->GetMaterialKind());
    EXPECT_EQ(d->GetCanCutSlants(), v >= 42 ? true : fresh->GetCanCutSlants());
    EXPECT_EQ(d->GetLeftSlantMeasurement(), v >= 42 ? smFromRight : fresh->GetLeftSlantMeasurement());

    ASSERT_EQ(materials->GetCount(), 1);
    const IMaterialPtr m = materials->GetItem(0);
    EXPECT_EQ(m->GetId(), 3);
    EXPECT_EQ(m->GetDevice(), d);
    EXPECT_EQ(m->GetThickness(), 180u);
    EXPECT_EQ(m->GetCanRotate(), v >= 41 ? true : freshMaterial->GetCanRotate());
    EXPECT_EQ(m->GetSurplusEditable(), v >= 28 ? true : freshMaterial->GetSurplusEditable());
    EXPECT_EQ(m->GetMargin(), v >= 35 ? 30u : freshMaterial->GetMargin());
    EXPECT_EQ(m->GetDefaultEdging(), v >= 30 ? 40u : freshMaterial->GetDefaultEdging());
    EXPECT_EQ(m->GetCuttingDimensions(), v >= 31 ? cdGross : freshMaterial->GetCuttingDimensions());
    EXPECT_EQ(m->GetColorable(), v >= 45 ? true : freshMaterial->GetColorable());
    // The record says 0, yet true is expected before version 46, because those layouts do not
    // store the flag and the loader switches reuse on.
    EXPECT_EQ(m->GetReuseWaste(), v < 46);
    EXPECT_EQ(m->GetMinShorterRecycleSize(), 1000u);
    // Before version 45 the preferred sizes are filled from the minimum sizes, 1000 and 2000, not
    // from the defaults of a new material.
    EXPECT_EQ(m->GetPrefShorterRecycleSize(), v >= 45 ? 3000u : 1000u);
    EXPECT_EQ(m->GetPrefLongerRecycleSize(), v >= 45 ? 4000u : 2000u);
    EXPECT_EQ(m->GetKerf(), 44u);
    EXPECT_EQ(m->GetStackSize(), v >= 45 ? 5u : freshMaterial->GetStackSize());
    EXPECT_EQ(m->GetKind(), mk2D);
    ASSERT_EQ(m->GetStandardSheets()->GetCount(), v >= 47 ? 1 : 0);
    if (v >= 47) {
      EXPECT_EQ(m->GetStandardSheets()->GetItem(0)->GetTitle(), "full");
      EXPECT_EQ(m->GetStandardSheets()->GetItem(0)->GetEdging()->GetSouth(), 50u);
    }

    ASSERT_EQ(bands->GetCount(), v >= 25 ? 1 : 0);
    // Stays null before version 25. The later check of the piece's west band then compares null
    // with null, which is right for a file that has no bands.
    IBandPtr band;
    if (v >= 25) {
      band = bands->GetItem(0);
      EXPECT_EQ(band->GetMaxMaterialThickness(), 250u);
      // Before version 28 the loader supplies 290 and 10 itself; the record's 230 and 20 do not
      // take part.
      EXPECT_EQ(band->GetWidth(), v >= 28 ? 230u : 290u);
      EXPECT_EQ(band->GetThickness(), v >= 28 ? 20u : 10u);
      EXPECT_EQ(band->GetSurplus(), v >= 45 ? 15u : freshBand->GetSurplus());
    }

    ASSERT_EQ(formats->GetCount(), 1);
    const IFormatPtr f = formats->GetItem(0);
    EXPECT_EQ(f->GetId(), 21);
    EXPECT_EQ(f->GetMaterial(), m);
    EXPECT_EQ(f->GetQuantity(), 2u);
    EXPECT_EQ(f->GetWidth(), 300u);
    EXPECT_EQ(f->GetLength(), 500u);
    EXPECT_EQ(f->GetColor(), v >= 45 ? "red" : "");
    EXPECT_EQ(f->GetIdentifier(), v >= 33 ? "P1" : "");
    EXPECT_EQ(f->GetDescription(), "door");
    EXPECT_EQ(f->GetOrnament(), TPieceOrnaments{oByLength});
    EXPECT_EQ(f->GetPriority(), 10);
    EXPECT_EQ(f->GetBanding()->GetWest(), band);
    // A project can be looked at only through its piece here, and the fatal check comes first so
    // that the lines after it do not follow a null pointer.
    if (v >= 44) {
      ASSERT_NE(f->GetProject(), nullptr);
      EXPECT_EQ(f->GetProject()->GetTitle(), "Kitchen");
      EXPECT_EQ(f->GetProject()->GetCreateDate(), 46000.5);
      EXPECT_EQ(f->GetProject()->GetState(), prsDone);
    } else {
      EXPECT_EQ(f->GetProject(), nullptr);
    }

    ASSERT_EQ(sheets->GetCount(), 1);
    const ISheetPtr s = sheets->GetItem(0);
    EXPECT_EQ(s->GetId(), 31);
    EXPECT_EQ(s->GetQuantity(), 3);
    // Three sources take turns: from version 50 the sheet's own 4, from 45 to 49 the material's
    // stored 5, and before that the default stack size, which the material itself fell back to.
    EXPECT_EQ(s->GetStackSize(), v >= 50 ? 4u : m->GetStackSize());
    EXPECT_EQ(s->GetWidth(), 2070u);
    EXPECT_EQ(s->GetEdging()->GetWest(), 10u);
    EXPECT_EQ(s->GetEdging()->GetSouth(), 40u);
    EXPECT_EQ(s->GetIdentifier(), v >= 38 ? "S1" : "");
    EXPECT_EQ(s->GetPriority(), v >= 40 ? spLow : spNormal);
    EXPECT_EQ(s->GetOrnament(), oByLength);
    EXPECT_EQ(s->GetMaterial(), m);
  }
}

// Hand-checked start of a version 44 file: the strip-cutting Boolean of a device.
TEST(FileSSIVersions, Version44DeviceWithStripCutsTrue) {
  TTempDir dir;
  const std::string file = dir.File("v44.ssi");
  const std::vector<uint8_t> bytes = WriteFile(44);
  // Magic, version, device count 1, device id 7, "Saw", "drv", two Booleans, then
  // the strip-cutting Boolean.
  EXPECT_EQ(ToHex(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 35)),
            "535349442C00" "01000000" "0700000000000000" "99FFFFFF536177" "99FFFFFF647276" "0100" "01");
  WriteBytes(file, bytes);
  auto devices = TDevicesMemory::Create();
  auto projects = TProjectsMemory::Create();
  auto materials = TMaterialsMemory::Create();
  auto bands = TBandsMemory::Create();
  auto formats = TFormatsMemory::Create();
  auto sheets = TSheetsMemory::Create();
  TJobs jobs;
  ASSERT_EQ(TFileSSI::Load(file, *devices, *projects, *materials, *bands, *formats, *sheets, jobs, false), 0);
  EXPECT_EQ(devices->GetItem(0)->GetStripCuts(), scByLength);
}

// ---- the task record ----

std::vector<uint8_t> EmptyUsedSheets() {
  // A task record ends with its used sheets. Letting TUsedSheets write its own empty form keeps
  // the hand-written records independent of how that part is laid out.
  vm::TVmMemoryStream out;
  vm::TVmBinaryStream h(out);
  TUsedSheets none;
  none.Save(h);
  std::vector<uint8_t> bytes(static_cast<size_t>(out.Size()));
  out.SetPosition(0);
  out.Read(bytes.data(), bytes.size());
  return bytes;
}

struct TTaskRead {
  // Has to stay above Task: members are initialised in the order they are declared, and the
  // constructor of Task is given Profile.
  TTryConfig Profile;
  TTask Task{0, nullptr, Profile, nullptr, nullptr, nullptr};
  // Maps the ids used in a file to the caller's own pieces. A test that expects remaining pieces
  // must fill it before calling Load.
  TFileIdMap<IFormat> Formats;
  TFileIdMap<ISheet> Sheets;
  std::string Error;

  void Load(std::vector<uint8_t> aBytes) {
    vm::TVmMemoryStream m(std::move(aBytes));
    vm::TVmBinaryStream h(m);
    try {
      Task.Load(h, Sheets, Formats, {}, {}, {}, nullptr);
    } catch (const std::exception& e) {
      Error = e.what();
    }
  }
};

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The start sheets, start pieces and weight modifiers each come as a count followed by entries.
// Across the versions the entries grow: first a bare id and count, then the full piece settings,
// and finally 64-bit ids.
TEST(FileSSITaskRecord, OlderVersionsAndWideIds) {
  {
    SCOPED_TRACE("version 42: short entries, no remaining pieces or sheets");
    TTaskRead r;
    // 2A is version 42. Depth 3 is followed by one start sheet with id 5, one start piece with id
    // 7 and count 2, and no weight modifiers. The piece entry ends after its count, so rotation,
    // mirroring, weight and order have to come out as zero or false.
    r.Load(Concat(FromHex("2A00 03000000  01000000 05000000  01000000 07000000 02000000  00000000"),
                  EmptyUsedSheets()));
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Task.Depth(), 3);
    EXPECT_EQ(r.Task.StartSheets(), (std::vector<int64_t>{5}));
    ASSERT_EQ(r.Task.StartFormats().Count(), 1);
    const TQvPieceConfig* c = r.Task.StartFormats().GetItem(0);
    EXPECT_EQ(c->Id, 7);
    EXPECT_EQ(c->Count, 2);
    EXPECT_EQ(c->Rotation, 0);
    EXPECT_FALSE(c->Mirrored);
    EXPECT_EQ(c->Weight, 0);
    EXPECT_EQ(c->Order, 0);
    EXPECT_EQ(r.Task.RestFormats()->GetCount(), 0);
    EXPECT_EQ(r.Task.State(), tsFinished);
  }
  {
    SCOPED_TRACE("version 43: short entries, then the remaining pieces and sheets");
    TTaskRead r;
    const IFormatPtr mine = TFormatsMemory::Create()->CreateFormat();
    mine->SetId(4242);
    // File id 5 is tied to a piece whose id is 4242. The two numbers differ so that the check
    // below can tell a translated id from one copied out of the file.
    r.Formats[5] = mine;
    // The remaining pieces and sheets are complete sections with version words of their own, 0A =
    // 10 here, inside a version 43 record. The piece section holds one piece with file id 5 and
    // length 0xC8 = 200, and the sheet section is empty.
    r.Load(Concat(FromHex("2B00 00000000  00000000  01000000 07000000 02000000  00000000"
                          "0A00 01000000  05000000 01000000 64000000 C8000000 9CFFFFFF 00"
                          "0A00 00000000"),
                  EmptyUsedSheets()));
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.Task.RestFormats()->GetCount(), 1);
    // The copy carries the id of the caller's piece its file id stands for.
    EXPECT_EQ(r.Task.RestFormats()->GetItem(0)->GetId(), 4242);
    EXPECT_EQ(r.Task.RestFormats()->GetItem(0)->GetLength(), 200u);
  }
  {
    SCOPED_TRACE("a remaining piece the caller's map does not hold");
    TTaskRead r;
    // The same piece section as before, but the map is empty, so id 5 cannot be translated and
    // loading has to fail instead of inventing a piece.
    r.Load(Concat(FromHex("2B00 00000000 00000000 00000000 00000000"
                          "0A00 01000000  05000000 01000000 64000000 C8000000 9CFFFFFF 00"
                          "0A00 00000000"),
                  EmptyUsedSheets()));
    EXPECT_EQ(r.Error, "It should never happen!");
  }
  {
    SCOPED_TRACE("version 52 kept the low 32 bits of an id; read back sign-extended");
    TTaskRead r;
    // 3000000000 = B2D05E00
    r.Load(Concat(FromHex("3400 00000000  01000000 005ED0B2  00000000  01000000 005ED0B2 00000000000000C0FF3F"  // factor 1.5
                          "3400 00000000 3400 00000000"),
                  EmptyUsedSheets()));
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Task.StartSheets(), (std::vector<int64_t>{3000000000LL - 4294967296LL}));
    EXPECT_TRUE(r.Task.WeightModifiers().Contains(3000000000LL - 4294967296LL));
  }
  {
    SCOPED_TRACE("the newest record keeps 64-bit ids");
    TTryConfig profile;
    const std::vector<int64_t> sheets = {3000000000LL, 1};
    TQvPieceConfigList formats;
    // The arguments are id, count, rotation, mirrored, weight and order. Each has a value other
    // than its default, so a field lost on the way through the stream shows up.
    formats.Add(5000000000LL, 2, 900, true, 77, 3);
    TWeightModifiers modifiers;
    modifiers.Set(6000000000LL, 1.5L);
    TTask task(2, nullptr, profile, &sheets, &formats, &modifiers);
    vm::TVmMemoryStream out;
    vm::TVmBinaryStream h(out);
    ASSERT_TRUE(task.Save(h));
    std::vector<uint8_t> bytes(static_cast<size_t>(out.Size()));
    out.SetPosition(0);
    out.Read(bytes.data(), bytes.size());
    // The 26 bytes are the version word, 53, depth 2, a count of 2 and two 64-bit sheet ids. The
    // first id keeps its upper four bytes as zeros, so it comes back positive, unlike in the case
    // above.
    EXPECT_EQ(ToHex(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 26)),
              "3500" "02000000" "02000000" "005ED0B200000000" "0100000000000000");
    TTaskRead r;
    r.Load(bytes);
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Task.Depth(), 2);
    EXPECT_EQ(r.Task.StartSheets(), sheets);
    const TQvPieceConfig* c = r.Task.StartFormats().GetItem(0);
    EXPECT_EQ(c->Id, 5000000000LL);
    EXPECT_EQ(c->Rotation, 900);
    EXPECT_TRUE(c->Mirrored);
    EXPECT_EQ(c->Weight, 77);
    EXPECT_EQ(c->Order, 3);
    ASSERT_NE(r.Task.WeightModifiers().Find(6000000000LL), nullptr);
    // The factor 1.5 has an exact binary form, so plain equality holds after the trip through the
    // stream.
    EXPECT_EQ(*r.Task.WeightModifiers().Find(6000000000LL), 1.5L);
  }
  // These are versions 19 and 54, just outside what a task record accepts at those ends. Nothing
  // follows the version word, so the message also shows that the version is checked before more
  // bytes are read.
  for (const char* bad : {"1300", "3600"}) {
    TTaskRead r;
    r.Load(FromHex(bad));
    EXPECT_EQ(r.Error, "Wrong module version!") << bad;
  }
}

// ---- counts against the smallest record ----

struct TLoaded : TSsiStores {

  int Load(const TTempDir& aDir, const std::vector<uint8_t>& aBytes) {
    const std::string file = aDir.File("file.ssi");
    WriteBytes(file, aBytes);
    // The qualified name is needed because this Load hides the one of the base class. Ids are
    // kept, and the one file name is reused, so each load overwrites the file of the last one in
    // that folder.
    return TSsiStores::Load(file, true);
  }
};

// A file of version v whose only records are aCount of the smallest records of one
// kind (every text empty, no references), with nothing after them but the empty
// sections that follow: the count check before each section must let it through.
std::vector<uint8_t> SmallestRecordsFile(uint16_t v, const std::string& aKind, int32_t aCount) {
  vm::TVmMemoryStream out;
  vm::TVmBinaryStream h(out);
  // Gives aCount records for the kind being tested and an empty list for the rest, which still get
  // a section with count 0. One record serves all kinds, so it names references that some layouts
  // lack. They are set to -1 because 0 would be an id like any other.
  auto records = [&](const std::string& aThis) {
    std::vector<TRecord> list;
    if (aThis == aKind)
      for (int32_t i = 0; i < aCount; ++i)
        list.push_back({{"Id", int64_t{i}},        {"Device", int64_t{-1}},   {"Project", int64_t{-1}},
                        {"Material", int64_t{-1}}, {"BandWest", int64_t{-1}}, {"BandNorth", int64_t{-1}},
                        {"BandEast", int64_t{-1}}, {"BandSouth", int64_t{-1}}});
    return list;
  };
  h.WriteInteger(TFileSSI::kMagic);
  h.WriteWord(v);
  WriteSection(h, kDeviceFields, v, records("device"));
  if (v >= 44) WriteSection(h, kProjectFields, v, records("project"));
  // Standard sheets have no section of their own. One material has to carry their number, and
  // their records follow it directly.
  if (aKind == "standard sheet") {
    WriteSection(h, kMaterialFields, v, {{{"Id", int64_t{1}}, {"Device", int64_t{-1}},
                                          {"StandardSheetCount", int64_t{aCount}}}});
    for (const TRecord& r : records(aKind)) WriteRecord(h, kStandardSheetFields, v, r);
  } else {
    WriteSection(h, kMaterialFields, v, records("material"));
  }
  if (v >= 25) WriteSection(h, kBandFields, v, records("band"));
  h.WriteWord(v);
  WriteSection(h, kPieceFields, v, records("piece"));
  h.WriteWord(v);
  WriteSection(h, kSheetFields, v, records("sheet"));
  // The empty job list has its own version word, so it stays at 52 whatever version the rest of
  // the file has.
  h.WriteWord(52);
  h.WriteInteger(0);
  h.WriteInteger(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(out.Size()));
  out.SetPosition(0);
  out.Read(bytes.data(), bytes.size());
  return bytes;
}

// With 100 records, a minimum size that is only one byte too large would ask for 100 bytes more
// than the records take. The empty sections behind them add at most 34 bytes, too few to hide
// that, so the load would fail.
TEST(FileSSIVersions, CountsAreCheckedAgainstTheSmallestRecordOfTheirVersion) {
  TTempDir dir;
  struct TKindCase {
    const char* Kind;
    uint16_t From;
    std::function<int32_t(const TLoaded&)> Count;
  };
  const TKindCase kinds[] = {
      {"device", 24, [](const TLoaded& l) { return l.Devices->GetCount(); }},
      {"project", 44, nullptr},  // projects come into a store only with their pieces
      {"material", 24, [](const TLoaded& l) { return l.Materials->GetCount(); }},
      {"standard sheet", 47,
       [](const TLoaded& l) {
         // Returns -1 when there is not exactly one material, which fails the comparison with 100
         // instead of reaching for an item that may not exist.
         return l.Materials->GetCount() == 1 ? l.Materials->GetItem(0)->GetStandardSheets()->GetCount() : -1;
       }},
      {"band", 25, [](const TLoaded& l) { return l.Bands->GetCount(); }},
      {"piece", 24, [](const TLoaded& l) { return l.Formats->GetCount(); }},
      {"sheet", 24, [](const TLoaded& l) { return l.Sheets->GetCount(); }},
  };
  for (const TKindCase& k : kinds) {
    // Starts at the first version that has this kind of record, since an earlier file has no place
    // for it.
    for (uint16_t v = k.From; v <= 52; ++v) {
      SCOPED_TRACE(::testing::Message() << k.Kind << " records of version " << v);
      TLoaded l;
      ASSERT_EQ(l.Load(dir, SmallestRecordsFile(v, k.Kind, 100)), 0);
      // Projects have no counting function, so for them a successful load is the whole check.
      if (k.Count) {
        EXPECT_EQ(k.Count(l), 100);
      }
    }
  }
  // Untitled standard sheets of one material, as a file of the current version holds them.
  TLoaded l;
  EXPECT_EQ(l.Load(dir, SmallestRecordsFile(52, "standard sheet", 22)), 0);
}

// ---- the values every page of a sheet carries ----

TEST(FileSSIVersions, SheetSizesAndKerfFollowTheRangeOfThePageRecord) {
  TTempDir dir;
  struct TValueCase {
    const char* What;
    const char* Record;  // "material", "standard sheet" or "sheet"
    const char* Field;
  };
  const TValueCase cases[] = {
      {"kerf", "material", "Kerf"},
      {"bar width", "material", "Width"},
      {"standard sheet length", "standard sheet", "Length"},
      {"standard sheet width", "standard sheet", "Width"},
      {"standard sheet trim", "standard sheet", "EdgeNorth"},
      {"sheet length", "sheet", "Length"},
      {"sheet width", "sheet", "Width"},
      {"sheet trim west", "sheet", "EdgeWest"},
      {"sheet trim north", "sheet", "EdgeNorth"},
      {"sheet trim east", "sheet", "EdgeEast"},
      {"sheet trim south", "sheet", "EdgeSouth"},
  };
  for (const TValueCase& c : cases) {
    // Takes the largest accepted value, the one right after it, the largest signed 32-bit number,
    // and 0xFFFFFFFF, whose bits are -1 when read as signed. The last one would slip through a
    // check that compared signed numbers against the upper limit alone.
    for (const int64_t value : {int64_t{kMaxRecordExtent}, int64_t{kMaxRecordExtent} + 1, int64_t{0x7FFFFFFF},
                                int64_t{0xFFFFFFFF}}) {
      SCOPED_TRACE(::testing::Message() << c.What << " " << value);
      TRecord material = kMaterial, standard = kStandardSheet, sheet = kSheet;
      // Refers to one of the three local copies, so each run changes a single field and leaves the
      // sample records as they were for the next one.
      TRecord& r = std::string(c.Record) == "material" ? material : std::string(c.Record) == "sheet" ? sheet : standard;
      // Adds the field where the sample record does not have it, as with the material's Width or
      // the sheet's EdgeNorth, and replaces it otherwise.
      r[c.Field] = value;
      TLoaded l;
      // A value past the limit makes the whole load return 3; it is not cut down to the limit.
      EXPECT_EQ(l.Load(dir, WriteFileOf(52, material, {standard}, sheet)), value <= kMaxRecordExtent ? 0 : 3);
    }
  }
}

// A record whose file id is negative (no permanent id, which no save writes) keeps
// the store's id when the file's ids are restored: the loaded file saves again.
TEST(FileSSIVersions, NegativeFileIdsAreNotRestored) {
  TTempDir dir;
  const char* kinds[] = {"device", "material", "band", "piece", "sheet"};
  for (const std::string kind : kinds) {
    SCOPED_TRACE(kind);
    TRecord device = kDevice, material = kMaterial, sheet = kSheet;
    if (kind == "device") {
      // Whenever a record gets the id -5, those that referred to its old id are set to -1.
      // Otherwise they would point to an id that is no longer in the file, and the load could fail
      // for a reason this test is not about.
      device["Id"] = int64_t{-5};
      material["Device"] = int64_t{-1};
    }
    if (kind == "material") material["Id"] = int64_t{-5};
    if (kind == "sheet") sheet["Id"] = int64_t{-5};
    TRecord piece = kPiece, band = kBand;
    if (kind == "material") {
      piece["Material"] = int64_t{-1};
      sheet["Material"] = int64_t{-1};
    }
    if (kind == "band") band["Id"] = int64_t{-5}, piece["BandWest"] = int64_t{-1};
    if (kind == "piece") piece["Id"] = int64_t{-5};
    vm::TVmMemoryStream out;
    vm::TVmBinaryStream h(out);
    h.WriteInteger(TFileSSI::kMagic);
    h.WriteWord(52);
    WriteSection(h, kDeviceFields, 52, {device});
    WriteSection(h, kProjectFields, 52, {kProject});
    // This file contains no standard sheets. Leaving the sample's count of 1 would make the loader
    // read the band section as a standard sheet.
    material["StandardSheetCount"] = int64_t{0};
    WriteSection(h, kMaterialFields, 52, {material});
    WriteSection(h, kBandFields, 52, {band});
    h.WriteWord(52);
    WriteSection(h, kPieceFields, 52, {piece});
    h.WriteWord(52);
    WriteSection(h, kSheetFields, 52, {sheet});
    h.WriteWord(52);
    h.WriteInteger(0);
    h.WriteInteger(0);
    TLoaded l;
    ASSERT_EQ(l.Load(dir, out.Bytes()), 0);
    const std::string saved = dir.File("saved.ssi");
    // Saving is the real check: the ids the stores kept have to be ones that Save accepts. Loading
    // the result into new stores then shows that the written file is complete.
    ASSERT_EQ(TFileSSI::Save(saved, *l.Formats, *l.Sheets, l.Jobs), 0);
    TLoaded again;
    EXPECT_EQ(again.Load(dir, ReadBytes(saved)), 0);
  }
}

// ---- the task record: narrow ids whenever they fit, piece counts that fit ----

TEST(FileSSITaskRecord, Version52WheneverEveryIdFitsIn32Bits) {
  // Held as 64-bit numbers so that kMax32 + 1 and kMin32 - 1 in the table do not overflow.
  constexpr int64_t kMin32 = INT32_MIN, kMax32 = INT32_MAX;
  struct TIdCase {
    const char* What;
    int64_t Sheet, Piece, Modifier;
    uint16_t Version;
  };
  // In the last three cases only one of the three ids is too wide, so each list is shown to raise
  // the version to 53 by itself. The limits of the 32-bit range still fit and stay at 52,
  // including negative ids, which come back through sign extension.
  const TIdCase cases[] = {
      {"small ids", 5, 7, 9, 52},
      {"the largest 32-bit id", kMax32, kMax32, kMax32, 52},
      {"negative ids", kMin32, -1, kMin32, 52},
      {"a sheet id past 32 bits", kMax32 + 1, 7, 9, 53},
      {"a piece id past 32 bits", 5, kMin32 - 1, 9, 53},
      {"a modifier id past 32 bits", 5, 7, int64_t{1} << 40, 53},
  };
  for (const TIdCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTryConfig profile;
    const std::vector<int64_t> sheets = {c.Sheet};
    TQvPieceConfigList formats;
    formats.Add(c.Piece, 2, 900, true, 77, 3);
    TWeightModifiers modifiers;
    modifiers.Set(c.Modifier, 1.5L);
    TTask task(1, nullptr, profile, &sheets, &formats, &modifiers);
    vm::TVmMemoryStream out;
    vm::TVmBinaryStream h(out);
    ASSERT_TRUE(task.Save(h));
    std::vector<uint8_t> bytes(static_cast<size_t>(out.Size()));
    out.SetPosition(0);
    out.Read(bytes.data(), bytes.size());
    // The version is stored low byte first, and the shift binds tighter than the or: 0x34 | 0x00
    // << 8 is 52.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, c.Version);
    TTaskRead r;
    r.Load(bytes);
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Task.StartSheets(), sheets);
    EXPECT_EQ(r.Task.StartFormats().GetItem(0)->Id, c.Piece);
    EXPECT_TRUE(r.Task.WeightModifiers().Contains(c.Modifier));
  }
}

// Both the single counts and their running total have to fit a signed 32-bit number, because the
// list reports its total in that range.
TEST(FileSSITaskRecord, PieceCountsThatDoNotFitAreRefused) {
  // Version 52 start lists of two entries (id, count, rotation, mirrored, weight, order).
  auto record = [](const std::string& aFirst, const std::string& aSecond) {
    // After depth 0 and no start sheets come two entries of 23 bytes: 4 for the id, 4 for the
    // count, 2 for the rotation, 1 for mirrored, 8 for the weight and 4 for the order. Only the
    // counts vary between cases; the zeros behind them are the modifier count and two empty
    // sections.
    return Concat(FromHex("3400 00000000  00000000  02000000"
                          "01000000" + aFirst + "0000 00 0000000000000000 00000000"
                          "02000000" + aSecond + "0000 00 0000000000000000 00000000"
                          "00000000  3400 00000000  3400 00000000"),
                  EmptyUsedSheets());
  };
  struct TCountCase {
    const char* First;
    const char* Second;
    const char* Error;
  };
  // FEFFFF7F is 2147483646, so adding 1 lands exactly on the limit, and FFFFFF7F plus 1 passes it.
  // In the last case -1 and 1 add up to a harmless 0, so a check of the total alone would miss it.
  const TCountCase cases[] = {
      {"01000000", "FEFFFF7F", ""},                     // 2^31 - 1 in all
      {"01000000", "FFFFFF7F", "Error reading file!"},  // one past
      {"FFFFFF7F", "FFFFFF7F", "Error reading file!"},
      {"FFFFFFFF", "01000000", "Error reading file!"},  // a negative count
  };
  for (const TCountCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.First << " + " << c.Second);
    TTaskRead r;
    r.Load(record(c.First, c.Second));
    EXPECT_EQ(r.Error, c.Error);
    if (r.Error.empty()) {
      EXPECT_EQ(r.Task.StartFormats().PieceCount(), INT32_MAX);
    }
  }
}

}  // namespace
}  // namespace qv
