// The pacing thread of one output node against a recording observer: frame indices by the clock,
// a rate of 0 that waits instead of spinning, re-clocking on a rate change, and the finish report.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "unit_webcam_service/service/OutputNodeImpl.h"

namespace {

using namespace lumora;
using Clock = std::chrono::steady_clock;

bool WaitUntil(const std::function<bool()>& inDone, int inMilliseconds) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(inMilliseconds);
  while (!inDone()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class RecordingObserver : public OutputNodeObserver {
public:
  void OnNodeFinished(OutputNode* inNode) override {
    delete inNode;
    mFinished = true;
  }
  int64_t OnFrameRequest(const vek::gfx::ImageDescriptor&, const ClientEntry& inEntry, int64_t inFrameIndex,
                         int64_t inLastSequence) override {
    std::lock_guard<std::mutex> lock(mLock);
    mIndices.push_back(inFrameIndex);
    mPins.push_back(inEntry.mPinInstanceId);
    mSequences.push_back(inLastSequence);
    return inLastSequence + 1;
  }
  std::vector<int64_t> Indices() {
    std::lock_guard<std::mutex> lock(mLock);
    return mIndices;
  }
  size_t Count() { return Indices().size(); }

  std::mutex mLock;
  std::vector<int64_t> mIndices;
  std::vector<int32_t> mPins;
  std::vector<int64_t> mSequences;
  std::atomic<bool> mFinished{false};
};

ClientEntry Entry(int32_t inPin, int64_t inAvgTimePerFrame) {
  ClientEntry entry;
  entry.mPinInstanceId = inPin;
  entry.mFormat.VideoInfoHeader.AvgTimePerFrame = inAvgTimePerFrame;
  return entry;
}

// Stops the node and waits for its thread to report; the observer deletes it.
void StopAndWait(OutputNode* inNode, RecordingObserver& inObserver) {
  inNode->Stop();
  ASSERT_TRUE(WaitUntil([&] { return inObserver.mFinished.load(); }, 5000));
}

TEST(OutputNodeTest, RequestsEveryFrameOfTheClockInOrder) {
  RecordingObserver observer;
  OutputNode* node = CreateOutputNode(&observer, 7);
  ASSERT_NE(node, nullptr);
  // 333,333 x 100 ns: the format's own 30 fps (a configured 0.001 is not a rate).
  node->UpdateFormat(Entry(7, 333333), 0.001);
  EXPECT_NEAR(node->GetFps(), 30.0, 0.001);
  ASSERT_TRUE(WaitUntil([&] { return observer.Count() >= 15; }, 5000));
  StopAndWait(node, observer);
  const std::vector<int64_t> indices = observer.Indices();
  EXPECT_EQ(indices[0], 0);
  for (size_t i = 1; i < indices.size(); ++i) {
    EXPECT_GT(indices[i], indices[i - 1]) << i;  // a late pass skips ahead, never back
  }
  // Nearly every index is asked for (a loaded machine may skip a few).
  EXPECT_GE(indices.size() * 10, size_t(indices.back() + 1) * 7);
  for (size_t i = 0; i < observer.mPins.size(); ++i) {
    EXPECT_EQ(observer.mPins[i], 7);
    EXPECT_EQ(observer.mSequences[i], int64_t(i));  // the observer's answer comes back next time
  }
}

TEST(OutputNodeTest, ARateOfZeroWaitsUntilARateArrives) {
  RecordingObserver observer;
  OutputNode* node = CreateOutputNode(&observer, 1);
  ASSERT_NE(node, nullptr);
  node->UpdateFormat(Entry(1, 0), 0.0);
  ASSERT_TRUE(WaitUntil([&] { return observer.Count() >= 1; }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(observer.Count(), 1u);  // no spinning on picture 0
  // A configured rate re-clocks the stream: the indices start again from 0.
  node->UpdateFormat(Entry(1, 0), 25.0);
  ASSERT_TRUE(WaitUntil([&] { return observer.Count() >= 6; }, 5000));
  StopAndWait(node, observer);
  const std::vector<int64_t> indices = observer.Indices();
  EXPECT_EQ(indices[1], 0);
  EXPECT_GT(indices[5], 0);
}

TEST(OutputNodeTest, TheSameRateKeepsTheClockAndStopReportsTheEnd) {
  RecordingObserver observer;
  OutputNode* node = CreateOutputNode(&observer, 3);
  ASSERT_NE(node, nullptr);
  // A rate below the camera's least (10 fps) is raised to it.
  node->UpdateFormat(Entry(3, 0), 0.0011);
  EXPECT_NEAR(node->GetFps(), 10.0, 1e-9);
  node->UpdateFormat(Entry(3, 0), 30.0);
  ASSERT_TRUE(WaitUntil([&] { return observer.Count() >= 10; }, 5000));
  node->UpdateFormat(Entry(3, 0), 30.0);
  const size_t before = observer.Count();
  ASSERT_TRUE(WaitUntil([&] { return observer.Count() >= before + 5; }, 5000));
  StopAndWait(node, observer);
  const std::vector<int64_t> indices = observer.Indices();
  // After the first re-clock (index 1 is 0 again) the indices never restart.
  for (size_t i = 2; i < indices.size(); ++i) EXPECT_GT(indices[i], indices[i - 1]) << i;
}

// The "FPS" setting lowers a stream's rate within what the camera offers (10 to 30 fps) and never
// raises it above the rate the client agreed to; what is no usable rate counts as not set.
TEST(OutputNodeTest, TheConfiguredRateStaysWithinTheAgreedAndOfferedRates) {
  constexpr int64_t k30 = 333333;    // 100-ns units a frame: 30.0003 fps
  constexpr int64_t k10 = 1000000;   // 10 fps
  const double agreed30 = 10000000.0 / double(k30);
  const struct {
    int64_t perFrame;
    double configured;
    double fps;
  } cases[] = {
      {k30, 15.0, 15.0},
      {k30, 0.0, agreed30},
      {k30, 0.001, agreed30},
      {k30, 0.01, 10.0},  // below the least offered rate: raised to it, never starved
      {k30, -5.0, agreed30},
      {k30, 60.0, agreed30},  // beyond what any format offers: not set
      {k30, 1e308, agreed30},
      {k30, std::numeric_limits<double>::infinity(), agreed30},
      {k30, -std::numeric_limits<double>::infinity(), agreed30},
      {k30, std::numeric_limits<double>::quiet_NaN(), agreed30},
      {k10, 20.0, 10.0},  // never above what the client agreed to
      {k10, 30.0005, 10.0},
      {0, 20.0, 20.0},  // no agreed rate: the offered range alone bounds it
      {0, 0.5, 10.0},
      {0, 1e308, 0.0},
  };
  for (const auto& c : cases) {
    RecordingObserver observer;
    OutputNode* node = CreateOutputNode(&observer, 9);
    ASSERT_NE(node, nullptr);
    node->UpdateFormat(Entry(9, c.perFrame), c.configured);
    EXPECT_NEAR(node->GetFps(), c.fps, 1e-9) << c.perFrame << " " << c.configured;
    StopAndWait(node, observer);
  }
}

}  // namespace
