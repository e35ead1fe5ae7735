#include "unit_webcam_service/playtime/engine/enhance/GazeCorrection.h"

#include "tests/support/JPEGBuilder.h"
#include "unit_webcam_service/gfx/filters/GaussianBlurRowSource.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/enhance/DepthEnhanceStages.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceModes.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceProcess.h"
#include "vek/PixelFormat.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace vek::gfx {
namespace {

constexpr int kWidth = 320, kHeight = 180;
using Vertex = GazeCorrection::Vertex;

Image Blank(int inWidth = kWidth, int inHeight = kHeight) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  image.Clear();
  return image;
}

uint8_t At(const Image& inImage, int inX, int inY) { return inImage.GetRow(inY)[inX]; }

// A face-landmark record with every landmark at the origin except those placed; positions are
// given in pixels of a 320 x 180 result, that is a quarter of the record's 1280 x 720 frame.
struct Record {
  std::vector<uint8_t> mBytes = std::vector<uint8_t>(size_t(GazeCorrection::kRecordWidth), 0);

  Record() {
    std::memcpy(mBytes.data(), "FACE", 4);
    SetCount(78);
  }
  void SetCount(int32_t inCount) { std::memcpy(mBytes.data() + 140, &inCount, 4); }
  void Place(int inLandmark, float inX, float inY) {
    const float x = 4.0f * inX, y = 4.0f * inY;
    std::memcpy(mBytes.data() + 160 + 72 * inLandmark, &x, 4);
    std::memcpy(mBytes.data() + 164 + 72 * inLandmark, &y, 4);
  }
  Image AsSlotImage(int inWidth = GazeCorrection::kRecordWidth) const {
    Image image(uint32_t(inWidth), 1, PixelFormat_UInt8);
    image.Clear();
    std::memcpy(image.GetWritableRow(0), mBytes.data(), std::min(size_t(inWidth), mBytes.size()));
    return image;
  }
};

// The nose: landmark 29 at (160, 90) starts the row of triangle 29-32-31, so its own pixel takes
// its height. Landmark 61 sits inDistance below landmark 26 and sets the face-size factor.
Record Nose(float inDistance) {
  Record record;
  record.Place(26, 160, 40);
  record.Place(61, 160, 40 + inDistance);
  record.Place(29, 160, 90);
  record.Place(32, 170, 90);
  record.Place(31, 160, 100);
  return record;
}

int Max(const Image& inImage) {
  int peak = 0;
  for (int y = 0; y < int(inImage.GetHeight()); ++y)
    for (int x = 0; x < int(inImage.GetWidth()); ++x) peak = std::max(peak, int(At(inImage, x, y)));
  return peak;
}

// The highest vertex is landmark 29 at 8.7 x F x 29, F = min(1, |L26 - L61| / (H / 2)).
TEST(GazeCorrection, NoseHeightFollowsTheFaceSize) {
  struct Case {
    float distance;
    int expected;
  };
  const Case cases[] = {
      {100.0f, 252},  // F = 1: 252.3
      {90.0f, 252},   // exactly half the height
      {45.0f, 126},   // F = 0.5: 126.15
  };
  for (const Case& c : cases) {
    Image image = Blank();
    const Record record = Nose(c.distance);
    GazeCorrection::DrawFaceMesh(record.mBytes.data(), record.mBytes.size(), GazeCorrection::kProfile, image);
    EXPECT_EQ(At(image, 160, 90), c.expected) << c.distance;
    EXPECT_EQ(Max(image), c.expected) << c.distance;
  }
  // The fuzzer's input: result width and height bytes, a byte that leaves the record as it is,
  // then the record.
  vek::testing::Bytes seed = {95, 63, 0};
  const Record nose = Nose(100);
  seed.insert(seed.end(), nose.mBytes.begin(), nose.mBytes.end());
  vek::testing::AddFuzzSeed("facerecord", "nose", seed);
}

