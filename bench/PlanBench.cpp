// plan_bench: one whole optimisation run over a bin packing instance, the plan
// printed as one JSON document.
//
//   plan_bench [--config CONFIG.json] [--seconds S] [--threads N] [--seed N]
//              [--criterion NAME] [--no-rotation] [--poll-sleep] ITEMS.csv BINS.csv
//
// ITEMS.csv holds "ID,WIDTH,HEIGHT[,PROFIT]" (one copy of each item), BINS.csv
// "ID,WIDTH,HEIGHT" (as many bins of each as needed), both with a header line.
// Sizes are multiplied by ten into tenths of a millimetre (WIDTH along the sheet's
// length); kerf 0, no trims; items may turn unless --no-rotation. The run uses the
// active profiles of CONFIG.json (the built-in ones without it); --seconds sets
// every active profile's overall time limit. Every used sheet is checked by the
// guillotine layout checker. --criterion names the best-solution criterion the
// tasks are scored by (optimal, smallest-sheet-area, smallest-waste-area,
// production-time); without it the one in CONFIG.json's "results" section counts, and
// optimal without either. --poll-sleep polls the run every millisecond
// without waking when a worker finishes (for comparison with the woken loop).
// Progress goes to standard error. Bad arguments or a
// bad file give a message and exit code 2; a failed run exit code 4.
#include <algorithm>
#include <chrono>
#include <sys/resource.h>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "PlanInstance.h"
#include "uDevice.h"
#include "uDevices.h"
#include "uDmMemoryCommon.h"
#include "uFormat.h"
#include "uFormats.h"
#include "uMaterial.h"
#include "uMaterials.h"
#include "uOptimization.h"
#include "uQvTaskWorker.h"
#include "uProjects.h"
#include "uQvSettingsReader.h"
#include "uResults.h"
#include "uBands.h"
#include "uSettingsBase.h"
#include "uSheet.h"
#include "uSheets.h"
#include "uTask.h"
#include "uTemplates.h"
#include "uTryConfig.h"
#include "uUsedSheets.h"
#include "uVmApplication.h"
#include "uVmRandom.h"
#ifdef QV_HAVE_LAYOUT_CHECKER
#include "LayoutChecker.h"
#endif

namespace {

using namespace qv;

[[noreturn]] void Usage(const std::string& aMessage) {
  std::cerr << "plan_bench: " << aMessage << "\n"
            << "usage: plan_bench [--config CONFIG.json] [--seconds S] [--threads N] [--seed N]\n"
            << "                  [--criterion NAME] [--no-rotation] [--poll-sleep] ITEMS.csv BINS.csv\n";
  std::exit(2);
}

bool ParseWhole(const std::string& aText, int64_t aMin, int64_t aMax, int64_t& aValue) {
  if (aText.empty() || aText.size() > 12) return false;
  int64_t v = 0;
  for (char c : aText) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < aMin || v > aMax) return false;
  aValue = v;
  return true;
}

// The settings of the run: the defaults, the profiles of a configuration file or
// the built-in ones.
class TPlanSettings : public TSettingsBase {
 public:
  TPlanSettings() { InitDefaults(); }
  std::unique_ptr<TSettingsBase> Clone() const override { return std::make_unique<TPlanSettings>(*this); }
  void ReadGlobalConfig() override {}
  void WriteGlobalConfig() override {}
  void AddDefaultTryConfigs(TTryConfigs& aTryConfigs) override { AddBuiltInTryConfigs(aTryConfigs); }
  TPlanSettings(const TPlanSettings& aOther) : TSettingsBase(aOther) {}
};

// The data module of the run: in-memory stores filled from the instance.
class TPlanModule : public TdmMemoryCommon {
 public:
  // A worker finished a search: wake the polling loop, so that the task takes its
  // next stock item at once rather than at the next tick.
  void ForceTaskWorkersUpdate() override {
    {
      std::lock_guard<std::mutex> lock(theWakeLock);
      theWake = true;
    }
    theWakeUp.notify_one();
  }
  // Waits until a worker finished a search, or aTimeout passed.
  void WaitForWorkers(std::chrono::microseconds aTimeout) {
    std::unique_lock<std::mutex> lock(theWakeLock);
    theWakeUp.wait_for(lock, aTimeout, [this] { return theWake; });
    theWake = false;
  }

