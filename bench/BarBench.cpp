// bar_bench: lays pieces out on as many bars as needed, through a task over the
// linear algorithm, and prints the result as one JSON document.
//
//   bar_bench --bar LENGTH [--width W] [--kerf K] [--trims LEFT,RIGHT]
//             [--seconds S] [--combinations N] [--rests MIN,PREF] PIECES.csv
//
// PIECES.csv holds lines "length,quantity[,leftAngle,rightAngle]": lengths in tenths
// of a millimetre, angles in degrees (a slanted end; 0 is square). Blank lines and
// lines starting with '#' are skipped. The bars are of one bar material (width W,
// default 600) on a saw that cuts slants; --seconds is the time limit of each bar
// (default 2), --combinations the number of layouts scored per bar (default 5000).
// No rests are kept unless --rests gives the shortest rest worth keeping and the
// preferred rest length.
// Progress and figures go to standard error. Bad arguments or a bad file give a
// message and exit code 1; a failure of the run exit code 4.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "uCuts.h"
#include "uDevice.h"
#include "uFormat.h"
#include "uFormats.h"
#include "uIFourSides.h"
#include "uIPieceShape.h"
#include "uMaterial.h"
#include "uQvPieceConfigList.h"
#include "uSheet.h"
#include "uSheets.h"
#include "uSlantShape.h"
#include "uTask.h"
#include "uTryConfig.h"
#include "uUsedSheets.h"
#include "uVmFormat.h"

namespace {

constexpr int64_t kMaxLength = 1000000;  // 100 m in tenths of a millimetre
constexpr int64_t kMaxPieces = 100000;

struct TLine {
  int LineNo = 0;
  int64_t Length = 0;
  int64_t Quantity = 0;
  double LeftAngle = 0, RightAngle = 0;  // degrees
};

struct TArgs {
  int64_t Bar = 0;
  int64_t Width = 600;
  int64_t Kerf = 0;
  int64_t Left = 0, Right = 0;
  int64_t Seconds = 2;
  int64_t Combinations = 5000;
  bool KeepRests = false;
  int64_t MinRest = 0, PrefRest = 0;
  std::string CsvPath;
  std::vector<TLine> Lines;
};

void Usage(std::ostream& aOut) {
  aOut << "usage: bar_bench --bar LENGTH [--width W] [--kerf K] [--trims LEFT,RIGHT]\n"
       << "                 [--seconds S] [--combinations N] [--rests MIN,PREF] PIECES.csv\n";
}

[[noreturn]] void Fail(const std::string& aMessage) {
  std::cerr << "bar_bench: " << aMessage << "\n";
  Usage(std::cerr);
  std::exit(1);
}

std::string Trim(const std::string& aText) {
  const auto b = aText.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = aText.find_last_not_of(" \t\r");
  return aText.substr(b, e - b + 1);
}

std::vector<std::string> Split(const std::string& aText, char aSep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(aText);
  while (std::getline(in, part, aSep)) parts.push_back(Trim(part));
  if (!aText.empty() && aText.back() == aSep) parts.push_back({});
  return parts;
}

// A whole number in [aMin, aMax]; anything else (signs, blanks, overflow) is refused.
bool ParseInt(const std::string& aText, int64_t aMin, int64_t aMax, int64_t& aValue) {
  if (aText.empty() || aText.size() > 18) return false;
  int64_t v = 0;
  for (const char c : aText) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < aMin || v > aMax) return false;
  aValue = v;
  return true;
}

int64_t IntOption(const std::string& aOption, const std::string& aText, int64_t aMin, int64_t aMax) {
  int64_t v = 0;
  if (!ParseInt(aText, aMin, aMax, v))
    Fail(aOption + ": \"" + aText + "\" is not a whole number from " + std::to_string(aMin) + " to " +
         std::to_string(aMax));
  return v;
}

// An angle in degrees, strictly between -90 and 90.
bool ParseAngle(const std::string& aText, double& aValue) {
  if (aText.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(aText.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v) || v <= -90 || v >= 90) return false;
  aValue = v;
  return true;
}

