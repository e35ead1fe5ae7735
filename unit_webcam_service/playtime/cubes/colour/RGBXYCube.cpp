#include "unit_webcam_service/playtime/cubes/colour/RGBXYCube.h"

#include "unit_webcam_service/playtime/cubes/colour/CubeFlags.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/Atomic.h"
#include "vek/CpuFeatures.h"
#include "vek/Diagnostics.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cstddef>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vek::gfx {

namespace {

struct RGBXYGeometry {
  int32_t mQuality;  // -1: any other
  int32_t mPositionBins;
  int32_t mColourBins;
};
constexpr RGBXYGeometry kGeometries[] = {{1, 20, 32}, {2, 20, 50}, {-1, 10, 32}};

enum class CellKind { ClearIIR, IIR, NoIIR };
struct RGBXYCellMode {
  int32_t mMode;  // -1: any other
  CellKind mKind;
  double mParameter;
};
constexpr RGBXYCellMode kCellModes[] = {
    {1, CellKind::ClearIIR, 0.0}, {2, CellKind::IIR, 1000.0}, {3, CellKind::IIR, 10.0},
    {4, CellKind::NoIIR, 1.0},    {-1, CellKind::IIR, 100.0}};

// A pixel reaches the 32 corners of its cell: learning reads and writes each (about 96 light
// pixels' work), painting reads each, eight pixels at a time (about 32).
constexpr int64_t kSplatWork = 96;
constexpr int64_t kPaintWork = 32;

template <class T, size_t N>
const T& Pick(const T (&inTable)[N], int32_t inKey) {
  for (const T& entry : inTable)
    if (entry.mMode == inKey) return entry;
  return inTable[N - 1];
}
const RGBXYGeometry& PickGeometry(int32_t inQuality) {
  for (const RGBXYGeometry& entry : kGeometries)
    if (entry.mQuality == inQuality) return entry;
  return kGeometries[2];
}

// Every corner of the five-dimensional cell a pixel falls in (y, x and the three colour channels,
// each with one bin or two): inVisit(weight, cell index), the weight being inScale times the five
// bin weights, multiplied in that order.
template <class Visit>
inline void ForEachCorner(float inScale, const BinInterpolationEntry& inY, const BinInterpolationEntry& inX,
                          const BinInterpolationEntry& in0, const BinInterpolationEntry& in1,
                          const BinInterpolationEntry& in2, Visit&& inVisit) {
  for (int iy = 0; iy < inY.mCount; ++iy) {
    const float wy = iy ? inY.mWeight1 : inY.mWeight0;
    const int32_t cy = iy ? inY.mIndex1 : inY.mIndex0;
    for (int ix = 0; ix < inX.mCount; ++ix) {
      const float wx = ix ? inX.mWeight1 : inX.mWeight0;
      const int32_t cx = cy + (ix ? inX.mIndex1 : inX.mIndex0);
      for (int i0 = 0; i0 < in0.mCount; ++i0) {
        const float w0 = i0 ? in0.mWeight1 : in0.mWeight0;
        const int32_t c0 = cx + (i0 ? in0.mIndex1 : in0.mIndex0);
        for (int i1 = 0; i1 < in1.mCount; ++i1) {
          const float w1 = i1 ? in1.mWeight1 : in1.mWeight0;
          const int32_t c1 = c0 + (i1 ? in1.mIndex1 : in1.mIndex0);
          for (int i2 = 0; i2 < in2.mCount; ++i2) {
            const float w2 = i2 ? in2.mWeight1 : in2.mWeight0;
            inVisit(inScale * wy * wx * w0 * w1 * w2, c1 + (i2 ? in2.mIndex1 : in2.mIndex0));
          }
        }
      }
    }
  }
}

// Images of the sizes the cube can work with: a grey image covering the colour image.
bool GreyCovers(const Image& inGrey, const ImageView<vekBGR>& inColour) {
  return inGrey.IsValid() && int64_t(inGrey.GetWidth()) >= inColour.GetWidth() &&
         int64_t(inGrey.GetHeight()) >= inColour.GetHeight();
}

}  // namespace

