// End-to-end: pieces of several priorities on stock that cannot hold them all, planned
// by one profile of each search method, by examples/config.json and by the built-in
// profiles. Every plan is checked sheet by sheet: no piece left may fit, by a simple
// packing in rows, beside the pieces of the sheet of its own priority or higher in the
// place of those of a lower one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "PlanCheck.h"
#include "ProgramRunner.h"
#include "uQvJsonDocument.h"

namespace {

namespace priorityplan {

using namespace qfatest;
using qv::TJsonValue;

constexpr int kKerf = 4;
const char* const kPriorityNames[] = {"", "normal", "high", "critical"};

struct TStock {
  int Id, Length, Width, Quantity;
};
struct TPiece {
  int Id, Length, Width, Quantity, Rank;  // Rank: 1 normal, 2 high, 3 critical
};
struct TJob {
  std::vector<TStock> Stock;
  std::vector<TPiece> Pieces;
};

// A job whose pieces cover 1.5-2.5 times its stock: two or three sizes of board, pieces of
// three to six kinds, each of a priority of its own draw.
TJob MakeJob(unsigned aSeed) {
  std::mt19937 rng(aSeed);
  const auto draw = [&](int aLow, int aHigh) { return std::uniform_int_distribution<int>(aLow, aHigh)(rng); };
  const int sizes[][2] = {{2800, 2070}, {3050, 1220}, {2440, 1220}, {1800, 900}};
  TJob job;
  double stockArea = 0;
  const int stockKinds = draw(2, 3);
  for (int k = 0; k < stockKinds; ++k) {
    const auto& s = sizes[(aSeed + static_cast<unsigned>(k)) % 4];
    const int quantity = draw(1, 2);
    job.Stock.push_back({10 + k, s[0], s[1], quantity});
    stockArea += double(s[0]) * s[1] * quantity;
  }
  const int kinds = draw(3, 6);
  std::vector<double> share(static_cast<size_t>(kinds));
  for (int k = 0; k < kinds; ++k) {
    const int length = draw(250, 1400), width = draw(150, 900);
    job.Pieces.push_back({100 + k, length, width, 1, k < 3 ? 3 - k : draw(1, 3)});
  }
  const double demand = stockArea * (1.5 + draw(0, 10) / 10.0);
  for (TPiece& p : job.Pieces)
    p.Quantity = std::max(1, static_cast<int>(demand / kinds / (double(p.Length) * p.Width)));
  return job;
}

// A job whose stock holds its pieces by area (0.9-1.0 of it) but, mostly, not by their
// sizes: one or two boards, six to nine kinds of piece from 60 x 60 to 1200 x 700, the
// first three critical, high and normal, the others of their own draw.
TJob MakeNearlyFullJob(unsigned aSeed) {
  std::mt19937 rng(aSeed);
  const auto draw = [&](int aLow, int aHigh) { return std::uniform_int_distribution<int>(aLow, aHigh)(rng); };
  const int sizes[][2] = {{2800, 2070}, {3050, 1220}, {2440, 1220}, {2000, 2070}};
  TJob job;
  double stockArea = 0;
  const int stockKinds = draw(1, 2);
  for (int k = 0; k < stockKinds; ++k) {
    const auto& s = sizes[(aSeed + static_cast<unsigned>(k)) % 4];
    job.Stock.push_back({10 + k, s[0], s[1], 1});
    stockArea += double(s[0]) * s[1];
  }
  const int kinds = draw(6, 9);
  for (int k = 0; k < kinds; ++k) {
    const int length = draw(60, 1200), width = draw(60, 700);
    job.Pieces.push_back({100 + k, length, width, 1, k < 3 ? 3 - k : draw(1, 3)});
  }
  const double demand = stockArea * (0.9 + draw(0, 10) / 100.0);
  for (TPiece& p : job.Pieces)
    p.Quantity = std::max(1, static_cast<int>(demand / kinds / (double(p.Length) * p.Width)));
  return job;
}

std::string JobJson(const TJob& aJob) {
  std::string s =
      "{\"defaultUnits\":{\"length\":\"mm\"},"
      "\"devices\":[{\"id\":1,\"title\":\"Panel saw\",\"materialKind\":\"2d\"}],"
      "\"materials\":[{\"id\":1,\"title\":\"Board\",\"kind\":\"2d\",\"thickness\":18,\"deviceId\":1,\"kerf\":" +
      std::to_string(kKerf) + "}],\"stock\":[";
  for (size_t i = 0; i < aJob.Stock.size(); ++i) {
    const TStock& t = aJob.Stock[i];
    s += (i ? "," : "") + std::string("{\"id\":") + std::to_string(t.Id) + ",\"materialId\":1,\"length\":" +
         std::to_string(t.Length) + ",\"width\":" + std::to_string(t.Width) +
         ",\"quantity\":" + std::to_string(t.Quantity) + "}";
  }
  s += "],\"pieces\":[";
  for (size_t i = 0; i < aJob.Pieces.size(); ++i) {
    const TPiece& p = aJob.Pieces[i];
    s += (i ? "," : "") + std::string("{\"id\":") + std::to_string(p.Id) + ",\"materialId\":1,\"length\":" +
         std::to_string(p.Length) + ",\"width\":" + std::to_string(p.Width) +
         ",\"quantity\":" + std::to_string(p.Quantity) + ",\"priority\":\"" + kPriorityNames[p.Rank] + "\"}";
  }
  return s + "]}";
}

// Whether the pieces (length x width, each with a kerf) fit the board in rows along its
// length or its width, each piece lying flat, standing or as given, taken from the
// highest across its row: a first-fit packing of shelves.
bool FitsInRows(std::vector<std::pair<int, int>> aPieces, int aLength, int aWidth) {
  for (const bool columns : {false, true})
    for (int turn = 0; turn < 3; ++turn) {
      const int along = columns ? aWidth : aLength, acrossAll = columns ? aLength : aWidth;
      std::vector<std::pair<int, int>> order;  // along, across
      for (const auto& [l, w] : aPieces) {
        int a = (columns ? w : l) + kKerf, c = (columns ? l : w) + kKerf;
        if ((turn == 1 && c > a) || (turn == 2 && c < a)) std::swap(a, c);
        order.push_back({a, c});
      }
      std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) {
        return x.second != y.second ? x.second > y.second : x.first > y.first;
      });
      struct TRow {
        int Across, Used;
      };
      std::vector<TRow> rows;
      int used = 0;
      bool all = true;
      for (const auto& [a, c] : order) {
        TRow* row = nullptr;
        for (TRow& r : rows)
          if (r.Across >= c && along - r.Used >= a) {
            row = &r;
            break;
          }
        if (!row && a <= along && acrossAll - used >= c) {
          rows.push_back({c, 0});
          used += c;
          row = &rows.back();
        }
        if (!row) {
          all = false;
          break;
        }
        row->Used += a;
      }
      if (all) return true;
    }
  return false;
}

