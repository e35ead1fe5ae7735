#include "unit_webcam_service/playtime/cubes/colour/MyFastColourCube.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/Atomic.h"
#include "vek/CpuFeatures.h"
#include "vek/Diagnostics.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::gfx {

template <int N>
bool MyFastColourCube<N>::FitsCube(const Image& inImage, int32_t inBytes) const {
  return inImage.IsValid() && inImage.GetBytesPerPixel() == inBytes && int32_t(inImage.GetWidth()) == mWidth &&
         int32_t(inImage.GetHeight()) == mHeight;
}

template <int N>
void MyFastColourCube<N>::FillChannelTable() {
  mChannelTable.resize(256);
  for (int32_t v = 0; v < 256; ++v) {
    const int32_t low = v >> (8 - N);
    const int32_t high = v < 256 - kStep ? low + 1 : kLevels - 1;
    mChannelTable[size_t(v)] = {low << (2 * N), high << (2 * N), low << N, high << N, low, high, v & (kStep - 1)};
  }
}

template <int N>
void MyFastColourCube<N>::SetSize(int32_t inWidth, int32_t inHeight) {
  if (inWidth == mWidth && inHeight == mHeight) return;
  mWidth = inWidth;
  mHeight = inHeight;
  mBlocksAcross = inWidth > 0 ? int32_t((int64_t(inWidth) + kBlockSide - 1) / kBlockSide) : 0;
  mBlocksDown = inHeight > 0 ? int32_t((int64_t(inHeight) + kBlockSide - 1) / kBlockSide) : 0;
  const int64_t blocks = int64_t(mBlocksAcross) * int64_t(mBlocksDown);
  // Block indices are 32-bit; a grid beyond them gets no cells.
  mBlockCount = blocks <= INT32_MAX ? int32_t(blocks) : 0;
  mCells.clear();
  mCells.shrink_to_fit();
  if (mBlockCount > 0) {
    try {
      mCells.assign(size_t(mBlockCount) * size_t(kCellsPerBlock), Cell{128, 1});
    } catch (const std::bad_alloc&) {
      // The cube stays without cells: learning and painting then do nothing.
      if (!mReportedNoMemory) {
        DebugPrint("FastColourCube: no memory for %d x %d blocks of %d cells\n", mBlocksAcross, mBlocksDown,
                   kCellsPerBlock);
        mReportedNoMemory = true;
      }
    }
  }
  if (mChannelTable.empty()) FillChannelTable();
}

template <int N>
void MyFastColourCube<N>::Reset() {
  std::fill(mCells.begin(), mCells.end(), Cell{128, 1});
}

template <int N>
void MyFastColourCube<N>::Add(const Image& inColour, const Image& inGrey, const Image& inWeight) {
  ProfileScope scope("Add to Cube Threaded");
  Learn(inColour, inGrey, inWeight, false);
}

template <int N>
void MyFastColourCube<N>::Add2x2(const Image& inColour, const Image& inGrey, const Image& inWeight) {
  ProfileScope scope("Add to Cube Threaded 2x2");
  Learn(inColour, inGrey, inWeight, true);
}