template <class Cell>
RGBXYCube<Cell>::RGBXYCube(int32_t inWidth, int32_t inHeight, int32_t inBinsX, int32_t inBinsY, int32_t inBins0,
                           int32_t inBins1, int32_t inBins2, double inParameter)
    : mUpdateWidth(inWidth),
      mUpdateHeight(inHeight),
      mBinsX(inBinsX),
      mBinsY(inBinsY),
      mBins0(inBins0),
      mBins1(inBins1),
      mBins2(inBins2),
      mStrideY(inBinsX),
      mStride0(inBinsX * inBinsY),
      mStride1(inBinsX * inBinsY * inBins0),
      mStride2(inBinsX * inBinsY * inBins0 * inBins1),
      mMemoryWeight(inParameter * 16384.0 / 100.0) {}

template <class Cell>
bool RGBXYCube<Cell>::Allocate(int32_t inWidth, int32_t inHeight) {
  if (mAllocated && inWidth == mUpdateWidth && inHeight == mUpdateHeight) return true;
  mUpdateWidth = inWidth;
  mUpdateHeight = inHeight;
  mAllocated = false;
  // The old cells go first: at the finest quality two generations would not fit side by side.
  mCells.reset();
  mCellCount = 0;
  bool tables = true;
  int32_t s = 0;
  try {
    s = BuildBinInterpolation(mTableX, inWidth, mBinsX, 1);
    s = BuildBinInterpolation(mTableY, inHeight, mBinsY, s);
    s = BuildBinInterpolation(mTable0, 256, mBins0, s);
    s = BuildBinInterpolation(mTable1, 256, mBins1, s);
    s = BuildBinInterpolation(mTable2, 256, mBins2, s);
  } catch (const std::bad_alloc&) {
    tables = false;
  }
  if (tables && s > 0) mCells.reset(static_cast<Cell*>(std::calloc(size_t(s), sizeof(Cell))));
  if (!mCells) {
    // The cube stays empty: learning skips its passes and painting leaves the grey image alone.
    if (!mReportedNoMemory) {
      DebugPrint("RGBXYCube: no memory for %d x %d x %d x %d x %d cells\n", mBinsX, mBinsY, mBins0, mBins1, mBins2);
      mReportedNoMemory = true;
    }
    return false;
  }
  mCellCount = size_t(s);
  for (int phase = 0; phase < 2; ++phase) {
    mGroupStarts[phase].clear();
    mGroupEnds[phase].clear();
  }
  for (int32_t y = 0; y < inHeight;) {
    const int32_t bin = mTableY[size_t(y)].mIndex0 / mStrideY;
    int32_t end = y + 1;
    while (end < inHeight && mTableY[size_t(end)].mIndex0 / mStrideY == bin) ++end;
    mGroupStarts[bin & 1].push_back(y);
    mGroupEnds[bin & 1].push_back(end);
    y = end;
  }
  mAllocated = true;
  mPass = 1;
  return true;
}

template <class Cell>
void RGBXYCube<Cell>::Update(const Image& inColour, const Image& inGrey, float inReset) {
  ProfileScope scope(Cell::kScopeName);
  mColour = ImageView<vekBGR>(inColour);
  if (mColour.GetWidth() > 0 && !GreyCovers(inGrey, mColour)) {
    mColour = ImageView<vekBGR>();
    return;
  }
  mGrey = ImageView<vekA>(inGrey);
  if (Allocate(mColour.GetWidth(), mColour.GetHeight())) {
    mCurrentWeight = inReset > 0.5f ? 0.0 : mMemoryWeight;
    ++mPass;
    // Each phase learns about half the rows.
    const int64_t phaseWork = kSplatWork * mColour.GetWidth() * mColour.GetHeight() / 2;
    for (mPhase = 0; mPhase < 2; ++mPhase) {
      mRowCounter = 0;
      RunJobOnPool(*this, &RGBXYCube::UpdateRows, nullptr, phaseWork);
    }
  }
  mColour = ImageView<vekBGR>();
  mGrey = ImageView<vekA>();
}