const TJsonValue& Member(const TJsonValue& aObject, const char* aName) {
  const TJsonValue* v = aObject.Find(aName);
  if (!v) throw std::runtime_error(std::string("missing member ") + aName);
  return *v;
}

// The faults of a plan: a piece left that a simple packing puts on one of the plan's
// sheets with the pieces there of its priority or higher, in the place of the others;
// and a piece left that a rest of a sheet holds (with a kerf along it and across).
std::vector<std::string> PriorityFaults(const TJob& aJob, const TJsonValue& aPlan) {
  std::map<int, const TPiece*> pieces;
  for (const TPiece& p : aJob.Pieces) pieces[p.Id] = &p;
  std::map<int, const TStock*> stock;
  for (const TStock& s : aJob.Stock) stock[s.Id] = &s;
  std::map<int, int> placed;
  struct TRest {
    double Length, Width;
  };
  struct TSheet {
    const TStock* Stock;
    std::vector<const TPiece*> Pieces;
    std::vector<TRest> Rests;
  };
  std::vector<TSheet> sheets;
  const TJsonValue& cuttings = Member(aPlan, "cuttings");
  for (size_t c = 0; c < cuttings.Count(); ++c) {
    const TJsonValue& cutting = *cuttings.Item(c);
    TSheet sheet{stock.at(std::stoi(Member(cutting, "stockItemId").Text())), {}, {}};
    const int quantity = std::stoi(Member(cutting, "quantity").Text());
    const TJsonValue& list = Member(cutting, "pieces");
    for (size_t p = 0; p < list.Count(); ++p) {
      const TPiece* piece = pieces.at(std::stoi(Member(*list.Item(p), "pieceId").Text()));
      sheet.Pieces.push_back(piece);
      placed[piece->Id] += quantity;
    }
    if (const TJsonValue* rests = cutting.Find("rest"))
      for (size_t r = 0; r < rests->Count(); ++r)
        sheet.Rests.push_back({std::stod(Member(*rests->Item(r), "length").Text()),
                               std::stod(Member(*rests->Item(r), "width").Text())});
    sheets.push_back(std::move(sheet));
  }
  std::vector<std::string> faults;
  for (const TPiece& left : aJob.Pieces) {
    if (placed[left.Id] >= left.Quantity) continue;
    for (const TSheet& sheet : sheets) {
      // A sheet that carries pieces of a lower priority, or only pieces of a higher one:
      // the piece left must not fit beside those of its priority or higher.
      std::vector<std::pair<int, int>> kept{{left.Length, left.Width}};
      bool lower = false, same = false;
      for (const TPiece* p : sheet.Pieces) {
        if (p->Rank >= left.Rank) kept.push_back({p->Length, p->Width});
        lower |= p->Rank < left.Rank;
        same |= p->Rank == left.Rank;
      }
      if ((lower || !same) && FitsInRows(kept, sheet.Stock->Length, sheet.Stock->Width)) {
        faults.push_back("piece " + std::to_string(left.Id) + " (" + kPriorityNames[left.Rank] + ", " +
                         std::to_string(left.Length) + " x " + std::to_string(left.Width) + ") is left while stock item " +
                         std::to_string(sheet.Stock->Id) + (lower ? " carries pieces of a lower priority in its place"
                                                                  : " has room for it beside higher ones"));
        break;
      }
    }
    for (const TSheet& sheet : sheets)
      for (const TRest& rest : sheet.Rests) {
        const auto fits = [&](int aAlong, int aAcross) {
          return aAlong + kKerf <= rest.Length + 0.05 && aAcross + kKerf <= rest.Width + 0.05;
        };
        if (fits(left.Length, left.Width) || fits(left.Width, left.Length)) {
          faults.push_back("piece " + std::to_string(left.Id) + " (" + std::to_string(left.Length) + " x " +
                           std::to_string(left.Width) + ") is left while a rest of " + std::to_string(rest.Length) +
                           " x " + std::to_string(rest.Width) + " of stock item " + std::to_string(sheet.Stock->Id) +
                           " holds it");
          break;
        }
      }
  }
  return faults;
}

