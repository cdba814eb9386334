// The binary fuzz targets: the project file and the records of its job list.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FuzzTargets.h"
#include "uBands.h"
#include "uCuts.h"
#include "uDevices.h"
#include "uFileSSI.h"
#include "uFormats.h"
#include "uJob.h"
#include "uJobs.h"
#include "uMaterials.h"
#include "uPageData.h"
#include "uProjects.h"
#include "uQvRecordRange.h"
#include "uRectsOnPos.h"
#include "uSheets.h"
#include "uSlantShape.h"
#include "uTask.h"
#include "uTryConfig.h"
#include "uUsedFormats.h"
#include "uUsedSheets.h"
#include "uVmApplication.h"
#include "uVmBinaryStream.h"
#include "uVmLog.h"
#include "uVmExceptions.h"
#include "uVmStreams.h"
#include "uVmTempFolder.h"
#include "uWaste.h"

namespace qv::fuzz {

namespace {

using TBytes = std::vector<uint8_t>;

[[noreturn]] void BrokenPromise(const char* aWhat, const std::string& aDetail) {
  std::fprintf(stderr, "fuzz: %s: %s\n", aWhat, aDetail.c_str());
  std::abort();
}

// ---- the project file ----

struct TProjectStores {
  std::shared_ptr<TDevicesMemory> Devices = TDevicesMemory::Create();
  std::shared_ptr<TProjectsMemory> Projects = TProjectsMemory::Create();
  std::shared_ptr<TMaterialsMemory> Materials = TMaterialsMemory::Create();
  std::shared_ptr<TBandsMemory> Bands = TBandsMemory::Create();
  std::shared_ptr<TFormatsMemory> Formats = TFormatsMemory::Create();
  std::shared_ptr<TSheetsMemory> Sheets = TSheetsMemory::Create();
  TJobs Jobs;

  int Load(const std::string& aFile) {
    return TFileSSI::Load(aFile, *Devices, *Projects, *Materials, *Bands, *Formats, *Sheets, Jobs, true);
  }
  // What a save carries and a load must give back: pieces, sheets, jobs, tasks and used sheets.
  std::vector<int64_t> Shape() const {
    std::vector<int64_t> shape = {Formats->GetCount(), Sheets->GetCount(), Jobs.Count()};
    for (int32_t j = 0; j < Jobs.Count(); ++j) {
      const TJob& job = *Jobs.Job(j);
      shape.push_back(job.TaskCount());
      for (int32_t t = 0; t < job.TaskCount(); ++t) shape.push_back(job.Task(t)->UsedSheets().Count());
    }
    return shape;
  }
};

std::string ShapeText(const std::vector<int64_t>& aShape) {
  std::string text;
  for (int64_t n : aShape) text += std::to_string(n) + " ";
  return text;
}

// Before a broken promise is reported: the errors of the step that broke it go to
// standard error when it is done again.
void ShowErrors() {
  vm::VmApp().Log().SetLogLevel(vm::TVmLogLevel::llError);
  vm::VmApp().Log().AddOutput(std::make_unique<vm::TVmConsoleLogOutput>(stderr));
}

const vm::TVmTempFolder& WorkFolder() {
  static const vm::TVmTempFolder folder("qv-fuzz");
  return folder;
}

// ---- the records ----

// The entities the records refer to by id: every kind with the ids 1 to 16, as an
// input file gives them, so that records written from a run over such ids resolve.
struct TRecordWorld {
  static constexpr int64_t kLastId = 16;
  TFileIdMap<IFormat> Formats;
  TFileIdMap<ISheet> Sheets;
  TFileIdMap<IProject> Projects;
  TFileIdMap<IMaterial> Materials;
  TFileIdMap<IBand> Bands;

