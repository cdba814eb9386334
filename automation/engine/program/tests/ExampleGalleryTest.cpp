// End-to-end runs of the gallery of examples: each folder of examples/gallery holds a
// job ("job.json") and its configurations (names ending in "config.json"), and
// docs/gallery/NAME.md says what the example shows. Each job runs as shipped, with each
// of its configurations, through the built program; its plan is sound, and it leaves
// exactly the pieces its page names under "Pieces left".
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PlanCheck.h"
#include "ProgramRunner.h"
#include "uQvJsonDocument.h"

namespace {

namespace gallery {

using namespace qfatest;
using qv::TJsonValue;

const fs::path kGallery = fs::path(QFA_EXAMPLES) / "gallery";
const fs::path kPages = fs::path(QFA_EXAMPLES) / ".." / "docs";

std::string GallerySuffix() { return "-g" + std::to_string(::getpid()); }

// The examples' folder names, sorted.
std::vector<std::string> ExampleNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(kGallery, error))
    if (e.is_directory()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The configurations of an example, sorted.
std::vector<fs::path> ConfigsOf(const std::string& aName) {
  std::vector<fs::path> configs;
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(kGallery / aName, error)) {
    const std::string file = e.path().filename().string();
    if (file.size() >= 11 && file.compare(file.size() - 11, 11, "config.json") == 0) configs.push_back(e.path());
  }
  std::sort(configs.begin(), configs.end());
  return configs;
}

std::string Trim(const std::string& aText) {
  size_t b = 0, e = aText.size();
  while (b < e && std::isspace(static_cast<unsigned char>(aText[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(aText[e - 1]))) --e;
  return aText.substr(b, e - b);
}

// The leading whole number of a table cell ("103 (O-2322-01)" -> "103"), or "".
std::string LeadingNumber(const std::string& aCell) {
  const std::string cell = Trim(aCell);
  size_t n = 0;
  while (n < cell.size() && std::isdigit(static_cast<unsigned char>(cell[n]))) ++n;
  return cell.substr(0, n);
}

// What a page names under its heading "## Pieces left": "id xN reason" for each row of
// the table there (piece id, how many are left, the reason in backticks); aFound false
// when the page has no such heading.
std::vector<std::string> PageLeft(const std::string& aPage, bool& aFound) {
  std::vector<std::string> left;
  std::istringstream lines(aPage);
  std::string line;
  aFound = false;
  bool inSection = false;
  while (std::getline(lines, line)) {
    if (line.rfind("## ", 0) == 0) {
      inSection = Trim(line.substr(3)) == "Pieces left";
      aFound = aFound || inSection;
      continue;
    }
    if (!inSection || line.rfind("|", 0) != 0) continue;
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream row(line.substr(1));
    while (std::getline(row, cell, '|')) cells.push_back(cell);
    if (cells.size() < 3 || LeadingNumber(cells[0]).empty()) continue;  // the header and its rule
    const size_t open = cells[2].find('`'), close = cells[2].find('`', open + 1);
    const std::string reason = open == std::string::npos || close == std::string::npos
                                   ? Trim(cells[2])
                                   : cells[2].substr(open + 1, close - open - 1);
    left.push_back(LeadingNumber(cells[0]) + " x" + LeadingNumber(cells[1]) + " " + reason);
  }
  std::sort(left.begin(), left.end());
  return left;
}

// "id xN reason" of each element of the plan's "leftPieces", sorted.
std::vector<std::string> PlanLeftPieces(const TJsonValue& aPlan) {
  std::vector<std::string> left;
  for (const qv::TJsonValuePtr& piece : plancheck::Member(aPlan, "leftPieces").Items()) {
    const TJsonValue* id = piece->Find("pieceId");
    left.push_back((id ? id->Text() : std::string("-")) + " x" + plancheck::Member(*piece, "quantity").Text() + " " +
                   plancheck::Member(*piece, "reason").Text());
  }
  std::sort(left.begin(), left.end());
  return left;
}

const TJsonValue* Array(const TJsonValue& aObject, const char* aName) {
  const TJsonValue* v = aObject.Find(aName);
  return v && v->IsArray() ? v : nullptr;
}

// What the job says of its stock and materials, as far as the checks below need it.
struct TJobFacts {
  struct TStock {
    std::string Material;
    long Sheets = 0;  // the sheets it stands for (stacks times stack size where its material cuts stacks)
    bool Low = false;
  };
  std::map<std::string, TStock> Stock;          // by stock item id
  std::map<std::string, double> MinRestLength;  // bar material id -> "reuseWaste.minLongerLength"
  std::set<std::string> BarMaterials;
};

TJobFacts FactsOf(const TJsonValue& aJob) {
  TJobFacts facts;
  std::set<std::string> stacked;
  if (const TJsonValue* materials = Array(aJob, "materials"))
    for (const qv::TJsonValuePtr& m : materials->Items()) {
      const std::string id = plancheck::Member(*m, "id").Text();
      const TJsonValue* kind = m->Find("kind");
      if (kind && kind->Text() == "1d") {
        facts.BarMaterials.insert(id);
        if (const TJsonValue* reuse = m->Find("reuseWaste"))
          if (const TJsonValue* min = reuse->Find("minLongerLength")) facts.MinRestLength[id] = std::stod(min->Text());
      }
      if (const TJsonValue* stack = m->Find("stackCutting"))
        if (const TJsonValue* on = stack->Find("enabled"); on && on->AsBoolean()) stacked.insert(id);
    }
  if (const TJsonValue* stock = Array(aJob, "stock"))
    for (const qv::TJsonValuePtr& s : stock->Items()) {
      TJobFacts::TStock item;
      item.Material = plancheck::Member(*s, "materialId").Text();
      item.Sheets = std::stol(plancheck::Member(*s, "quantity").Text());
      if (const TJsonValue* size = s->Find("stackSize"); size && stacked.count(item.Material))
        item.Sheets *= std::stol(size->Text());
      const TJsonValue* priority = s->Find("priority");
      item.Low = priority && priority->Text() == "low";
      facts.Stock[plancheck::Member(*s, "id").Text()] = item;
    }
  return facts;
}

// The faults of the plan's use of the stock and of its bar rests:
// - stock of a material given "priority" "low" is taken only once its other stock is
//   used up (offcuts first, full bars after them);
// - a bar's rest is marked usable exactly when it is square-ended (no "shape") and at
//   least its material's "reuseWaste.minLongerLength" long.
// aUsableRests counts the rests marked usable.
std::vector<std::string> StockFaults(const TJsonValue& aPlan, const TJobFacts& aFacts, int& aUsableRests) {
  std::vector<std::string> faults;
  aUsableRests = 0;
  std::map<std::string, long> used;  // sheets of each stock item
  for (const qv::TJsonValuePtr& cutting : plancheck::Member(aPlan, "cuttings").Items()) {
    const std::string stockId = plancheck::Member(*cutting, "stockItemId").Text();
    const TJsonValue* stackSize = cutting->Find("stackSize");
    used[stockId] +=
        std::stol(plancheck::Member(*cutting, "quantity").Text()) * (stackSize ? std::stol(stackSize->Text()) : 1L);
    const auto stock = aFacts.Stock.find(stockId);
    if (stock == aFacts.Stock.end()) continue;  // CheckPlan names an unknown stock item
    const auto min = aFacts.MinRestLength.find(stock->second.Material);
    for (const qv::TJsonValuePtr& rest : plancheck::Member(*cutting, "rest").Items()) {
      const bool usable = plancheck::Member(*rest, "usable").AsBoolean();
      aUsableRests += usable ? 1 : 0;
      if (!aFacts.BarMaterials.count(stock->second.Material) || min == aFacts.MinRestLength.end()) continue;
      const double length = plancheck::Number(*rest, "length");
      const bool expected = !rest->Find("shape") && length >= min->second;
      if (usable != expected)
        faults.push_back("stock item " + stockId + ": a rest of " + std::to_string(length) + " mm at x " +
                         plancheck::Member(*rest, "x").Text() + (usable ? " is" : " is not") + " marked usable");
    }
  }
  for (const auto& [id, stock] : aFacts.Stock) {
    if (!stock.Low || !used.count(id)) continue;
    for (const auto& [otherId, other] : aFacts.Stock)
      if (!other.Low && other.Material == stock.Material && used[otherId] < other.Sheets)
        faults.push_back("low-priority stock item " + id + " is used while stock item " + otherId + " has " +
                         std::to_string(other.Sheets - used[otherId]) + " of its " + std::to_string(other.Sheets) +
                         " left");
  }
  return faults;
}

// What a few examples show beyond their pieces left, checked in their plans.
struct TShows {
  bool UsableRests = false;   // at least one rest is kept as usable
  bool LowStockUsed = false;  // stock given "priority" "low" is taken (after the other stock)
};
const std::map<std::string, TShows> kShows = {
    {"window-bars", {true, true}},
};

class ExampleGallery : public ::testing::TestWithParam<std::string> {
 protected:
  TTempFolder theFolder;
};

// Each example as shipped, with each of its configurations.
TEST_P(ExampleGallery, RunsAsItsPageSays) {
  const std::string name = GetParam();
  const fs::path job = kGallery / name / "job.json";
  const std::string page = ReadText(kPages / "gallery" / (name + ".md"));
  ASSERT_FALSE(page.empty()) << "no page docs/gallery/" << name << ".md";
  bool named = false;
  const std::vector<std::string> expectedLeft = PageLeft(page, named);
  ASSERT_TRUE(named) << "docs/gallery/" << name << ".md has no heading \"## Pieces left\"";
  const std::vector<fs::path> configs = ConfigsOf(name);
  ASSERT_FALSE(configs.empty()) << "examples/gallery/" << name << " holds no configuration";
  const qv::TJsonValuePtr jobDoc = qv::ParseJson(ReadText(job));
  const TJobFacts facts = FactsOf(*jobDoc);
  for (const fs::path& config : configs) {
    SCOPED_TRACE(config.filename().string());
    const std::string planPath = (theFolder / "plan.json").string();
    const TResult r = TProgram(theFolder.Path(), GallerySuffix())
                          .Run({"-q", "-c", config.string(), "-i", job.string(), "-o", planPath});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The example is written as a workshop would: nothing in it draws a warning but the
    // pieces it leaves.
    std::istringstream err(r.Err);
    for (std::string line; std::getline(err, line);) {
      EXPECT_EQ(line.rfind("Piece left", 0), 0u) << line;
    }
    const qv::TJsonValuePtr plan = qv::ParseJson(ReadText(planPath));
    EXPECT_EQ(CheckPlan(*plan, job.string()), std::vector<std::string>{});
    EXPECT_EQ(PlanLeftPieces(*plan), expectedLeft);
    long leftCount = 0;
    for (const std::string& l : expectedLeft) leftCount += std::stol(l.substr(l.find(" x") + 2));
    EXPECT_EQ(plancheck::Member(plancheck::Member(plancheck::Member(*plan, "statistics"), "pieces"), "left").Text(),
              std::to_string(leftCount));
    int usableRests = 0;
    EXPECT_EQ(StockFaults(*plan, facts, usableRests), std::vector<std::string>{});
    const auto shows = kShows.find(name);
    if (shows == kShows.end()) continue;
    if (shows->second.UsableRests) {
      EXPECT_GT(usableRests, 0) << "no rest is kept";
    }
    if (shows->second.LowStockUsed) {
      bool lowUsed = false;
      for (const qv::TJsonValuePtr& cutting : plancheck::Member(*plan, "cuttings").Items()) {
        const auto stock = facts.Stock.find(plancheck::Member(*cutting, "stockItemId").Text());
        lowUsed = lowUsed || (stock != facts.Stock.end() && stock->second.Low);
      }
      EXPECT_TRUE(lowUsed) << "no stock of priority \"low\" is cut: the plan shows no order of the stock";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleGallery, ::testing::ValuesIn(ExampleNames()),
                         [](const ::testing::TestParamInfo<std::string>& aInfo) {
                           std::string name = aInfo.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The gallery is whole: it has examples, each folder holds a job, and the index
// docs/gallery.md links every example's page.
TEST(ExampleGalleryPages, TheIndexLinksEveryExample) {
  const std::vector<std::string> names = ExampleNames();
  ASSERT_FALSE(names.empty()) << kGallery;
  const std::string index = ReadText(kPages / "gallery.md");
  ASSERT_FALSE(index.empty()) << "no docs/gallery.md";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::exists(kGallery / name / "job.json"));
    EXPECT_NE(index.find("(gallery/" + name + ".md)"), std::string::npos) << "docs/gallery.md does not link it";
  }
}

}  // namespace gallery

}  // namespace