// One profile of the methods aAlgorithms, limited by combinations (what it reaches does not
// hang on how busy the machine is) and by 20 s as well: the genetic search, whose tasks
// each take that many combinations, takes minutes on a nearly full job otherwise.
std::string Profile(const std::string& aAlgorithms) {
  return "{\"version\":2,\"profiles\":[{\"name\":\"P\",\"active\":true,\"algorithms\":" + aAlgorithms +
         ",\"limits\":{\"maxCombinations\":{\"enabled\":true,\"limit\":3000},"
         "\"maxTime\":{\"enabled\":true,\"limit\":\"20s\"}}}]}";
}

// Three boards of 2800 x 2070: six critical pieces of 1300 x 1000, twelve high ones of
// 900 x 450 and forty normal ones of 600 x 400 (each board used to carry two critical
// and four high pieces, and no normal one beside them).
TJob ThreeBoards() {
  return {{{10, 2800, 2070, 3}}, {{100, 1300, 1000, 6, 3}, {101, 900, 450, 12, 2}, {102, 600, 400, 40, 1}}};
}

// Profiles of one search method each limited to 3,000 combinations (so that what they
// reach does not hang on how busy the machine is), those of
// examples/config.json with their limits set to one second, and the built-in profiles,
// which have no time limit, on the jobs they plan within a second or two.
// The sanitizer build, many times slower, runs the profiles bound by combinations alone (what
// they reach does not hang on the build's speed) on the first jobs: the whole set takes it
// many minutes, and what the profiles limited to one second reach there is what a machine
// ten times slower would reach.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(PriorityPlan, EveryProfileCutsTheHigherPrioritiesFirstOnEachSheet) {
  TTempFolder folder;
  struct TConfig {
    const char* Name;
    std::string Path;
    bool EveryJob;
    bool ByCombinations = true;
  };
  std::vector<TConfig> configs = {
      {"fast, last stock item, adaptive 5",
       Profile("{\"deduction\":true,\"fast\":true,\"lastStockItem\":true,\"adaptive\":{\"enabled\":true,"
               "\"level\":5}}"),
       true},
      {"adaptive 7", Profile("{\"deduction\":true,\"adaptive\":{\"enabled\":true,\"level\":7}}"), true},
      {"grouping and balance", Profile("{\"grouping\":true,\"balance\":true,\"deduction\":true}"), true},
      {"genetic", Profile("{\"deduction\":true,\"ai\":{\"enabled\":true,\"level\":0}}"), true},
      {"examples/config.json",
       std::regex_replace(ReadText(std::string(QFA_EXAMPLES) + "/config.json"),
                          std::regex(R"("maxTime": \{"enabled": true, "limit": "[^"]*"\})"),
                          R"("maxTime": {"enabled": true, "limit": "1s"})"),
       true, false},
      {"built-in profiles", "", false, false},
  };
  for (size_t i = 0; i < configs.size(); ++i) {
    const std::string path = (folder / ("config-" + std::to_string(i) + ".json")).string();
    if (!configs[i].Path.empty()) WriteText(path, configs[i].Path);
    configs[i].Path = path;  // no such file: the built-in profiles
  }
  ASSERT_NE(ReadText(configs[4].Path).find(R"("limit": "1s"})"), std::string::npos);
  std::vector<std::pair<std::string, TJob>> jobs = {{"three boards", ThreeBoards()}};
  const unsigned generated = kSanitized ? 2 : 6, nearlyFull = kSanitized ? 1 : 4;
  for (unsigned seed = 1; seed <= generated; ++seed)
    jobs.push_back({"generated " + std::to_string(seed), MakeJob(seed)});
  for (unsigned seed = 1; seed <= nearlyFull; ++seed)
    jobs.push_back({"nearly full " + std::to_string(seed), MakeNearlyFullJob(seed)});
  for (size_t j = 0; j < jobs.size(); ++j) {
    const auto& [name, job] = jobs[j];
    const std::string input = (folder / ("job-" + std::to_string(j) + ".json")).string();
    WriteText(input, JobJson(job));
    for (const TConfig& config : configs) {
      if (!config.EveryJob && name != "generated 2" && name != "generated 4") continue;
      if (kSanitized && !config.ByCombinations) continue;
      SCOPED_TRACE(name + ", " + config.Name);
      const std::string output = (folder / "out.json").string();
      const TResult r = TProgram(folder.Path(), "-pp" + std::to_string(::getpid()))
                            .Run({"-q", "-c", config.Path, "-i", input, "-o", output});
      ASSERT_EQ(r.ExitCode, 0) << r.Err;
      const auto plan = qv::ParseJson(ReadText(output));
      for (const std::string& fault : PriorityFaults(job, *plan)) ADD_FAILURE() << fault;
    }
  }
}