// Records that must draw nothing.
TEST(GazeCorrection, UnusableRecordsDrawNothing) {
  struct Case {
    const char* what;
    Record record;
    size_t size;
  };
  Record count77 = Nose(100), magic = Nose(100), nan = Nose(100), infinite = Nose(100);
  count77.SetCount(77);
  magic.mBytes[3] = 'X';
  nan.Place(70, std::numeric_limits<float>::quiet_NaN(), 0);  // not even a mesh vertex
  infinite.Place(4, 0, std::numeric_limits<float>::infinity());
  const Case cases[] = {
      {"count 77", count77, 5760},
      {"magic", magic, 5760},
      {"a coordinate that is not a number", nan, 5760},
      {"an infinite coordinate", infinite, 5760},
      {"a record cut short", Nose(100), 5000},
  };
  for (const Case& c : cases) {
    Image image = Blank();
    GazeCorrection::DrawFaceMesh(c.record.mBytes.data(), c.size, GazeCorrection::kProfile, image);
    EXPECT_EQ(Max(image), 0) << c.what;
  }
  // Coordinates far outside the image are pulled in and still draw what lies inside it.
  Record far = Nose(100);
  far.Place(30, -1e30f, 1e30f);
  far.Place(5, 1e30f, -1e30f);
  Image image = Blank();
  GazeCorrection::DrawFaceMesh(far.mBytes.data(), far.mBytes.size(), GazeCorrection::kProfile, image);
  EXPECT_EQ(At(image, 160, 90), 252);
}

// Triangle (0,0,0), (8,0,64), (0,8,0) gives 8x at every pixel with x + y <= 7: rows from ceil(top),
// columns from ceil(left) to ceil(right) - 1. Moved across any edge it is clipped there.
TEST(GazeCorrection, FillsTrianglesByScanlines) {
  const int offsets[][2] = {{0, 0}, {10, 10}, {-5, -3}, {4, 12}};
  for (const auto& offset : offsets) {
    const float dx = float(offset[0]), dy = float(offset[1]);
    Image image = Blank(16, 16);
    GazeCorrection::FillTriangle(Vertex{dx, dy, 0}, Vertex{dx + 8, dy, 64}, Vertex{dx, dy + 8, 0}, image);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const int u = x - offset[0], v = y - offset[1];
        const int expected = u >= 0 && v >= 0 && u + v <= 7 ? 8 * u : 0;
        ASSERT_EQ(At(image, x, y), expected) << "offset " << dx << "," << dy << " pixel " << x << "," << y;
      }
  }
  // Degenerate triangles draw nothing.
  Image image = Blank(16, 16);
  GazeCorrection::FillTriangle(Vertex{0, 4, 200}, Vertex{15, 4, 200}, Vertex{7, 4, 200}, image);
  GazeCorrection::FillTriangle(Vertex{3, 0, 200}, Vertex{3, 9, 200}, Vertex{3, 15, 200}, image);
  EXPECT_EQ(Max(image), 0);
}

// Each pixel ends with the largest height drawn over it, whatever the order.
TEST(GazeCorrection, OverlapsKeepTheLargerHeight) {
  const Vertex a[3] = {{1, 1, 10}, {14, 2, 200}, {3, 13, 40}};
  const Vertex b[3] = {{12, 0.5f, 0}, {13, 15, 150}, {0, 9, 90}};
  Image onlyA = Blank(16, 16), onlyB = Blank(16, 16), ab = Blank(16, 16), ba = Blank(16, 16);
  GazeCorrection::FillTriangle(a[0], a[1], a[2], onlyA);
  GazeCorrection::FillTriangle(b[0], b[1], b[2], onlyB);
  GazeCorrection::FillTriangle(a[0], a[1], a[2], ab);
  GazeCorrection::FillTriangle(b[2], b[0], b[1], ab);
  GazeCorrection::FillTriangle(b[1], b[2], b[0], ba);
  GazeCorrection::FillTriangle(a[2], a[1], a[0], ba);
  int both = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int expected = std::max(At(onlyA, x, y), At(onlyB, x, y));
      EXPECT_EQ(At(ab, x, y), expected) << x << "," << y;
      EXPECT_EQ(At(ba, x, y), expected) << x << "," << y;
      both += At(onlyA, x, y) > 0 && At(onlyB, x, y) > 0;
    }
  EXPECT_GT(both, 10);
}

class GazeCorrectionStageTest : public ::testing::Test {
protected:
  void SetUp() override { WorkerPool::InitialiseWithCount(Thread::kLowest, 8); }

  const Image& Run(const Image& inSlot, uint8_t inFill = 77) {
    mContext.mProcessingWidth = kWidth;
    mContext.mProcessingHeight = kHeight;
    mContext.mMatte = Blank();
    for (int y = 0; y < kHeight; ++y) std::fill_n(mContext.mMatte.GetWritableRow(y), kWidth, inFill);
    mContext.mSideImages[1] = inSlot;
    mStage->Process(mContext);
    return mContext.mMatte;
  }