template <int N>
void MyFastColourCube<N>::Learn(const Image& inColour, const Image& inGrey, const Image& inWeight, bool inHalf) {
  if (mCells.empty()) return;
  const bool weighted = inWeight.IsValid();
  const int32_t halfWidth = mWidth / 2;
  const int32_t halfHeight = mHeight / 2;
  Image colour, grey, weight;
  if (!inHalf || int32_t(inColour.GetWidth()) == mWidth) {
    // Full-size images, each of the cube's size.
    if (!FitsCube(inColour, 3) || !FitsCube(inGrey, 1) || (weighted && !FitsCube(inWeight, 1))) return;
    if (inHalf) {
      if (halfWidth == 0 || halfHeight == 0) return;
      ProfileScope shrink("Shrink");
      // Each shrunk image keeps its own format, so bytes are copied as they are.
      colour.Allocate(uint32_t(halfWidth), uint32_t(halfHeight), inColour.GetFormat());
      grey.Allocate(uint32_t(halfWidth), uint32_t(halfHeight), inGrey.GetFormat());
      if (!colour.IsValid() || !grey.IsValid()) return;
      inColour.CopyRegion(colour, 0, 0, inColour.GetFormat(), 2);
      inGrey.CopyRegion(grey, 0, 0, inGrey.GetFormat(), 2);
      if (weighted) {
        weight.Allocate(uint32_t(halfWidth), uint32_t(halfHeight), inWeight.GetFormat());
        if (!weight.IsValid()) return;
        inWeight.CopyRegion(weight, 0, 0, inWeight.GetFormat(), 2);
      }
    } else {
      colour = inColour;
      grey = inGrey;
      if (weighted) weight = inWeight;
    }
  } else {
    // Already half-size: each image must have exactly the half size.
    auto fitsHalf = [&](const Image& inImage, int32_t inBytes) {
      return inImage.IsValid() && inImage.GetBytesPerPixel() == inBytes &&
             int32_t(inImage.GetWidth()) == halfWidth && int32_t(inImage.GetHeight()) == halfHeight;
    };
    if (!fitsHalf(inColour, 3) || !fitsHalf(inGrey, 1) || (weighted && !fitsHalf(inWeight, 1))) return;
    colour = inColour;
    grey = inGrey;
    if (weighted) weight = inWeight;
  }
  mColour = ImageView<vekBGR>(colour);
  mGrey = ImageView<vekA>(grey);
  mHasWeight = weighted;
  mWeight = weighted ? ImageView<vekA>(weight) : ImageView<vekA>();
  // With an odd side the last full-resolution column or row has no half-size pixel, so the
  // window stops before it.
  mLearnWidth = inHalf ? 2 * halfWidth : mWidth;
  mLearnHeight = inHalf ? 2 * halfHeight : mHeight;

  const int workers = std::max(1, WorkerPool::GetWorkerCount());
  // Every block clears the flags it set, so they are all 0 here: only new ones need clearing.
  if (mTouched.size() < size_t(workers) * size_t(kCellsPerBlock)) mTouched.resize(size_t(workers) * size_t(kCellsPerBlock), 0);
  mTouchedLists.resize(std::max(mTouchedLists.size(), size_t(workers) * size_t(kMaxTouched)));
  mWorkCounter = 0;
  // Every block's window covers four blocks of pixels, each pixel reaching eight cells: about 64
  // light pixels' work a pixel, a quarter of it when the window steps over every other pixel.
  const int64_t work = (inHalf ? 16 : 64) * int64_t(mWidth) * mHeight;
  RunJobOnPool(*this, inHalf ? &MyFastColourCube::AddBlocks2x2 : &MyFastColourCube::AddBlocks, nullptr, work);
  mColour = ImageView<vekBGR>();
  mGrey = mWeight = ImageView<vekA>();
}

template <int N>
void MyFastColourCube<N>::AddBlocks(int inWorker) {
  SplatBlocks(inWorker, 1);
}

template <int N>
void MyFastColourCube<N>::AddBlocks2x2(int inWorker) {
  SplatBlocks(inWorker, 2);
}

