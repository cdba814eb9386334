// Project files of versions 1 to 23: one device and one material for the file,
// the results of one run (versions 1 to 5) or a job list (versions 6 to 23).
#include <gtest/gtest.h>

#include "FileSSILayouts.h"
#include "FileSSITestSupport.h"
#include "uFileSSI.h"
#include "uIFourSides.h"
#include "uJob.h"
#include "uJobs.h"
#include "uQvRecordRange.h"
#include "uTask.h"
#include "uUsedSheets.h"
#include "uVmApplication.h"
#include "uVmLog.h"
#include "uVmStreams.h"

namespace qv {
namespace {

using namespace ssitest;

struct TStores : TSsiStores {
  TTempDir Dir;

  int Load(const std::vector<uint8_t>& aBytes, bool aKeepIds = true) {
    const std::string file = Dir.File("legacy.ssi");
    WriteBytes(file, aBytes);
    return TSsiStores::Load(file, aKeepIds);
  }
};

// The oldest layouts of the run results.
struct TPlaced {
  int32_t X, Y, Width, Length;
};
struct TUsed {
  int32_t Number;
  std::vector<TPlaced> Placed;
  std::vector<TPlaced> Waste;  // X, Y, Length, Width
  int32_t Extras = 0;
};
struct TItem {
  int32_t Quantity, Width, Length;
};

std::vector<uint8_t> RunFile(uint16_t v, int32_t aRecycle, int32_t aCutWidth, const std::vector<TItem>& aPieces,
                             const std::vector<TItem>& aSheets, const std::vector<TUsed>& aUsed) {
  vm::TVmMemoryStream out;
  vm::TVmBinaryStream h(out);
  h.WriteInteger(TFileSSI::kMagic);
  h.WriteWord(v);
  const bool wide = v >= 3;
  auto value = [&](int32_t x) {
    if (wide)
      h.WriteInteger(x);
    else
      h.WriteWord(static_cast<uint16_t>(x));
  };
  auto quantity = [&](int32_t x) {
    if (wide)
      h.WriteInteger(x);
    else
      h.WriteByte(static_cast<uint8_t>(x));
  };
  if (v <= 2) {
    h.WriteWord(static_cast<uint16_t>(aRecycle));
  } else if (v == 4) {
    h.WriteInteger(aRecycle);
    h.WriteInteger(aCutWidth);
  }
  value(static_cast<int32_t>(aPieces.size()));
  value(static_cast<int32_t>(aSheets.size()));
  value(static_cast<int32_t>(aUsed.size()));
  if (v == 2) h.WriteWord(static_cast<uint16_t>(aCutWidth));
  for (const auto* list : {&aPieces, &aSheets})
    for (const TItem& i : *list) {
      quantity(i.Quantity);
      value(i.Width);
      value(i.Length);
    }
  for (const TUsed& u : aUsed) {
    value(u.Number);
    value(static_cast<int32_t>(u.Placed.size()));
    value(static_cast<int32_t>(u.Waste.size()));
    value(u.Extras);
    for (const auto* list : {&u.Placed, &u.Waste})
      for (const TPlaced& p : *list) {
        value(p.X);
        value(p.Y);
        value(p.Width);
        value(p.Length);
      }
    for (int32_t i = 0; i < u.Extras; ++i) {
      quantity(0);
      value(0);
      value(0);
    }
  }
  out.SetPosition(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(out.Size()));
  out.Read(bytes.data(), bytes.size());
  return bytes;
}

TEST(FileSSILegacy, Version1ByteForByte) {
  TStores s;
  // A stored sheet and piece that must not be mistaken for the file's.
  const ISheetPtr foreign = s.Sheets->CreateSheet();
  foreign->SetLength(4000);
  foreign->SetWidth(2000);
  s.Sheets->Add(foreign);
  const IFormatPtr foreignPiece = s.Formats->CreateFormat();
  foreignPiece->SetLength(500);
  foreignPiece->SetWidth(300);
  s.Formats->Add(foreignPiece);
  s.Jobs.CreateJob(nullptr);
  const auto bytes = FromHex(
      "53534944 0100"
      "3200 0100 0100 0100"  // recycle 50 mm; one piece, one sheet, one used sheet
      "01 2C01 F401"         // piece: quantity 1, width 300, length 500
      "01 D007 A00F"         // sheet: quantity 1, width 2000, length 4000
      "0100 0100 0100 0100"  // used sheet: sheet number 1, one piece, one waste, one extra
      "0000 0000 2C01 F401"  // placed at 0,0: width 300, length 500
      "F401 0000 AC0D D007"  // waste at 500,0: length 3500, width 2000
      "00 0000 0000");       // extra, skipped
  EXPECT_EQ(ToHex(bytes), ToHex(RunFile(1, 50, 0, {{1, 300, 500}}, {{1, 2000, 4000}},
                                        {{1, {{0, 0, 300, 500}}, {{500, 0, 3500, 2000}}, 1}})));
  ASSERT_EQ(s.Load(bytes), 0);
  ASSERT_EQ(s.Materials->GetCount(), 1);
  const IMaterialPtr m = s.Materials->GetItem(0);
  EXPECT_EQ(m->GetMinShorterRecycleSize(), 500u);
  EXPECT_EQ(m->GetMinLongerRecycleSize(), 500u);
  EXPECT_EQ(m->GetPrefShorterRecycleSize(), 500u);
  EXPECT_EQ(m->GetPrefLongerRecycleSize(), 500u);
  EXPECT_TRUE(m->GetHasOrnament());
  EXPECT_EQ(m->GetKind(), mk2D);
  ASSERT_EQ(s.Devices->GetCount(), 1);
  EXPECT_EQ(s.Devices->GetItem(0)->GetMinCutWidth(), TDevicesMemory::Create()->CreateDevice()->GetMinCutWidth());
  EXPECT_EQ(m->GetDevice(), s.Devices->GetItem(0));
  ASSERT_EQ(s.Sheets->GetCount(), 2);
  ASSERT_EQ(s.Formats->GetCount(), 2);
  const ISheetPtr sheet = s.Sheets->GetItem(1);
  const IFormatPtr piece = s.Formats->GetItem(1);
  EXPECT_EQ(sheet->GetMaterial(), m);
  EXPECT_EQ(piece->GetMaterial(), m);
  // The job list keeps its job and gets the run as one more.
  ASSERT_EQ(s.Jobs.Count(), 2);
  const TJob& job = *s.Jobs.Job(1);
  ASSERT_EQ(job.TaskCount(), 1);
  const TTask& task = *job.Task(0);
  EXPECT_EQ(task.State(), tsFinished);
  EXPECT_EQ(task.StartSheets(), (std::vector<int64_t>{sheet->GetId()}));
  ASSERT_EQ(task.StartFormats().Count(), 1);
  EXPECT_EQ(task.StartFormats().GetItem(0)->Id, piece->GetId());
  ASSERT_EQ(task.UsedSheets().Count(), 1);
  const TUsedSheet& used = *task.UsedSheets()[0];
  // The file's own sheet and piece, not the stored ones of the same size.
  EXPECT_EQ(used.Sheet(), sheet);
  ASSERT_EQ(used.UsedFormats().Count(), 1);
  EXPECT_EQ(used.UsedFormats().GetItem(0)->theFormat, piece);
  EXPECT_FALSE(used.UsedFormats().GetItem(0)->theRotated);
  ASSERT_EQ(used.Waste().Count(), 1);
  EXPECT_EQ(used.Waste()[0].X(), 500);
  EXPECT_EQ(used.Waste()[0].Length(), 3500);
  EXPECT_EQ(used.Waste()[0].Width(), 2000);
}

TEST(FileSSILegacy, HeadersSheetNumbersAndTurnedPieces) {
  struct TCase {
    uint16_t Version;
    int32_t SheetNumber;
    uint32_t Recycle, CutWidth;  // expected; 0: the default
  };
  for (const TCase& c : {TCase{1, 1, 500, 0}, TCase{2, 1, 500, 40}, TCase{3, 0, 0, 0}, TCase{4, 0, 500, 40}}) {
    SCOPED_TRACE(c.Version);
    TStores s;
    // The placed piece, 300 wide and 500 long, matches the second piece turned.
    ASSERT_EQ(s.Load(RunFile(c.Version, 50, 4, {{1, 100, 100}, {2, 500, 300}}, {{1, 1000, 2000}, {1, 3000, 4000}},
                             {{c.SheetNumber, {{0, 0, 300, 500}}, {}, 0}})),
              0);
    const IMaterialPtr m = s.Materials->GetItem(0);
    const auto freshMaterial = TMaterialsMemory::Create()->CreateMaterial();
    const auto freshDevice = TDevicesMemory::Create()->CreateDevice();
    EXPECT_EQ(m->GetMinShorterRecycleSize(), c.Recycle ? c.Recycle : freshMaterial->GetMinShorterRecycleSize());
    EXPECT_EQ(s.Devices->GetItem(0)->GetMinCutWidth(), c.CutWidth ? c.CutWidth : freshDevice->GetMinCutWidth());
    const TUsedSheet& used = *s.Jobs.Job(0)->Task(0)->UsedSheets()[0];
    EXPECT_EQ(used.Sheet(), s.Sheets->GetItem(0));
    EXPECT_EQ(used.UsedFormats().GetItem(0)->theFormat, s.Formats->GetItem(1));
    EXPECT_TRUE(used.UsedFormats().GetItem(0)->theRotated);
  }
  // A placed piece that no piece of the file matches fails the load.
  TStores s;
  EXPECT_EQ(s.Load(RunFile(3, 0, 0, {{1, 100, 100}}, {{1, 1000, 2000}}, {{0, {{0, 0, 300, 500}}, {}, 0}})), 3);
  EXPECT_EQ(s.Formats->GetCount() + s.Sheets->GetCount() + s.Devices->GetCount(), 0);
}

TEST(FileSSILegacy, LoadingTwiceReusesTheDeviceAndTheMaterial) {
  TStores s;
  const auto bytes = RunFile(4, 50, 4, {{1, 100, 100}}, {{1, 1000, 2000}}, {});
  ASSERT_EQ(s.Load(bytes), 0);
  ASSERT_EQ(s.Load(bytes), 0);
  EXPECT_EQ(s.Devices->GetCount(), 1);
  EXPECT_EQ(s.Materials->GetCount(), 1);
  EXPECT_EQ(s.Formats->GetCount(), 2);
  EXPECT_EQ(s.Formats->GetItem(1)->GetMaterial(), s.Materials->GetItem(0));
  // No used sheets: no job.
  EXPECT_EQ(s.Jobs.Count(), 0);
}

// Versions 20 to 23: the header, then sections and a job list.
std::vector<uint8_t> JobFile(uint16_t v) {
  vm::TVmMemoryStream out;
  vm::TVmBinaryStream h(out);
  h.WriteInteger(TFileSSI::kMagic);
  h.WriteWord(v);
  h.WriteInteger(1000);  // shorter and longer recycle sizes
  h.WriteInteger(2000);
  h.WriteInteger(40);  // cut width
  h.WriteInteger(44);  // kerf
  h.WriteBoolean(true);
  h.WriteInteger(50);
  h.WriteInteger(ecVerticalFirst);
  h.WriteInteger(oecDefault);
  h.WriteBoolean(true);
  h.WriteInteger(5000);
  h.WriteInteger(cdVertical);
  if (v >= 22) h.WriteBoolean(true);
  if (v >= 21) {
    h.WriteBoolean(true);
    h.WriteInteger(30000);
  }
  h.WriteBoolean(true);  // allow edge cuts
  h.WriteWord(v);
  WriteSection(h, kPieceFields, v, {});
  h.WriteWord(v);
  WriteSection(h, kSheetFields, v, {});
  h.WriteWord(v);
  h.WriteInteger(0);
  h.WriteInteger(0);
  out.SetPosition(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(out.Size()));
  out.Read(bytes.data(), bytes.size());
  return bytes;
}

TEST(FileSSILegacy, JobFileHeaders) {
  // Hand-checked: version 21 adds the cut length limit before "allow edge cuts".
  EXPECT_EQ(ToHex(JobFile(21)),
            "53534944" "1500" "E8030000" "D0070000" "28000000" "2C000000" "01" "32000000" "02000000" "00000000" "01"
            "88130000" "01000000" "01" "30750000" "01" "1500" "00000000" "1500" "00000000" "1500" "00000000"
            "00000000");
  for (uint16_t v : {20, 21, 22}) {
    SCOPED_TRACE(v);
    TStores s;
    ASSERT_EQ(s.Load(JobFile(v)), 0);
    const IDevicePtr d = s.Devices->GetItem(0);
    const IMaterialPtr m = s.Materials->GetItem(0);
    const auto fresh = TDevicesMemory::Create()->CreateDevice();
    EXPECT_EQ(m->GetMinShorterRecycleSize(), 1000u);
    EXPECT_EQ(m->GetPrefLongerRecycleSize(), 2000u);
    EXPECT_EQ(m->GetKerf(), 44u);
    // Read as true, but a device with a narrowest strip allows no edge cuts.
    EXPECT_FALSE(m->GetAllowEdgeCuts());
    EXPECT_EQ(d->GetMinCutWidth(), 40u);
    EXPECT_EQ(d->GetEdgingCuts(), ecVerticalFirst);
    EXPECT_EQ(d->GetMaxCutDepth(), 5000u);
    EXPECT_EQ(d->GetMaxCutDepthIncludeSheetEdging(), v >= 22 ? true : fresh->GetMaxCutDepthIncludeSheetEdging());
    EXPECT_EQ(d->GetMaxCutLengthByLengthOn(), v >= 21 ? true : fresh->GetMaxCutLengthByLengthOn());
    EXPECT_EQ(d->GetMaxCutLengthByWidthOn(), v >= 21 ? true : fresh->GetMaxCutLengthByWidthOn());
    EXPECT_EQ(d->GetMaxCutLengthByWidth(), v >= 21 ? 30000u : fresh->GetMaxCutLengthByWidth());
  }
}

// Version 5: sections of version 5 and a used-sheet list in its own stream form.
std::vector<uint8_t> Version5File(bool aWithUsedSheets) {
  vm::TVmMemoryStream out;
  vm::TVmBinaryStream h(out);
  h.WriteInteger(TFileSSI::kMagic);
  h.WriteWord(5);
  h.WriteInteger(50);  // recycle size and cut width, whole millimetres
  h.WriteInteger(4);
  // One piece (file id 2) and one sheet (file id 1), sizes in whole millimetres.
  for (const char* hex : {"0500 01000000 02000000 01000000 1E000000 32000000 9CFFFFFF 00",
                          "0500 01000000 01000000 01000000 C8000000 90010000 00000000 00000000 00000000 00000000 "
                          "9CFFFFFF 00"}) {
    const auto bytes = FromHex(hex);
    out.Write(bytes.data(), bytes.size());
  }
  TUsedSheets used;
  const auto sheets = TSheetsMemory::Create();
  const auto formats = TFormatsMemory::Create();
  if (aWithUsedSheets) {
    const ISheetPtr sheet = sheets->CreateSheet();
    sheet->SetId(1);
    sheet->SetLength(4000);
    sheet->SetWidth(2000);
    sheets->Add(sheet);
    const IFormatPtr piece = formats->CreateFormat();
    piece->SetId(2);
    piece->SetLength(500);
    piece->SetWidth(300);
    formats->Add(piece);
    TUsedSheet* us = used.Add(0);
    us->SetSheet(sheet);
    us->UsedFormats().Add(piece, 0, 0, false, false);
  }
  used.Save(h);
  out.SetPosition(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(out.Size()));
  out.Read(bytes.data(), bytes.size());
  return bytes;
}

TEST(FileSSILegacy, Version5RunResults) {
  for (bool withUsed : {false, true}) {
    SCOPED_TRACE(withUsed);
    TStores s;
    ASSERT_EQ(s.Load(Version5File(withUsed)), 0);
    ASSERT_EQ(s.Formats->GetCount(), 1);
    EXPECT_EQ(s.Formats->GetItem(0)->GetLength(), 500u);
    EXPECT_EQ(s.Formats->GetItem(0)->GetMaterial(), s.Materials->GetItem(0));
    EXPECT_EQ(s.Sheets->GetItem(0)->GetWidth(), 2000u);
    EXPECT_EQ(s.Materials->GetItem(0)->GetMinLongerRecycleSize(), 500u);
    EXPECT_EQ(s.Devices->GetItem(0)->GetMinCutWidth(), 40u);
    // Without used sheets there is no job.
    ASSERT_EQ(s.Jobs.Count(), withUsed ? 1 : 0);
    if (withUsed) {
      const TUsedSheet& used = *s.Jobs.Job(0)->Task(0)->UsedSheets()[0];
      EXPECT_EQ(used.Sheet(), s.Sheets->GetItem(0));
      EXPECT_EQ(used.UsedFormats().GetItem(0)->theFormat, s.Formats->GetItem(0));
    }
  }
}

// Version 10: the header, sections of version 10 and a job list whose one job holds
// a profile of version 10 and one task in the old form (a bare used-sheet list).
TEST(FileSSILegacy, Version10JobListWithAnOldTask) {
  vm::TVmMemoryStream out;
  vm::TVmBinaryStream h(out);
  h.WriteInteger(TFileSSI::kMagic);
  h.WriteWord(10);
  const auto header = FromHex(
      "E8030000 28000000 2C000000 01 32000000"  // recycle 1000, cut width 40, kerf 44, recycle edging on, 50
      "00000000"                                // edging cuts (from 8)
      "00000000 01 88130000 01000000 00");      // origin, max depth on 5000, first cut vertical, no edge cuts (from 9)
  out.Write(header.data(), header.size());
  const auto sections = FromHex(
      "0A00 01000000 02000000 01000000 2C010000 F4010000 9CFFFFFF 04"
      "0A00 01000000 01000000 01000000 D0070000 A00F0000 00000000 00000000 00000000 00000000 9CFFFFFF 00"
      "0A00 01000000 00000000"  // job list: one job, active 0
      "0A00"                    // job record version 10
      "0A00 99FFFFFF 4F6C64"    // profile record version 10, name "Old"
      "2C010000 01 05000000 00 02000000 01 00000000 00"  // combinations, pane time, time, waste
      "00000000 00 00000000 00 01 00 03000000 02000000 0100");  // switch, fast, order, direction, tries, levels
  out.Write(sections.data(), sections.size());
  {
    TUsedSheets used;
    const auto sheets = TSheetsMemory::Create();
    const auto formats = TFormatsMemory::Create();
    const ISheetPtr sheet = sheets->CreateSheet();
    sheet->SetId(1);
    sheets->Add(sheet);
    const IFormatPtr piece = formats->CreateFormat();
    piece->SetId(2);
    formats->Add(piece);
    TUsedSheet* us = used.Add(0);
    us->SetSheet(sheet);
    us->UsedFormats().Add(piece, 0, 0, true, false);
    used.Save(h);
  }
  out.SetPosition(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(out.Size()));
  out.Read(bytes.data(), bytes.size());

  TStores s;
  ASSERT_EQ(s.Load(bytes), 0);
  EXPECT_EQ(s.Devices->GetItem(0)->GetMaxCutDepth(), 5000u);
  EXPECT_EQ(s.Materials->GetItem(0)->GetKerf(), 44u);
  ASSERT_EQ(s.Jobs.Count(), 1);
  const TJob& job = *s.Jobs.Job(0);
  EXPECT_EQ(job.TryConfig().GetName(), "Old");
  ASSERT_EQ(job.TaskCount(), 1);
  const TTask& task = *job.Task(0);
  EXPECT_EQ(task.State(), tsFinished);
  ASSERT_EQ(task.UsedSheets().Count(), 1);
  EXPECT_EQ(task.UsedSheets()[0]->Sheet(), s.Sheets->GetItem(0));
  EXPECT_EQ(task.UsedSheets()[0]->UsedFormats().GetItem(0)->theFormat, s.Formats->GetItem(0));
  EXPECT_EQ(s.Formats->GetItem(0)->GetOrnament(), TPieceOrnaments::FromBits(4));
}

TEST(FileSSILegacy, DamagedOldFilesNeverCrash) {
  const auto bytes = RunFile(3, 50, 4, {{1, 100, 100}, {2, 500, 300}}, {{1, 1000, 2000}},
                             {{0, {{0, 0, 300, 500}}, {{0, 300, 100, 100}}, 1}});
  for (size_t n = 0; n < bytes.size(); ++n) {
    TStores s;
    ASSERT_EQ(s.Load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n))) != 0, true) << n;
    ASSERT_EQ(s.Formats->GetCount() + s.Devices->GetCount(), 0);
  }
  for (size_t i = 6; i < bytes.size(); ++i) {
    auto b = bytes;
    b[i] = 0xFF;
    TStores s;
    s.Load(b);
  }
}

