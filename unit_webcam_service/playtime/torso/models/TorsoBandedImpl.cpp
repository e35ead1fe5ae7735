#include "unit_webcam_service/playtime/torso/models/TorsoBandedImpl.h"

#include "unit_webcam_service/gfx/filters/EdgeGrowing.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vek::gfx {

namespace {

constexpr int kLevels = 32;
constexpr int kTextureLevels = 16;
constexpr int32_t kStartCost = 10000;
// Row 0 starts anywhere within this many grid columns of the face centre.
constexpr int kStartSpread = 8;
// A cell's evidence is its mean probability less this.
constexpr int32_t kEvidenceOffset = 96;
constexpr int kWidthChangeCost = 4;
constexpr int kCentreShiftCost = 6;
constexpr int kMaxCentreShift = 2;
// Grid row of the face box's top.
constexpr int kFaceTopRow = 12;

// The grid's unit: a sixteenth of the face width.
float GridUnit(const Rect& inFace) { return float(inFace.x1 - inFace.x0) / 16.0f; }

}  // namespace

std::unique_ptr<TorsoBanded> CreateTorsoBanded() {
  return std::unique_ptr<TorsoBanded>(new (std::nothrow) TorsoBandedImpl());
}

TorsoBandedImpl::TorsoBandedImpl()
    : mQuantizer(kLevels, kTextureLevels, TorsoQuantizer::Kind_RGBTextureRect),
      mForeground(&mQuantizer),
      mBackground(&mQuantizer),
      mPlanes(size_t(kHalfWidths) * kGridRows * kGridColumns, 0),
      mBandTable(kTorsoBandTable),
      mCells(size_t(kGridRows) * kGridColumns, 0),
      mCellSums(mCells.size(), 0),
      mCellCounts(mCells.size(), 0),
      mCosts(size_t(kGridRows) * kGridColumns * kHalfWidths) {}

bool TorsoBandedImpl::Fit(const Image& inImage, const Rect& inFaceBox, Image& ioOutput) {
  if (inFaceBox.IsEmpty() || !inImage.IsValid() || inImage.GetBytesPerPixel() != 3 || inImage.GetPixels() == nullptr)
    return false;
  const int W = int(inImage.GetWidth()), H = int(inImage.GetHeight());
  ioOutput.Allocate(uint32_t(W), uint32_t(H), PixelFormat_UInt8);
  mScratch.Allocate(uint32_t(W), uint32_t(H), PixelFormat_UInt8);
  if (ioOutput.GetPixels() == nullptr || mScratch.GetPixels() == nullptr) return false;
  mWidth = W;
  mHeight = H;
  mQuantizer.Accumulate(inImage, true);
  if (!mQuantizer.ComputeBins(inImage, mBins)) return false;

  // Template learning: the widest allowed stack bounds the background, the middle one the foreground.
  BandStack widest, middle;
  for (int g = 0; g < kGridRows; ++g) {
    widest[size_t(g)] = Band{kGridCentre, mBandTable[size_t(g)].mMaxHalfWidth};
    middle[size_t(g)] = Band{kGridCentre, (mBandTable[size_t(g)].mMinHalfWidth + mBandTable[size_t(g)].mMaxHalfWidth + 1) / 2};
  }
  RasteriseBands(inFaceBox, widest, ioOutput);
  RasteriseBands(inFaceBox, middle, mScratch);
  LearnTemplates(ioOutput);

  // The last grid row whose image row lies inside the frame.
  const float u = GridUnit(inFaceBox);
  int last = -1;
  for (int g = 0; g < kGridRows; ++g) {
    const float y = float(inFaceBox.y0) + float(g - kFaceTopRow) * u;
    if (y >= 0.0f && y < float(H)) last = g;
  }
  FillCells(inFaceBox);
  FillPlanes(std::max(last, 0));
  uint8_t* out = ioOutput.GetWritablePixels();
  const int stride = ioOutput.GetStride();
  if (!FitBands(last)) {
    // No path reached the last row: nothing is found, and nothing is learned from it.
    for (int y = 0; y < H; ++y) std::memset(out + int64_t(y) * stride, 0, size_t(W));
    return true;
  }
  RasteriseBands(inFaceBox, mBands, ioOutput);

  const int layers = std::max(1, H * 4 / 180);
  const Rect whole{0, 0, W, H};
  AddEdgeInRect(ioOutput, whole, 0, 255, 128, layers);
  AddEdgeInRect(ioOutput, whole, 128, 0, 128, layers);

  KeepHistogramsInRange(mForeground, mBackground, int64_t(W) * H, mTotalLimit);
  out = ioOutput.GetWritablePixels();
  for (int y = 0; y < H; ++y) {
    const uint8_t* tri = out + int64_t(y) * stride;
    const int32_t* bins = reinterpret_cast<const int32_t*>(mBins.GetRow(y));
    for (int x = 0; x < W; ++x) {
      if (tri[x] >= 129) {
        mForeground.Add(bins[x]);
      } else if (tri[x] < 128) {
        mBackground.Add(bins[x]);
      }
    }
  }
  return true;
}

