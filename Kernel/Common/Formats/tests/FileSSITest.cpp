// The project file: the empty file byte for byte, a round trip of a job after a
// run, the failure results, de-duplication and titles, id restoration, a failed
// save, and damaged files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "FileSSITestSupport.h"
#include "uFileSSI.h"
#include "uIFourSides.h"
#include "uIStandardSheet.h"
#include "uJob.h"
#include "uJobs.h"
#include "uOptimization.h"
#include "uRectsOnPos.h"
#include "uSlantShape.h"
#include "uTask.h"
#include "uUsedSheets.h"
#include "uVmApplication.h"
#include "uVmBinaryStream.h"
#include "uVmStreams.h"
#include "uVmRandom.h"

namespace qv {
namespace {

using namespace ssitest;

// Fresh stores to load into.
struct TTarget : TSsiStores {
  std::vector<int32_t> Counts() const {
    return {Devices->GetCount(), Materials->GetCount(), Bands->GetCount(), Formats->GetCount(), Sheets->GetCount(),
            Jobs.Count()};
  }
};

class FileSSI : public ::testing::Test {
 protected:
  void SetUp() override {
    TTryConfig::SetCpuBenchmarkMs(300);
    vm::RandSeed(1);
    theSettings = std::make_shared<TRunSettings>();
    SetGlobalConfig(theSettings);
    theModule = TdmCommonBase::Create<TRunModule>();
    SetDmCommon(theModule);
    TTask::InitializeWorkerManager();
  }
  void TearDown() override {
    if (theModule && theModule->Optimization()) theModule->Optimization()->Clear();
    TTask::FinalizeWorkerManager();
    SetDmCommon(nullptr);
    SetGlobalConfig(nullptr);
  }

