// End-to-end: pieces of several priorities on stock that cannot hold them all, planned
// by one profile of each search method, by examples/config.json and by the built-in
// profiles. Every plan is checked sheet by sheet: no piece left may fit, by a simple
// packing in rows, beside the pieces of the sheet of its own priority or higher in the
// place of those of a lower one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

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

}  // namespace priorityplan

}  // namespace