// Jobs of short stock that reach the layouts by paths of their own: stacks of two or three
// sheets (with and without partial stacks), bars on saws with and without slants, and
// boards whose stock holds the pieces by area but not by their sizes (the layouts are
// then searched without priorities). Each is drawn from a seed; a plan is faulty where a
// piece left, with at least one copy for every sheet of a stack that does not split, would
// fit a layout's pieces of its priority or higher in the place of lower ones (in rows on a
// sheet, by lengths on a bar), or beside only higher ones.
struct TAuditJob {
  std::string Json;
  bool Bars = false;
  bool Partial = false;
  int Kerf = 3, BarLength = 6000, RightTrim = 0;
  std::map<int, std::array<int, 4>> Pieces;  // id: length, width, quantity, priority
  // Per stock item the room its pieces lie in, less the trims' cuts (a board's).
  std::map<int, std::pair<int, int>> Rooms;
};

TAuditJob MakeStackJob(unsigned aSeed) {
  std::mt19937 rng(aSeed);
  const auto draw = [&](int aLow, int aHigh) { return std::uniform_int_distribution<int>(aLow, aHigh)(rng); };
  TAuditJob job;
  job.Rooms[10] = {2800, 2070};
  const int stack = draw(2, 3);
  job.Partial = draw(0, 1) == 1;
  const int priorities[] = {1, 1, 10, 100};
  std::string pieces;
  for (int k = 1, kinds = draw(4, 8); k <= kinds; ++k) {
    const std::array<int, 4> p{draw(300, 1500), draw(200, 900), draw(1, 3) * stack + draw(0, 1), priorities[draw(0, 3)]};
    job.Pieces[k] = p;
    pieces += (k > 1 ? "," : "") + std::string("{\"id\":") + std::to_string(k) + ",\"materialId\":1,\"length\":" +
              std::to_string(p[0]) + ",\"width\":" + std::to_string(p[1]) + ",\"quantity\":" + std::to_string(p[2]) +
              ",\"priority\":" + std::to_string(p[3]) + "}";
  }
  job.Json = "{\"defaultUnits\":{\"length\":\"mm\"},\"devices\":[{\"id\":1,\"title\":\"Saw\",\"materialKind\":\"2d\"}],"
             "\"materials\":[{\"id\":1,\"title\":\"Board\",\"kind\":\"2d\",\"thickness\":18,\"deviceId\":1,\"kerf\":3,"
             "\"stackCutting\":{\"enabled\":true,\"defStackSize\":" + std::to_string(stack) +
             ",\"allowPartial\":" + (job.Partial ? "true" : "false") + ",\"minStackSize\":2},"
             "\"standardStockItems\":[{\"id\":9,\"title\":\"Board\",\"length\":2800,\"width\":2070}]}],"
             "\"stock\":[{\"id\":10,\"materialId\":1,\"length\":2800,\"width\":2070,\"stackSize\":" +
             std::to_string(stack) + ",\"quantity\":" + std::to_string(draw(1, 2)) + "}],\"pieces\":[" + pieces + "]}";
  return job;
}

