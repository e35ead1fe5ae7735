// The change counter inside the service: its own saves never move it, a settings program in
// another process does. The counter is one per process, so this program keeps one machine root
// for all its tests.
#include <gtest/gtest.h>

#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"
#include "unit_webcam_service/service/WebcamSettings.h"
#include "vek/Registry.h"
#include "vek/ServiceMode.h"
#include "vek/SharedChangeCounter.h"

using namespace lumora;

namespace {

vek::testing::ScopedMachineRoot gRoot;

TEST(WebcamSettingsServiceMode, OwnSavesStaySilentAndASettingsProgramWakesTheService) {
  vek::SetServiceMode(true);
  WebcamSettings settings;
  const platform::sync::Handle* event = settings.GetChangeEvent();
  ASSERT_NE(event, nullptr);
  settings.Load();  // the defaults are saved, silently
  EXPECT_EQ(settings.GetChangeId(), 0);
  EXPECT_FALSE(settings.IsStale());
  EXPECT_EQ(platform::sync::WaitForOne(*event, 0), platform::sync::kWaitTimeout);
  EXPECT_EQ(vek::RegistryRead(0, "Software\\Vek\\LumoraVistaro", "Version", 1).AsInt(), 2);

  // The settings program: writes a value, then raises its counter and hands it to the service.
  vek::testing::ChildProcess program([] {
    vek::SetServiceMode(false);
    if (!vek::RegistryWriteValue(0, "Software\\Vek\\LumoraVistaro", "FPS", vek::Variant(15.0), false, 1)) return 1;
    vek::SharedChangeCounter counter(vek::MBString(std::string(WebcamSettings::kChangeCounterName)));
    counter.Increment();
    return 0;
  });
  ASSERT_EQ(program.Wait(10000), 0);

  EXPECT_EQ(platform::sync::WaitForOne(*event, 5000), platform::sync::kWaitObject0);
  EXPECT_TRUE(settings.IsStale());
  settings.Load();
  EXPECT_FALSE(settings.IsStale());
  EXPECT_NE(settings.GetChangeId(), 0);
  // Version too: the first load kept 0 in the record while it stored 2.
  EXPECT_EQ(settings.GetChangedNames(), (std::vector<std::string>{"FPS", "Version"}));
  EXPECT_EQ(settings.mFPS, 15.0);
}

}  // namespace