 private:
  std::mutex theWakeLock;
  std::condition_variable theWakeUp;
  bool theWake = false;
};

std::string JsonText(const std::string& aText) {
  std::string out = "\"";
  for (unsigned char c : aText) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// User and system time of the whole process so far.
double ProcessCpuSeconds() {
  rusage u{};
  if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct TArgs {
  std::string Config, Items, Bins;
  int64_t Seconds = 0, Threads = 0, Seed = 1;
  bool NoRotation = false;
  bool PollSleep = false;
  int Criterion = -1;  // the settings' own unless given
};

TArgs ParseArgs(int argc, char** argv) {
  TArgs a;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--config") {
      a.Config = value();
    } else if (arg == "--seconds") {
      if (!ParseWhole(value(), 1, 86400, a.Seconds)) Usage("--seconds takes whole seconds from 1 to 86400");
    } else if (arg == "--threads") {
      if (!ParseWhole(value(), 1, 1024, a.Threads)) Usage("--threads takes a number from 1 to 1024");
    } else if (arg == "--seed") {
      if (!ParseWhole(value(), 0, 4294967295LL, a.Seed)) Usage("--seed takes a number from 0 to 4294967295");
    } else if (arg == "--criterion") {
      const std::string v = value();
      if (v == "optimal")
        a.Criterion = bscOptimal;
      else if (v == "smallest-sheet-area")
        a.Criterion = bscSmallestSheetArea;
      else if (v == "smallest-waste-area")
        a.Criterion = bscSmallestWasteArea;
      else if (v == "production-time")
        a.Criterion = bscProductionTime;
      else
        Usage("--criterion takes optimal, smallest-sheet-area, smallest-waste-area or production-time");
    } else if (arg == "--no-rotation") {
      a.NoRotation = true;
    } else if (arg == "--poll-sleep") {
      a.PollSleep = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      Usage("unknown option " + arg);
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) Usage("expected ITEMS.csv and BINS.csv");
  a.Items = files[0];
  a.Bins = files[1];
  return a;
}

int Run(const TArgs& aArgs) {
  bench::TPlanInstance instance;
  try {
    instance.Items = bench::ReadPlanItems(aArgs.Items);
    instance.Bins = bench::ReadPlanItems(aArgs.Bins);
  } catch (const bench::EPlanInstanceError& e) {
    std::cerr << "plan_bench: " << e.what() << "\n";
    return 2;
  }
  if (instance.Items.empty() || instance.Bins.empty()) {
    std::cerr << "plan_bench: the instance needs at least one item and one bin\n";
    return 2;
  }

  auto settings = std::make_shared<TPlanSettings>();
  if (!aArgs.Config.empty()) {
    try {
      // Its "results" section may name the best-solution criterion.
      TQvSettingsReader::LoadFile(aArgs.Config, *settings, TConfigParts{cpConfig, cpProfiles, cpInternals});
    } catch (const vm::Exception& e) {
      std::cerr << "plan_bench: " << e.what() << "\n";
      return 2;
    }
  }
  if (settings->GetTryConfigs().Count() == 0) AddBuiltInTryConfigs(settings->GetTryConfigs());
  if (aArgs.Criterion >= 0)
    settings->GetResults()->BestSolutionCriterion = static_cast<TBestSolutionCriterion>(aArgs.Criterion);
  std::vector<std::string> profiles;
  for (int32_t i = 0; i < settings->GetTryConfigs().Count(); ++i) {
    TTryConfig& c = *settings->GetTryConfigs().GetItem(i);
    if (!c.GetActive()) continue;
    profiles.push_back(c.GetName());
    if (aArgs.Seconds > 0) {
      c.SetMaxTime(static_cast<int32_t>(aArgs.Seconds));
      c.SetMaxTimeOn(true);
    }
  }
  SetGlobalConfig(settings);

  auto module = TdmCommonBase::Create<TPlanModule>();
  SetDmCommon(module);

  // One board material on the default device; one stock sheet per bin size with
  // one copy per item, so that no item ever lacks a bin.
  const IDevicePtr device = module->Devices()->CreateDevice();
  module->Devices()->Add(device);
  const IMaterialPtr material = module->Materials()->CreateMaterial();
  material->SetKind(mk2D);
  material->SetKerf(0);
  material->SetDevice(device);
  module->Materials()->Add(material);
  const TPieceOrnament grain = aArgs.NoRotation ? oByLength : oNone;
  std::unordered_map<const ISheet*, size_t> binOf;
  for (size_t b = 0; b < instance.Bins.size(); ++b) {
    const ISheetPtr s = module->Sheets()->CreateSheet();
    s->SetMaterial(material);
    s->SetLength(static_cast<uint32_t>(instance.Bins[b].Width) * 10);
    s->SetWidth(static_cast<uint32_t>(instance.Bins[b].Height) * 10);
    s->SetOrnament(grain);
    s->SetQuantity(static_cast<int32_t>(std::min<size_t>(instance.Items.size(), 1000000)));
    s->SetIdentifier(instance.Bins[b].Id);
    module->Sheets()->Add(s);
    binOf[s.get()] = b;
  }
  const IProjectPtr project = module->Projects()->CreateProject();
  module->Projects()->Add(project);
  std::unordered_map<const IFormat*, size_t> itemOf;
  for (size_t i = 0; i < instance.Items.size(); ++i) {
    const IFormatPtr f = module->Formats()->CreateFormat();
    f->SetMaterial(material);
    f->SetProject(project);
    f->SetLength(static_cast<uint32_t>(instance.Items[i].Width) * 10);
    f->SetWidth(static_cast<uint32_t>(instance.Items[i].Height) * 10);
    f->SetQuantity(1);
    f->SetIdentifier(instance.Items[i].Id);
    f->SetOrnament(aArgs.NoRotation ? TPieceOrnaments{oByLength} : TPieceOrnaments{oNone, oByLength, oByWidth});
    module->Formats()->Add(f);
    itemOf[f.get()] = i;
  }

  vm::RandSeed(static_cast<uint32_t>(aArgs.Seed));
  TTask::InitializeWorkerManager();
  TOptimization& run = *module->Optimization();
  if (aArgs.Threads > 0) run.SetMaxRunningTasks(static_cast<int32_t>(aArgs.Threads));
  const auto start = std::chrono::steady_clock::now();
  const double cpuAtStart = ProcessCpuSeconds();
  const double busyAtStart = WorkerPool().BusySeconds();
  const uint64_t searchesAtStart = WorkerPool().SearchCount();
  double updateSeconds = 0;
  int exitCode = 0;
  std::ostringstream out;
  try {
    run.ConfigureInput(false);
    run.Start();
    int lastPercent = -1;
    // Running tasks integrated over the run: what the processors could have been given.
    double taskSeconds = 0;
    auto lastPoll = std::chrono::steady_clock::now();
    while (run.InProgress()) {
      const auto now = std::chrono::steady_clock::now();
      taskSeconds += run.Jobs().RunningTasks() * std::chrono::duration<double>(now - lastPoll).count();
      lastPoll = now;
      run.Update();
      updateSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - now).count();
      const int percent = static_cast<int>(run.Progress());
      if (percent != lastPercent) {
        lastPercent = percent;
        std::cerr << "\rplan_bench: " << percent << " %, " << run.CombinationCount() << " combinations" << std::flush;
      }
      if (!run.InProgress()) break;
      if (aArgs.PollSleep)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      else
        module->WaitForWorkers(std::chrono::milliseconds(1));
    }
    std::cerr << "\n";
    run.SelectBestTask();
    run.DeleteNotActiveTasks();
    run.RemoveEmptyJobs();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuSeconds = ProcessCpuSeconds() - cpuAtStart;
    const double busySeconds = WorkerPool().BusySeconds() - busyAtStart;

    TTask* best = run.ActiveTask();
    int64_t placed = 0, usedArea = 0, sheetArea = 0;
    bool valid = true;
    std::vector<std::string> errors;
    std::ostringstream sheets;
    const TUsedSheets* usedSheets = best ? &best->UsedSheets() : nullptr;
    const int32_t sheetCount = usedSheets ? usedSheets->Count() : 0;
    for (int32_t i = 0; i < sheetCount; ++i) {
      const TUsedSheet& us = *usedSheets->GetItem(i);
      const ISheetPtr& s = us.Sheet();
      const int64_t L = s ? s->GetLength() : 0, W = s ? s->GetWidth() : 0;
      sheetArea += L * W;
      const auto bin = s ? binOf.find(s.get()) : binOf.end();
      sheets << (i ? "," : "") << "{\"bin\":"
             << JsonText(bin != binOf.end() ? instance.Bins[bin->second].Id : std::string()) << ",\"length\":" << L
             << ",\"width\":" << W << ",\"pieces\":[";
#ifdef QV_HAVE_LAYOUT_CHECKER
      std::vector<qvtest::TCheckRect> rects;
#endif
      const TUsedFormats& formats = us.UsedFormats();
      for (int32_t k = 0; k < formats.Count(); ++k) {
        const TUsedFormat& p = *formats.GetItem(k);
        const int64_t pl = p.theFormat ? p.theFormat->GetLength() : 0, pw = p.theFormat ? p.theFormat->GetWidth() : 0;
        const int64_t xl = p.theRotated ? pw : pl, yw = p.theRotated ? pl : pw;
        const auto item = p.theFormat ? itemOf.find(p.theFormat.get()) : itemOf.end();
        sheets << (k ? "," : "") << "{\"x\":" << p.thePosX << ",\"y\":" << p.thePosY << ",\"length\":" << xl
               << ",\"width\":" << yw << ",\"rotated\":" << (p.theRotated ? "true" : "false") << ",\"item\":"
               << JsonText(item != itemOf.end() ? instance.Items[item->second].Id : std::string()) << "}";
        ++placed;
        usedArea += xl * yw;
#ifdef QV_HAVE_LAYOUT_CHECKER
        rects.push_back({p.thePosX, p.thePosY, xl, yw});
#endif
      }
      sheets << "]}";
#ifdef QV_HAVE_LAYOUT_CHECKER
      const qvtest::TCheckResult check = qvtest::CheckLayout(L, W, rects, qvtest::TCheckRules{});
      if (!check.Ok) {
        valid = false;
        errors.push_back("sheet " + std::to_string(i + 1) + ": " + check.Error);
      }
#endif
    }
    const int64_t notPlaced = static_cast<int64_t>(instance.Items.size()) - placed;
    out << "{\"items\":" << instance.Items.size() << ",\"sheetsUsed\":" << sheetCount
        << ",\"piecesPlaced\":" << placed << ",\"piecesNotPlaced\":" << notPlaced << ",\"fill\":"
        << (sheetArea > 0 ? static_cast<double>(usedArea) / static_cast<double>(sheetArea) : 0.0)
        << ",\"combinations\":" << run.CombinationCount() << ",\"seconds\":" << seconds
        << ",\"threads\":" << run.Jobs().MaxRunningTasks() << ",\"cpuSeconds\":" << cpuSeconds
        << ",\"searches\":" << (WorkerPool().SearchCount() - searchesAtStart)
        << ",\"updateSeconds\":" << updateSeconds << ",\"searchSeconds\":" << busySeconds << ",\"taskSeconds\":" << taskSeconds
        << ",\"combinationsPerCpuSecond\":"
        << (cpuSeconds > 0 ? static_cast<double>(run.CombinationCount()) / cpuSeconds : 0.0) << ",\"profiles\":[";
    for (size_t i = 0; i < profiles.size(); ++i) out << (i ? "," : "") << JsonText(profiles[i]);
#ifdef QV_HAVE_LAYOUT_CHECKER
    out << "],\"layoutsChecked\":true,\"layoutsValid\":" << (valid ? "true" : "false") << ",\"layoutErrors\":[";
#else
    out << "],\"layoutsChecked\":false,\"layoutsValid\":true,\"layoutErrors\":[";
#endif
    for (size_t i = 0; i < errors.size(); ++i) out << (i ? "," : "") << JsonText(errors[i]);
    out << "],\"scale\":10,\"sheets\":[" << sheets.str() << "]}\n";
    if (!valid) exitCode = 3;
  } catch (const vm::Exception& e) {
    std::cerr << "\nplan_bench: " << e.ClassName() << ": " << e.what() << "\n";
    exitCode = 4;
  } catch (const std::exception& e) {
    std::cerr << "\nplan_bench: " << e.what() << "\n";
    exitCode = 4;
  }
  run.Clear();
  TTask::FinalizeWorkerManager();
  SetDmCommon(nullptr);
  std::cout << out.str();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  vm::VmApp();
  const TArgs args = ParseArgs(argc, argv);
  return Run(args);
}
