#include "unit_webcam_service/playtime/cubes/colour/RGBComponentCube.h"

#include "unit_webcam_service/playtime/cubes/colour/CubeFlags.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/Atomic.h"
#include "vek/Diagnostics.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <new>

namespace vek::gfx {

namespace {

// The global filter kind of the binary component cube.
constexpr int32_t kBinaryFilterKind = 8;

// Cell size in pixels as a divisor of the width, by quality.
struct QualityDivisor {
  int32_t mQuality;  // -1: any other
  int32_t mDivisor;
};
constexpr QualityDivisor kCellDivisors[] = {{1, 24}, {2, 36}, {-1, 12}};

struct CellModeDecay {
  int32_t mMode;  // -1: any other
  float mDecay;
};
constexpr CellModeDecay kDecays[] = {{1, 0.0f}, {2, 0.99f}, {3, 0.7f}, {4, 1.0f}, {-1, 0.9f}};

template <class T, size_t N>
const T& PickByKey(const T (&inTable)[N], int32_t inKey, int32_t T::*inMember) {
  for (const T& entry : inTable)
    if (entry.*inMember == inKey) return entry;
  return inTable[N - 1];
}

int Median(int inA, int inB, int inC) { return std::max(std::min(inA, inB), std::min(std::max(inA, inB), inC)); }

}  // namespace

RGBComponentCube::RGBComponentCube(const lumora::PlayTimeParams& inParams, const ImageDescriptor&, int32_t inWidth,
                                   int32_t inHeight)
    : mWidth(inWidth), mHeight(inHeight) {
  mBinary = CurrentAlgorithmFlag(inParams, kCubeFilterKindFlag) == kBinaryFilterKind;
  const int32_t divisor =
      PickByKey(kCellDivisors, CurrentAlgorithmFlag(inParams, kCubeQualityFlag), &QualityDivisor::mQuality).mDivisor;
  mDecay = PickByKey(kDecays, CurrentAlgorithmFlag(inParams, kCubeCellModeFlag), &CellModeDecay::mMode).mDecay;
  const int32_t size = inWidth / divisor;
  if (size <= 0 || inHeight <= 0) return;
  const int32_t columns = (inWidth + size - 1) / size;
  const int32_t rows = (inHeight + size - 1) / size;
  if (columns <= 0 || rows <= 0) return;
  mColumns = columns;
  mRows = rows;
  mCells.assign(size_t(columns) * size_t(rows), ComponentCubeCell{});
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j) {
      ComponentCubeCell& cell = mCells[size_t(j + i * columns)];
      cell.mX0 = j * inWidth / columns;
      cell.mX1 = (j + 1) * inWidth / columns;
      cell.mY0 = i * inHeight / rows;
      cell.mY1 = (i + 1) * inHeight / rows;
    }
}

void RGBComponentCube::Update(const Image& inColour, const Image& inGrey, float) {
  ProfileScope scope("RGBComponentCube");
  if (mCells.empty()) return;
  // The cells' rectangles index both images directly: smaller ones are not learned from.
  auto covers = [this](const Image& inImage) {
    return inImage.IsValid() && int64_t(inImage.GetWidth()) >= mWidth && int64_t(inImage.GetHeight()) >= mHeight;
  };
  if (!covers(inColour) || !covers(inGrey)) return;
  mColour = ImageView<vekBGR>(inColour);
  mGrey = ImageView<vekA>(inGrey);
  mItemCounter = 0;
  // A pixel adds to three tables (about six light pixels' work); a cell then smooths and decays
  // its three tables of 256 entries.
  const int64_t work = 6 * int64_t(mWidth) * mHeight + 3072 * int64_t(mCells.size());
  RunJobOnPool(*this, &RGBComponentCube::UpdateCells, nullptr, work);
  mColour = ImageView<vekBGR>();
  mGrey = ImageView<vekA>();
}

void RGBComponentCube::UpdateCells(int) {
  for (;;) {
    const int32_t k = AtomicIncrement(&mItemCounter);
    if (k >= int32_t(mCells.size())) break;
    ComponentCubeCell& cell = mCells[size_t(k)];
    for (int32_t y = cell.mY0; y < cell.mY1; ++y) {
      const uint8_t* colour = mColour.GetRow(y);
      const uint8_t* grey = mGrey.GetRow(y);
      for (int32_t x = cell.mX0; x < cell.mX1; ++x) {
        const int v = grey[x];
        const uint8_t* c = colour + 3 * x;
        if (!mBinary) {
          for (int m = 0; m < 3; ++m) {
            cell.mAccumulators[m][c[m]].mSum += float(v);
            cell.mAccumulators[m][c[m]].mWeight += 1.0f;
          }
        } else if (v != 128) {
          const int a = v < 128 ? 128 - v : v - 128;
          const float t = v < 128 ? 0.0f : float(255 * a);
          for (int m = 0; m < 3; ++m) {
            cell.mAccumulators[m][c[m]].mWeight += float(a);
            cell.mAccumulators[m][c[m]].mSum += t;
          }
        }
      }
    }
    for (int m = 0; m < 3; ++m) SmoothTable(cell, m);
  }
}