TAuditJob MakeBarJob(unsigned aSeed) {
  std::mt19937 rng(aSeed);
  const auto draw = [&](int aLow, int aHigh) { return std::uniform_int_distribution<int>(aLow, aHigh)(rng); };
  TAuditJob job;
  job.Bars = true;
  job.RightTrim = 5;
  const int priorities[] = {1, 3, 10, 100};
  std::string pieces;
  for (int k = 1, kinds = draw(3, 7); k <= kinds; ++k) {
    const std::array<int, 4> p{draw(400, 3000), 40, draw(1, 4), priorities[draw(0, 3)]};
    job.Pieces[k] = p;
    pieces += (k > 1 ? "," : "") + std::string("{\"id\":") + std::to_string(k) + ",\"materialId\":1,\"length\":" +
              std::to_string(p[0]) + ",\"quantity\":" + std::to_string(p[2]) + ",\"priority\":" + std::to_string(p[3]) +
              "}";
  }
  job.Json = std::string("{\"defaultUnits\":{\"length\":\"mm\"},\"devices\":[{\"id\":2,\"title\":\"Bar saw\","
                         "\"materialKind\":\"1d\",\"slants\":{\"supported\":") +
             (aSeed % 2 ? "true" : "false") +
             "}}],\"materials\":[{\"id\":1,\"title\":\"Bar\",\"kind\":\"1d\",\"thickness\":20,\"width\":40,"
             "\"deviceId\":2,\"kerf\":3}],\"stock\":[{\"id\":10,\"materialId\":1,\"length\":6000,\"quantity\":" +
             std::to_string(draw(1, 3)) + ",\"edging\":{\"right\":5}}],\"pieces\":[" + pieces + "]}";
  return job;
}

// Seven critical pieces of 1104 x 1028 beside pieces of priorities 10, 5 and 1 on two
// trimmed boards of 2800 x 2070 and one of 2440 x 1220: by area the stock holds them all,
// and the boards' layouts are searched without priorities.
TAuditJob MakeForecastJob(unsigned aSeed) {
  std::mt19937 rng(aSeed);
  const auto draw = [&](int aLow, int aHigh) { return std::uniform_int_distribution<int>(aLow, aHigh)(rng); };
  TAuditJob job;
  job.Rooms = {{10, {2790 - 6, 2060 - 3}}, {11, {2440, 1220}}};
  job.Pieces[1] = {1104, 1028, 7, 100};
  std::string pieces = "{\"id\":1,\"materialId\":1,\"length\":1104,\"width\":1028,\"quantity\":7,\"priority\":100}";
  const int priorities[] = {10, 5, 1};
  for (int k = 2, kinds = draw(10, 30); k < 2 + kinds; ++k) {
    const std::array<int, 4> p{draw(200, 1100), draw(150, 700), draw(1, 3), priorities[draw(0, 2)]};
    job.Pieces[k] = p;
    pieces += ",{\"id\":" + std::to_string(k) + ",\"materialId\":1,\"length\":" + std::to_string(p[0]) +
              ",\"width\":" + std::to_string(p[1]) + ",\"quantity\":" + std::to_string(p[2]) +
              ",\"priority\":" + std::to_string(p[3]) + "}";
  }
  job.Json = "{\"defaultUnits\":{\"length\":\"mm\"},\"devices\":[{\"id\":1,\"title\":\"Saw\",\"materialKind\":\"2d\"}],"
             "\"materials\":[{\"id\":1,\"title\":\"Board\",\"kind\":\"2d\",\"thickness\":18,\"deviceId\":1,\"kerf\":3}],"
             "\"stock\":[{\"id\":10,\"materialId\":1,\"length\":2800,\"width\":2070,\"quantity\":2,"
             "\"edging\":{\"left\":5,\"right\":5,\"top\":0,\"bottom\":10}},"
             "{\"id\":11,\"materialId\":1,\"length\":2440,\"width\":1220,\"quantity\":1}],\"pieces\":[" + pieces + "]}";
  return job;
}

int Int(const TJsonValue& aObject, const char* aName) { return std::stoi(Member(aObject, aName).Text()); }

