#include "tests/support/ScopedXServer.h"
#include "unit_webcam_service/sources/WindowSource.h"
#include "vek/TopWindows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// Xlib last: its macros (Status, None) would break the headers above.
#include "tests/platform/display/XTestWindows.h"

namespace lumora::testing {
namespace {

vek::WindowDescription Described(uintptr_t inHandle, const char* inTitle, const char* inClass) {
  vek::WindowDescription d;
  d.mHandle = reinterpret_cast<void*>(inHandle);
  d.mTitle = vek::MBString(inTitle);
  d.mClass = vek::MBString(inClass);
  return d;
}

vek::WindowDescription Wanted(const char* inLocator) {
  vek::WindowDescription d;
  EXPECT_TRUE(d.Parse(vek::MBString(inLocator))) << inLocator;
  return d;
}

TEST(WindowSourceTest, ChoosesByScoreThenByTitleMatch) {
  const std::vector<vek::WindowDescription> windows = {
      Described(11, "Report 2", "Viewer"), Described(12, "Report", "Viewer"), Described(13, "Notes and more", "Editor"),
      Described(14, "Mail", "Client")};
  EXPECT_EQ(WindowSource::ChooseWindow(Wanted("window://Report?class=Viewer"), windows), 1);  // 4 against 2
  EXPECT_EQ(WindowSource::ChooseWindow(Wanted("window://?hwnd=13"), windows), 3);  // shortest title
  EXPECT_EQ(WindowSource::ChooseWindow(Wanted("window://Notes"), windows), 2);     // prefix only
  EXPECT_EQ(WindowSource::ChooseWindow(Wanted("window://Zebra"), windows), -1);
  EXPECT_EQ(WindowSource::ChooseWindow(Wanted("window://Report"), {}), -1);
}

struct FrameCounter {
  std::atomic<int> mCalls{0};
  void Hit() { ++mCalls; }
};

template <class Predicate>
bool WaitFor(Predicate inPredicate, int inSeconds = 5) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(inSeconds);
  while (!inPredicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(WindowSourceTest, CapturesAWindowOfTheTest) {
  VEK_START_X_SERVER_OR_SKIP(server, 1600, 1200);
  vek::testing::XTestClient client;
  ASSERT_TRUE(client);
  const Window target = client.MakeWindow(150, 60, "CaptureMe", "Viewer");
  XSetWindowBackground(client.Get(), target, 0xFF0000);
  XClearWindow(client.Get(), target);
  client.MakeWindow(120, 50, "Other", "Viewer");
  client.Sync();

  auto source = CreateWindowSource(SourceURI(vek::Path(vek::MBString("window://CaptureMe?class=Viewer"))));
  ASSERT_EQ(source->GetState(), kSourceRunning);
  auto* window = dynamic_cast<WindowSource*>(source.get());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetCaptureWidth(), 152);  // rounded up to 4
  EXPECT_EQ(window->GetCaptureHeight(), 60);

  FrameCounter counter;
  source->SetFrameCallback(vek::NewMemberCallback(&counter, &FrameCounter::Hit));
  ASSERT_TRUE(WaitFor([&] { return source->GetLatestFrameNumber() == 0; }));
  vek::gfx::Image frame;
  ASSERT_TRUE(source->GetFrame(frame));
  ASSERT_EQ(frame.GetWidth(), 152u);
  ASSERT_EQ(frame.GetHeight(), 60u);
  EXPECT_EQ(frame.GetDescriptor().mFormat, vek::gfx::PixelFormat_RGB);
  for (int y : {0, 30, 59})
    for (int x : {0, 75, 149}) {
      const uint8_t* p = frame.GetRow(y) + 3 * x;
      EXPECT_EQ(p[0], 255) << x << "," << y;
      EXPECT_EQ(p[1], 0);
      EXPECT_EQ(p[2], 0);
    }
  std::vector<vek::gfx::Image> views;
  EXPECT_EQ(source->ReadViews(views), 0);

  // Paused: frame 0 only, no frame callbacks.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(counter.mCalls, 0);
  EXPECT_EQ(source->GetLatestFrameNumber(), 0);
  source->AsAnimatedSource()->Play();
  EXPECT_TRUE(WaitFor([&] { return source->GetLatestFrameNumber() >= 2; }));
  EXPECT_TRUE(WaitFor([&] { return counter.mCalls >= 1; }));

  // A window raised over it: off-screen redirection still draws the covered window.
  const Window cover = client.MakeWindow(300, 200, "Cover", "Other");
  XSetWindowBackground(client.Get(), cover, 0x0000FF);
  XClearWindow(client.Get(), cover);
  XRaiseWindow(client.Get(), cover);
  client.Sync();
  const int after = source->GetLatestFrameNumber() + 2;
  ASSERT_TRUE(WaitFor([&] { return source->GetLatestFrameNumber() >= after; }));
  ASSERT_TRUE(source->GetFrame(frame));
  ASSERT_EQ(frame.GetWidth(), 152u);
  EXPECT_EQ(frame.GetRow(30)[3 * 75], 255);
  EXPECT_EQ(frame.GetRow(30)[3 * 75 + 2], 0);
  source->SetFrameCallback(nullptr);
  source->Shutdown();
  EXPECT_EQ(source->GetState(), kSourceStopped);
}

TEST(WindowSourceTest, NoWindowOrNoServerGivesTheFailedState) {
  {
    vek::testing::ScopedDisplayVariable noDisplay(":987");
    auto source = CreateWindowSource(SourceURI(vek::Path(vek::MBString("window://Anything"))));
    EXPECT_EQ(source->GetState(), kSourceFailed);
    vek::gfx::ImageDescriptor format;
    EXPECT_FALSE(source->GetFormat(format));
    EXPECT_EQ(source->GetLatestFrameNumber(), -1);
  }
  auto source = CreateWindowSource(SourceURI(vek::Path(vek::MBString("gen://red"))));
  EXPECT_EQ(source->GetState(), kSourceFailed);
}

}  // namespace
}  // namespace lumora::testing
