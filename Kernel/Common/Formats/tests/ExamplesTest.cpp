#include <gtest/gtest.h>

#include "JsonTestHelpers.h"
#include "uBandsJson.h"
#include "uDevicesJson.h"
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
  EXPECT_EQ(settings.GetTryConfigs().GetItem(1)->GetMaxTime(), 60);
  EXPECT_TRUE(warnings.Messages.empty());
}

TEST(Examples, InputDevicesAndBandsLoad) {
  qv::test::TWarningCapture warnings;
  TJsonValuePtr doc = ReadInputDocument(kExamples + "/input.json");
  auto devices = TDevicesJson::Create();
  auto bands = TBandsJson::Create();
  devices->Load(*doc, false);
  bands->Load(*doc, false);
  EXPECT_EQ(devices->GetCount(), 2);
  EXPECT_EQ(bands->GetCount(), 4);
  EXPECT_TRUE(warnings.Messages.empty());
}