void TorsoBandedImpl::LearnTemplates(Image& ioOutput) {
  const int W = mWidth, H = mHeight;
  KeepHistogramsInRange(mForeground, mBackground, int64_t(W) * H, mTotalLimit);
  for (int y = 0; y < H; ++y) {
    const uint8_t* outer = ioOutput.GetRow(y);
    const uint8_t* inner = mScratch.GetRow(y);
    const int32_t* bins = reinterpret_cast<const int32_t*>(mBins.GetRow(y));
    for (int x = 0; x < W; ++x) {
      if (inner[x] == 255) {
        mForeground.Add(bins[x]);
      } else if (outer[x] == 0) {
        mBackground.Add(bins[x]);
      }
    }
  }
}

void TorsoBandedImpl::FillCells(const Rect& inFaceBox) {
  const int W = mWidth, H = mHeight;
  const float u = GridUnit(inFaceBox);
  const int centreX = (inFaceBox.x0 + inFaceBox.x1) / 2;
  const int y0 = int(float(inFaceBox.y0) - float(kFaceTopRow) * u + 0.5f);
  const int yEnd = int(float(inFaceBox.y0) + float(kGridRows - kFaceTopRow) * u + 0.5f);
  const int x0 = int(float(centreX) - float(kGridCentre) * u + 0.5f);
  const int xEnd = int(float(centreX) + float(kGridCentre) * u + 0.5f);
  const int top = std::clamp(y0, 0, H), bottom = std::clamp(yEnd, 0, H);
  const int left = std::clamp(x0, 0, W), right = std::clamp(xEnd, 0, W);
  std::fill(mCellSums.begin(), mCellSums.end(), 0);
  std::fill(mCellCounts.begin(), mCellCounts.end(), 0);

  const double fgTotal = mForeground.GetTotal(), bgTotal = mBackground.GetTotal();
  const double p = fgTotal + bgTotal > 0.0 ? fgTotal / (fgTotal + bgTotal) : 0.0;
  const int32_t* fg = mForeground.GetCounts();
  const int32_t* bg = mBackground.GetCounts();
  // The last row and column of the region can map one past the grid: they join the grid's edge.
  std::vector<int> columns(size_t(std::max(right - left, 0)));
  for (int x = left; x < right; ++x)
    columns[size_t(x - left)] = std::min(kGridColumns - 1, int(float(x - x0) / u));
  for (int y = top; y < bottom; ++y) {
    const int g = std::min(kGridRows - 1, int(float(y - y0) / u));
    const int32_t* bins = reinterpret_cast<const int32_t*>(mBins.GetRow(y));
    int32_t* sums = mCellSums.data() + size_t(g) * kGridColumns;
    int32_t* counts = mCellCounts.data() + size_t(g) * kGridColumns;
    for (int x = left; x < right; ++x) {
      const int32_t bin = bins[x];
      const double num = p * fg[bin];
      const double den = num + (1.0 - p) * bg[bin];
      const int32_t value = den == 0.0 ? 128 : int32_t(255.0 * num / den + 0.5);
      const int k = columns[size_t(x - left)];
      sums[k] += value;
      ++counts[k];
    }
  }
  for (size_t i = 0; i < mCells.size(); ++i) mCells[i] = mCellCounts[i] > 0 ? mCellSums[i] / mCellCounts[i] : 0;
}

