// Applications start and stop streaming while the service reads the client list, sends records
// to whatever it last read and collects the tokens: nothing races, and every token comes back
// exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "tests/unit_webcam_driver/webcam-driver/DriverHarness.h"
#include "unit_webcam_driver/protocol/VistaroProtocol.h"

#if defined(__SANITIZE_THREAD__)
// Property requests hold their filter's control mutex and then take the device mutex, while walks
// take the device mutex and then control mutexes: the framework's own model. Races are still
// checked.
extern "C" const char* __tsan_default_options() { return "detect_deadlocks=0"; }
#endif

namespace lumora::driver::testing {
namespace {

TEST_F(DriverTest, ClientsStartAndStopWhileTheServiceFollowsTheList) {
  ScriptedService service(*mHost);
  service.EnableEvents();
  FrameBuffer buffer(9, 768);
  ApplicationFormatLists lists;
  const KS_DATARANGE_VIDEO range = Range(64, 4, 24, BI_RGB, MEDIASUBTYPE_RGB24);
  lists.Add(List(u"", {range}));
  ASSERT_EQ(STATUS_SUCCESS, service.SetFormatLists(lists));

  std::atomic<bool> stop{false};
  std::atomic<long> framesSeen{0};
  std::mutex tokensMutex;
  std::map<FrameToken, int> returned;
  FrameToken sent = 0;

  std::thread serviceThread([&] {
    ClientList list;
    int32_t lastCount = -1;
    while (!stop.load()) {
      const int32_t count = service.ChangeCount();
      if (count >= 0 && count != lastCount && service.ReadClientList(list)) lastCount = list.GetChangeCount();
      for (int32_t i = 0; i < list.GetCount(); ++i) {
        const NTSTATUS status = service.SendRecord(list.GetEntry(i), sent, sent, buffer.KernelName());
        EXPECT_TRUE(status == STATUS_SUCCESS || status == STATUS_UNSUCCESSFUL) << std::hex << status;
        ++sent;
      }
      for (FrameToken token : service.DrainTokens()) {
        std::lock_guard lock(tokensMutex);
        ++returned[token];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  std::vector<std::thread> applications;
  for (int n = 0; n < 3; ++n) {
    applications.emplace_back([&, n] {
      for (int round = 0; !stop.load(); ++round) {
        auto camera = OpenCamera();
        if (!camera) return;
        auto pin = RunPin(*camera, range, n % 2 == 0, 2);
        if (!pin) return;
        KsFrame frame;
        if (pin->WaitFrame(frame, 20)) framesSeen.fetch_add(1);
        if (round % 3 == 0) pin->SetState(KSSTATE_PAUSE);
        if (round % 3 == 1) {
          camera.reset();  // the opening lasts while its pin does
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stop = true;
  for (auto& thread : applications) thread.join();
  serviceThread.join();

  // Every client is gone, and every token sent comes back exactly once.
  ClientList list;
  ASSERT_TRUE(service.ReadClientList(list));
  EXPECT_EQ(0, list.GetCount());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    for (FrameToken token : service.DrainTokens()) ++returned[token];
    if (FrameToken(returned.size()) >= sent || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(size_t(sent), returned.size());
  for (const auto& [token, times] : returned) {
    EXPECT_EQ(1, times) << token;
    EXPECT_LT(token, sent);
  }
  EXPECT_GT(sent, 0);
  RecordProperty("frames", int(framesSeen.load()));
}

}  // namespace
}  // namespace lumora::driver::testing
