// A test of the engine module: each test gets a fresh global configuration with its
// defaults, the module's data and the task workers, and leaves none of them behind.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "uDmQaCommon.h"
#include "uOptimization.h"
#include "uQaGlobalConfig.h"
#include "uQvDomainServices.h"
#include "uTask.h"

class TEngineModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    theConfig = std::make_shared<qa::TQaGlobalConfig>("");
    qv::SetGlobalConfig(theConfig);
    theConfig->InitDefaults();
    qa::SetDmQaCommon(qa::TdmQaCommon::Create());
    qv::TTask::InitializeWorkerManager();
  }
  void TearDown() override {
    qa::dmQaCommon()->Optimization()->Clear();
    qv::TTask::FinalizeWorkerManager();
    qa::SetDmQaCommon(nullptr);
    qv::SetGlobalConfig(nullptr);
  }

  std::shared_ptr<qa::TQaGlobalConfig> theConfig;
};