void TorsoBandedImpl::FillPlanes(int inRows) {
  // The search reads no row from the last one on.
  std::fill(mPlanes.begin(), mPlanes.begin() + ptrdiff_t(size_t(inRows) * kGridColumns * kHalfWidths), 0);
  for (int g = 0; g < inRows; ++g) {
    const TorsoBand& band = mBandTable[size_t(g)];
    const int32_t* cells = mCells.data() + size_t(g) * kGridColumns;
    for (int k = kGridCentre - band.mCentreRange; k <= kGridCentre + band.mCentreRange; ++k) {
      if (k < 0 || k >= kGridColumns) continue;
      int32_t sum = cells[k] - kEvidenceOffset;
      for (int w = 1; w <= band.mMaxHalfWidth && w < kHalfWidths; ++w) {
        if (k - w < 0 || k + w >= kGridColumns) break;
        sum += cells[k - w] - kEvidenceOffset + cells[k + w] - kEvidenceOffset;
        Planes(g, k)[w] = sum;
      }
    }
  }
}

bool TorsoBandedImpl::FitBands(int inLast) {
  if (inLast < 1) return false;
  const int rows = inLast;  // grid rows 0 .. inLast - 1
  // A row's cells are only reached within its centre range (row 0: its start columns); nothing
  // outside is read or written, so only those are cleared.
  auto firstColumn = [&](int inRow) {
    return kGridCentre - (inRow == 0 ? std::max(kStartSpread, mBandTable[0].mCentreRange) : mBandTable[size_t(inRow)].mCentreRange);
  };
  for (int g = 0; g < rows; ++g) {
    const int lo = std::max(firstColumn(g), 0), hi = std::min(2 * kGridCentre - firstColumn(g), kGridColumns - 1);
    std::fill(&Cost(g, lo, 0), &Cost(g, hi, 0) + kHalfWidths, CostCell{0, 0, 0});
  }
  for (int c = kGridCentre - kStartSpread; c <= kGridCentre + kStartSpread; ++c)
    Cost(0, c, 0) = CostCell{kStartCost, int16_t(c), 0};
  for (int g = 0; g + 1 < rows; ++g) {
    const TorsoBand& band = mBandTable[size_t(g)];
    const TorsoBand& next = mBandTable[size_t(g + 1)];
    const int nextLo = kGridCentre - next.mCentreRange, nextHi = kGridCentre + next.mCentreRange;
    for (int w = band.mMinHalfWidth; w <= band.mMaxHalfWidth; ++w) {
      const int wLo = std::max(w - band.mMaxDecrease, 0), wHi = std::min(w + band.mMaxIncrease, kHalfWidths - 1);
      for (int c = kGridCentre - band.mCentreRange; c <= kGridCentre + band.mCentreRange; ++c) {
        const int32_t s = Cost(g, c, w).mCost;
        const int cLo = std::max(c - kMaxCentreShift, nextLo), cHi = std::min(c + kMaxCentreShift, nextHi);
        for (int c2 = cLo; c2 <= cHi; ++c2) {
          const int32_t shift = s - kCentreShiftCost * std::abs(c - c2);
          const int32_t* planes = Planes(g + 1, c2);
          CostCell* targets = &Cost(g + 1, c2, 0);
          for (int w2 = wLo; w2 <= wHi; ++w2) {
            const int32_t value = shift + planes[w2] - kWidthChangeCost * std::abs(w - w2);
            if (value > targets[w2].mCost) targets[w2] = CostCell{value, int16_t(c), int16_t(w)};
          }
        }
      }
    }
  }
  // The end: the best positive cell of the last row, half-widths first, then columns.
  const int end = rows - 1;
  int32_t best = 0;
  Band last{-1, -1};
  const int endLo = std::max(firstColumn(end), 0), endHi = std::min(2 * kGridCentre - firstColumn(end), kGridColumns - 1);
  for (int w = 0; w < kHalfWidths; ++w) {
    for (int c = endLo; c <= endHi; ++c) {
      if (Cost(end, c, w).mCost > best) {
        best = Cost(end, c, w).mCost;
        last = Band{c, w};
      }
    }
  }
  if (last.mCentre < 0) return false;
  mBands[size_t(end)] = last;
  for (int g = end; g > 0; --g) {
    const CostCell& cell = Cost(g, mBands[size_t(g)].mCentre, mBands[size_t(g)].mHalfWidth);
    mBands[size_t(g - 1)] = Band{cell.mColumn, cell.mHalfWidth};
  }
  // Rows the path reached with no more than its start cost found no torso.
  for (int g = 0; g < end; ++g) {
    if (g == 0 || Cost(g, mBands[size_t(g)].mCentre, mBands[size_t(g)].mHalfWidth).mCost <= kStartCost)
      mBands[size_t(g)].mHalfWidth = 0;
  }
  for (int g = rows; g < kGridRows; ++g) mBands[size_t(g)] = last;
  return true;
}

