#include "platform/sync/Sections.h"
#include "platform/sync/SectionView.h"
#include "platform/sync/SyncCodes.h"
#include "tests/support/ScopedMachineRoot.h"
#include "unit_webcam_service/io/StereoLayout.h"
#include "unit_webcam_service/sources/SharedMemorySource.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace lumora::testing {
namespace {

constexpr size_t kFrameBytes = 320 * 240 * 3;

class SharedMemorySourceTest : public ::testing::Test {
protected:
  // A section written the way another process would: a byte pattern that differs per row and column.
  void Write(const std::string& inName, size_t inSize, uint8_t inSeed) {
    ASSERT_EQ(platform::sync::CreateSection(mSection, inName, inSize), platform::sync::kSuccess);
    ASSERT_EQ(mView.Map(mSection, platform::sync::SectionAccess::ReadWrite), platform::sync::kSuccess);
    auto* bytes = static_cast<uint8_t*>(mView.Data());
    for (size_t i = 0; i < inSize; ++i) bytes[i] = uint8_t(i * 7 + i / 960 + inSeed);
  }
  static std::unique_ptr<FrameSource> Open(const std::string& inLocator) {
    return CreateSharedMemorySource(SourceURI(vek::Path(vek::MBString(inLocator))));
  }

  vek::testing::ScopedMachineRoot mRoot;
  platform::sync::Handle mSection;
  platform::sync::SectionView mView;
};

struct StateLog {
  std::atomic<int> mFrames{0};
  void Frame() { ++mFrames; }
};

TEST_F(SharedMemorySourceTest, ReadsAreNumberedCopiesOfThePicture) {
  Write("CamFeed", kFrameBytes, 3);
  auto source = Open("shm://CamFeed");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetState(), kSourceRunning);
  vek::gfx::ImageDescriptor format;
  ASSERT_TRUE(source->GetFormat(format));
  EXPECT_EQ(format.mWidth, 320u);
  EXPECT_EQ(format.mHeight, 240u);
  EXPECT_EQ(format.mStride, 960);
  EXPECT_EQ(format.mFormat, vek::gfx::PixelFormat_BGR);
  EXPECT_EQ(source->GetLatestFrameNumber(), 0);
  EXPECT_TRUE(source->GetDescription().IsEmpty());

  std::vector<vek::gfx::Image> views;
  EXPECT_EQ(source->ReadViews(views), 0);
  ASSERT_EQ(views.size(), 1u);
  const auto* mapped = static_cast<const uint8_t*>(mView.Data());
  for (int y : {0, 1, 120, 239}) EXPECT_EQ(std::memcmp(views[0].GetRow(y), mapped + 960 * y, 960), 0) << y;
  EXPECT_NE(views[0].GetPixels(), mapped);  // a copy, never the mapping itself
  EXPECT_EQ(source->GetLatestFrameNumber(), 1);

  // The writer changes the picture; the earlier read keeps its own bytes.
  const uint8_t before = views[0].GetRow(0)[0];
  static_cast<uint8_t*>(mView.Data())[0] = uint8_t(before + 1);
  vek::gfx::Image frame;
  EXPECT_TRUE(source->GetFrame(frame));  // counts as a read
  EXPECT_EQ(frame.GetRow(0)[0], uint8_t(before + 1));
  EXPECT_EQ(views[0].GetRow(0)[0], before);
  EXPECT_EQ(source->ReadViews(views), 2);

  source->Shutdown();
  source.reset();
}

TEST_F(SharedMemorySourceTest, AnnouncesFramesAndStopsAfterShutdown) {
  Write("Ticks", kFrameBytes, 0);
  auto source = Open("shm://Ticks");
  ASSERT_NE(source, nullptr);
  StateLog log;
  source->SetFrameCallback(vek::NewMemberCallback(&log, &StateLog::Frame));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (log.mFrames < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(log.mFrames, 3);
  source->Shutdown();
  EXPECT_EQ(source->GetState(), kSourceStopping);
  while (source->GetState() != kSourceStopped && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(source->GetState(), kSourceStopped);
}

// A frame callback that takes a while, so the source is destroyed while one runs.
struct SlowFrames {
  std::atomic<int> mFrames{0};
  std::atomic<int> mRunning{0};
  void Frame() {
    ++mRunning;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ++mFrames;
    --mRunning;
  }
};

TEST_F(SharedMemorySourceTest, DestroyingARunningSourceWaitsForItsPollThreadAndCallsNoMore) {
  Write("Busy", kFrameBytes, 0);
  auto source = Open("shm://Busy");
  ASSERT_NE(source, nullptr);
  SlowFrames frames;
  source->SetFrameCallback(vek::NewMemberCallback(&frames, &SlowFrames::Frame));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (frames.mRunning == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(frames.mRunning, 1);
  source.reset();  // returns once the poll thread, and the call it was making, have ended
  EXPECT_EQ(frames.mRunning, 0);
  const int calls = frames.mFrames;
  EXPECT_GE(calls, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(frames.mFrames, calls) << "called after the source was destroyed";
}

TEST_F(SharedMemorySourceTest, LayoutFromTheNameTag) {
  Write("Stereo-lr", kFrameBytes, 0);
  auto source = Open("shm://Stereo-lr");
  ASSERT_NE(source, nullptr);
  vek::gfx::StereoLayout stored = vek::gfx::StereoLayout::Invalid();
  source->GetStoredLayout(stored);
  vek::gfx::StereoLayout lr;
  ASSERT_TRUE(vek::gfx::StereoLayout::Parse(lr, "lr", false));
  EXPECT_EQ(stored, lr);
  source->Shutdown();
}

TEST_F(SharedMemorySourceTest, RefusedSectionsGiveNoSource) {
  Write("Small", kFrameBytes - 1, 0);
  const struct {
    const char* mLocator;
    uint32_t mCode;
  } cases[] = {
      {"shm://Small", ecSourceSharedTooSmall},  // refused before mapping: no fault on a read
      {"shm://Missing", ecSourceSharedOpen},
      {"shm://", ecSourceBadSharedName},
      {"shm://..%2F..%2Fetc", ecSourceSharedOpen},  // kept as written: no such section
      {"shm://Global\\..\\x", ecSourceBadSharedName},
      {"/tmp/not-a-locator", ecSourceBadSharedName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mLocator);
    EXPECT_EQ(Open(c.mLocator), nullptr);
    SharedMemorySource source(SourceURI(vek::Path(vek::MBString(c.mLocator))));
    EXPECT_FALSE(source.IsOpened());
    EXPECT_EQ(source.GetOpenStatus().GetCode(), c.mCode);
    EXPECT_EQ(source.GetState(), kSourceStopped);
  }
  for (const char* name : {"a/b", "a\\b", "Global\\X"}) EXPECT_FALSE(SharedMemorySource::IsAcceptableName(name)) << name;
  EXPECT_TRUE(SharedMemorySource::IsAcceptableName("Cam-lr"));
}

}  // namespace
}  // namespace lumora::testing
