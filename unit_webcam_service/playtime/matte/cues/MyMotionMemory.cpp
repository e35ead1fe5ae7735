#include "unit_webcam_service/playtime/matte/cues/MyMotionMemory.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/core/BlurHelpers.h"
#include "unit_webcam_service/playtime/matte/background/ModelImageCheck.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace vek::gfx {

namespace {

constexpr int kBlurRadius = 8;
// A neighbour of similar colour with less memory pulls by this share of the gap.
constexpr float kNeighbourPull = 0.1f;
constexpr float kColourDistanceWeight = 3.0f;
// A colour change this large at the pixel drops the memory to the current motion.
constexpr int32_t kColourReset = 64;
constexpr float kCalmFade = 0.0025f;
constexpr float kBusyFade = 0.25f;
constexpr int32_t kBusyBlur = 128;

// Per pixel the L1 distance of its colour to inOther's; ioBytes holds 3 x inWidth bytes of work space.
void Distances(const uint8_t* inColours, const uint8_t* inOther, int32_t inWidth, uint8_t* ioBytes, int32_t* outDistances) {
  for (int32_t i = 0; i < 3 * inWidth; ++i) {
    ioBytes[i] = uint8_t(std::max(inColours[i], inOther[i]) - std::min(inColours[i], inOther[i]));
  }
  for (int32_t x = 0; x < inWidth; ++x) outDistances[x] = ioBytes[3 * x] + ioBytes[3 * x + 1] + ioBytes[3 * x + 2];
}

// Truncation toward zero; the values here are far inside the int range.
inline float Truncated(float inValue) { return float(int32_t(inValue)); }

inline float Pulled(float inMemory, int32_t inDistance, float inNeighbourMemory) {
  const float candidate = Truncated(kColourDistanceWeight * float(inDistance) + inNeighbourMemory + 1.0f);
  return candidate < inMemory ? inMemory + kNeighbourPull * (candidate - inMemory) : inMemory;
}

}  // namespace

std::unique_ptr<MotionMemory> CreateMotionMemory(int inWidth, int inHeight) {
  std::unique_ptr<MyMotionMemory> memory(new (std::nothrow) MyMotionMemory(inWidth, inHeight));
  if (!memory || !memory->IsAllocated()) return nullptr;
  return memory;
}

MyMotionMemory::MyMotionMemory(int inWidth, int inHeight) : mWidth(inWidth), mHeight(inHeight) {
  if (inWidth <= 0 || inHeight <= 0) return;
  const size_t count = size_t(inWidth) * size_t(inHeight);
  if (count / size_t(inWidth) != size_t(inHeight) || count > std::numeric_limits<size_t>::max() / 8) return;
  for (int i = 0; i < 2; ++i) {
    mColours[i].reset(new (std::nothrow) uint8_t[3 * count]());
    mMemory[i].reset(new (std::nothrow) float[count]());
    if (!mColours[i] || !mMemory[i]) {
      mColours[0].reset();
      return;
    }
  }
}

MyMotionMemory::Cell MyMotionMemory::GetCell(int32_t inX, int32_t inY) const {
  const size_t i = size_t(inY) * size_t(mWidth) + size_t(inX);
  Cell cell;
  std::memcpy(cell.mColour, &mColours[mCurrent][3 * i], 3);
  cell.mMemory = mMemory[mCurrent][i];
  cell.mPreviousMemory = mMemory[mCurrent ^ 1][i];
  return cell;
}

bool MyMotionMemory::Accepts(const Image& inImage, int inBytesPerPixel) const {
  return AcceptsModelImage(inImage, inBytesPerPixel, mWidth, mHeight);
}

namespace {
// A pixel measures five colour distances and weighs its neighbours' levels: about eight light
// pixels' work.
constexpr int64_t kMotionMemoryPixelWork = 8;
}  // namespace

void MyMotionMemory::Process(const Image& inFrame, Image& ioMotion) {
  ProfileScope scope("Motion Memory");
  if (!IsAllocated() || !Accepts(inFrame, 3) || !Accepts(ioMotion, 1)) return;
  const Image blurred = BlurImage(ioMotion, kBlurRadius, "Blur motion");
  if (blurred.GetPixels() == nullptr || blurred.GetBytesPerPixel() != 1) return;
  mFrame = ImageView<vekBGR>(inFrame);
  mMotion = ImageView<vekA>::Writable(ioMotion);
  mBlurred = ImageView<vekA>(blurred);
  mRowCounter.store(0);
  RunJobOnPool(*this, &MyMotionMemory::UpdateRows, nullptr, kMotionMemoryPixelWork * mWidth * mHeight);
  mCurrent ^= 1;
  mFrame = ImageView<vekBGR>();
  mMotion = ImageView<vekA>();
  mBlurred = ImageView<vekA>();
}