template <class Cell>
void RGBXYCube<Cell>::UpdateRows(int) {
  const std::vector<int32_t>& starts = mGroupStarts[mPhase];
  const std::vector<int32_t>& ends = mGroupEnds[mPhase];
  for (;;) {
    const int32_t group = AtomicIncrement(&mRowCounter);
    if (group >= int32_t(starts.size())) break;
    for (int32_t y = starts[size_t(group)]; y < ends[size_t(group)]; ++y) SplatRow(y);
  }
}

template <class Cell>
void RGBXYCube<Cell>::SplatRow(int32_t inY) {
  const uint8_t* colour = mColour.GetRow(inY);
  const uint8_t* grey = mGrey.GetRow(inY);
  const BinInterpolationEntry& ey = mTableY[size_t(inY)];
  const int32_t width = mColour.GetWidth();
  for (int32_t x = 0; x < width; ++x) {
    const int v = grey[x];
    const float d = float(128 - v);
    const float q = float(1.0 + 0.01 * double(d * d));
    const float value = float(v);
    const BinInterpolationEntry& ex = mTableX[size_t(x)];
    const BinInterpolationEntry& e0 = mTable0[colour[3 * x]];
    const BinInterpolationEntry& e1 = mTable1[colour[3 * x + 1]];
    const BinInterpolationEntry& e2 = mTable2[colour[3 * x + 2]];
    ForEachCorner(q, ey, ex, e0, e1, e2, [&](float inWeight, int32_t inCell) {
      Cell& cell = mCells.get()[size_t(inCell)];
      if constexpr (Cell::kStamped) {
        if (cell.mStamp != mPass) cell.Touch(mPass, mCurrentWeight);
      }
      cell.mWeight += inWeight;
      cell.mValueSum += inWeight * value;
    });
  }
}

template <class Cell>
void RGBXYCube<Cell>::Apply(const Image& inColour, Image& ioGrey) {
  ProfileScope scope("RGBXYCube - apply");
  mColour = ImageView<vekBGR>(inColour);
  if (!mAllocated || !GreyCovers(ioGrey, mColour)) {
    mColour = ImageView<vekBGR>();
    return;
  }
  mOutput = ImageView<vekA>::Writable(ioGrey);
  if (mColour.GetWidth() != mApplyWidth || mColour.GetHeight() != mApplyHeight) {
    mApplyWidth = mColour.GetWidth();
    mApplyHeight = mColour.GetHeight();
    const int32_t s = BuildBinInterpolation(mApplyX, mApplyWidth, mBinsX, 1);
    BuildBinInterpolation(mApplyY, mApplyHeight, mBinsY, s);
  }
  mRowCounter = 0;
  RunJobOnPool(*this, &RGBXYCube::ApplyRows, nullptr, kPaintWork * mApplyWidth * mApplyHeight);
  mColour = ImageView<vekBGR>();
  mOutput = ImageView<vekA>();
}

template <class Cell>
void RGBXYCube<Cell>::ApplyRows(int) {
  if (!mAllocated) return;
#if defined(__x86_64__)
  static const bool twin = CpuHasAVX2();
#endif
  const int32_t width = mColour.GetWidth();
  const int32_t height = mColour.GetHeight();
  const int32_t step = RowsPerClaim(kPaintWork * width);
  for (;;) {
    const int32_t first = AtomicAdd(&mRowCounter, step);
    if (first >= height) break;
    for (int32_t y = first; y < std::min(first + step, height); ++y) {
      int32_t done = 0;
#if defined(__x86_64__)
      if (twin) done = ApplyRowAVX2(y, 0, width, mColour.GetRow(y), mOutput.GetRow(y));
#endif
      ApplyRowPlain(y, done, width, mColour.GetRow(y), mOutput.GetRow(y));
    }
  }
}

