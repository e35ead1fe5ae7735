#include "unit_webcam_service/playtime/cubes/colour/FasterColourCubeImpl.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/Atomic.h"
#include "vek/Diagnostics.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <new>

namespace vek::gfx {

template <int B, int C>
FasterColourCubeImpl<B, C>::FasterColourCubeImpl() {
  for (int v = 0; v < 256; ++v) {
    mConfidence[v] = uint8_t(v < 128 ? 128 - v : v - 128);
    mVote[v] = (v - 128) * 128;
  }
}

template <int B, int C>
bool FasterColourCubeImpl<B, C>::Fits(const Image& inImage, int32_t inBytes) const {
  return inImage.IsValid() && inImage.GetBytesPerPixel() == inBytes && int32_t(inImage.GetWidth()) == mWidth &&
         int32_t(inImage.GetHeight()) == mHeight;
}

template <int B, int C>
void FasterColourCubeImpl<B, C>::SetSize(int32_t inWidth, int32_t inHeight) {
  if (inWidth == mWidth && inHeight == mHeight) return;
  mWidth = inWidth;
  mHeight = inHeight;
  mBlocksAcross = inWidth > 0 ? int32_t((int64_t(inWidth) + 7) >> 3) : 0;
  mBlocksDown = inHeight > 0 ? int32_t((int64_t(inHeight) + 7) >> 3) : 0;
  const int64_t blocks = int64_t(mBlocksAcross) * int64_t(mBlocksDown);
  mCells.clear();
  mCells.shrink_to_fit();
  // Cell indices of the stored form are 32-bit: a grid whose cells they cannot all reach gets none,
  // and the cube then learns and paints nothing.
  mBlockCount = blocks * kCellsPerBlock < (int64_t(1) << 31) ? int32_t(blocks) : 0;
  if (mBlockCount == 0) return;
  try {
    mCells.assign(size_t(mBlockCount) * size_t(kCellsPerBlock), Cell{0, 1});
  } catch (const std::bad_alloc&) {
    mBlockCount = 0;
    if (!mReportedNoMemory) {
      DebugPrint("FasterColourCube: no memory for %lld blocks of %d cells\n", (long long)blocks, kCellsPerBlock);
      mReportedNoMemory = true;
    }
  }
}

template <int B, int C>
void FasterColourCubeImpl<B, C>::Reset() {
  std::fill(mCells.begin(), mCells.end(), Cell{0, 1});
}

template <int B, int C>
void FasterColourCubeImpl<B, C>::UpdateValues(const Image& inColour, const Image& inValues) {
  ProfileScope scope("FasterCube::UpdateValues");
  if (mCells.empty() || !Fits(inColour, 3) || !Fits(inValues, 1)) return;
  mColour = ImageView<vekBGR>(inColour);
  mValues = ImageView<vekA>(inValues);
  mRowCounter = 0;
  // A pixel reaches one cell of a large table: about two light pixels' work.
  RunJobOnPool(*this, &FasterColourCubeImpl::UpdateRows, nullptr, 2 * int64_t(mWidth) * mHeight);
  mColour = ImageView<vekBGR>();
  mValues = ImageView<vekA>();
}

template <int B, int C>
void FasterColourCubeImpl<B, C>::UpdateRows(int) {
  for (;;) {
    const int32_t band = AtomicIncrement(&mRowCounter);
    if (band >= mBlocksDown) break;
    const int32_t yEnd = std::min(mHeight, (band + 1) * kBlockSide);
    for (int32_t y = band * kBlockSide; y < yEnd; ++y) {
      const uint8_t* colour = mColour.GetRow(y);
      const uint8_t* values = mValues.GetRow(y);
      for (int32_t x = 0; x < mWidth; ++x) {
        const int v = values[x];
        const int32_t confidence = mConfidence[v];
        if (confidence == 0) continue;
        Cell& cell = mCells[CellIndex(x, y, colour + 3 * x)];
        cell.mSum += mVote[v];
        cell.mWeight += confidence;
        if (cell.mWeight > kWeightCap) {
          cell.mSum = int32_t(float(cell.mSum) * 262144.0f / float(cell.mWeight) + 0.5f);
          cell.mWeight = kWeightCap;
        }
      }
    }
  }
}

template <int B, int C>
void FasterColourCubeImpl<B, C>::OutputValues(const Image& inColour, Image& ioOutput) {
  ProfileScope scope("FasterCube::OutputValues");
  if (mCells.empty() || !Fits(inColour, 3) || !Fits(ioOutput, 1)) return;
  mColour = ImageView<vekBGR>(inColour);
  mValues = ImageView<vekA>::Writable(ioOutput);
  mRowCounter = 0;
  RunJobOnPool(*this, &FasterColourCubeImpl::OutputRows, nullptr, 2 * int64_t(mWidth) * mHeight);
  mColour = ImageView<vekBGR>();
  mValues = ImageView<vekA>();
}

template <int B, int C>
void FasterColourCubeImpl<B, C>::OutputRows(int) {
  for (;;) {
    const int32_t y = AtomicIncrement(&mRowCounter);
    if (y >= mHeight) break;
    const uint8_t* colour = mColour.GetRow(y);
    uint8_t* out = mValues.GetRow(y);
    for (int32_t x = 0; x < mWidth; ++x) {
      const Cell& cell = mCells[CellIndex(x, y, colour + 3 * x)];
      const int32_t v = cell.mSum / cell.mWeight + 128;
      out[x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

template class FasterColourCubeImpl<4, 3>;
template class FasterColourCubeImpl<5, 3>;
template class FasterColourCubeImpl<6, 3>;

std::unique_ptr<FasterColourCube> CreateFasterColourCube(int32_t inWidth, int32_t inHeight, int32_t inBits) {
  std::unique_ptr<FasterColourCube> cube;
  if (inBits <= 4)
    cube = std::make_unique<FasterColourCubeImpl<4, 3>>();
  else if (inBits == 5)
    cube = std::make_unique<FasterColourCubeImpl<5, 3>>();
  else
    cube = std::make_unique<FasterColourCubeImpl<6, 3>>();
  if (inWidth > 0 && inHeight > 0) cube->SetSize(inWidth, inHeight);
  return cube;
}

}  // namespace vek::gfx
