#include "unit_webcam_service/output/BlurComposite.h"

#include "tests/support/Sanitizers.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/matte/MatteImages.h"
#include "tests/unit_webcam_service/playtime/matte/MattePhotos.h"
#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/io/PNGFile.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace vek::gfx {
namespace {

// Counts how often it is invoked and destroyed.
struct CallbackCounts {
  int mInvoked = 0;
  int mDestroyed = 0;
  uint32_t mWidth = 0;
};

class CountingCallback : public VirtualCallback1Arg<const Image&, void> {
public:
  explicit CountingCallback(CallbackCounts* inCounts) : mCounts(inCounts) {}
  ~CountingCallback() override { ++mCounts->mDestroyed; }
  std::unique_ptr<VirtualCallback1Arg<const Image&, void>> Clone() const override {
    return std::make_unique<CountingCallback>(mCounts);
  }
  void Invoke(const Image& inImage) override {
    ++mCounts->mInvoked;
    mCounts->mWidth = inImage.GetWidth();
  }

private:
  CallbackCounts* mCounts;
};

// The astronaut in the pixel type asked for; the bytes of the "YUY2" form are the RGB bytes
// regrouped, which is all the compose rule cares about.
Image InFormat(const Image& inRGB, int32_t inFormat) {
  const uint32_t width = inRGB.GetWidth(), height = inRGB.GetHeight();
  Image image(width, height, inFormat);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* s = inRGB.GetRow(int(y));
    uint8_t* d = image.GetWritableRow(int(y));
    for (uint32_t x = 0; x < width; ++x) {
      if (inFormat == PixelFormat_RGB) {
        std::copy(s + x * 3, s + x * 3 + 3, d + x * 3);
      } else if (inFormat == PixelFormat_BGRA) {
        d[x * 4] = s[x * 3 + 2], d[x * 4 + 1] = s[x * 3 + 1], d[x * 4 + 2] = s[x * 3], d[x * 4 + 3] = 255;
      } else if (x % 2 == 0) {
        d[x * 2] = s[x * 3], d[x * 2 + 1] = s[x * 3 + 1], d[x * 2 + 2] = s[x * 3 + 3], d[x * 2 + 3] = s[x * 3 + 5];
      }
    }
  }
  return image;
}

// A head-and-shoulders person: a disc for the head over a wide rounded block for the shoulders.
Image HeadAndShoulders(uint32_t inWidth, uint32_t inHeight) {
  Image matte = mattetest::Filled(inWidth, inHeight, 0);
  const double cx = inWidth / 2.0, headY = inHeight * 0.35, headR = inWidth * 0.16;
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = matte.GetWritableRow(int(y));  // once a row: it takes the image's lock
    for (uint32_t x = 0; x < inWidth; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - headY;
      const bool head = dx * dx + dy * dy <= headR * headR;
      const bool shoulders = y >= inHeight * 0.6 && std::abs(dx) <= inWidth * 0.38;
      if (head || shoulders) row[x] = 255;
    }
  }
  return matte;
}

uint8_t HardEdge(uint8_t inValue) { return uint8_t(std::clamp(10 * int(inValue) - 1152, 0, 255)); }

uint8_t Mix(uint8_t inBackground, uint8_t inForeground, int inAlpha) {
  if (inAlpha == 0) return inBackground;
  if (inAlpha == 255) return inForeground;
  return uint8_t(inBackground + ((inAlpha * (int(inForeground) - int(inBackground))) >> 8));
}

// The compose rule over a background of the frame's size, through the hard-edge curve.
Image ReferenceComposite(const Image& inFrame, const Image& inBackground, const Image& inMatte) {
  const uint32_t width = inFrame.GetWidth(), height = inFrame.GetHeight();
  Image out(width, height, inFrame.GetFormat());
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* f = inFrame.GetRow(int(y));
    const uint8_t* c = inBackground.GetRow(int(y));
    const uint8_t* m = inMatte.GetRow(int(y));
    uint8_t* d = out.GetWritableRow(int(y));
    if (inFrame.GetFormat() == PixelFormat_YUY2) {
      for (uint32_t x = 0; x < width; x += 2) {
        // Only a pair wholly in or out is copied; otherwise every byte blends, even at 255.
        const int a0 = HardEdge(m[x]), a1 = HardEdge(m[x + 1]), a = (a0 + a1) >> 1;
        const int both = a0 + a1 == 0 ? 0 : a0 + a1 == 510 ? 255 : -1;
        const int alphas[4] = {a0, a, a1, a};
        for (int k = 0; k < 4; ++k) {
          const uint8_t b = c[x * 2 + k], g = f[x * 2 + k];
          d[x * 2 + k] = both == 0 ? b : both == 255 ? g : uint8_t(b + ((alphas[k] * (int(g) - int(b))) >> 8));
        }
      }
      continue;
    }
    const int bytes = inFrame.GetBytesPerPixel();
    for (uint32_t x = 0; x < width; ++x) {
      const int a = HardEdge(m[x]);
      for (int k = 0; k < 3; ++k) d[x * bytes + k] = Mix(c[x * bytes + k], f[x * bytes + k], a);
      if (bytes == 4) d[x * 4 + 3] = 255;  // an opaque background keeps its alpha
    }
  }
  return out;
}