template <int N>
void MyFastColourCube<N>::SplatBlocks(int inWorker, int inStep) {
  uint8_t* flags = mTouched.data() + size_t(inWorker) * size_t(kCellsPerBlock);
  int32_t* list = mTouchedLists.data() + size_t(inWorker) * size_t(kMaxTouched);
  const int shift = inStep == 2 ? 1 : 0;
#if defined(__x86_64__)
  static const bool twin = CpuHasAVX2();
#endif
  for (;;) {
    const int32_t block = AtomicIncrement(&mWorkCounter);
    if (block >= mBlockCount) break;
    const int32_t nodeX = (block % mBlocksAcross) * kBlockSide;
    const int32_t nodeY = (block / mBlocksAcross) * kBlockSide;
    Cell* cells = mCells.data() + size_t(block) * size_t(kCellsPerBlock);
    int32_t touched = 0;
    const int32_t dy0 = std::max(-nodeY, -kBlockSide);
    const int32_t dy1 = std::min(std::min(mHeight, mLearnHeight) - nodeY, kBlockSide);
    const int32_t dx0 = std::max(-nodeX, -kBlockSide);
    const int32_t dx1 = std::min(std::min(mWidth, mLearnWidth) - nodeX, kBlockSide);
    for (int32_t dy = dy0; dy < dy1; dy += inStep) {
      const int32_t row = (nodeY + dy) >> shift;
      const SplatRow window{mColour.GetRow(row), mGrey.GetRow(row), mHasWeight ? mWeight.GetRow(row) : nullptr,
                            kBlockSide - std::abs(dy), nodeX, dx0, dx1, inStep};
#if defined(__x86_64__)
      if (twin) {
        SplatRowAVX2(window, cells, flags, list, touched);
        continue;
      }
#endif
      SplatRowPlain(window, cells, flags, list, touched);
    }
    // Cap the counts the window reached: the mean stays, old samples weigh less against new ones.
    for (int32_t i = 0; i < touched; ++i) {
      flags[list[i]] = 0;
      Cell& cell = cells[list[i]];
      if (cell.mCount > kCountCap) {
        cell.mSum = int32_t(double(cell.mSum) * double(kCountCap) / double(cell.mCount));
        cell.mCount = kCountCap;
      }
    }
  }
}

template <int N>
void MyFastColourCube<N>::SplatRowPlain(const SplatRow& inRow, Cell* ioCells, uint8_t* ioFlags, int32_t* ioList,
                                        int32_t& ioTouched) const {
  const ChannelEntry* table = mChannelTable.data();
  int32_t touched = ioTouched;
  for (int32_t dx = inRow.dx0; dx < inRow.dx1; dx += inRow.step) {
    int32_t column, t;
    const int32_t n = inRow.Sample(dx, column, t);
    // A sample of weight 0 adds nothing and cannot push a cell over the cap.
    if (n == 0) continue;
    const uint8_t* c = inRow.colour + 3 * column;
    const ChannelEntry& r = table[c[0]];
    const ChannelEntry& gr = table[c[1]];
    const ChannelEntry& b = table[c[2]];
    const int32_t indexR[2] = {r.mLowR, r.mHighR};
    const int32_t indexG[2] = {gr.mLowG, gr.mHighG};
    const int32_t indexB[2] = {b.mLow, b.mHigh};
    const int32_t weightR[2] = {kStep - r.mFraction, r.mFraction};
    const int32_t weightG[2] = {kStep - gr.mFraction, gr.mFraction};
    const int32_t weightB[2] = {kStep - b.mFraction, b.mFraction};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k) {
          const int32_t w = (weightR[i] * weightG[j] * weightB[k] * n) >> 8;
          const int32_t index = indexR[i] + indexG[j] + indexB[k];
          Cell& cell = ioCells[index];
          cell.mCount += w;
          cell.mSum += w * t;
          if (!ioFlags[index]) {
            ioFlags[index] = 1;
            ioList[touched++] = index;
          }
        }
  }
  ioTouched = touched;
}