  TRecordWorld() {
    const auto materials = TMaterialsMemory::Create();
    const auto projects = TProjectsMemory::Create();
    const auto bands = TBandsMemory::Create();
    const auto formats = TFormatsMemory::Create();
    const auto sheets = TSheetsMemory::Create();
    for (int64_t id = 1; id <= kLastId; ++id) {
      const IMaterialPtr m = materials->CreateMaterial();
      const bool bar = id % 4 == 0;
      m->SetKind(bar ? mk1D : mk2D);
      m->SetWidth(bar ? 800 : 0);
      m->SetKerf(static_cast<uint32_t>(id % 5));
      m->SetId(id);
      Materials.emplace(id, m);
      const IProjectPtr p = projects->CreateProject();
      p->SetId(id);
      Projects.emplace(id, p);
      const IBandPtr b = bands->CreateBand();
      b->SetWidth(230);
      b->SetId(id);
      Bands.emplace(id, b);
    }
    for (int64_t id = 1; id <= kLastId; ++id) {
      const IFormatPtr f = formats->CreateFormat();
      f->SetMaterial(Materials.at(1 + id % kLastId));
      f->SetLength(static_cast<uint32_t>(200 + 150 * id));
      f->SetWidth(static_cast<uint32_t>(100 + 70 * id));
      f->SetQuantity(static_cast<uint32_t>(id));
      f->SetId(id);
      Formats.emplace(id, f);
      const ISheetPtr s = sheets->CreateSheet();
      s->SetMaterial(Materials.at(1 + id % kLastId));
      s->SetLength(static_cast<uint32_t>(10000 + 1000 * id));
      s->SetWidth(static_cast<uint32_t>(5000 + 500 * id));
      s->SetQuantity(static_cast<int32_t>(id));
      s->SetId(id);
      Sheets.emplace(id, s);
    }
  }
};

const TRecordWorld& World() {
  static const TRecordWorld world;
  return world;
}

// The calculations that follow a load of used sheets.
void Calculate(TUsedSheets& aList) {
  (void)aList.CalcLayoutQuality();
  (void)aList.CalcPerimeter();
  (void)aList.CalcLayoutScore();
  (void)aList.CalcWasteQuality();
  aList.Sort();
}

// One loader of the records target: Load reads a record from the stream into an
// object, runs the calculations that follow a load, and writes the object again.
struct TRecordLoader {
  const char* Name;
  std::function<void(vm::TVmBinaryStream& aIn, vm::TVmBinaryStream& aOut)> LoadAndSave;
};

const std::vector<TRecordLoader>& RecordLoaders() {
  static const std::vector<TRecordLoader> loaders = {
      {"job list",
       [](vm::TVmBinaryStream& aIn, vm::TVmBinaryStream& aOut) {
         const TRecordWorld& w = World();
         int32_t active = 0;
         auto jobs = TJobs::ReadJobs(aIn, w.Sheets, w.Formats, w.Projects, w.Materials, w.Bands, nullptr, active);
         TJobs list;
         list.Replace(std::move(jobs), active);
         for (int32_t j = 0; j < list.Count(); ++j)
           for (int32_t t = 0; t < list.Job(j)->TaskCount(); ++t) Calculate(list.Job(j)->Task(t)->UsedSheets());
         if (!list.Save(aOut)) BrokenPromise("job list", "a loaded list does not save");
       }},
      {"task record",
       [](vm::TVmBinaryStream& aIn, vm::TVmBinaryStream& aOut) {
         const TRecordWorld& w = World();
         TTryConfig profile;
         TTask task(0, nullptr, profile, nullptr, nullptr, nullptr);
         if (!task.Load(aIn, w.Sheets, w.Formats, w.Projects, w.Materials, w.Bands, nullptr)) return;
         Calculate(task.UsedSheets());
         if (!task.Save(aOut)) BrokenPromise("task record", "a loaded task does not save");
       }},
      {"waste",
       [](vm::TVmBinaryStream& aIn, vm::TVmBinaryStream& aOut) {
         TWasteRects w;
         w.Load(aIn);
         (void)w.GetField();
         (void)w.GetBoundingBox();
         (void)w.WastedField(2000, 2000);
         (void)w.RecycledField(2000, 2000);
         (void)w.GetFieldInRect(0, 0, kMaxRecordExtent, kMaxRecordExtent);
         for (int i = 0; i < w.Count(); ++i) (void)w[i].GetShapePathAsString();
         w.Save(aOut);
       }},
      {"placed pieces",
       [](vm::TVmBinaryStream& aIn, vm::TVmBinaryStream& aOut) {
         TUsedFormats u;
         u.Load(aIn, World().Formats);
         (void)u.CalcLayoutQuality();
         (void)u.CalcPerimeter();
         int32_t l, t, r, b;
         u.CalcBoundingBox(l, t, r, b);
         u.Save(aOut);
       }},
      {"rectangles",
       [](vm::TVmBinaryStream& aIn, vm::TVmBinaryStream& aOut) {
         TRectsOnPos r;
         r.Load(aIn);
         (void)r.GetField();
         (void)r.GetBoundingBox();
         (void)r.GetBorder(kMaxRecordExtent, kMaxRecordExtent);
         int64_t border = 0;
         (void)r.GetEdges(kMaxRecordExtent, kMaxRecordExtent, border);
         (void)r.GetFieldInRect(0, 0, kMaxRecordExtent, kMaxRecordExtent);
         (void)r.WastedField(2000, 2000);
         (void)r.CalcRecycledWasteQuality(2000, 2000, 6000, 6000, kMaxRecordExtent, kMaxRecordExtent);
         r.Save(aOut);
         try {
           r.Sort1D();
         } catch (const EIntOverflow&) {
           // too long to lay end to end: refused, nothing moved
         }
       }},
      {"cuts",
       [](vm::TVmBinaryStream& aIn, vm::TVmBinaryStream& aOut) {
         TCuts c;
         c.Load(aIn);
         c.Save(aOut);
         for (int angle : {90, 180, 270}) c.Rotate(angle, kMaxRecordExtent, kMaxRecordExtent);
         c.RemoveInvalid(kMaxRecordExtent, kMaxRecordExtent);
         c.RemoveDuplicates();
       }},
      {"page",
       [](vm::TVmBinaryStream& aIn, vm::TVmBinaryStream& aOut) {
         TPageData p;
         p.Load(aIn);
         int32_t x = 10, y = 20;
         try {
           p.CalcPoint(x, y);
           p.UnCalcPoint(x, y);
         } catch (const vm::Exception&) {
           // a turn by another angle than a quarter is refused, not computed
         }
         p.Save(aOut);
       }},
      {"used sheets",
       [](vm::TVmBinaryStream& aIn, vm::TVmBinaryStream& aOut) {
         TUsedSheets list;
         if (!list.Load(aIn, World().Sheets, World().Formats)) return;
         Calculate(list);
         list.Save(aOut);
       }},
  };
  return loaders;
}

// Loads aBytes with the loader and writes what it loaded; false when the load was
// refused with the system's exception.
bool LoadAndSave(const TRecordLoader& aLoader, const TBytes& aBytes, TBytes& aSaved) {
  vm::TVmMemoryStream in(aBytes);
  vm::TVmBinaryStream reader(in);
  vm::TVmMemoryStream out;
  vm::TVmBinaryStream writer(out);
  try {
    aLoader.LoadAndSave(reader, writer);
  } catch (const vm::Exception&) {
    return false;
  }
  aSaved = out.Bytes();
  return true;
}

}  // namespace

int ProjectFileOne(const uint8_t* aData, std::size_t aSize) {
  TTryConfig::SetCpuBenchmarkMs(300);
  const std::string file = WorkFolder().File("project.ssi");
  const std::string saved = WorkFolder().File("saved.ssi");
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) BrokenPromise("project file", "cannot write " + file);
    if (aSize > 0 && std::fwrite(aData, 1, aSize, f) != aSize) BrokenPromise("project file", "cannot write " + file);
    std::fclose(f);
  }
  TProjectStores first;
  const int result = first.Load(file);
  if (result != TFileSSI::frOk) {
    // A refused file changes nothing.
    if (first.Formats->GetCount() || first.Sheets->GetCount() || first.Jobs.Count() || first.Devices->GetCount() ||
        first.Materials->GetCount() || first.Bands->GetCount())
      BrokenPromise("project file", "a refused file left entities in the stores");
    return result;
  }
  // Whatever loads saves, and the saved file loads to the same pieces, sheets and runs.
  if (TFileSSI::Save(saved, *first.Formats, *first.Sheets, first.Jobs) != TFileSSI::frOk) {
    ShowErrors();
    TFileSSI::Save(saved, *first.Formats, *first.Sheets, first.Jobs);
    BrokenPromise("project file", "a loaded file does not save");
  }
  TProjectStores second;
  const int again = second.Load(saved);
  if (again != TFileSSI::frOk) {
    ShowErrors();
    TProjectStores third;
    third.Load(saved);
    BrokenPromise("project file", "the saved file does not load: " + std::to_string(again));
  }
  if (second.Shape() != first.Shape())
    BrokenPromise("project file", "loaded " + ShapeText(first.Shape()) + "saved and loaded " + ShapeText(second.Shape()));
  return result;
}

bool RecordsOne(const uint8_t* aData, std::size_t aSize) {
  TTryConfig::SetCpuBenchmarkMs(300);
  if (aSize == 0) return false;
  const auto& loaders = RecordLoaders();
  const TRecordLoader& loader = loaders[aData[0] % loaders.size()];
  const TBytes record(aData + 1, aData + aSize);
  TBytes saved;
  if (!LoadAndSave(loader, record, saved)) return false;
  // What loaded is written as a record that loads again. (Not always to the same
  // bytes: overlapping waste rectangles that fill their bounding box merge as they
  // are added, and a merged one may meet another on the next load.)
  TBytes again;
  if (!LoadAndSave(loader, saved, again)) BrokenPromise(loader.Name, "the saved record does not load");
  return true;
}

}  // namespace qv::fuzz