// The pieces of a job file (with numeric priorities) as the check reads them.
void ReadAuditPieces(const TJsonValue& aJob, TAuditJob& aInto) {
  const TJsonValue& pieces = Member(aJob, "pieces");
  for (size_t i = 0; i < pieces.Count(); ++i) {
    const TJsonValue& p = *pieces.Item(i);
    aInto.Pieces[Int(p, "id")] = {Int(p, "length"), Int(p, "width"), Int(p, "quantity"), Int(p, "priority")};
  }
}

std::vector<std::string> AuditFaults(const TAuditJob& aJob, const TJsonValue& aPlan) {
  std::map<int, int> left;
  if (const TJsonValue* list = aPlan.Find("leftPieces"))
    for (size_t i = 0; i < list->Count(); ++i) left[Int(*list->Item(i), "pieceId")] += Int(*list->Item(i), "quantity");
  std::vector<std::string> faults;
  const TJsonValue& cuttings = Member(aPlan, "cuttings");
  for (const auto& [id, count] : left) {
    const auto& x = aJob.Pieces.at(id);
    for (size_t c = 0; c < cuttings.Count(); ++c) {
      const TJsonValue& cutting = *cuttings.Item(c);
      const TJsonValue* stackSize = cutting.Find("stackSize");
      const int sheets = stackSize && !aJob.Partial ? std::stoi(stackSize->Text()) : 1;
      if (count < sheets) continue;
      const TJsonValue& list = Member(cutting, "pieces");
      std::vector<int> ids;
      bool lower = false, same = false;
      for (size_t p = 0; p < list.Count(); ++p) {
        const int id2 = Int(*list.Item(p), "pieceId"), priority = aJob.Pieces.at(id2)[3];
        lower |= priority < x[3];
        same |= priority == x[3];
        if (priority >= x[3]) ids.push_back(id2);
      }
      if (!lower && same) continue;
      ids.push_back(id);
      bool fits;
      if (aJob.Bars) {
        int64_t used = 0;
        for (const int i : ids) used += aJob.Pieces.at(i)[0] + aJob.Kerf;
        fits = used <= aJob.BarLength - (aJob.RightTrim ? aJob.RightTrim + aJob.Kerf : 0);
      } else {
        const auto [length, width] = aJob.Rooms.at(Int(cutting, "stockItemId"));
        std::vector<std::pair<int, int>> sizes;
        for (const int i : ids) sizes.push_back({aJob.Pieces.at(i)[0], aJob.Pieces.at(i)[1]});
        fits = FitsInRows(sizes, length, width);
      }
      if (fits) {
        faults.push_back("piece " + std::to_string(id) + " (priority " + std::to_string(x[3]) + ", " +
                         std::to_string(count) + " left) fits element " + std::to_string(c) +
                         (lower ? " in the place of lower pieces" : " beside its higher pieces"));
        break;
      }
    }
  }
  return faults;
}

TEST(PriorityPlan, TheOrderHoldsOnStacksBarsAndLayoutsSearchedWithoutPriorities) {
  TTempFolder folder;
  const std::vector<std::pair<std::string, std::string>> configs = {
      {"fast", Profile("{\"fast\":true}")},
      {"adaptive", Profile("{\"adaptive\":{\"enabled\":true,\"level\":5}}")},
      {"grouping", Profile("{\"grouping\":true,\"fast\":true}")},
  };
  std::vector<std::string> paths;
  for (size_t i = 0; i < configs.size(); ++i) {
    paths.push_back((folder / ("config-" + std::to_string(i) + ".json")).string());
    WriteText(paths.back(), configs[i].second);
  }
  std::vector<std::pair<std::string, TAuditJob>> jobs;
  const unsigned count = kSanitized ? 3 : 10;
  for (unsigned seed = 1; seed <= count; ++seed) {
    jobs.push_back({"stacks " + std::to_string(seed), MakeStackJob(seed)});
    jobs.push_back({"bars " + std::to_string(seed), MakeBarJob(seed)});
    jobs.push_back({"forecast " + std::to_string(seed), MakeForecastJob(seed)});
  }
  for (const auto& [name, job] : jobs) {
    const std::string input = (folder / "job.json").string();
    WriteText(input, job.Json);
    for (size_t i = 0; i < configs.size(); ++i) {
      SCOPED_TRACE(name + ", " + configs[i].first);
      const std::string output = (folder / "out.json").string();
      const TResult r = TProgram(folder.Path(), "-pa" + std::to_string(::getpid()))
                            .Run({"-q", "-c", paths[i], "-i", input, "-o", output});
      ASSERT_EQ(r.ExitCode, 0) << r.Err;
      const auto plan = qv::ParseJson(ReadText(output));
      for (const std::string& fault : AuditFaults(job, *plan)) ADD_FAILURE() << fault;
    }
  }
}