#if defined(__x86_64__)
template <int N>
VEK_AVX2 void MyFastColourCube<N>::SplatRowAVX2(const SplatRow& inRow, Cell* ioCells, uint8_t* ioFlags, int32_t* ioList,
                                                int32_t& ioTouched) const {
  const ChannelEntry* table = mChannelTable.data();
  const __m256i step = _mm256_set1_epi32(kStep);
  // The eight corners in the order the packed pairs below come out.
  const __m256i pairOrder = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  int32_t touched = ioTouched;
  for (int32_t dx = inRow.dx0; dx < inRow.dx1; dx += inRow.step) {
    int32_t column, t;
    const int32_t n = inRow.Sample(dx, column, t);
    if (n == 0) continue;
    const uint8_t* c = inRow.colour + 3 * column;
    const ChannelEntry& r = table[c[0]];
    const ChannelEntry& gr = table[c[1]];
    const ChannelEntry& b = table[c[2]];
    // Lane 4 i + 2 j + k is the corner of levels i, j, k (0 lower, 1 upper) on the R, G, B axes.
    const __m256i fR = _mm256_set1_epi32(r.mFraction), fG = _mm256_set1_epi32(gr.mFraction),
                  fB = _mm256_set1_epi32(b.mFraction);
    const __m256i wR = _mm256_blend_epi32(_mm256_sub_epi32(step, fR), fR, 0xF0);
    const __m256i wG = _mm256_blend_epi32(_mm256_sub_epi32(step, fG), fG, 0xCC);
    const __m256i wB = _mm256_blend_epi32(_mm256_sub_epi32(step, fB), fB, 0xAA);
    const __m256i index = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_blend_epi32(_mm256_set1_epi32(r.mLowR), _mm256_set1_epi32(r.mHighR), 0xF0),
                         _mm256_blend_epi32(_mm256_set1_epi32(gr.mLowG), _mm256_set1_epi32(gr.mHighG), 0xCC)),
        _mm256_blend_epi32(_mm256_set1_epi32(b.mLow), _mm256_set1_epi32(b.mHigh), 0xAA));
    const __m256i w = _mm256_srai_epi32(
        _mm256_mullo_epi32(_mm256_mullo_epi32(_mm256_mullo_epi32(wR, wG), wB), _mm256_set1_epi32(n)), 8);
    const __m256i wt = _mm256_mullo_epi32(w, _mm256_set1_epi32(t));
    // Each cell's sum and count as one 64-bit word, the sum in the low half: sums and counts are
    // never negative and a sum stays below 2^31, so no carry crosses into the count.
    alignas(32) uint64_t add[8];
    alignas(32) int32_t cellIndex[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(add), _mm256_unpacklo_epi32(wt, w));
    _mm256_store_si256(reinterpret_cast<__m256i*>(add + 4), _mm256_unpackhi_epi32(wt, w));
    _mm256_store_si256(reinterpret_cast<__m256i*>(cellIndex), _mm256_permutevar8x32_epi32(index, pairOrder));
    for (int corner = 0; corner < 8; ++corner) {
      const int32_t i = cellIndex[corner];
      uint64_t cell;
      std::memcpy(&cell, &ioCells[i], sizeof cell);
      cell += add[corner];
      std::memcpy(&ioCells[i], &cell, sizeof cell);
      if (!ioFlags[i]) {
        ioFlags[i] = 1;
        ioList[touched++] = i;
      }
    }
  }
  ioTouched = touched;
}
#endif

template <int N>
template <bool EmptyAsMid>
float MyFastColourCube<N>::PaintPixel(const uint8_t* inColour, int32_t inX, int32_t inY) const {
  const int32_t bx0 = inX / kBlockSide;
  const int32_t bx1 = std::min(bx0 + 1, mBlocksAcross - 1);
  const int32_t by0 = inY / kBlockSide;
  const int32_t by1 = std::min(by0 + 1, mBlocksDown - 1);
  const int32_t fx = inX % kBlockSide;
  const int32_t fy = inY % kBlockSide;
  const int32_t blocks[4] = {by0 * mBlocksAcross + bx0, by0 * mBlocksAcross + bx1, by1 * mBlocksAcross + bx0,
                             by1 * mBlocksAcross + bx1};
  const int32_t spatial[4] = {(16 - fx) * (16 - fy), fx * (16 - fy), (16 - fx) * fy, fx * fy};
  const ChannelEntry& r = mChannelTable[inColour[0]];
  const ChannelEntry& g = mChannelTable[inColour[1]];
  const ChannelEntry& b = mChannelTable[inColour[2]];
  const int32_t indexR[2] = {r.mLowR, r.mHighR};
  const int32_t indexG[2] = {g.mLowG, g.mHighG};
  const int32_t indexB[2] = {b.mLow, b.mHigh};
  const int32_t weightR[2] = {kStep - r.mFraction, r.mFraction};
  const int32_t weightG[2] = {kStep - g.mFraction, g.mFraction};
  const int32_t weightB[2] = {kStep - b.mFraction, b.mFraction};
  float total = 0.0f;
  for (int q = 0; q < 4; ++q) {
    if (spatial[q] == 0) continue;
    const Cell* cells = mCells.data() + size_t(blocks[q]) * size_t(kCellsPerBlock);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k) {
          const int32_t w = weightR[i] * weightG[j] * weightB[k] * spatial[q];
          if (w == 0) continue;
          const Cell& cell = cells[indexR[i] + indexG[j] + indexB[k]];
          const float value = EmptyAsMid && cell.mCount <= 0 ? 128.0f : float(cell.mSum) / float(cell.mCount);
          total += value * float(w);
        }
  }
  return total;
}