TArgs ParseArgs(int argc, char** argv) {
  TArgs a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--bar") {
      a.Bar = IntOption(arg, value(), 1, kMaxLength);
    } else if (arg == "--width") {
      a.Width = IntOption(arg, value(), 1, 100000);
    } else if (arg == "--kerf") {
      a.Kerf = IntOption(arg, value(), 0, 1000);
    } else if (arg == "--trims") {
      const auto parts = Split(value(), ',');
      if (parts.size() != 2) Fail("--trims expects LEFT,RIGHT");
      a.Left = IntOption(arg, parts[0], 0, kMaxLength);
      a.Right = IntOption(arg, parts[1], 0, kMaxLength);
    } else if (arg == "--seconds") {
      a.Seconds = IntOption(arg, value(), 1, 86400);
    } else if (arg == "--rests") {
      const auto parts = Split(value(), ',');
      if (parts.size() != 2) Fail("--rests expects MIN,PREF");
      a.MinRest = IntOption(arg, parts[0], 1, kMaxLength);
      a.PrefRest = IntOption(arg, parts[1], a.MinRest, kMaxLength);
      a.KeepRests = true;
    } else if (arg == "--combinations") {
      a.Combinations = IntOption(arg, value(), 1, 2147483647);
    } else if (arg == "-h" || arg == "--help") {
      Usage(std::cout);
      std::exit(0);
    } else if (!arg.empty() && arg[0] == '-') {
      Fail("unknown option " + arg);
    } else if (a.CsvPath.empty()) {
      a.CsvPath = arg;
    } else {
      Fail("more than one pieces file given");
    }
  }
  if (a.Bar == 0) Fail("--bar is required");
  if (a.CsvPath.empty()) Fail("no pieces file given");
  if (a.Bar - a.Left - a.Right <= 0) Fail("the trims leave nothing of the bar");
  return a;
}

void ReadPieces(TArgs& aArgs) {
  std::ifstream in(aArgs.CsvPath);
  if (!in) Fail("cannot read " + aArgs.CsvPath);
  std::string line;
  int lineNo = 0;
  int64_t total = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    const auto parts = Split(text, ',');
    const std::string where = aArgs.CsvPath + " line " + std::to_string(lineNo) + ": ";
    if (parts.size() != 2 && parts.size() != 4) Fail(where + "expected length,quantity[,leftAngle,rightAngle]");
    TLine l;
    l.LineNo = lineNo;
    if (!ParseInt(parts[0], 1, kMaxLength, l.Length)) Fail(where + "length must be a whole number from 1 to 1000000");
    if (!ParseInt(parts[1], 1, kMaxPieces, l.Quantity)) Fail(where + "quantity must be a whole number from 1 to 100000");
    if (parts.size() == 4 && (!ParseAngle(parts[2], l.LeftAngle) || !ParseAngle(parts[3], l.RightAngle)))
      Fail(where + "angles must be degrees above -90 and below 90");
    total += l.Quantity;
    if (total > kMaxPieces) Fail(where + "more than 100000 pieces in all");
    aArgs.Lines.push_back(l);
  }
  if (aArgs.Lines.empty()) Fail(aArgs.CsvPath + " holds no pieces");
}

std::string Number(double aValue) { return vm::Format("%.3f", aValue); }

// The Martello-Toth bound L2 of bin packing for pieces of aLengths on bars of usable
// length aBar: for every threshold K up to half a bar, the pieces longer than
// aBar - K each need a bar, those above half a bar each need one more, and the pieces
// from K to half a bar fill what those leave free and then whole bars.
int64_t LowerBoundL2(std::vector<int64_t> aLengths, int64_t aBar) {
  std::sort(aLengths.begin(), aLengths.end());
  const size_t n = aLengths.size();
  std::vector<int64_t> prefix(n + 1, 0);
  for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + aLengths[i];
  // Count and sum of the lengths in (aLow, aHigh].
  const auto range = [&](int64_t aLow, int64_t aHigh, int64_t& aSum) {
    const size_t a = static_cast<size_t>(std::upper_bound(aLengths.begin(), aLengths.end(), aLow) - aLengths.begin());
    const size_t b = static_cast<size_t>(std::upper_bound(aLengths.begin(), aLengths.end(), aHigh) - aLengths.begin());
    aSum = prefix[b] - prefix[a];
    return static_cast<int64_t>(b - a);
  };
  int64_t best = (prefix[n] + aBar - 1) / aBar;
  std::vector<int64_t> thresholds{0};
  for (const int64_t l : aLengths)
    if (2 * l <= aBar) thresholds.push_back(l);
  for (const int64_t k : thresholds) {
    int64_t sum1 = 0, sum2 = 0, sum3 = 0;
    const int64_t j1 = range(aBar - k, INT64_MAX, sum1);
    const int64_t j2 = range(aBar / 2, aBar - k, sum2);
    range(k - 1, aBar / 2, sum3);
    const int64_t free = j2 * aBar - sum2;
    const int64_t extra = sum3 > free ? (sum3 - free + aBar - 1) / aBar : 0;
    best = std::max(best, j1 + j2 + extra);
  }
  return best;
}