// The pieces left of a plan that one of the rests of a layout holds with a kerf along it and
// across, either way round; a left piece with fewer copies than a stack of its layout has
// sheets counts too, since the material allows partial stacks.
std::vector<std::string> LeftInARest(const TJsonValue& aJob, const TJsonValue& aPlan, int aKerf) {
  std::map<int, int> left;
  if (const TJsonValue* list = aPlan.Find("leftPieces"))
    for (size_t i = 0; i < list->Count(); ++i) left[Int(*list->Item(i), "pieceId")] += Int(*list->Item(i), "quantity");
  std::map<int, std::pair<double, double>> sizes;
  const TJsonValue& pieces = Member(aJob, "pieces");
  for (size_t p = 0; p < pieces.Count(); ++p)
    sizes[Int(*pieces.Item(p), "id")] = {std::stod(Member(*pieces.Item(p), "length").Text()),
                                         std::stod(Member(*pieces.Item(p), "width").Text())};
  const TJsonValue& cuttings = Member(aPlan, "cuttings");
  std::vector<std::string> faults;
  for (const auto& [id, count] : left) {
    const auto size = sizes.find(id);
    if (size == sizes.end() || count <= 0) continue;
    const auto [length, width] = size->second;
    for (size_t c = 0; c < cuttings.Count(); ++c) {
      const TJsonValue* rests = cuttings.Item(c)->Find("rest");
      for (size_t r = 0; rests && r < rests->Count(); ++r) {
        const double x = std::stod(Member(*rests->Item(r), "length").Text());
        const double y = std::stod(Member(*rests->Item(r), "width").Text());
        const auto fits = [&](double aAlong, double aAcross) {
          return aAlong + aKerf <= x + 0.05 && aAcross + aKerf <= y + 0.05;
        };
        if (fits(length, width) || fits(width, length))
          faults.push_back("piece " + std::to_string(id) + " (" + std::to_string(count) + " left) fits a rest of " +
                           std::to_string(x) + " x " + std::to_string(y) + " of element " + std::to_string(c));
      }
    }
  }
  return faults;
}

