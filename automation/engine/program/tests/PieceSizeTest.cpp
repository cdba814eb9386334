// End-to-end tests of the size a piece is planned at: a material's surplus reaches its
// pieces, a piece fits where a larger one does, and a job that fits exactly in its own
// unit is planned.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ProgramRunner.h"
#include "uQvJsonDocument.h"

namespace {

using namespace qfatest;
using qv::TJsonValue;

const std::string kSizeTestData = QFA_TEST_DATA;

std::string SizeSuffix() { return "-z" + std::to_string(::getpid()); }

// A board job: one saw, material 1 (aMaterial added to its members), one stock item of
// aStock's members, and aPieces; lengths in aUnit.
std::string BoardJob(const std::string& aUnit, const std::string& aMaterial, const std::string& aStock,
                     const std::string& aPieces) {
  return R"({"defaultUnits":{"length":")" + aUnit + R"("},"devices":[{"id":1,"title":"Saw","materialKind":"2d"}],
 "materials":[{"id":1,"title":"Board","kind":"2d","thickness":18,"deviceId":1)" +
         (aMaterial.empty() ? "" : "," + aMaterial) + R"(}],
 "stock":[{"id":10,"materialId":1,"quantity":1,)" + aStock + R"(}],
 "pieces":[)" + aPieces + "]}";
}

// Placed and left pieces of a plan (-1, -1 when it has no statistics).
std::pair<int64_t, int64_t> PlacedAndLeft(const std::string& aPlan) {
  const qv::TJsonValuePtr doc = qv::ParseJson(aPlan);
  const TJsonValue* stats = doc->Find("statistics");
  const TJsonValue* pieces = stats ? stats->Find("pieces") : nullptr;
  if (!pieces || !pieces->Find("used") || !pieces->Find("left")) return {-1, -1};
  return {std::stoll(pieces->Find("used")->Text()), std::stoll(pieces->Find("left")->Text())};
}

// The plan's "cuttings" as JSON text: what is cut where.
std::string Cuttings(const std::string& aPlan) {
  const qv::TJsonValuePtr doc = qv::ParseJson(aPlan);
  const TJsonValue* cuttings = doc->Find("cuttings");
  return cuttings ? qv::PrintJson(*cuttings) : std::string();
}

class PieceSize : public ::testing::Test {
 protected:
  // Plans aJob with the quick profile; the plan's text ("" when none was written).
  std::string Plan(const std::string& aJob) {
    const std::string job = (theFolder / "job.json").string(), plan = (theFolder / "plan.json").string();
    WriteText(job, aJob);
    std::error_code ec;
    fs::remove(plan, ec);
    const TResult r = TProgram(theFolder.Path(), SizeSuffix()).Run({"-q", "-c", theQuick, "-i", job, "-o", plan});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return fs::exists(plan) ? ReadText(plan) : std::string();
  }
  const std::string theQuick = kSizeTestData + "/quick.json";
  TTempFolder theFolder;
};

}  // namespace

// A material's surplus and margin give the plan that the same surplus and margin on every
// piece give; without them the plan differs (the pieces are laid at their bare size).
TEST_F(PieceSize, AMaterialsSurplusGivesThePlanOfTheSameSurplusOnEveryPiece) {
  const std::string stock = R"("length":2000,"width":1000,"edging":{"left":5,"right":5,"top":5,"bottom":5})";
  auto pieces = [](const std::string& aOwn) {
    std::string text;
    const int sizes[][3] = {{600, 400, 2}, {450, 300, 3}, {300, 200, 4}, {820, 150, 2}};
    for (int i = 0; i < 4; ++i)
      text += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i + 1) +
              R"(,"materialId":1,"length":)" + std::to_string(sizes[i][0]) + R"(,"width":)" +
              std::to_string(sizes[i][1]) + R"(,"quantity":)" + std::to_string(sizes[i][2]) + aOwn + "}";
    return text;
  };
  const std::string bare = Plan(BoardJob("mm", R"("kerf":4)", stock, pieces("")));
  const std::string material =
      Plan(BoardJob("mm", R"("kerf":4,"surplus":1.5,"margin":0.5)", stock, pieces("")));
  const std::string every = Plan(BoardJob("mm", R"("kerf":4)", stock, pieces(R"(,"surplus":1.5,"margin":0.5)")));
  ASSERT_FALSE(material.empty());
  EXPECT_EQ(PlacedAndLeft(material), (std::pair<int64_t, int64_t>{11, 0}));
  EXPECT_EQ(Cuttings(material), Cuttings(every));
  EXPECT_NE(Cuttings(material), Cuttings(bare));
  // A material that does not let pieces set their own holds over what they give.
  const std::string fixed = Plan(BoardJob("mm", R"("kerf":4,"surplus":1.5,"surplusEditable":false,"margin":0.5)",
                                          stock, pieces(R"(,"surplus":7)")));
  EXPECT_EQ(Cuttings(fixed), Cuttings(material));
}