void TorsoBandedImpl::RasteriseBands(const Rect& inFaceBox, const BandStack& inBands, Image& ioImage) const {
  const int W = int(ioImage.GetWidth()), H = int(ioImage.GetHeight());
  const float u = GridUnit(inFaceBox);
  const int centreX = (inFaceBox.x0 + inFaceBox.x1) / 2;
  std::vector<int> left(size_t(H), W), right(size_t(H), 0);
  for (int side = 0; side < 2; ++side) {
    std::vector<int>& rows = side == 0 ? left : right;
    float xs[kGridRows], ys[kGridRows];
    for (int g = 0; g < kGridRows; ++g) {
      const Band& band = inBands[size_t(g)];
      const int half = int(float(band.mHalfWidth) * u);
      const float x = (float(band.mCentre - kGridCentre) + 0.5f) * u + float(centreX);
      xs[g] = side == 0 ? x - float(half) : x + float(half) + (half != 0 ? 1.0f : 0.0f);
      ys[g] = float(inFaceBox.y0) + float(g - kFaceTopRow) * u;
    }
    // Each segment writes the image rows r with y(upper) <= r < y(lower).
    for (int g = 0; g + 1 < kGridRows; ++g) {
      const float ya = ys[g], yb = ys[g + 1];
      const int first = std::max(0, int(std::ceil(ya))), end = std::min(H, int(std::ceil(yb)));
      for (int r = first; r < end; ++r) {
        const float x = xs[g] + (xs[g + 1] - xs[g]) * (float(r) - ya) / (yb - ya);
        rows[size_t(r)] = std::clamp(int(x), 0, W);
      }
    }
  }
  uint8_t* pixels = ioImage.GetWritablePixels();
  const int stride = ioImage.GetStride();
  int previousLeft = 0, previousRight = 0;
  for (int y = 0; y < H; ++y) {
    const int l = std::max(left[size_t(y)], 0), r = std::min(right[size_t(y)], W);
    if (r > l) {
      previousLeft = l;
      previousRight = r;
    }
    uint8_t* row = pixels + int64_t(y) * stride;
    std::memset(row, 0, size_t(W));
    if (previousRight > previousLeft) std::memset(row + previousLeft, 255, size_t(previousRight - previousLeft));
  }
}

}  // namespace vek::gfx