// A board of 2070 x 1400 in a stack of five (partial stacks allowed) and pieces of
// priorities 100, 10 and 1, more than it holds: every profile left a piece that a rest of
// the plan's layouts holds, of the lowest priority on a layout that carries that priority
// (the check of the order passes it by) or of the highest on a stack whose rows have no
// room for it. A stack of four is split alike. With a limit of one second the plan's first
// element is a single board split off the stack for a piece of priority 100, and its rest
// held a piece of priority 1.
TEST(PriorityPlan, NoPieceIsLeftThatARestOfALayoutOfItsMaterialHolds) {
  TTempFolder folder;
  const std::string five = ReadText(std::string(QFA_TEST_DATA) + "/fill-rest.json");
  const std::string four = std::regex_replace(five, std::regex(R"re("(defStackSize|stackSize)": 5)re"), "\"$1\": 4");
  ASSERT_NE(four, five);
  const std::string seconds =
      ",\"limits\":{\"maxTime\":{\"enabled\":true,\"limit\":\"1s\"}}}]}";
  const auto timed = [&](const std::string& aAlgorithms) {
    return "{\"version\":2,\"profiles\":[{\"name\":\"P\",\"active\":true,\"algorithms\":" + aAlgorithms + seconds;
  };
  const std::string grouping = "{\"grouping\":true,\"deduction\":true}", plain = "{\"deduction\":true}",
                    fast = "{\"fast\":true}", adaptive = "{\"adaptive\":{\"enabled\":true,\"level\":5}}";
  const struct {
    const char* Name;
    const std::string& Job;
    std::string Config;
  } cases[] = {
      {"stack of five, grouping", five, Profile(grouping)},
      {"stack of five, plain", five, Profile(plain)},
      {"stack of five, fast", five, Profile(fast)},
      {"stack of five, adaptive", five, Profile(adaptive)},
      {"stacks of four, grouping", four, Profile(grouping)},
      {"stacks of four, plain", four, Profile(plain)},
      {"stacks of four, fast", four, Profile(fast)},
      {"stacks of four, adaptive", four, Profile(adaptive)},
      {"single board, grouping, 1 s", five, timed(grouping)},
      {"single board, plain, 1 s", five, timed(plain)},
      {"single board, adaptive, 1 s", five, timed(adaptive)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string input = (folder / "job.json").string(), config = (folder / "config.json").string(),
                      output = (folder / "out.json").string();
    WriteText(input, c.Job);
    WriteText(config, c.Config);
    const TResult r = TProgram(folder.Path(), "-pf" + std::to_string(::getpid()))
                          .Run({"-q", "-c", config, "-i", input, "-o", output});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto plan = qv::ParseJson(ReadText(output));
    for (const std::string& fault : LeftInARest(*qv::ParseJson(c.Job), *plan, 3)) ADD_FAILURE() << fault;
    for (const std::string& fault : CheckPlan(*plan, input)) ADD_FAILURE() << fault;
  }
}

// 20,000 pieces of 40 kinds (priorities 1, 10 and 100) overflowing 60 trimmed boards under
// a limit of half a second: the haste lays most boards out, and the plan's check used to
// get no time after it, or offered a repair only the first kinds left, so that boards kept
// lower pieces in the place of higher ones left (98 pieces of 376 x 142 and five of the
// lowest priority where the 98 and a 366 x 122 one of theirs fit in rows).
TEST(PriorityPlan, AJobOverflowingItsStockAtAShortLimitKeepsTheOrderOnItsBoards) {
  TTempFolder folder;
  const std::string config = (folder / "config.json").string();
  WriteText(config,
            "{\"version\":2,\"profiles\":[{\"name\":\"P\",\"active\":true,\"algorithms\":{\"deduction\":true,"
            "\"fast\":true},\"limits\":{\"maxTime\":{\"enabled\":true,\"limit\":\"0.5s\"}}}]}");
  const std::string input = std::string(QFA_TEST_DATA) + "/priority-many-kinds.json";
  TAuditJob job;
  job.Kerf = 4;
  job.Rooms[10] = {2800 - 20 - 8, 2070 - 20 - 8};  // trims of 10 and their cuts
  const auto source = qv::ParseJson(ReadText(input));
  ReadAuditPieces(*source, job);
  const std::string output = (folder / "out.json").string();
  const TResult r = TProgram(folder.Path(), "-pa" + std::to_string(::getpid())).Run({"-q", "-c", config, "-i", input, "-o", output});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // Boards that hold only higher pieces beside room for a lower one are the fills' matter.
  for (const std::string& fault : AuditFaults(job, *qv::ParseJson(ReadText(output))))
    if (fault.find("in the place of lower pieces") != std::string::npos) ADD_FAILURE() << fault;
}

// 2,000 pieces of 60 kinds (priorities 1, 5, 10 and 100) overflowing 23 boards of four
// sizes, under a genetic profile of one second: the tasks stopped at the limit used to
// check their own plans, which rank below the one finished in haste, and took the time
// of its check, so that boards kept rests that left pieces fit and lower pieces in the
// place of higher ones left.
TEST(PriorityPlan, AGeneticProfileAtItsLimitChecksThePlanItWrites) {
  // The check's share of the second is what this measures: a sanitized build has less.
  if (kSanitized) GTEST_SKIP() << "timed by the search's speed";
  TTempFolder folder;
  const std::string config = (folder / "config.json").string();
  WriteText(config,
            "{\"version\":2,\"profiles\":[{\"name\":\"G\",\"active\":true,\"algorithms\":{\"ai\":{\"enabled\":true,"
            "\"level\":0}},\"limits\":{\"maxTime\":{\"enabled\":true,\"limit\":\"1s\"}}}]}");
  const std::string input = std::string(QFA_TEST_DATA) + "/priority-sixty-kinds.json";
  const auto source = qv::ParseJson(ReadText(input));
  TAuditJob job;
  job.Kerf = 3;
  const TJsonValue& stock = Member(*source, "stock");
  for (size_t i = 0; i < stock.Count(); ++i) {
    const TJsonValue& s = *stock.Item(i);
    job.Rooms[Int(s, "id")] = {Int(s, "length"), Int(s, "width")};
  }
  ReadAuditPieces(*source, job);
  const std::string output = (folder / "out.json").string();
  const TResult r =
      TProgram(folder.Path(), "-pg" + std::to_string(::getpid())).Run({"-q", "-c", config, "-i", input, "-o", output});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const auto plan = qv::ParseJson(ReadText(output));
  for (const std::string& fault : AuditFaults(job, *plan)) ADD_FAILURE() << fault;
  for (const std::string& fault : LeftInARest(*source, *plan, job.Kerf)) ADD_FAILURE() << fault;
  for (const std::string& fault : CheckPlan(*plan, input)) ADD_FAILURE() << fault;
}

}  // namespace priorityplan

}  // namespace
