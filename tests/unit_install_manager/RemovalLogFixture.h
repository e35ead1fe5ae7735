// A fresh machine root with the removal log open on "C:\vek-uninstall.log", and the log's text.
#pragma once

#include "platform/fs/PathMapping.h"
#include "tests/support/ScopedMachineRoot.h"
#include "unit_install_manager/manager/RemovalLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vek::testing {

class RemovalLogFixture : public ::testing::Test {
protected:
  static constexpr char kLogPath[] = "C:\\vek-uninstall.log";

  void SetUp() override { ASSERT_TRUE(RemovalLog::Get().Open(kLogPath)); }
  void TearDown() override { RemovalLog::Get().Close(); }

  static std::string LogText() {
    std::ifstream file(platform::fs::ToNativePath(kLogPath), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  ScopedMachineRoot mRoot;
};

}  // namespace vek::testing