  lumora::PlayTimeParams Params(int inMode) {
    lumora::PlayTimeParams params;
    params.mEnhanceMode = inMode;
    return params;
  }

  std::unique_ptr<lumora::PlayTimeProcess> mStage{CreateGazeCorrection(Params(lumora::EnhanceMode_GazeCorrection))};
  lumora::PlayTimeContext mContext;
};

// Every frame starts from zeros; without a usable record it stays zero, with one the blurred relief
// peaks at the nose.
TEST_F(GazeCorrectionStageTest, DrawsTheBlurredReliefOrNothing) {
  ASSERT_TRUE(mStage);
  const Record nose = Nose(100);
  const Image& relief = Run(nose.AsSlotImage());
  ASSERT_EQ(relief.GetWidth(), uint32_t(kWidth));
  ASSERT_EQ(relief.GetFormat(), PixelFormat_UInt8);
  int peakX = 0, peakY = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (At(relief, x, y) > At(relief, peakX, peakY)) peakX = x, peakY = y;
  EXPECT_LE(std::abs(peakX - 160) + std::abs(peakY - 90), 2);
  EXPECT_GT(At(relief, peakX, peakY), 150);
  EXPECT_LT(At(relief, peakX, peakY), 252);  // softened
  EXPECT_EQ(At(relief, 300, 170), 0);

  Record count77 = Nose(100);
  count77.SetCount(77);
  EXPECT_EQ(Max(Run(Image())), 0);
  EXPECT_EQ(Max(Run(count77.AsSlotImage())), 0);
  EXPECT_EQ(Max(Run(nose.AsSlotImage(5759))), 0);
}

// The relief blurred as a whole image, whether it lies inside the image or reaches its edges.
TEST_F(GazeCorrectionStageTest, BlursTheWholeRelief) {
  ASSERT_TRUE(mStage);
  Record middle = Nose(100), corner = Nose(100);
  corner.Place(32, 330, 90);   // past the right edge
  corner.Place(31, 160, 185);  // past the bottom
  corner.Place(29, 319, 179);
  for (const Record* record : {&middle, &corner}) {
    Image relief = Blank();
    GazeCorrection::DrawFaceMesh(record->mBytes.data(), record->mBytes.size(), GazeCorrection::kProfile, relief);
    const Image expected = RenderToImage(
        MakeFormatSource(CreateGaussianBlurSource(MakeImageSource(relief), 1.0, 1.0), PixelFormat_UInt8), false);
    const Image& actual = Run(record->AsSlotImage());
    ASSERT_EQ(expected.GetWidth(), actual.GetWidth());
    for (int y = 0; y < kHeight; ++y)
      ASSERT_EQ(std::memcmp(expected.GetRow(y), actual.GetRow(y), kWidth), 0) << "row " << y;
  }
}

TEST_F(GazeCorrectionStageTest, ReconfigureKeepsOrReplacesTheStage) {
  ASSERT_TRUE(mStage);
  EXPECT_EQ(mStage->GetInputType(PixelFormat_YUV), PixelFormat_RGB);
  EXPECT_TRUE(mStage->Wants(lumora::PlayTimeProcess::kFeatureSideView));
  EXPECT_FALSE(mStage->Wants(lumora::PlayTimeProcess::kFeatureDepthView));
  EXPECT_FALSE(mStage->NeedsHistory(0));
  int w = 0, h = 0;
  EXPECT_FALSE(mStage->GetPreferredSize(&w, &h, mContext));
  EXPECT_EQ(mStage->Reconfigure(Params(lumora::EnhanceMode_GazeCorrection), kWidth, kHeight), mStage.get());
  std::unique_ptr<lumora::PlayTimeProcess> replacement(
      mStage.release()->Reconfigure(Params(lumora::EnhanceMode_Off), kWidth, kHeight));
  ASSERT_TRUE(replacement);
  EXPECT_EQ(dynamic_cast<GazeCorrection*>(replacement.get()), nullptr);
  std::unique_ptr<lumora::PlayTimeProcess> made(
      lumora::CreateEnhanceProcess(Params(lumora::EnhanceMode_GazeCorrection), kWidth, kHeight));
  EXPECT_NE(dynamic_cast<GazeCorrection*>(made.get()), nullptr);
}

}  // namespace
}  // namespace vek::gfx
