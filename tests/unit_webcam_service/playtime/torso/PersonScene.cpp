#include "tests/unit_webcam_service/playtime/torso/PersonScene.h"

#include "tests/support/TestData.h"
#include "tests/unit_webcam_service/playtime/torso/TorsoTestImages.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

}  // namespace vek::gfx::testing
