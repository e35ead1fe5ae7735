// How often the control thread reads the console user's settings: every wake and client-list
// change forces a refresh, and the camera check builds a camera list every half second, yet the
// settings key (whose values may be large) is read again only when something in it, the machine's
// key, the user or the change counter moved.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/ks/KsCameraList.h"
#include "platform/session/Sessions.h"
#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "tests/support/ScopedDebugOutputFile.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/unit_webcam_service/service/ControlThreadRunner.h"
#include "unit_webcam_service/service/VistaroControlImpl.h"
#include "unit_webcam_service/service/WebcamSettings.h"
#include "vek/Registry.h"
#include "vek/SharedChangeCounter.h"

namespace {

using lumora::VistaroControlImpl;
using vek::testing::EndProcess;
using vek::testing::SpawnProgram;
using vek::testing::WaitUntil;
namespace session = platform::session;
namespace sync = platform::sync;

constexpr uid_t kOtherUser = 65534;
constexpr uint32_t kConsoleSession = 2;

// The settings of a user, stored as the settings program stores them (current version).
bool WriteUserSettings(uid_t inUser, double inFps) {
  lumora::WebcamSettings settings;
  settings.mFPS = inFps;
  vek::Variant values;
  settings.ToVariant(values);
  return vek::RegistryWriteTree(5, vek::MBString(std::to_string(inUser) + "\\Software\\Vek\\LumoraVistaro\\"), values,
                                -1, false, true, 1);
}

size_t CountOf(const std::string& inText, const std::string& inWhat) {
  size_t count = 0;
  for (size_t at = inText.find(inWhat); at != std::string::npos; at = inText.find(inWhat, at + 1)) ++count;
  return count;
}

// What the control thread logged about its settings so far.
struct SettingsReads {
  size_t mRefreshReads = 0;  // a refresh read the key
  size_t mRefreshSkips = 0;  // a forced refresh found nothing moved
  size_t mListReads = 0;     // a camera list read the key

  explicit SettingsReads(const std::string& inLog)
      : mRefreshReads(CountOf(inLog, "Vistaro settings: read for session ")),
        mRefreshSkips(CountOf(inLog, "Vistaro settings: unchanged for session ")),
        mListReads(CountOf(inLog, "Vistaro settings: read for the camera list")) {}
  size_t Refreshes() const { return mRefreshReads + mRefreshSkips; }
};

class VistaroControlSettingsTest : public ::testing::Test {
protected:
  // Set first, so the host started here writes there too (its lines are not counted).
  vek::testing::ScopedDebugOutputFile mDebug;
  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(VistaroControlSettingsTest, ForcedRefreshesReadTheSettingsOnlyWhenSomethingMoved) {
  const uid_t me = getuid();
  ASSERT_EQ(0, session::WriteSimulatedSessions({{kConsoleSession, me, true, {}}}));
  ASSERT_TRUE(WriteUserSettings(me, 15.0));
  ASSERT_TRUE(WriteUserSettings(kOtherUser, 20.0));
  ASSERT_TRUE(vek::testing::RecordThisProgramAsTheService());
  const pid_t host = SpawnProgram(LUMORA_VISTARO_PROGRAM, {});
  ASSERT_GT(host, 0);
  ASSERT_TRUE(WaitUntil([] { return !platform::ks::ListVideoInputCameras().empty(); }, 10000));

  sync::Handle wake;
  ASSERT_EQ(sync::kSuccess, sync::CreateEvent(wake, sync::EventReset::Auto, false));
  VistaroControlImpl control(wake);
  ASSERT_TRUE(control.Init());
  {
    vek::testing::ControlThreadRunner runner(control, wake);
    // The start reads once for the refresh and once for the first camera list.
    ASSERT_TRUE(WaitUntil([&] {
      const SettingsReads reads(mDebug.Read());
      return reads.mRefreshReads >= 1 && reads.mListReads >= 1;
    }, 20000)) << mDebug.Read();

    struct Step {
      const char* mName;
      std::function<void()> mChange;
      int mWakes;             // each a forced refresh and a camera check
      size_t mRefreshReads;
      int mListReads;         // -1: not checked
    };
    const std::vector<Step> steps = {
        {"nothing moved", [] {}, 20, 0, 0},
        {"a value of the user's key written", [&] { ASSERT_TRUE(WriteUserSettings(me, 12.0)); }, 1, 1, 1},
        {"a value of the machine's key written",
         [] { ASSERT_TRUE(vek::RegistryWriteString(1, "Software\\Vek\\LumoraVistaro\\CapturePrefix", "take")); }, 1, 1,
         0},
        {"nothing moved again", [] {}, 5, 0, 0},
        {"another user at the console",
         [] { ASSERT_EQ(0, session::WriteSimulatedSessions({{kConsoleSession, kOtherUser, true, {}}})); }, 1, 1, 0},
        {"nothing moved for that user", [] {}, 5, 0, 0},
        // No wake: the counter's event alone makes the refresh read.
        {"the counter moved",
         [] {
           vek::SharedChangeCounter(vek::MBString(std::string(lumora::WebcamSettings::kChangeCounterName)))
               .Increment();
         },
         0, 1, -1},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.mName);
      const SettingsReads before(mDebug.Read());
      ASSERT_NO_FATAL_FAILURE(step.mChange());
      size_t refreshes = before.Refreshes();
      for (int i = 0; i < step.mWakes; ++i) {
        // One forced refresh per wake: the next wake only once this one was seen.
        sync::SetEvent(wake);
        ASSERT_TRUE(WaitUntil([&] { return SettingsReads(mDebug.Read()).Refreshes() > refreshes; }, 20000))
            << mDebug.Read();
        refreshes = SettingsReads(mDebug.Read()).Refreshes();
      }
      if (step.mWakes == 0) {
        ASSERT_TRUE(WaitUntil([&] { return SettingsReads(mDebug.Read()).mRefreshReads > before.mRefreshReads; },
                              20000))
            << mDebug.Read();
      }
      const SettingsReads after(mDebug.Read());
      EXPECT_EQ(after.mRefreshReads - before.mRefreshReads, step.mRefreshReads);
      EXPECT_EQ(after.mRefreshSkips - before.mRefreshSkips,
                step.mWakes > 0 ? size_t(step.mWakes) - step.mRefreshReads : 0u);
      if (step.mListReads >= 0) {
        EXPECT_EQ(after.mListReads - before.mListReads, size_t(step.mListReads));
      }
    }
    runner.Stop();
  }
  EndProcess(host, 10000);
}

}  // namespace
