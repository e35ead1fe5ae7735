// A video application asking for the virtual camera's properties, each part a program of its own:
// the installation step, the driver host and vistaro-view, on the test's own machine root, with
// the dialogs headless and written to a transcript.
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "tests/support/FileContents.h"
#include "tests/support/LastActive.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/ScopedHeadlessUi.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/SpawnedProgram.h"
#include "vek/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace platform::registry;

TEST(CameraPropertiesTest, AskingForTheCamerasPropertiesStartsTheSettingsProgramOnceThePageIsInstalled) {
  vek::testing::ScopedMachineRoot root;
  vek::testing::ScopedTempFolder folder;
  vek::testing::ScopedHeadlessUi ui;
  vek::testing::RunningSystem system(root.Path());

  // A host that no installation registered has no pages: "not supported".
  ASSERT_TRUE(system.TakeConsole());
  ASSERT_TRUE(system.StartHost());
  const std::string output = folder.File("view.txt");
  EXPECT_EQ(vek::testing::RunProgram(VISTARO_VIEW_PROGRAM, {"--properties", "--device", "Vistaro"}, 60000, output.c_str()), 6);
  EXPECT_NE(vek::testing::ReadFileContents(output).find("camera: Lumora Vistaro"), std::string::npos);
  EXPECT_TRUE(ui.Lines("open").empty());
  system.KillHost();

  // Installed: the driver package registers the page and its plug-in; a settings program behind
  // the launch entry.
  const std::string started = folder.File("settings");
  ASSERT_TRUE(vek::RegistryWriteString(3, "Software\\Vek\\SmartLaunch\\VistaroSettingsForced\\",
                                       ("/bin/sh -c \"echo started > " + started + "\"").c_str(), 1));
  ASSERT_TRUE(system.Start()) << vek::testing::ReadFileContents(root.Path() + "/installer.txt");
  EXPECT_EQ(vek::testing::RunProgram(VISTARO_VIEW_PROGRAM, {"--properties", "--device", "Vistaro"}, 60000, output.c_str()), 0);
  EXPECT_NE(vek::testing::ReadFileContents(output).find("properties: shown"), std::string::npos) << vek::testing::ReadFileContents(output);

  const auto open = ui.Lines("open");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_NE(open[0].find("\"kind\":\"property-frame\",\"caption\":\"Lumora Vistaro Properties\""), std::string::npos);
  const auto moves = ui.Lines("move");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_NE(moves[0].find("\"rect\":[-5000,-5000,0,0]"), std::string::npos);
  EXPECT_TRUE(ui.Lines("action").empty());
  ASSERT_EQ(ui.Lines("end").size(), 1u);
  EXPECT_EQ(vek::testing::ScopedHeadlessUi::Number(ui.Lines("end")[0], "result"), 1);

  const std::string lastActive = vek::testing::ReadLastActive();
  EXPECT_EQ(lastActive.size(), 14u) << lastActive;
  EXPECT_TRUE(vek::testing::WaitUntil([&] { return vek::testing::ReadFileContents(started) == "started\n"; }, 10000));
  system.Stop();
}

}  // namespace