void ExpectSameBytes(const Image& inA, const Image& inB) {
  ASSERT_TRUE(inA.GetDescriptor().Matches(inB.GetWidth(), inB.GetHeight(), inB.GetFormat()));
  const size_t row = size_t(inA.GetWidth()) * size_t(inA.GetBytesPerPixel());
  size_t differing = 0;
  for (uint32_t y = 0; y < inA.GetHeight(); ++y)
    differing += std::memcmp(inA.GetRow(int(y)), inB.GetRow(int(y)), row) != 0;
  EXPECT_EQ(differing, 0u) << "rows differ";
}

// Runs with 1 and with 8 workers; each must give the reference's bytes.
class BlurCompositeTest : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(0, GetParam()); }
};

TEST_P(BlurCompositeTest, AstronautCompositeFollowsTheComposeRuleAndFits) {
  const Image rgb = mattetest::Astronaut();
  if (!rgb.IsValid()) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kAstronaut);
  for (int32_t format : {PixelFormat_RGB, PixelFormat_BGRA, PixelFormat_YUY2}) {
    SCOPED_TRACE(::testing::Message() << "format " << format);
    const Image frame = InFormat(rgb, format);
    // Strength 1 at 512 wide: radius 1.2, a full-size background, so the compose uses it as it is.
    Image matte = HeadAndShoulders(128, 128);
    Image output(512, 512, format);
    CallbackCounts counts;
    ASSERT_TRUE(ComposeForeground(frame, matte, 1, 0, BlurMode_MatteWeighted, output, 0.0,
                                  std::make_unique<CountingCallback>(&counts)));
    EXPECT_EQ(counts.mInvoked, 1);
    EXPECT_EQ(counts.mDestroyed, 1);
    ASSERT_TRUE(matte.GetDescriptor().Matches(512, 512, PixelFormat_UInt8)) << "the matte is resized in place";
    Image background;
    ASSERT_TRUE(MakeBlurredBackground(frame, matte, 1, BlurMode_MatteWeighted, background));
    ASSERT_TRUE(background.GetDescriptor().Matches(512, 512, format));
    ExpectSameBytes(output, ReferenceComposite(frame, background, matte));

    // A 1280 x 720 output gets the same composite fitted (kept aspect, cropped) into its pixels.
    Image wide(1280, 720, format);
    Image smallMatte = HeadAndShoulders(128, 128);
    ASSERT_TRUE(ComposeForeground(frame, smallMatte, 1, 0, BlurMode_MatteWeighted, wide, 0.0, nullptr));
    ASSERT_TRUE(wide.GetDescriptor().Matches(1280, 720, format));
    Image fitted(1280, 720, format);
    ASSERT_TRUE(FitImageInto(output, fitted, true, true, true, 0.0));
    ExpectSameBytes(wide, fitted);
  }
}