namespace {
inline uint8_t ToByte(float inValue) {
  const int32_t v = int32_t(inValue);
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}
}  // namespace

template <int N>
void MyFastColourCube<N>::GetValues(const Image& inColour, const Image& inMask, Image& ioOutput, int32_t inMaskValue) {
  ProfileScope scope("Get Values Threaded");
  if (mCells.empty() || !FitsCube(inColour, 3) || !FitsCube(ioOutput, 1)) return;
  const bool masked = inMask.IsValid();
  if (masked && !FitsCube(inMask, 1)) return;
  mColour = ImageView<vekBGR>(inColour);
  mHasMask = masked;
  mMask = masked ? ImageView<vekA>(inMask) : ImageView<vekA>();
  mMaskValue = inMaskValue;
  mGrey = ImageView<vekA>::Writable(ioOutput);
  mWorkCounter = 0;
  // A pixel reads 32 cells of four blocks and divides each: about 48 light pixels' work.
  RunJobOnPool(*this, &MyFastColourCube::GetValueRows, nullptr, 48 * int64_t(mWidth) * mHeight);
  mColour = ImageView<vekBGR>();
  mGrey = mMask = ImageView<vekA>();
}

template <int N>
void MyFastColourCube<N>::GetValueRows(int) {
#if defined(__x86_64__)
  static const bool twin = CpuHasAVX2();
#endif
  for (;;) {
    const int32_t y = AtomicIncrement(&mWorkCounter);
    if (y >= mHeight) break;
    const uint8_t* colour = mColour.GetRow(y);
    const uint8_t* mask = mHasMask ? mMask.GetRow(y) : nullptr;
    uint8_t* out = mGrey.GetRow(y);
    int32_t done = 0;
#if defined(__x86_64__)
    if (twin) done = PaintRowAVX2(y, 0, mWidth, colour, mask, mMaskValue, out);
#endif
    PaintRowPlain(y, done, mWidth, colour, mask, mMaskValue, out);
  }
}

template <int N>
void MyFastColourCube<N>::PaintRowPlain(int32_t inY, int32_t inFrom, int32_t inTo, const uint8_t* inColour,
                                         const uint8_t* inMask, int32_t inMaskValue, uint8_t* outRow) const {
  const float scale = 1.0f / float(1 << kScaleShift);
  for (int32_t x = inFrom; x < inTo; ++x) {
    if (inMask && int32_t(inMask[x]) != inMaskValue) continue;
    outRow[x] = ToByte(PaintPixel<false>(inColour + 3 * x, x, inY) * scale);
  }
}

#if defined(__x86_64__)
namespace {

// The three channels of eight RGB pixels (24 bytes, nothing read past them) as eight int32 lanes each.
VEK_AVX2 inline void LoadChannelsAVX2(const uint8_t* inPixels, __m256i outChannels[3]) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inPixels));
  const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(inPixels + 16));
  // Byte 3 i + c of the 24 is pixel i's channel c: bytes 0..15 come from the first load, the rest
  // from the second.
  const __m128i fromLow[3] = {_mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                              _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                              _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)};
  const __m128i fromHigh[3] = {_mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, -1, -1, -1),
                               _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, -1, -1, -1, -1, -1, -1, -1, -1),
                               _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1)};
  for (int c = 0; c < 3; ++c)
    outChannels[c] = _mm256_cvtepu8_epi32(_mm_or_si128(_mm_shuffle_epi8(low, fromLow[c]), _mm_shuffle_epi8(high, fromHigh[c])));
}

}  // namespace