template <class Cell>
void RGBXYCube<Cell>::ApplyRowPlain(int32_t inY, int32_t inFrom, int32_t inTo, const uint8_t* inColour,
                                    uint8_t* outRow) const {
  const BinInterpolationEntry& ey = mApplyY[size_t(inY)];
  for (int32_t x = inFrom; x < inTo; ++x) {
    const BinInterpolationEntry& ex = mApplyX[size_t(x)];
    const BinInterpolationEntry& e0 = mTable0[inColour[3 * x]];
    const BinInterpolationEntry& e1 = mTable1[inColour[3 * x + 1]];
    const BinInterpolationEntry& e2 = mTable2[inColour[3 * x + 2]];
    float sum = 0.0f, total = 0.0f;
    ForEachCorner(1.0f, ey, ex, e0, e1, e2, [&](float inWeight, int32_t inCell) {
      const Cell& cell = mCells.get()[size_t(inCell)];
      sum += inWeight * cell.mValueSum;
      total += inWeight * cell.mWeight;
    });
    if (total == 0.0f) {
      outRow[x] = 0;
    } else {
      const float mean = sum / total;
      outRow[x] = mean > 255.0f ? uint8_t(255) : uint8_t(int32_t(mean));
    }
  }
}

#if defined(__x86_64__)
template <class Cell>
VEK_AVX2 int32_t RGBXYCube<Cell>::ApplyRowAVX2(int32_t inY, int32_t inFrom, int32_t inTo, const uint8_t* inColour,
                                               uint8_t* outRow) const {
  static_assert(sizeof(Cell) % sizeof(float) == 0, "cells are whole floats");
  constexpr int32_t kFloats = int32_t(sizeof(Cell) / sizeof(float));
  // Lanes address cells as float indices.
  if (mCellCount > size_t(INT32_MAX / kFloats)) return 0;
  const float* cells = reinterpret_cast<const float*>(mCells.get());
  constexpr int kWeight = int(offsetof(Cell, mWeight) / sizeof(float));
  constexpr int kValueSum = int(offsetof(Cell, mValueSum) / sizeof(float));
  const BinInterpolationEntry& ey = mApplyY[size_t(inY)];
  const __m256i floatsPerCell = _mm256_set1_epi32(kFloats);
  const __m256i pairOrder = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  static_assert(kValueSum == kWeight + 1, "a cell's value sum follows its weight");
  const double* pairs = reinterpret_cast<const double*>(cells + kWeight);
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
  int32_t x = inFrom;
  for (; x + 8 <= inTo; x += 8) {
    // Per lane and axis (x, c0, c1, c2) both bins: an axis of one bin gets a second of weight 0 on
    // the same cell, which adds +0 to sums that are never -0, where the plain loop adds nothing;
    // so every lane adds its products in the plain order.
    alignas(32) int32_t index[4][2][8];
    alignas(32) float weight[4][2][8];
    for (int lane = 0; lane < 8; ++lane) {
      const BinInterpolationEntry* entries[4] = {&mApplyX[size_t(x + lane)], &mTable0[inColour[3 * (x + lane)]],
                                                 &mTable1[inColour[3 * (x + lane) + 1]],
                                                 &mTable2[inColour[3 * (x + lane) + 2]]};
      for (int a = 0; a < 4; ++a) {
        const BinInterpolationEntry& e = *entries[a];
        const bool two = e.mCount == 2;
        index[a][0][lane] = e.mIndex0;
        index[a][1][lane] = two ? e.mIndex1 : e.mIndex0;
        weight[a][0][lane] = e.mWeight0;
        weight[a][1][lane] = two ? e.mWeight1 : 0.0f;
      }
    }
    __m256i indices[4][2];
    __m256 weights[4][2];
    for (int a = 0; a < 4; ++a)
      for (int i = 0; i < 2; ++i) {
        indices[a][i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(index[a][i]));
        weights[a][i] = _mm256_load_ps(weight[a][i]);
      }
    __m256 sum = _mm256_setzero_ps(), total = _mm256_setzero_ps();
    for (int iy = 0; iy < ey.mCount; ++iy) {
      // 1 x wy is wy itself.
      const __m256 wy = _mm256_set1_ps(iy ? ey.mWeight1 : ey.mWeight0);
      const __m256i cy = _mm256_set1_epi32(iy ? ey.mIndex1 : ey.mIndex0);
      for (int ix = 0; ix < 2; ++ix) {
        const __m256 wx = _mm256_mul_ps(wy, weights[0][ix]);
        const __m256i cx = _mm256_add_epi32(cy, indices[0][ix]);
        for (int i0 = 0; i0 < 2; ++i0) {
          const __m256 w0 = _mm256_mul_ps(wx, weights[1][i0]);
          const __m256i c0 = _mm256_add_epi32(cx, indices[1][i0]);
          for (int i1 = 0; i1 < 2; ++i1) {
            const __m256 w1 = _mm256_mul_ps(w0, weights[2][i1]);
            const __m256i c1 = _mm256_add_epi32(c0, indices[2][i1]);
            for (int i2 = 0; i2 < 2; ++i2) {
              const __m256 w = _mm256_mul_ps(w1, weights[3][i2]);
              // Each cell's weight and value sum as one 64-bit element, pixels 0, 1, 4, 5 in one
              // gather and 2, 3, 6, 7 in the other, so that picking the even and the odd floats
              // of the two gives them in pixel order.
              const __m256i cell = _mm256_permutevar8x32_epi32(
                  _mm256_mullo_epi32(_mm256_add_epi32(c1, indices[3][i2]), floatsPerCell), pairOrder);
              const __m256 low = _mm256_castpd_ps(_mm256_mask_i32gather_pd(
                  _mm256_setzero_pd(), pairs, _mm256_castsi256_si128(cell), all, 4));
              const __m256 high = _mm256_castpd_ps(_mm256_mask_i32gather_pd(
                  _mm256_setzero_pd(), pairs, _mm256_extracti128_si256(cell, 1), all, 4));
              const __m256 weights = _mm256_shuffle_ps(low, high, 0x88);
              const __m256 sums = _mm256_shuffle_ps(low, high, 0xDD);
              sum = _mm256_add_ps(sum, _mm256_mul_ps(w, sums));
              total = _mm256_add_ps(total, _mm256_mul_ps(w, weights));
            }
          }
        }
      }
    }
    const __m256 mean = _mm256_div_ps(sum, total);
    __m256i bytes = _mm256_cvttps_epi32(mean);
    bytes = _mm256_blendv_epi8(bytes, _mm256_set1_epi32(255),
                               _mm256_castps_si256(_mm256_cmp_ps(mean, _mm256_set1_ps(255.0f), _CMP_GT_OQ)));
    bytes = _mm256_andnot_si256(_mm256_castps_si256(_mm256_cmp_ps(total, _mm256_setzero_ps(), _CMP_EQ_OQ)), bytes);
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outRow + x), _mm_packus_epi16(words, words));
  }
  return x - inFrom;
}
#endif