void RGBComponentCube::SmoothTable(ComponentCubeCell& ioCell, int inChannel) {
  ComponentCubeEntry* acc = ioCell.mAccumulators[inChannel];
  ComponentCubeEntry* table = ioCell.mTables[inChannel];
  // A running box of the 7 values v - 3 .. v + 3.
  float sum = acc[0].mSum + acc[1].mSum + acc[2].mSum;
  float weight = acc[0].mWeight + acc[1].mWeight + acc[2].mWeight;
  for (int v = 0; v < 256; ++v) {
    if (v + 3 < 256) {
      sum += acc[v + 3].mSum;
      weight += acc[v + 3].mWeight;
    }
    if (v - 4 >= 0) {
      sum -= acc[v - 4].mSum;
      weight -= acc[v - 4].mWeight;
    }
    table[v] = {sum, weight};
  }
  if (mDecay == 0.0f) {
    std::fill(acc, acc + 256, ComponentCubeEntry{0.0f, 0.0f});
  } else if (mDecay != 1.0f) {
    for (int v = 0; v < 256; ++v) {
      acc[v].mSum *= mDecay;
      acc[v].mWeight *= mDecay;
    }
  }
}

void RGBComponentCube::Apply(const Image& inColour, Image& ioGrey) {
  ProfileScope scope("RGBComponentCube - apply");
  if (mCells.empty()) return;
  mColour = ImageView<vekBGR>(inColour);
  if (!ioGrey.IsValid() || int64_t(ioGrey.GetWidth()) < mColour.GetWidth() ||
      int64_t(ioGrey.GetHeight()) < mColour.GetHeight()) {
    mColour = ImageView<vekBGR>();
    return;
  }
  mOutput = ImageView<vekA>::Writable(ioGrey);
  BuildSpans(mColour.GetWidth(), mColour.GetHeight());
  mItemCounter = 0;
  // A pixel blends four cells' entries and divides per channel: about 32 light pixels' work.
  RunJobOnPool(*this, &RGBComponentCube::ApplySpans, nullptr, 32 * int64_t(mApplyWidth) * mApplyHeight);
  mColour = ImageView<vekBGR>();
  mOutput = ImageView<vekA>();
}

void RGBComponentCube::BuildSpans(int32_t inWidth, int32_t inHeight) {
  if ((inWidth == mApplyWidth && inHeight == mApplyHeight) || mCells.empty()) return;
  mApplyWidth = inWidth;
  mApplyHeight = inHeight;
  mSpans.clear();
  mSpans.reserve(size_t(mColumns + 1) * size_t(mRows + 1));
  const int32_t hx = inWidth / (2 * mColumns);
  const int32_t hy = inHeight / (2 * mRows);
  auto cell = [this](int32_t inRow, int32_t inColumn) { return &mCells[size_t(inColumn + inRow * mColumns)]; };
  for (int32_t i = 0; i <= mRows; ++i) {
    const int32_t top = std::max(i - 1, 0);
    const int32_t bottom = std::min(i, mRows - 1);
    const int32_t ya = std::max(i * inHeight / mRows - hy, 0);
    const int32_t yb = std::min((i + 1) * inHeight / mRows - hy, inHeight);
    if (ya >= yb) continue;
    for (int32_t j = 0; j <= mColumns; ++j) {
      const int32_t left = std::max(j - 1, 0);
      const int32_t right = std::min(j, mColumns - 1);
      const int32_t xa = std::max(j * inWidth / mColumns - hx, 0);
      const int32_t xb = std::min((j + 1) * inWidth / mColumns - hx, inWidth);
      if (xa >= xb) continue;
      mSpans.push_back({xa, xb, ya, yb, cell(top, left), cell(top, right), cell(bottom, left), cell(bottom, right),
                        float(1.0 / double(xb - xa)), float(1.0 / double(yb - ya))});
    }
  }
  mSpans.shrink_to_fit();
}

void RGBComponentCube::ApplySpans(int) {
  for (;;) {
    const int32_t k = AtomicIncrement(&mItemCounter);
    if (k >= int32_t(mSpans.size())) break;
    const ComponentCubeSpan& span = mSpans[size_t(k)];
    float gy = span.mDy / 2.0f;
    for (int32_t y = span.mY0; y < span.mY1; ++y, gy += span.mDy) {
      const uint8_t* colour = mColour.GetRow(y);
      uint8_t* out = mOutput.GetRow(y);
      float gx = span.mDx / 2.0f;
      for (int32_t x = span.mX0; x < span.mX1; ++x, gx += span.mDx) {
        int estimate[3];
        for (int m = 0; m < 3; ++m) {
          const int b = colour[3 * x + m];
          const ComponentCubeEntry& tl = span.mTopLeft->mTables[m][b];
          const ComponentCubeEntry& tr = span.mTopRight->mTables[m][b];
          const ComponentCubeEntry& bl = span.mBottomLeft->mTables[m][b];
          const ComponentCubeEntry& br = span.mBottomRight->mTables[m][b];
          const float topW = tl.mWeight + (tr.mWeight - tl.mWeight) * gx;
          const float w = topW + ((bl.mWeight + (br.mWeight - bl.mWeight) * gx) - topW) * gy;
          if (w != 0.0f) {
            const float topS = tl.mSum + (tr.mSum - tl.mSum) * gx;
            const float s = topS + ((bl.mSum + (br.mSum - bl.mSum) * gx) - topS) * gy;
            // Clamped first so that a near-empty weight cannot overflow the conversion; the median
            // commutes with the clamp, so the painted byte is unchanged.
            estimate[m] = int(std::clamp(s / w, -1.0f, 256.0f));
          } else {
            estimate[m] = 128;
          }
        }
        const int value = Median(estimate[0], estimate[1], estimate[2]);
        out[x] = uint8_t(std::clamp(value, 0, 255));
      }
    }
  }
}

std::unique_ptr<VirtualCube> CreateRGBComponentCube(const lumora::PlayTimeParams& inParams,
                                                    const ImageDescriptor& inProcessing, int32_t inWidth,
                                                    int32_t inHeight) {
  return std::make_unique<RGBComponentCube>(inParams, inProcessing, inWidth, inHeight);
}

}  // namespace vek::gfx
