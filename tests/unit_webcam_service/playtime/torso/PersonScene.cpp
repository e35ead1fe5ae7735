#include "tests/unit_webcam_service/playtime/torso/PersonScene.h"

#include "tests/support/HeldPool.h"
#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "unit_webcam_service/playtime/torso/models/TorsoHistogram.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vek::gfx::testing {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kCentreX = 160;

// Half-width of the person in a row (its columns are centre - h .. centre + h), -1 where absent.
int HalfWidth(int inY) {
  int half = -1;
  const int headY = 62, radius = 26;
  const int dy = inY - headY;
  if (std::abs(dy) <= radius) half = int(std::sqrt(double(radius * radius - dy * dy)));
  if (inY >= 80 && inY < 100) half = std::max(half, 20);
  if (inY >= 100 && inY < 120) half = std::max(half, 20 + (inY - 100) * 36 / 20);
  if (inY >= 120) half = std::max(half, 56 + (inY - 120) * 10 / 59);
  return half;
}

}  // namespace

PersonScene MakePersonScene() {
  PersonScene scene;
  const Image background = LoadPhotoRGB(vek::testing::data::kCoffee);
  const Image texture = LoadPhotoRGB(vek::testing::data::kAstronaut);
  if (!background.IsValid() || !texture.IsValid()) return scene;
  scene.mFrame = Image(kWidth, kHeight, PixelFormat_RGB);
  scene.mFace = Rect{141, 60, 179, 98};
  scene.mFirst.assign(kHeight, kCentreX);
  scene.mEnd.assign(kHeight, kCentreX);
  for (int y = 0; y < kHeight; ++y) {
    const int half = HalfWidth(y);
    if (half >= 0) {
      scene.mFirst[size_t(y)] = kCentreX - half;
      scene.mEnd[size_t(y)] = kCentreX + half + 1;
    }
    const uint8_t* back = background.GetRow(y + 220);
    // The head from the grey backdrop beside the astronaut, the body from the black helmet.
    const uint8_t* front = y < 80 ? texture.GetRow(std::max(y - 16, 0)) + 3 * 176 : texture.GetRow(y + 300) + 3 * 220;
    uint8_t* out = scene.mFrame.GetWritableRow(y);
    for (int x = 0; x < kWidth; ++x) {
      const bool person = x >= scene.mFirst[size_t(y)] && x < scene.mEnd[size_t(y)];
      std::copy_n((person ? front : back) + 3 * x, 3, out + 3 * x);
    }
  }
  return scene;
}

double OutlineAgreement(const PersonScene& inScene, const Image& inTrimap, int inTolerance) {
  const int W = int(inTrimap.GetWidth());
  int rows = 0, good = 0;
  for (int y = 0; y < int(inTrimap.GetHeight()); ++y) {
    if (inScene.mFirst[size_t(y)] == inScene.mEnd[size_t(y)]) continue;
    ++rows;
    const uint8_t* row = inTrimap.GetRow(y);
    int firstSet = -1, firstFull = -1, lastSet = -1, lastFull = -1;
    for (int x = 0; x < W; ++x) {
      if (row[x] != 0 && firstSet < 0) firstSet = x;
      if (row[x] == 255 && firstFull < 0) firstFull = x;
      if (row[x] != 0) lastSet = x;
      if (row[x] == 255) lastFull = x;
    }
    if (firstFull < 0) continue;
    const double left = 0.5 * (firstSet + firstFull), right = 0.5 * (lastSet + 1 + lastFull + 1);
    if (std::fabs(left - inScene.mFirst[size_t(y)]) <= inTolerance &&
        std::fabs(right - inScene.mEnd[size_t(y)]) <= inTolerance)
      ++good;
  }
  return rows == 0 ? 0.0 : double(good) / rows;
}

Image Grey(int inWidth, int inHeight, uint8_t inValue) {
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt8);
  for (int y = 0; y < inHeight; ++y) std::memset(image.GetWritableRow(y), inValue, size_t(inWidth));
  return image;
}

int CountHalvings(const TorsoHistogram& inForeground, const TorsoHistogram& inBackground, int32_t inLimit,
                  int inFrames, const std::function<void()>& inFrame) {
  int drops = 0;
  int32_t last = 0;
  for (int i = 0; i < inFrames; ++i) {
    inFrame();
    for (const TorsoHistogram* h : {&inForeground, &inBackground}) {
      EXPECT_LE(h->GetTotal(), inLimit);
      int64_t sum = 0;
      for (int b = 0; b < h->GetSize(); ++b) sum += h->GetCounts()[b];
      EXPECT_EQ(sum, h->GetTotal());
    }
    drops += inBackground.GetTotal() < last;
    last = inBackground.GetTotal();
  }
  return drops;
}

void ExpectPooledAndCallingThreadAgree(const std::function<std::vector<Image>()>& inFrames) {
  std::vector<Image> one;
  {
    const vek::testing::HeldPool held;
    ASSERT_EQ(held.Workers(), WorkerPool::GetWorkerCount() >= 2 ? WorkerPool::GetWorkerCount() : 0);
    one = inFrames();
  }
  const std::vector<Image> eight = inFrames();
  ASSERT_EQ(one.size(), eight.size());
  for (size_t i = 0; i < one.size(); ++i) {
    const size_t bytes = size_t(one[i].GetWidth()) * size_t(one[i].GetBytesPerPixel());
    ASSERT_EQ(one[i].GetHeight(), eight[i].GetHeight());
    ASSERT_EQ(bytes, size_t(eight[i].GetWidth()) * size_t(eight[i].GetBytesPerPixel()));
    for (int y = 0; y < int(one[i].GetHeight()); ++y)
      ASSERT_EQ(std::memcmp(one[i].GetRow(y), eight[i].GetRow(y), bytes), 0) << i << "," << y;
  }
}

}  // namespace vek::gfx::testing