template class RGBXYCube<CellClearIIR>;
template class RGBXYCube<CellIIR>;
template class RGBXYCube<CellNoIIR>;

std::unique_ptr<VirtualCube> CreateRGBXYCube(const lumora::PlayTimeParams& inParams, const ImageDescriptor&,
                                             int32_t inWidth, int32_t inHeight) {
  const RGBXYGeometry& g = PickGeometry(CurrentAlgorithmFlag(inParams, kCubeQualityFlag));
  const RGBXYCellMode& mode = Pick(kCellModes, CurrentAlgorithmFlag(inParams, kCubeCellModeFlag));
  const int32_t p = g.mPositionBins, c = g.mColourBins;
  switch (mode.mKind) {
    case CellKind::ClearIIR:
      return std::make_unique<RGBXYCube<CellClearIIR>>(inWidth, inHeight, p, p, c, c, c, mode.mParameter);
    case CellKind::NoIIR:
      return std::make_unique<RGBXYCube<CellNoIIR>>(inWidth, inHeight, p, p, c, c, c, mode.mParameter);
    case CellKind::IIR:
      break;
  }
  return std::make_unique<RGBXYCube<CellIIR>>(inWidth, inHeight, p, p, c, c, c, mode.mParameter);
}

}  // namespace vek::gfx