template <int N>
VEK_AVX2 int32_t MyFastColourCube<N>::PaintRowAVX2(int32_t inY, int32_t inFrom, int32_t inTo, const uint8_t* inColour,
                                                   const uint8_t* inMask, int32_t inMaskValue, uint8_t* outRow) const {
  // Lanes address the cells of a row of blocks from its first cell, as 32-bit cell indices.
  if (int64_t(mBlocksAcross) * kCellsPerBlock * 2 > INT32_MAX) return 0;
  const int32_t by0 = inY / kBlockSide;
  const int32_t by1 = std::min(by0 + 1, mBlocksDown - 1);
  const int32_t fy = inY % kBlockSide;
  const int* rows[2] = {reinterpret_cast<const int*>(mCells.data() + size_t(by0) * size_t(mBlocksAcross) * kCellsPerBlock),
                        reinterpret_cast<const int*>(mCells.data() + size_t(by1) * size_t(mBlocksAcross) * kCellsPerBlock)};
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i sixteen = _mm256_set1_epi32(16);
  const __m256i lastBlock = _mm256_set1_epi32(mBlocksAcross - 1);
  const __m256i step = _mm256_set1_epi32(kStep);
  const __m256i fraction = _mm256_set1_epi32(kStep - 1);
  const __m256i lastLevel = _mm256_set1_epi32(kLevels - 1);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256 scale = _mm256_set1_ps(1.0f / float(1 << kScaleShift));
  const __m256i fyv = _mm256_set1_epi32(fy), fyRest = _mm256_set1_epi32(16 - fy);
  int32_t x = inFrom;
  for (; x + 8 <= inTo; x += 8) {
    const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), lanes);
    const __m256i bx0 = _mm256_srli_epi32(xs, 4);
    const __m256i bx1 = _mm256_min_epi32(_mm256_add_epi32(bx0, one), lastBlock);
    const __m256i fx = _mm256_and_si256(xs, _mm256_set1_epi32(15));
    const __m256i fxRest = _mm256_sub_epi32(sixteen, fx);
    const __m256i spatial[4] = {_mm256_mullo_epi32(fxRest, fyRest), _mm256_mullo_epi32(fx, fyRest),
                                _mm256_mullo_epi32(fxRest, fyv), _mm256_mullo_epi32(fx, fyv)};
    const __m256i blocks[4] = {_mm256_slli_epi32(bx0, 3 * N), _mm256_slli_epi32(bx1, 3 * N), _mm256_slli_epi32(bx0, 3 * N),
                               _mm256_slli_epi32(bx1, 3 * N)};
    // Per channel: the lower and upper level's index and weight.
    __m256i channels[3];
    LoadChannelsAVX2(inColour + 3 * x, channels);
    __m256i index[3][2], weight[3][2];
    __m256i topB = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c) {
      const __m256i low = _mm256_srli_epi32(channels[c], 8 - N);
      const __m256i high = _mm256_min_epi32(_mm256_add_epi32(low, one), lastLevel);
      const __m256i f = _mm256_and_si256(channels[c], fraction);
      const int shift = (2 - c) * N;
      index[c][0] = _mm256_slli_epi32(low, shift);
      index[c][1] = _mm256_slli_epi32(high, shift);
      weight[c][0] = _mm256_sub_epi32(step, f);
      weight[c][1] = f;
      if (c == 2) topB = _mm256_cmpeq_epi32(low, lastLevel);
    }
    // A pixel's two B corners are neighbouring cells, read as one pair from the lower level; on the
    // top level both corners are the last cell, so the pair is read from one level lower (never
    // past the block) and its second cell taken for both.
    const __m256i pairB = _mm256_add_epi32(index[2][0], topB);
    __m256i cornerWeight[8];
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k)
          cornerWeight[4 * i + 2 * j + k] =
              _mm256_mullo_epi32(_mm256_mullo_epi32(weight[0][i], weight[1][j]), weight[2][k]);
    // Every lane adds its 32 products in the plain order; a product of weight 0 adds +0 to a
    // total that is never -0, which the plain loop leaves out with the same result.
    __m256 total = _mm256_setzero_ps();
    for (int q = 0; q < 4; ++q) {
      const int* cells = rows[q >> 1];
      for (int ij = 0; ij < 4; ++ij) {
        alignas(32) int32_t pair[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(pair),
                           _mm256_slli_epi32(_mm256_add_epi32(_mm256_add_epi32(blocks[q], pairB),
                                                              _mm256_add_epi32(index[0][ij >> 1], index[1][ij & 1])),
                                             1));
        // Pixel p's pair {sum, count, sum, count} in the low half and pixel p + 4's in the high
        // half, then transposed into the lanes of the eight pixels.
        __m256i r[4];
        for (int p = 0; p < 4; ++p)
          r[p] = _mm256_inserti128_si256(
              _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + pair[p]))),
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + pair[p + 4])), 1);
        const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
        const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
        const __m256i sum1 = _mm256_unpacklo_epi64(t1, t3), count1 = _mm256_unpackhi_epi64(t1, t3);
        const __m256i sums[2] = {_mm256_blendv_epi8(_mm256_unpacklo_epi64(t0, t2), sum1, topB), sum1};
        const __m256i counts[2] = {_mm256_blendv_epi8(_mm256_unpackhi_epi64(t0, t2), count1, topB), count1};
        for (int k = 0; k < 2; ++k) {
          const __m256 value = _mm256_div_ps(_mm256_cvtepi32_ps(sums[k]), _mm256_cvtepi32_ps(counts[k]));
          const __m256 w = _mm256_cvtepi32_ps(_mm256_mullo_epi32(cornerWeight[2 * ij + k], spatial[q]));
          total = _mm256_add_ps(total, _mm256_mul_ps(value, w));
        }
      }
    }
    __m256i bytes = _mm256_cvttps_epi32(_mm256_mul_ps(total, scale));
    bytes = _mm256_min_epi32(_mm256_max_epi32(bytes, _mm256_setzero_si256()), _mm256_set1_epi32(255));
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    __m128i packed = _mm_packus_epi16(words, words);
    if (inMask) {
      const __m256i maskBytes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inMask + x)));
      const __m256i hit = _mm256_cmpeq_epi32(maskBytes, _mm256_set1_epi32(inMaskValue));
      const __m128i hitWords = _mm_packs_epi32(_mm256_castsi256_si128(hit), _mm256_extracti128_si256(hit, 1));
      const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(outRow + x));
      packed = _mm_blendv_epi8(old, packed, _mm_packs_epi16(hitWords, hitWords));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outRow + x), packed);
  }
  return x - inFrom;
}
#endif

template <int N>
void MyFastColourCube<N>::Interpolate(const Image& inColour, Image& ioOutput) {
  if (mCells.empty() || !FitsCube(inColour, 3) || !FitsCube(ioOutput, 1)) return;
  const float scale = 1.0f / float(1 << kScaleShift);
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* colour = inColour.GetRow(y);
    uint8_t* out = ioOutput.GetWritableRow(y);
    for (int32_t x = 0; x < mWidth; ++x) out[x] = ToByte(PaintPixel<true>(colour + 3 * x, x, y) * scale);
  }
}

template class MyFastColourCube<4>;
template class MyFastColourCube<5>;
template class MyFastColourCube<6>;

std::unique_ptr<FastColourCube> CreateFastColourCube(int32_t inWidth, int32_t inHeight, int32_t inBits) {
  std::unique_ptr<FastColourCube> cube;
  if (inBits <= 4)
    cube = std::make_unique<MyFastColourCube<4>>();
  else if (inBits == 5)
    cube = std::make_unique<MyFastColourCube<5>>();
  else
    cube = std::make_unique<MyFastColourCube<6>>();
  if (inWidth > 0 && inHeight > 0) cube->SetSize(inWidth, inHeight);
  return cube;
}

}  // namespace vek::gfx
