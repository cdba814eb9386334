#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "JsonTestHelpers.h"
#include "uQvInputFile.h"
#include "uQvSettingsReader.h"

using namespace qv;

namespace {

const std::string kExamples = QV_EXAMPLES_DIR;

class TExampleSettings final : public TSettingsBase {
 public:
  std::unique_ptr<TSettingsBase> Clone() const override { return nullptr; }
  void ReadGlobalConfig() override {}
  void WriteGlobalConfig() override {}
  void AddDefaultTryConfigs(TTryConfigs&) override {}
};

}  // namespace

TEST(Examples, ConfigLoadsWithoutWarnings) {
  qv::test::TWarningCapture warnings;
  TTryConfig::SetCpuBenchmarkMs(300);
  TExampleSettings settings;
  settings.InitDefaults();
  TQvSettingsReader::LoadFile(kExamples + "/config.json", settings, kEngineConfigScope);
  ASSERT_EQ(settings.GetTryConfigs().Count(), 3);
  EXPECT_EQ(settings.GetTryConfigs().GetActiveCount(), 2);
  // Time limits with their unit suffixes: "10s" and "5m".
  EXPECT_EQ(settings.GetTryConfigs().GetItem(1)->GetMaxTime(), 10);
  EXPECT_EQ(settings.GetTryConfigs().GetItem(2)->GetMaxTime(), 300);
  EXPECT_TRUE(warnings.Messages.empty());
}

// Every configuration under examples/ (the files whose names end in "config.json", which
// the pages link) is read as written: a misspelt or misplaced member would be passed over
// with a warning, and the run would not do what its page says. Each has a profile to run.
TEST(Examples, EveryConfigurationLoadsWithoutWarnings) {
  TTryConfig::SetCpuBenchmarkMs(300);
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kExamples)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.size() >= 11 && name.ends_with("config.json"))
      paths.push_back(entry.path().string());
  }
  ASSERT_FALSE(paths.empty());
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    qv::test::TWarningCapture warnings;
    TExampleSettings settings;
    settings.InitDefaults();
    TQvSettingsReader::LoadFile(path, settings, kEngineConfigScope);
    EXPECT_EQ(warnings.Messages, std::vector<std::string>{});
    EXPECT_GT(settings.GetTryConfigs().GetActiveCount(), 0);
  }
}

TEST(Examples, InputLoadsWithoutWarnings) {
  qv::test::TWarningCapture warnings;
  TQvInputStores stores = TQvInputStores::Create();
  stores.Load(kExamples + "/input.json");
  EXPECT_EQ(stores.Devices->GetCount(), 2);
  EXPECT_EQ(stores.Bands->GetCount(), 4);
  EXPECT_EQ(stores.Materials->GetCount(), 4);
  EXPECT_EQ(stores.Sheets->GetCount(), 7);
  EXPECT_EQ(stores.Formats->GetCount(), 40);
  EXPECT_TRUE(warnings.Messages.empty());
  // Stacks: five stacks of two boards.
  EXPECT_EQ(stores.Sheets->Find(203)->GetQuantity(), 10);
  // Every piece type is there with its quantity, its bands and, on the bars, its shape.
  int64_t pieces = 0;
  int shaped = 0;
  for (int32_t i = 0; i < stores.Formats->GetCount(); ++i) {
    IFormatPtr p = stores.Formats->GetItem(i);
    pieces += p->GetQuantity();
    if (p->GetShape()) ++shaped;
  }
  EXPECT_EQ(pieces, 235);
  EXPECT_EQ(shaped, 3);
  EXPECT_EQ(stores.Formats->Find(1001)->GetBanding()->GetNorth(), stores.Bands->Find(13));
}