// The bars of the finished task, in the order laid out.
struct TBarOutput {
  std::string Json;
  int64_t Placed = 0;
};

TBarOutput BarsJson(qv::TTask& aTask, const std::map<int64_t, int>& aLineOf) {
  TBarOutput out;
  std::ostringstream json;
  json << "[";
  qv::TUsedSheets& bars = aTask.UsedSheets();
  for (int32_t b = 0; b < bars.Count(); ++b) {
    qv::TUsedSheet& bar = *bars[b];
    json << (b ? ",\n    " : "\n    ") << "{\"pieces\": [";
    const qv::TUsedFormats& placed = bar.UsedFormats();
    for (int32_t i = 0; i < placed.Count(); ++i) {
      const qv::TUsedFormat& p = *placed.GetItem(i);
      const auto line = aLineOf.find(p.theFormat->GetId());
      json << (i ? ", " : "") << "{\"x\": " << p.thePosX << ", \"length\": " << p.theFormat->GetCuttingLength()
           << ", \"line\": " << (line == aLineOf.end() ? 0 : line->second)
           << ", \"turned\": " << (p.theRotated ? "true" : "false")
           << ", \"mirrored\": " << (p.theMirrored ? "true" : "false") << "}";
      ++out.Placed;
    }
    json << "],\n     \"rest\": [";
    const qv::TWasteRects& waste = bar.Waste();
    for (int i = 0; i < waste.Count(); ++i) {
      const qv::TWasteRect& r = waste[i];
      json << (i ? ", " : "") << "{\"x\": " << r.X() << ", \"length\": " << r.Length()
           << ", \"slanted\": " << (r.Shape() ? "true" : "false")
           << ", \"usable\": " << (bar.IsReusable(r) ? "true" : "false") << "}";
    }
    json << "],\n     \"cuts\": [";
    const qv::TCuts& cuts = bar.Cuts();
    for (int i = 0; i < cuts.Count(); ++i) {
      const qv::TCut& c = *cuts[i];
      json << (i ? ", " : "") << "[" << c.GetPosX() << ", " << c.GetPosY() << ", " << c.GetTarX() << ", "
           << c.GetTarY() << "]";
    }
    json << "]}";
  }
  json << "\n  ]";
  out.Json = json.str();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  TArgs args = ParseArgs(argc, argv);
  ReadPieces(args);
  try {
    using namespace qv;
    const bool slanted = [&] {
      for (const TLine& l : args.Lines)
        if (l.LeftAngle != 0 || l.RightAngle != 0) return true;
      return false;
    }();
    IDevicePtr saw = TDevice::Create();
    saw->SetCanCutSlants(true);
    saw->SetEdgingCuts(ecHorizontalFirst);
    IMaterialPtr material = TMaterial::Create();
    material->SetKind(mk1D);
    material->SetWidth(static_cast<uint32_t>(args.Width));
    material->SetKerf(static_cast<uint32_t>(args.Kerf));
    material->SetDevice(saw);
    // Rests are kept only when asked for: then a layout may leave a reusable rest
    // instead of filling the bar.
    material->SetReuseWaste(args.KeepRests);
    if (args.KeepRests) {
      material->SetMinLongerRecycleSize(static_cast<uint32_t>(args.MinRest));
      material->SetPrefLongerRecycleSize(static_cast<uint32_t>(args.PrefRest));
    }
    // Turning and mirroring only matter for slanted ends.
    material->SetCanRotate(slanted);
    material->SetCanMirror(slanted);

    auto sheets = TSheetsMemory::Create();
    auto formats = TFormatsMemory::Create();
    int64_t pieceCount = 0;
    int64_t lengthSum = 0;
    std::vector<int64_t> lengths;
    std::map<int64_t, int> lineOf;
    TQvPieceConfigList startFormats;
    for (const TLine& l : args.Lines) {
      IFormatPtr f = TFormat::Create();
      f->SetMaterial(material);
      f->SetLength(static_cast<uint32_t>(l.Length));
      f->SetWidth(static_cast<uint32_t>(args.Width));
      f->SetQuantity(static_cast<uint32_t>(l.Quantity));
      if (l.LeftAngle != 0 || l.RightAngle != 0)
        f->SetShape(TSlantShape::Create(l.LeftAngle * 3.14159265358979323846L / 180,
                                        l.RightAngle * 3.14159265358979323846L / 180));
      formats->Add(f);
      lineOf[f->GetId()] = l.LineNo;
      startFormats.Add(f->GetId(), static_cast<int32_t>(l.Quantity), 0, false, 0, 1);
      pieceCount += l.Quantity;
      lengthSum += l.Quantity * l.Length;
      lengths.insert(lengths.end(), static_cast<size_t>(l.Quantity), l.Length);
    }
    // Never more bars than pieces: each piece fits on a bar of its own or on none.
    ISheetPtr bar = TSheet::Create();
    bar->SetMaterial(material);
    bar->SetLength(static_cast<uint32_t>(args.Bar));
    bar->SetWidth(static_cast<uint32_t>(args.Width));
    bar->SetQuantity(static_cast<uint32_t>(pieceCount));
    bar->GetEdging()->SetWest(static_cast<uint32_t>(args.Left));
    bar->GetEdging()->SetEast(static_cast<uint32_t>(args.Right));
    sheets->Add(bar);
    const std::vector<int64_t> startSheets(static_cast<size_t>(pieceCount), bar->GetId());

    TTryConfig profile("bar_bench");
    profile.SetMaxCombsOn(true);
    profile.SetMaxCombs(static_cast<int32_t>(args.Combinations));
    profile.SetMaxPaneTimeOn(true);
    profile.SetMaxPaneTime(static_cast<int32_t>(args.Seconds));
    profile.SetMinWastePercentOn(false);

    TTask::InitializeWorkerManager();
    const auto started = std::chrono::steady_clock::now();
    TTask task(0, nullptr, profile, &startSheets, &startFormats, nullptr);
    task.SetStores(sheets, formats);
    task.Start();
    int32_t reported = -1;
    while (task.State() != tsFinished) {
      task.Update();
      task.CheckTimeLimits();
      if (task.UsedSheets().Count() != reported) {
        reported = task.UsedSheets().Count();
        std::cerr << "\rbar_bench: " << reported << " bars laid out" << std::flush;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cerr << "\n";
    if (!task.LastError().empty()) throw std::runtime_error(task.LastError());

    const int64_t usable = args.Bar - args.Left - args.Right;
    const int64_t lowerBound = (lengthSum + usable - 1) / usable;
    const int64_t lowerBoundL2 = LowerBoundL2(lengths, usable);
    const TBarOutput bars = BarsJson(task, lineOf);
    std::cout << "{\n  \"bar\": {\"length\": " << args.Bar << ", \"width\": " << args.Width
              << ", \"kerf\": " << args.Kerf << ", \"trims\": [" << args.Left << ", " << args.Right << "]},\n"
              << "  \"pieces\": " << pieceCount << ",\n  \"placed\": " << bars.Placed << ",\n"
              << "  \"barsUsed\": " << task.UsedSheets().Count() << ",\n  \"lowerBound\": " << lowerBound
              << ",\n  \"lowerBoundL2\": " << lowerBoundL2 << ",\n"
              << "  \"seconds\": " << Number(seconds) << ",\n  \"bars\": " << bars.Json << "\n}\n";
    std::cerr << "bar_bench: " << bars.Placed << " of " << pieceCount << " pieces on " << task.UsedSheets().Count()
              << " bars (lower bounds " << lowerBound << " and " << lowerBoundL2 << ") in " << Number(seconds) << " s\n";
    TTask::FinalizeWorkerManager();
  } catch (const std::exception& e) {
    std::cerr << "bar_bench: " << e.what() << "\n";
    return 4;
  }
  return 0;
}