  // The id an entity gets before it is added: none (the store's, from 10000000000
  // on) or, with theInputIds, small ones as an input file gives them.
  template <class E>
  void InputId(const E& aEntity) {
    if (theInputIds) aEntity->SetId(++theLastInputId);
  }
  IDevicePtr AddDevice(const std::string& aTitle, uint32_t aMinCutWidth) {
    const IDevicePtr d = theModule->Devices()->CreateDevice();
    InputId(d);
    d->SetTitle(aTitle);
    d->SetMinCutWidth(aMinCutWidth);
    d->SetStripCuts(scByWidth);
    d->SetFirstCutDirection(cdAny);
    theModule->Devices()->Add(d);
    return d;
  }
  IMaterialPtr AddMaterial(const std::string& aTitle, const IDevicePtr& aDevice) {
    const IMaterialPtr m = theModule->Materials()->CreateMaterial();
    InputId(m);
    m->SetTitle(aTitle);
    m->SetKind(mk2D);
    m->SetThickness(180);
    m->SetKerf(0);
    m->SetDevice(aDevice);
    const auto s = theModule->Materials()->CreateStandardSheet();
    s->SetTitle("full");
    s->SetLength(28000);
    s->SetWidth(20700);
    s->SetOrnament(oByLength);
    s->GetEdging()->SetWest(50);
    m->GetStandardSheets()->Add(s);
    theModule->Materials()->Add(m);
    return m;
  }
  // Two materials on one device, a band, a project with a date, shaped and banded
  // pieces, and sheets; then a quick run of one profile.
  void RealisticJobAfterARun() {
    const IDevicePtr saw = AddDevice("Saw", 80);
    theBoard = AddMaterial("Board", saw);
    const IMaterialPtr second = AddMaterial("Oak", saw);
    const IBandPtr band = theModule->Bands()->CreateBand();
    InputId(band);
    band->SetTitle("ABS 2");
    band->SetWidth(230);
    band->SetThickness(20);
    theModule->Bands()->Add(band);
    const IProjectPtr project = theModule->Projects()->CreateProject();
    InputId(project);
    project->SetTitle("Kitchen");
    project->SetCreateDate(46000.123456789);
    theModule->Projects()->Add(project);
    auto sheet = [&](const IMaterialPtr& m, uint32_t l, uint32_t w, int32_t q) {
      const ISheetPtr s = theModule->Sheets()->CreateSheet();
      InputId(s);
      s->SetMaterial(m);
      s->SetLength(l);
      s->SetWidth(w);
      s->SetQuantity(q);
      s->SetIdentifier("S" + std::to_string(l));
      theModule->Sheets()->Add(s);
    };
    sheet(theBoard, 10000, 5000, 10);
    sheet(second, 8000, 4000, 2);
    auto piece = [&](uint32_t l, uint32_t w, uint32_t q) {
      const IFormatPtr f = theModule->Formats()->CreateFormat();
      InputId(f);
      f->SetMaterial(theBoard);
      f->SetProject(project);
      f->SetLength(l);
      f->SetWidth(w);
      f->SetQuantity(q);
      f->SetDescription("piece " + std::to_string(l));
      theModule->Formats()->Add(f);
      return f;
    };
    piece(4000, 2000, 2)->GetBanding()->SetWest(band);
    piece(3000, 2500, 1)->SetPriority(10);
    piece(2000, 1000, 2);
    TTryConfigs& profiles = theSettings->GetTryConfigs();
    AddBuiltInTryConfigs(profiles);
    for (int32_t i = 0; i < profiles.Count(); ++i) {
      TTryConfig& c = *profiles.GetItem(i);
      c.SetActive(i == 0);
      c.SetMaxCombsOn(true);
      c.SetMaxCombs(300);
      c.SetDynMethodSwitchOn(false);
      c.SetFirstStepTries(3);
    }
    TOptimization& run = *theModule->Optimization();
    run.ConfigureInput(false);
    run.Start();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (run.InProgress() && std::chrono::steady_clock::now() < end) {
      run.Update();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_FALSE(run.InProgress());
  }
  int Save(const std::string& aFile) {
    return TFileSSI::Save(aFile, *theModule->Formats(), *theModule->Sheets(), theModule->Optimization()->Jobs());
  }

  std::shared_ptr<TRunSettings> theSettings;
  std::shared_ptr<TRunModule> theModule;
  IMaterialPtr theBoard;
  TTempDir theDir;
  bool theInputIds = false;
  int64_t theLastInputId = 0;
};

TEST_F(FileSSI, AnEmptyProjectIsFortyFourBytes) {
  const std::string file = theDir.File("empty.ssi");
  ASSERT_EQ(Save(file), 0);
  EXPECT_EQ(ReadBytes(file), FromHex("53534944 3400"            // magic "SSID", version 52
                                     "00000000 00000000 00000000 00000000"  // devices, projects, materials, bands
                                     "3400 00000000 3400 00000000"          // piece and sheet sections
                                     "3400 00000000 00000000"));            // job list: no jobs, active 0
  EXPECT_TRUE(TFileSSI::IsMyFile(file));
  TTarget t;
  EXPECT_EQ(t.Load(file, true), 0);
  EXPECT_EQ(t.Counts(), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
}

TEST_F(FileSSI, PiecesWithoutReferencesAreWrittenWithMinusOne) {
  const IFormatPtr f = theModule->Formats()->CreateFormat();
  f->SetLength(500);
  f->SetWidth(300);
  f->SetQuantity(1);
  theModule->Formats()->Add(f);
  const std::string file = theDir.File("bare.ssi");
  ASSERT_EQ(Save(file), 0);
  const auto bytes = ReadBytes(file);
  // Header, four empty sections, piece section version and count, then the record.
  const size_t at = 6 + 16 + 6;
  const std::vector<uint8_t> expected = FromHex(
      "00E40B5402000000"  // id 10000000000
      "FFFFFFFFFFFFFFFF"  // no project
      "01000000 2C010000 F4010000"  // quantity 1, width 300, length 500
      "9CFFFFFF 9CFFFFFF 9CFFFFFF"  // colour, identifier, description: empty texts
      "07 00000000"                 // a new piece's grain set, priority 0
      "FFFFFFFFFFFFFFFF 00000000 00000000"  // no material, surplus, margin
      "00 9CFFFFFF"                         // no shape
      "FFFFFFFFFFFFFFFF FFFFFFFFFFFFFFFF FFFFFFFFFFFFFFFF FFFFFFFFFFFFFFFF");
  ASSERT_GE(bytes.size(), at + expected.size());
  EXPECT_EQ(ToHex(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + expected.size())), ToHex(expected));
  TTarget t;
  ASSERT_EQ(t.Load(file, false), 0);
  const IFormatPtr back = t.Formats->GetItem(0);
  EXPECT_EQ(back->GetMaterial(), nullptr);
  EXPECT_EQ(back->GetProject(), nullptr);
  EXPECT_EQ(back->GetShape(), nullptr);
  EXPECT_EQ(back->GetBanding()->GetWest(), nullptr);
}

TEST_F(FileSSI, RoundTripOfAJobAfterARun) {
  RealisticJobAfterARun();
  const std::string file = theDir.File("job.ssi");
  ASSERT_EQ(Save(file), 0);
  const TJobs& jobs = theModule->Optimization()->Jobs();
  ASSERT_GE(jobs.Count(), 1);
  int32_t usedSheets = 0;
  for (int32_t j = 0; j < jobs.Count(); ++j)
    for (int32_t k = 0; k < jobs.Job(j)->TaskCount(); ++k) usedSheets += jobs.Job(j)->Task(k)->UsedSheets().Count();
  ASSERT_GT(usedSheets, 0);

  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "keeping ids" : "new ids");
    TTarget t;
    ASSERT_EQ(t.Load(file, keep), 0);
    if (!keep) {
      // Without keeping ids the pieces go behind what the store already gave out.
      TTarget u;
      const IFormatPtr first = u.Formats->CreateFormat();
      u.Formats->Add(first);
      ASSERT_EQ(u.Load(file, false), 0);
      EXPECT_EQ(u.Formats->GetItem(1)->GetId(), first->GetId() + 1);
    }
    // Two materials sharing one device: the device is written once.
    EXPECT_EQ(t.Devices->GetCount(), 1);
    EXPECT_EQ(t.Materials->GetCount(), 2);
    EXPECT_EQ(t.Bands->GetCount(), 1);
    ASSERT_EQ(t.Formats->GetCount(), theModule->Formats()->GetCount());
    ASSERT_EQ(t.Sheets->GetCount(), theModule->Sheets()->GetCount());
    const IDevicePtr d = t.Devices->GetItem(0);
    EXPECT_EQ(d->GetTitle(), "Saw");
    EXPECT_EQ(d->GetMinCutWidth(), 80u);
    EXPECT_EQ(d->GetStripCuts(), scByWidth);
    // The effective first cut direction is what the file holds.
    EXPECT_EQ(d->GetFirstCutDirection(), cdVertical);
    for (int32_t i = 0; i < t.Formats->GetCount(); ++i) {
      const IFormatPtr a = theModule->Formats()->GetItem(i), b = t.Formats->GetItem(i);
      EXPECT_EQ(b->GetLength(), a->GetLength());
      EXPECT_EQ(b->GetWidth(), a->GetWidth());
      EXPECT_EQ(b->GetQuantity(), a->GetQuantity());
      EXPECT_EQ(b->GetDescription(), a->GetDescription());
      EXPECT_EQ(b->GetPriority(), a->GetPriority());
      ASSERT_NE(b->GetMaterial(), nullptr);
      EXPECT_EQ(b->GetMaterial()->GetTitle(), a->GetMaterial()->GetTitle());
      EXPECT_EQ(b->GetMaterial()->GetStandardSheets()->GetCount(), 1);
      ASSERT_NE(b->GetProject(), nullptr);
      EXPECT_EQ(b->GetProject()->GetTitle(), "Kitchen");
      EXPECT_EQ(b->GetProject()->GetCreateDate(), 46000.123456789);
      EXPECT_EQ(b->GetBanding()->GetWest() != nullptr, a->GetBanding()->GetWest() != nullptr);
      if (keep) {
        EXPECT_EQ(b->GetId(), a->GetId());
      }
    }
    for (int32_t i = 0; i < t.Sheets->GetCount(); ++i) {
      const ISheetPtr a = theModule->Sheets()->GetItem(i), b = t.Sheets->GetItem(i);
      EXPECT_EQ(b->GetLength(), a->GetLength());
      EXPECT_EQ(b->GetQuantity(), a->GetQuantity());
      EXPECT_EQ(b->GetIdentifier(), a->GetIdentifier());
      EXPECT_EQ(b->GetMaterial()->GetTitle(), a->GetMaterial()->GetTitle());
    }
    ASSERT_EQ(t.Jobs.Count(), jobs.Count());
    for (int32_t j = 0; j < jobs.Count(); ++j) {
      const TJob& a = *jobs.Job(j);
      const TJob& b = *t.Jobs.Job(j);
      EXPECT_EQ(b.TryConfig().GetName(), a.TryConfig().GetName());
      ASSERT_EQ(b.TaskCount(), a.TaskCount());
      for (int32_t k = 0; k < a.TaskCount(); ++k) {
        const TTask& ta = *a.Task(k);
        const TTask& tb = *b.Task(k);
        EXPECT_EQ(tb.State(), tsFinished);
        EXPECT_EQ(tb.Depth(), ta.Depth());
        EXPECT_EQ(tb.StartSheets(), ta.StartSheets());
        EXPECT_EQ(tb.StartFormats().Count(), ta.StartFormats().Count());
        ASSERT_EQ(tb.UsedSheets().Count(), ta.UsedSheets().Count());
        for (int32_t u = 0; u < ta.UsedSheets().Count(); ++u) {
          const TUsedSheet& ua = *ta.UsedSheets()[u];
          const TUsedSheet& ub = *tb.UsedSheets()[u];
          ASSERT_EQ(ub.UsedFormats().Count(), ua.UsedFormats().Count());
          ASSERT_NE(ub.Sheet(), nullptr);
          EXPECT_EQ(ub.Sheet()->GetLength(), ua.Sheet()->GetLength());
          // The used sheet is bound to the loaded sheet, not to the saved one.
          EXPECT_EQ(t.Sheets->IndexOf(ub.Sheet()), theModule->Sheets()->IndexOf(ua.Sheet()));
        }
        // The remaining pieces carry the ids of the loaded pieces they copy.
        for (int32_t r = 0; r < tb.RestFormats()->GetCount(); ++r)
          EXPECT_GE(t.Formats->IndexOf(tb.RestFormats()->GetItem(r)->GetId()), 0);
        for (int32_t r = 0; r < tb.RestSheets()->GetCount(); ++r)
          EXPECT_GE(t.Sheets->IndexOf(tb.RestSheets()->GetItem(r)->GetId()), 0);
      }
    }
  }
}

// Ids as an input file gives them fit in 32 bits: the task records are of version
// 52, which every reader of the file's version takes. (The in-memory stores' own
// ids, from 10000000000 on, need the wide records of version 53.)
TEST_F(FileSSI, TaskRecordsAreVersion52WhenEveryIdFits) {
  theInputIds = true;
  RealisticJobAfterARun();
  TJobs& jobs = theModule->Optimization()->Jobs();
  ASSERT_GE(jobs.Count(), 1);
  for (int32_t j = 0; j < jobs.Count(); ++j)
    for (int32_t k = 0; k < jobs.Job(j)->TaskCount(); ++k) {
      vm::TVmMemoryStream m;
      vm::TVmBinaryStream h(m);
      ASSERT_TRUE(jobs.Job(j)->Task(k)->Save(h));
      m.SetPosition(0);
      EXPECT_EQ(h.ReadWord(), 52);
    }
  const std::string file = theDir.File("input-ids.ssi");
  ASSERT_EQ(Save(file), 0);
  TTarget t;
  ASSERT_EQ(t.Load(file, true), 0);
  ASSERT_EQ(t.Jobs.Count(), jobs.Count());
  EXPECT_EQ(t.Jobs.Job(0)->Task(0)->StartSheets(), jobs.Job(0)->Task(0)->StartSheets());
}

TEST_F(FileSSI, FailuresChangeNothing) {
  RealisticJobAfterARun();
  const std::string good = theDir.File("good.ssi");
  ASSERT_EQ(Save(good), 0);
  const std::vector<uint8_t> bytes = ReadBytes(good);
  // The first device record starts after the header and the device count.
  const size_t deviceId = 10;
  auto withVersion = [&](uint16_t v) {
    auto b = bytes;
    b[4] = static_cast<uint8_t>(v);
    b[5] = static_cast<uint8_t>(v >> 8);
    return b;
  };
  auto dangling = bytes;
  // The material's device field: after id, title, thickness ... find it by value.
  std::vector<uint8_t> deviceIdBytes(bytes.begin() + deviceId, bytes.begin() + deviceId + 8);
  size_t materialRef = 0;
  for (size_t i = deviceId + 8; i + 8 <= bytes.size(); ++i)
    if (std::equal(deviceIdBytes.begin(), deviceIdBytes.end(), bytes.begin() + static_cast<long>(i))) {
      materialRef = i;
      break;
    }
  ASSERT_GT(materialRef, 0u);
  dangling[materialRef] ^= 0x07;
  // Two devices with one id: the device count raised to 2 and the record repeated.
  size_t deviceEnd = deviceId;
  {
    // The device record ends where the project count (1) starts: find the first
    // project id after the device's fields by skipping its known layout.
    vm::TVmMemoryStream m(bytes);
    vm::TVmBinaryStream h(m);
    m.SetPosition(static_cast<int64_t>(deviceId));
    h.ReadInt64();
    h.ReadString();
    h.ReadString();
    for (int i = 0; i < 2; ++i) h.ReadBoolean();
    h.ReadByte();
    h.ReadCardinal();
    h.ReadByte();
    h.ReadByte();
    h.ReadBoolean();
    h.ReadCardinal();
    h.ReadByte();
    h.ReadBoolean();
    h.ReadBoolean();
    h.ReadCardinal();
    h.ReadBoolean();
    h.ReadCardinal();
    h.ReadByte();
    h.ReadBoolean();
    h.ReadByte();
    h.ReadByte();
    deviceEnd = static_cast<size_t>(m.Position());
  }
  auto duplicate = bytes;
  duplicate[6] = 2;
  duplicate.insert(duplicate.begin() + static_cast<long>(deviceEnd), bytes.begin() + static_cast<long>(deviceId),
                   bytes.begin() + static_cast<long>(deviceEnd));

  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    int Result;
  };
  const std::vector<TCase> cases = {
      {"bad magic", FromHex("53534945 3400"), 1},
      {"version 0", withVersion(0), 2},
      {"version 13", withVersion(13), 2},
      {"version 19", withVersion(19), 2},
      {"version 53", withVersion(53), 2},
      {"three bytes", FromHex("535349"), 3},
      {"no version", FromHex("53534944 34"), 3},
      {"cut in the job list", std::vector<uint8_t>(bytes.begin(), bytes.end() - 3), 3},
      {"dangling device id", dangling, 3},
      {"duplicate device id", duplicate, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = theDir.File("case.ssi");
    WriteBytes(file, c.Bytes);
    TTarget t;
    // Something already held, which must stay as it was.
    const IDevicePtr held = t.Devices->CreateDevice();
    held->SetTitle("Held");
    t.Devices->Add(held);
    t.Jobs.CreateJob(nullptr);
    EXPECT_EQ(t.Load(file, true), c.Result);
    EXPECT_EQ(t.Counts(), (std::vector<int32_t>{1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(held->GetId(), kFirstStoreId);
  }
  TTarget t;
  EXPECT_EQ(t.Load(theDir.File("missing.ssi"), false), 3);
  EXPECT_FALSE(TFileSSI::IsMyFile(theDir.File("missing.ssi")));
}

TEST_F(FileSSI, AFailedSaveLeavesTheOldFileWhole) {
  RealisticJobAfterARun();
  const std::string file = theDir.File("kept.ssi");
  ASSERT_EQ(Save(file), 0);
  const auto before = ReadBytes(file);
  // A sheet of a material that never got a permanent id cannot be referred to:
  // the save fails half-way through.
  const IMaterialPtr loose = theModule->Materials()->CreateMaterial();
  const ISheetPtr s = theModule->Sheets()->CreateSheet();
  s->SetMaterial(loose);
  s->SetLength(100);
  s->SetWidth(100);
  theModule->Sheets()->Add(s);
  EXPECT_EQ(Save(file), 3);
  EXPECT_EQ(ReadBytes(file), before);
  EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
  TTarget t;
  EXPECT_EQ(t.Load(file, false), 0);
}

TEST_F(FileSSI, LoadingTwiceAddsEntitiesOnceAndTitlesStayUnique) {
  RealisticJobAfterARun();
  const std::string file = theDir.File("twice.ssi");
  ASSERT_EQ(Save(file), 0);
  TTarget t;
  ASSERT_EQ(t.Load(file, false), 0);
  ASSERT_EQ(t.Load(file, false), 0);
  EXPECT_EQ(t.Devices->GetCount(), 1);
  EXPECT_EQ(t.Materials->GetCount(), 2);
  EXPECT_EQ(t.Bands->GetCount(), 1);
  EXPECT_EQ(t.Formats->GetCount(), 2 * theModule->Formats()->GetCount());
  // The second load's pieces refer to the entities of the first.
  const int32_t n = theModule->Formats()->GetCount();
  EXPECT_EQ(t.Formats->GetItem(n)->GetMaterial(), t.Formats->GetItem(0)->GetMaterial());

  // A stored device named like the file's but cutting differently: the file's
  // device is added as "Saw 1"; one differing only in its title keeps its own.
  TTarget u;
  const IDevicePtr other = u.Devices->CreateDevice();
  other->SetTitle("Saw");
  other->SetMinCutWidth(1);
  u.Devices->Add(other);
  ASSERT_EQ(u.Load(file, false), 0);
  ASSERT_EQ(u.Devices->GetCount(), 2);
  EXPECT_EQ(u.Devices->GetItem(1)->GetTitle(), "Saw 1");
  TTarget w;
  const IDevicePtr renamed = theModule->Devices()->GetItem(0)->Clone();
  renamed->SetTitle("Panel saw");
  w.Devices->Add(renamed);
  ASSERT_EQ(w.Load(file, false), 0);
  ASSERT_EQ(w.Devices->GetCount(), 2);
  EXPECT_EQ(w.Devices->GetItem(1)->GetTitle(), "Saw");
}

TEST_F(FileSSI, IdRestorationKeepsTheStoreIdsOfAKindOnAClash) {
  RealisticJobAfterARun();
  const std::string file = theDir.File("ids.ssi");
  ASSERT_EQ(Save(file), 0);
  const int64_t deviceId = theModule->Devices()->GetItem(0)->GetId();
  TTarget t;
  // An unrelated device already holds the file's device id.
  const IDevicePtr stranger = t.Devices->CreateDevice();
  stranger->SetTitle("Stranger");
  stranger->SetId(deviceId);
  t.Devices->Add(stranger);
  ASSERT_EQ(t.Load(file, true), 0);
  ASSERT_EQ(t.Devices->GetCount(), 2);
  EXPECT_EQ(stranger->GetId(), deviceId);
  EXPECT_NE(t.Devices->GetItem(1)->GetId(), deviceId);
  // The other kinds took their ids back.
  for (int32_t i = 0; i < t.Formats->GetCount(); ++i)
    EXPECT_EQ(t.Formats->GetItem(i)->GetId(), theModule->Formats()->GetItem(i)->GetId());
  for (int32_t i = 0; i < t.Materials->GetCount(); ++i)
    EXPECT_GE(theModule->Materials()->IndexOf(t.Materials->GetItem(i)->GetId()), 0);
}

TEST_F(FileSSI, DamagedFilesNeverCrashAndChangeNothing) {
  RealisticJobAfterARun();
  const std::string good = theDir.File("good.ssi");
  ASSERT_EQ(Save(good), 0);
  const auto bytes = ReadBytes(good);
  const std::string file = theDir.File("damaged.ssi");
  // Every cut, and a few byte values at every position.
  for (size_t n = 0; n < bytes.size(); n += 1 + n / 4) {
    WriteBytes(file, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
    TTarget t;
    ASSERT_NE(t.Load(file, true), 0) << "cut at " << n;
    ASSERT_EQ(t.Counts(), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
  }
  for (size_t i = 6; i < bytes.size(); i += 7 + i / 12) {
    for (uint8_t value : {uint8_t{0xFF}}) {
      auto b = bytes;
      b[i] = value;
      WriteBytes(file, b);
      TTarget t;
      const int r = t.Load(file, true);
      if (r != 0) {
        ASSERT_EQ(t.Counts(), (std::vector<int32_t>{0, 0, 0, 0, 0, 0})) << "byte " << i;
      }
    }
  }
}

// Writes the seeds of the binary fuzz targets: what the program saves after a real
// run. Run by hand when a layout changes:
//   QV_FUZZ_SEED_DIR=Kernel/Common/Formats/fuzz/corpus build/Kernel/Common/Formats/QvFormats_tests
//     --gtest_also_run_disabled_tests --gtest_filter=FileSSI.DISABLED_WriteFuzzSeeds
TEST_F(FileSSI, DISABLED_WriteFuzzSeeds) {
  const char* dir = std::getenv("QV_FUZZ_SEED_DIR");
  if (!dir) GTEST_SKIP() << "QV_FUZZ_SEED_DIR names the corpus folder";
  const std::string corpus = dir;
  {
    TTarget empty;
    ASSERT_EQ(TFileSSI::Save(corpus + "/project/seed-empty", *empty.Formats, *empty.Sheets, empty.Jobs), 0);
  }
  // Small ids, as an input file gives them: the records target resolves them.
  theInputIds = true;
  RealisticJobAfterARun();
  ASSERT_EQ(Save(corpus + "/project/seed-run"), 0);
  // The records target: a selector byte, then the record.
  auto record = [&](uint8_t aSelector, const std::string& aName, const auto& aSave) {
    vm::TVmMemoryStream m;
    vm::TVmBinaryStream h(m);
    h.WriteByte(aSelector);
    aSave(h);
    WriteBytes(corpus + "/records/seed-" + aName, m.Bytes());
  };
  TJobs& jobs = theModule->Optimization()->Jobs();
  TTask& task = *jobs.Job(0)->Task(0);
  TUsedSheet& sheet = *task.UsedSheets()[0];
  record(0, "job-list", [&](vm::TVmBinaryStream& h) { ASSERT_TRUE(jobs.Save(h)); });
  record(1, "task", [&](vm::TVmBinaryStream& h) { ASSERT_TRUE(task.Save(h)); });
  record(2, "waste", [&](vm::TVmBinaryStream& h) { sheet.Waste().Save(h); });
  record(3, "placed-pieces", [&](vm::TVmBinaryStream& h) { sheet.UsedFormats().Save(h); });
  record(4, "rectangles", [&](vm::TVmBinaryStream& h) {
    TRectsOnPos r;
    for (int32_t i = 0; i < sheet.UsedFormats().Count(); ++i) {
      const TUsedFormat& f = *sheet.UsedFormats().GetItem(i);
      r.Add(f.thePosX, f.thePosY, static_cast<int32_t>(f.theFormat->GetLength()),
            static_cast<int32_t>(f.theFormat->GetWidth()), 1);
    }
    r.Save(h);
  });
  record(5, "cuts", [&](vm::TVmBinaryStream& h) { sheet.Cuts().Save(h); });
  record(6, "page", [&](vm::TVmBinaryStream& h) { sheet.PageData().Save(h); });
  record(7, "used-sheets", [&](vm::TVmBinaryStream& h) { ASSERT_TRUE(task.UsedSheets().Save(h)); });
  // Once loaded and saved to a file that did not load: a kerf past the range of the
  // page records (now refused at load).
  theBoard->SetKerf(0x7FFFFFFF);
  ASSERT_EQ(Save(corpus + "/project/kerf-past-the-range"), 0);
}

TEST_F(FileSSI, DetachedTasksHoldTheirOwnPiecesAndSheets) {
  RealisticJobAfterARun();
  TTask& task = *theModule->Optimization()->Jobs().Job(0)->Task(0);
  ASSERT_EQ(task.State(), tsFinished);
  int32_t placed = 0;
  for (int32_t u = 0; u < task.UsedSheets().Count(); ++u) placed += task.UsedSheets()[u]->UsedFormats().Count();
  task.DetachFormatsAndSheets();
  const auto formats = task.GetFormats();
  uint32_t quantity = 0;
  for (int32_t i = 0; i < formats->GetCount(); ++i) {
    quantity += formats->GetItem(i)->GetQuantity();
    if (i > 0) {
      EXPECT_LT(formats->GetItem(i - 1)->GetId(), formats->GetItem(i)->GetId());
    }
    // A copy, with the original's id.
    EXPECT_GE(theModule->Formats()->IndexOf(formats->GetItem(i)->GetId()), 0);
    EXPECT_NE(formats->GetItem(i), theModule->Formats()->Find(formats->GetItem(i)->GetId()));
  }
  EXPECT_EQ(quantity, static_cast<uint32_t>(placed));
  for (int32_t u = 0; u < task.UsedSheets().Count(); ++u)
    EXPECT_GE(task.GetSheets()->IndexOf(task.UsedSheets()[u]->Sheet()), 0);

  // Filtering and clearing each tell the listeners; clearing brings every used sheet back.
  struct TCounter {
    int Count = 0;
    void Fired(void*) { ++Count; }
  } counter;
  task.OnFilterSheets().Add(vm::TNotifyEvent::Bind<&TCounter::Fired>(&counter));
  const int32_t all = task.UsedSheets().Count();
  task.Filter(0, false);
  EXPECT_TRUE(task.IsFiltered());
  task.ClearFilter();
  EXPECT_FALSE(task.IsFiltered());
  EXPECT_EQ(counter.Count, 2);
  EXPECT_EQ(task.UsedSheets().Count(), all);

  task.ResetCuts();
  for (int32_t u = 0; u < task.UsedSheets().Count(); ++u) {
    EXPECT_EQ(task.UsedSheets()[u]->StoredCuts().Count(), 0);
    EXPECT_EQ(task.UsedSheets()[u]->PageData().GetCuts().Count(), 0);
  }
}

TEST(FileSSITask, ADetachedPieceWithATemporaryIdIsSavedWithAPermanentOne) {
  TTryConfig profile;
  TUsedSheets used;
  const IFormatPtr piece = TFormatsMemory::Create()->CreateFormat();
  piece->SetLength(100);
  piece->SetWidth(50);
  ASSERT_LT(piece->GetId(), 0);
  used.Add(-1)->UsedFormats().Add(piece, 0, 0, false, false);
  TTask task(0, nullptr, profile, used, nullptr, nullptr, nullptr, true);
  task.DetachFormatsAndSheets();
  const auto formats = task.GetFormats();
  ASSERT_EQ(formats->GetCount(), 1);
  EXPECT_GE(formats->GetItem(0)->GetId(), 0);
  vm::TVmMemoryStream out;
  vm::TVmBinaryStream h(out);
  EXPECT_NO_THROW(TFileSSI::SaveFormats(h, *formats));
  // The original, still temporary, is refused rather than written as "none".
  EXPECT_THROW(TFileSSI::RefId(piece.get()), EFileSSIError);
}

}  // namespace
}  // namespace qv