void MyMotionMemory::UpdateRows(int) {
  // Per pixel: the distances to the upper, left, right and lower neighbours and to the own last
  // colour; then the bytes they came from and the neighbours' levels left and right.
  std::vector<int32_t> distances(size_t(5 + 1) * size_t(mWidth));
  std::vector<float> levels(2 * size_t(mWidth));
  const int32_t step = RowsPerClaim(kMotionMemoryPixelWork * mWidth);
  ForEachClaimedRow(mRowCounter, mHeight, step, [&](int32_t y) { UpdateRow(y, distances.data(), levels.data()); });
}

void MyMotionMemory::UpdateRow(int32_t inY, int32_t* ioDistances, float* ioLevels) {
  const int32_t w = mWidth;
  const size_t rowStart = size_t(inY) * size_t(w);
  const uint8_t* oldColours = mColours[mCurrent].get();
  const float* previous = mMemory[mCurrent].get();
  const uint8_t* colour = mFrame.GetRow(inY);
  const uint8_t* own = oldColours + 3 * rowStart;
  // The cell itself stands in for a missing neighbour; rows above are already this frame's.
  const uint8_t* up = inY > 0 ? mFrame.GetRow(inY - 1) : own;
  const uint8_t* down = inY + 1 < mHeight ? own + 3 * size_t(w) : own;
  const float* __restrict previousRow = previous + rowStart;
  const float* __restrict previousUp = inY > 0 ? previousRow - w : previousRow;
  const float* __restrict previousDown = inY + 1 < mHeight ? previousRow + w : previousRow;

  int32_t* dUp = ioDistances;
  int32_t* dLeft = dUp + w;
  int32_t* dRight = dLeft + w;
  int32_t* dDown = dRight + w;
  int32_t* dOwn = dDown + w;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(dOwn + w);
  Distances(colour, up, w, bytes, dUp);
  Distances(colour, down, w, bytes, dDown);
  Distances(colour, own, w, bytes, dOwn);
  dLeft[0] = dOwn[0];
  if (w > 1) {
    Distances(colour + 3, colour, w - 1, bytes, dLeft + 1);
    Distances(colour, own + 3, w - 1, bytes, dRight);
  }
  dRight[w - 1] = dOwn[w - 1];

  // The neighbours' levels left and right, the cell itself standing in at the ends of the row.
  float* __restrict leftLevel = ioLevels;
  float* __restrict rightLevel = leftLevel + w;
  leftLevel[0] = previousRow[0];
  for (int32_t x = 1; x < w; ++x) leftLevel[x] = previousRow[x - 1];
  for (int32_t x = 0; x + 1 < w; ++x) rightLevel[x] = previousRow[x + 1];
  rightLevel[w - 1] = previousRow[w - 1];

  const uint8_t* __restrict blurred = mBlurred.GetRow(inY);
  uint8_t* __restrict motion = mMotion.GetRow(inY);
  float* __restrict memoryRow = mMemory[mCurrent ^ 1].get() + rowStart;
  // Selects instead of branches, so the loop vectorises.
  for (int32_t x = 0; x < w; ++x) {
    float memory = previousRow[x];
    memory = Pulled(memory, dUp[x], previousUp[x]);
    memory = Pulled(memory, dLeft[x], leftLevel[x]);
    memory = Pulled(memory, dRight[x], rightLevel[x]);
    memory = Pulled(memory, dDown[x], previousDown[x]);
    const float m = float(motion[x]);
    const bool reset = (dOwn[x] >= kColourReset) | (memory < m);
    const float fade = int32_t(blurred[x]) > kBusyBlur ? kBusyFade : kCalmFade;
    const float faded = memory + fade * (m - memory);
    memoryRow[x] = reset ? m : faded;
    // The level stays within 0..255: it only moves toward values in that range.
    motion[x] = reset ? motion[x] : uint8_t(int32_t(faded));
  }
  std::memcpy(mColours[mCurrent ^ 1].get() + 3 * rowStart, colour, 3 * size_t(w));
}

}  // namespace vek::gfx