// Whatever an old file loads to saves to a file that loads again: a used sheet
// naming no sheet of the file is left out (its record could not name one), and
// positions and sizes beyond the record range are refused.
TEST(FileSSILegacy, WhatLoadsSavesToAFileThatLoads) {
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    int Result;      // of the first load
    int32_t Used;    // used sheets of the loaded run
  };
  const TCase cases[] = {
      // 22 bytes: no pieces, no sheets, one used sheet naming sheet 1
      {"version 1, used sheet without its sheet", RunFile(1, 0, 0, {}, {}, {{1, {}, {}}}), 0, 0},
      // 40 bytes: the same in version 2, with two waste rectangles
      {"version 2, used sheet without its sheet", RunFile(2, 0, 0, {}, {}, {{3, {}, {{0, 0, 10, 20}, {10, 0, 5, 5}}}}),
       0, 0},
      {"version 3, one of two used sheets without its sheet",
       RunFile(3, 0, 0, {{1, 200, 300}}, {{1, 2000, 1000}}, {{7, {{0, 0, 200, 300}}, {}}, {0, {{0, 0, 200, 300}}, {}}}),
       0, 1},
      {"version 3, waste past the range",
       RunFile(3, 0, 0, {}, {{1, 2000, 1000}}, {{0, {}, {{0x7FFFFFF0, 0, 10, 0x7F}}}}), 3, 0},
      {"version 4, placed piece past the range",
       RunFile(4, 0, 0, {{1, 200, 300}}, {{1, 2000, 1000}}, {{0, {{kMaxRecordExtent, 0, 200, 300}}, {}}}), 3, 0},
      {"version 4, sheet longer than the range", RunFile(4, 0, 0, {}, {{1, 10, kMaxRecordExtent + 1}}, {}), 3, 0},
  };
  // The warnings of the loads.
  struct TWarnings : vm::TVmLogOutput {
    std::vector<std::string>* Lines;
    explicit TWarnings(std::vector<std::string>* aLines) : Lines(aLines) {}
    void Print(std::string_view aMessage, vm::TVmLogLevel aLevel) override {
      if (aLevel == vm::TVmLogLevel::llWarning) Lines->emplace_back(aMessage);
    }
  };
  std::vector<std::string> warnings;
  vm::VmApp().Log().AddOutput(std::make_unique<TWarnings>(&warnings));
  struct TRemove {
    ~TRemove() { vm::VmApp().Log().ClearOutputs(); }
  } remove;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TStores s;
    warnings.clear();
    ASSERT_EQ(s.Load(c.Bytes), c.Result);
    if (c.Result == 0) {
      EXPECT_EQ(warnings.size(), 1u);
      if (!warnings.empty()) {
        EXPECT_NE(warnings[0].find("left out"), std::string::npos) << warnings[0];
      }
    }
    if (c.Result != 0) continue;
    int32_t used = 0;
    for (int32_t j = 0; j < s.Jobs.Count(); ++j)
      for (int32_t t = 0; t < s.Jobs.Job(j)->TaskCount(); ++t) used += s.Jobs.Job(j)->Task(t)->UsedSheets().Count();
    EXPECT_EQ(used, c.Used);
    const std::string saved = s.Dir.File("saved.ssi");
    ASSERT_EQ(TFileSSI::Save(saved, *s.Formats, *s.Sheets, s.Jobs), 0);
    TStores again;
    EXPECT_EQ(again.Load(ReadBytes(saved)), 0);
    EXPECT_EQ(again.Jobs.Count(), s.Jobs.Count());
  }
  EXPECT_EQ(cases[0].Bytes.size(), 22u);
  EXPECT_EQ(cases[1].Bytes.size(), 40u);
}

}  // namespace
}  // namespace qv