TEST_P(BlurCompositeTest, BackgroundSizesFollowTheShrinkFactor) {
  struct Case {
    uint32_t mWidth, mHeight;
    int32_t mStrength, mFormat;
    uint32_t mBackgroundWidth, mBackgroundHeight;
    int32_t mBackgroundFormat;
  };
  // 640 x 480, strength 7: radius 10.5, factor 4.5, 142 x 106, small enough to be doubled.
  // 1280 x 720, strength 7: radius 21, factor 8, 160 x 90, doubled. 1280 wide, strength 1: radius
  // 3, factor 2, 640 x 360 is not below a third, so it stays. 4 x 2 with strength 400: the factor
  // would leave no pixel, so one pixel is kept.
  const Case cases[] = {
      {640, 480, 7, PixelFormat_RGB, 284, 212, PixelFormat_RGB},
      {640, 480, 7, PixelFormat_YUY2, 284, 212, PixelFormat_YUV},
      {1280, 720, 7, PixelFormat_BGRA, 320, 180, PixelFormat_BGRA},
      {1280, 720, 7, PixelFormat_YUY2, 320, 180, PixelFormat_YUV},
      {1280, 720, 1, PixelFormat_RGB, 640, 360, PixelFormat_RGB},
      {320, 240, 1, PixelFormat_YUY2, 320, 240, PixelFormat_YUY2},
      {4, 2, 400, PixelFormat_RGB, 1, 1, PixelFormat_RGB},
  };
  for (const Case& c : cases) {
    // Under a sanitizer the "YUY2" frame is doubled at 640 x 480 only: the 1280 x 720 doubling
    // is the BGRA frame's, and every blur takes the pool at either size.
    if (vek::testing::kSanitized && c.mWidth == 1280 && c.mStrength == 7 && c.mFormat == PixelFormat_YUY2) continue;
    SCOPED_TRACE(::testing::Message() << c.mWidth << "x" << c.mHeight << " strength " << c.mStrength);
    Image frame(c.mWidth, c.mHeight, c.mFormat);
    std::memset(frame.GetWritablePixels(), 90, frame.GetDescriptor().GetDataSize());
    const Image matte = HeadAndShoulders(c.mWidth, c.mHeight);
    for (int32_t mode : {0, 1, 2}) {
      Image background;
      ASSERT_TRUE(MakeBlurredBackground(frame, matte, c.mStrength, mode, background));
      EXPECT_TRUE(background.GetDescriptor().Matches(c.mBackgroundWidth, c.mBackgroundHeight, c.mBackgroundFormat))
          << "mode " << mode << ": " << background.GetWidth() << "x" << background.GetHeight();
      Image full;
      ASSERT_TRUE(MakeBlurredBackgroundFullSize(frame, matte, c.mStrength, mode, full));
      EXPECT_TRUE(full.GetDescriptor().Matches(c.mWidth, c.mHeight, c.mFormat));
      // A uniform picture stays uniform through any blur.
      EXPECT_EQ(full.GetRow(int(c.mHeight / 2))[0], 90);
    }
  }
}

// The small pictures are kept by the calling thread from frame to frame: frames that shrink, grow
// and come back, in each mode, each give what a thread of their own (nothing kept) gives, and a
// background still held from an earlier frame is not written over.
TEST_P(BlurCompositeTest, BackgroundsOfChangingSizesShareNothing) {
  struct Frame {
    uint32_t mWidth, mHeight;
    int32_t mStrength, mFormat, mMode;
  };
  const Frame frames[] = {
      {1280, 720, 7, PixelFormat_YUY2, BlurMode_MatteWeighted}, {1280, 720, 7, PixelFormat_YUY2, BlurMode_MatteWeighted},
      {640, 480, 7, PixelFormat_RGB, BlurMode_Plain},            {1280, 720, 7, PixelFormat_YUY2, BlurMode_MatteWeighted},
      {1280, 720, 1, PixelFormat_RGB, BlurMode_RecolourHole},   {640, 480, 7, PixelFormat_BGRA, BlurMode_RecolourHole},
      {640, 480, 7, PixelFormat_BGRA, BlurMode_MatteWeighted},  {640, 480, 7, PixelFormat_BGRA, BlurMode_MatteWeighted},
  };
  mattetest::Lcg random(11);
  std::vector<Image> held, heldExpected;
  for (size_t i = 0; i < std::size(frames); ++i) {
    const Frame& f = frames[i];
    SCOPED_TRACE(::testing::Message() << "frame " << i << ": " << f.mWidth << "x" << f.mHeight << " mode " << f.mMode);
    Image frame(f.mWidth, f.mHeight, f.mFormat);
    uint8_t* bytes = frame.GetWritablePixels();
    for (size_t b = 0; b < frame.GetDescriptor().GetDataSize(); ++b) bytes[b] = uint8_t(random.Below(256));
    // A matte with a soft edge: some windows get too little weight to be blurred.
    Image matte = HeadAndShoulders(f.mWidth, f.mHeight);
    for (uint32_t y = 0; y < f.mHeight; y += 7) matte.GetWritableRow(int(y))[random.Below(f.mWidth)] = 0;
    Image expected;
    std::thread([&] { MakeBlurredBackground(frame, matte, f.mStrength, f.mMode, expected); }).join();
    Image background;
    ASSERT_TRUE(MakeBlurredBackground(frame, matte, f.mStrength, f.mMode, background));
    ExpectSameBytes(background, expected);
    // Every other background is held on to, as the compositor's callback may.
    if (i % 2 == 1) {
      held.push_back(background);
      heldExpected.push_back(expected);
    }
  }
  for (size_t i = 0; i < held.size(); ++i) ExpectSameBytes(held[i], heldExpected[i]);
}

