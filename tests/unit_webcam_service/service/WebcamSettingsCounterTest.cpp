// The change counter as a settings program sees it (outside service mode). The counter is one per
// process, so this program keeps one machine root for all its tests.
#include <gtest/gtest.h>

#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "tests/support/ScopedMachineRoot.h"
#include "unit_webcam_service/service/WebcamSettings.h"
#include "vek/SharedMemoryInt.h"

using namespace lumora;

namespace {

vek::testing::ScopedMachineRoot gRoot;

const vek::MBString kCounterName(std::string(WebcamSettings::kChangeCounterName));

TEST(WebcamSettingsCounter, SavesOutsideServiceModeMoveTheCounterAndWakeTheService) {
  // The service's instance, as the service creates it.
  vek::SharedMemoryInt service;
  ASSERT_TRUE(service.Create(kCounterName, true, true));
  ASSERT_NE(service.GetEvent(), nullptr);

  WebcamSettings settings;
  ASSERT_NE(settings.GetChangeEvent(), nullptr);
  const uint32_t start = service.GetValue();
  settings.Load();  // nothing stored yet: the defaults are saved, which counts as a change
  EXPECT_EQ(settings.GetChangeId(), int32_t(start));
  EXPECT_TRUE(settings.IsStale());
  EXPECT_EQ(service.GetValue(), start + 1);
  EXPECT_EQ(platform::sync::WaitForOne(*service.GetEvent(), 0), platform::sync::kWaitObject0);

  settings.Load();  // stored as version 2 now: no save
  EXPECT_EQ(settings.GetChangeId(), int32_t(start + 1));
  EXPECT_FALSE(settings.IsStale());
  EXPECT_EQ(platform::sync::WaitForOne(*service.GetEvent(), 0), platform::sync::kWaitTimeout);

  WebcamSettings other;
  other.mWidth = 1280;
  other.Save();
  EXPECT_TRUE(settings.IsStale());
  EXPECT_EQ(platform::sync::WaitForOne(*service.GetEvent(), 0), platform::sync::kWaitObject0);
  settings.Load();
  EXPECT_FALSE(settings.IsStale());
  EXPECT_EQ(settings.GetChangedNames(), std::vector<std::string>{"Width"});
}

}  // namespace