// Each thread keeps pictures of its own: two threads blurring frames of different sizes at the same
// time, over and over, each get what they get alone.
TEST_P(BlurCompositeTest, ThreadsBlurringAtTheSameTimeShareNoPicture) {
  struct Job {
    uint32_t mWidth, mHeight;
    int32_t mFormat, mMode;
    Image mFrame, mMatte, mExpected;
  };
  Job jobs[] = {{640, 480, PixelFormat_RGB, BlurMode_MatteWeighted, {}, {}, {}},
                {320, 240, PixelFormat_BGRA, BlurMode_RecolourHole, {}, {}, {}}};
  mattetest::Lcg random(23);
  for (Job& job : jobs) {
    job.mFrame = Image(job.mWidth, job.mHeight, job.mFormat);
    uint8_t* bytes = job.mFrame.GetWritablePixels();
    for (size_t b = 0; b < job.mFrame.GetDescriptor().GetDataSize(); ++b) bytes[b] = uint8_t(random.Below(256));
    job.mMatte = HeadAndShoulders(job.mWidth, job.mHeight);
    std::thread([&] { MakeBlurredBackground(job.mFrame, job.mMatte, 7, job.mMode, job.mExpected); }).join();
  }
  constexpr int kRounds = 8;
  std::atomic<int> waiting{int(std::size(jobs))};
  int differing[std::size(jobs)] = {};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(jobs); ++i) {
    threads.emplace_back([&, i] {
      const Job& job = jobs[i];
      // Both start together, so their blurs overlap.
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      const size_t bytes = job.mExpected.GetDescriptor().GetDataSize();
      for (int round = 0; round < kRounds; ++round) {
        Image background;
        MakeBlurredBackground(job.mFrame, job.mMatte, 7, job.mMode, background);
        const bool same = background.GetDescriptor() == job.mExpected.GetDescriptor() &&
                          std::memcmp(background.GetPixels(), job.mExpected.GetPixels(), bytes) == 0;
        differing[i] += !same;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < std::size(jobs); ++i) EXPECT_EQ(differing[i], 0) << jobs[i].mWidth << " wide";
}

TEST_P(BlurCompositeTest, WeakBlurLeavesTheFrameAsItIs) {
  // 320 wide, strength 1: radius 0.75, so the box blur has radius 0.
  mattetest::Lcg random(5);
  Image frame(320, 16, PixelFormat_RGB);
  for (uint32_t i = 0; i < 320 * 16 * 3; ++i) frame.GetWritablePixels()[i] = uint8_t(random.Below(256));
  Image background;
  MakeBlurredBackground(frame, mattetest::Filled(320, 16, 0), 1, BlurMode_Plain, background);
  ExpectSameBytes(background, frame);
}

TEST_P(BlurCompositeTest, FullTransitionShowsTheFrame) {
  mattetest::Lcg random(7);
  Image frame(64, 48, PixelFormat_RGB);
  for (uint32_t i = 0; i < 64 * 48 * 3; ++i) frame.GetWritablePixels()[i] = uint8_t(random.Below(256));
  Image matte = mattetest::Filled(64, 48, 0);
  Image output(64, 48, PixelFormat_RGB);
  ASSERT_TRUE(ComposeForeground(frame, matte, 7, 0, BlurMode_MatteWeighted, output, 1.0, nullptr));
  ExpectSameBytes(output, frame);
}

TEST_P(BlurCompositeTest, RejectedInputsGreyTheOutputAndStillDestroyTheCallback) {
  struct Case {
    const char* mName;
    int32_t mOutputFormat;
    int32_t mMatteFormat;
  };
  for (const Case& c : {Case{"pixel types differ", PixelFormat_BGRA, PixelFormat_UInt8},
                        Case{"matte not 8-bit", PixelFormat_RGBA, PixelFormat_RGBA}}) {
    SCOPED_TRACE(c.mName);
    Image frame(32, 16, PixelFormat_RGBA);
    std::memset(frame.GetWritablePixels(), 7, 32 * 16 * 4);
    Image matte(32, 16, c.mMatteFormat);
    std::memset(matte.GetWritablePixels(), 255, matte.GetDescriptor().GetDataSize());
    Image output(20, 10, c.mOutputFormat);
    std::memset(output.GetWritablePixels(), 0, 20 * 10 * 4);
    CallbackCounts counts;
    EXPECT_FALSE(ComposeForeground(frame, matte, 7, 0, BlurMode_MatteWeighted, output, 0.0,
                                   std::make_unique<CountingCallback>(&counts)));
    EXPECT_EQ(counts.mInvoked, 0);
    EXPECT_EQ(counts.mDestroyed, 1);
    const uint8_t* p = output.GetPixels();
    EXPECT_TRUE(std::all_of(p, p + 20 * 10 * 4, [](uint8_t v) { return v == 128; }));
  }
}

INSTANTIATE_TEST_SUITE_P(Pools, BlurCompositeTest, ::testing::Values(1u, 8u));

}  // namespace
}  // namespace vek::gfx
