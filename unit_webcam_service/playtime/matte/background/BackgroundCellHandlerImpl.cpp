#include "unit_webcam_service/playtime/matte/background/BackgroundCellHandlerImpl.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace vek::gfx {

namespace {

constexpr float kClassifyDistance = 48.0f;
constexpr int kHandlerDistanceBins = 1024;

float ModeDistance(const float* inColour, const uint8_t* inPixel) {
  return std::fabs(inColour[0] - float(inPixel[0])) + std::fabs(inColour[1] - float(inPixel[1])) +
         std::fabs(inColour[2] - float(inPixel[2]));
}

bool IsThreeByte(const Image& inImage) {
  return inImage.IsValid() && inImage.GetBytesPerPixel() == 3 && inImage.GetPixels() != nullptr;
}

}  // namespace

std::unique_ptr<BackgroundCellHandler> CreateBackgroundCellHandler() {
  return std::unique_ptr<BackgroundCellHandler>(new (std::nothrow) BackgroundCellHandlerImpl());
}

void BackgroundCellHandlerImpl::ResizeGrid(int32_t inWidth, int32_t inHeight) {
  if (inWidth == mWidth && inHeight == mHeight) return;
  mCells.clear();
  mWidth = inWidth;
  mHeight = inHeight;
  if (inWidth > 0 && inHeight > 0) {
    try {
      mCells.assign(size_t(inWidth) * size_t(inHeight), BackgroundCell());
    } catch (const std::bad_alloc&) {
      // No cells: the grid is empty until an input of another size comes.
      mCells.clear();
    }
  }
  if (mCells.empty()) mWidth = mHeight = 0;
}

namespace {

// Light pixels' work a cell costs in each pass: learning matches the pixel against the cell's
// modes and updates one; classifying picks the strongest and measures the distance; the drift
// adds to every mode; the colour curve looks every mode's channels up in its table.
constexpr int64_t kLearnWork = 16;
constexpr int64_t kClassifyWork = 8;
constexpr int64_t kDriftWork = 4;
constexpr int64_t kCurveWork = 16;

// Calls inRow for every row of a claim, a claim being about a light row job's claim of work.
template <class F>
void ForClaimedRows(std::atomic<int32_t>& ioCounter, int32_t inWidth, int32_t inHeight, int64_t inWork, F&& inRow) {
  const int32_t step = RowsPerClaim(inWork * inWidth);
  ForEachClaimedRow(ioCounter, inHeight, step, [&](int32_t y) { inRow(y); });
}

}  // namespace

bool BackgroundCellHandlerImpl::CellColoursFit() const {
  return mWidth > 0 && mCellColours.IsValid() && mCellColours.GetFormat() == PixelFormat_RGB32f &&
         mCellColours.GetPixels() != nullptr && int32_t(mCellColours.GetWidth()) == mWidth &&
         int32_t(mCellColours.GetHeight()) == mHeight;
}

void BackgroundCellHandlerImpl::Learn(const ImageView<vekBGR>& inFrame, const ImageView<vekA>& inScores) {
  if (inFrame.GetFirstPixel() == nullptr || inScores.GetFirstPixel() == nullptr ||
      inScores.GetWidth() != inFrame.GetWidth() || inScores.GetHeight() != inFrame.GetHeight())
    return;
  ResizeGrid(inFrame.GetWidth(), inFrame.GetHeight());
  if (mWidth != inFrame.GetWidth() || mHeight != inFrame.GetHeight()) return;
  mFrame = inFrame;
  mScores = inScores;
  mRowCounter.store(0);
  RunJobOnPool(*this, &BackgroundCellHandlerImpl::LearnRows, nullptr, kLearnWork * int64_t(mWidth) * mHeight);
}

void BackgroundCellHandlerImpl::LearnRows(int) {
  ForClaimedRows(mRowCounter, mWidth, mHeight, kLearnWork, [&](int32_t y) {
    const uint8_t* frame = mFrame.GetRow(y);
    const uint8_t* scores = mScores.GetRow(y);
    BackgroundCell* cells = Row(y);
    for (int32_t x = 0; x < mWidth; ++x) cells[x].Learn(frame + 3 * x, float(int(scores[x]) - 128));
  });
}

void BackgroundCellHandlerImpl::Classify(const Image& inFrame, Image& ioOut) {
  if (!IsThreeByte(inFrame)) return;
  const uint32_t width = inFrame.GetWidth(), height = inFrame.GetHeight();
  if (!ioOut.IsValid() || ioOut.GetBytesPerPixel() != 1 || ioOut.GetWidth() != width || ioOut.GetHeight() != height)
    ioOut = Image(width, height, PixelFormat_UInt8);
  if (ioOut.GetPixels() == nullptr) return;
  ResizeGrid(int32_t(width), int32_t(height));
  if (mWidth != int32_t(width) || mHeight != int32_t(height)) return;
  if (!CellColoursFit()) {
    mCellColours = Image(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_RGB32f);
    if (mCellColours.GetPixels() == nullptr) {
      mCellColours.Reset();
      return;
    }
  }
  mFrame = ImageView<vekBGR>(inFrame);
  mOutPixels = ioOut.GetWritablePixels();
  mOutStride = ioOut.GetStride();
  mColourPixels = mCellColours.GetWritablePixels();
  mColourStride = mCellColours.GetStride();
  mRowCounter.store(0);
  RunJobOnPool(*this, &BackgroundCellHandlerImpl::ClassifyRows, nullptr, kClassifyWork * int64_t(mWidth) * mHeight);
}

void BackgroundCellHandlerImpl::ClassifyRows(int) {
  ForClaimedRows(mRowCounter, mWidth, mHeight, kClassifyWork, [&](int32_t y) {
    const uint8_t* frame = mFrame.GetRow(y);
    uint8_t* out = mOutPixels + int64_t(y) * mOutStride;
    float* colour = reinterpret_cast<float*>(mColourPixels + int64_t(y) * mColourStride);
    const BackgroundCell* cells = Row(y);
    for (int32_t x = 0; x < mWidth; ++x, frame += 3, colour += 3) {
      const int g = cells[x].StrongestBackground();
      if (g < 0) {
        colour[0] = 255.0f;
        colour[1] = 0.0f;
        colour[2] = 255.0f;
        out[x] = 255;
        continue;
      }
      const BackgroundMode& mode = cells[x].mModes[g];
      for (int c = 0; c < 3; ++c) colour[c] = mode.mColour[c];
      // Weak background evidence leaves some foreground likelihood even for a matching colour.
      const float t = std::clamp(0.5f - mode.Strength(), 0.0f, 1.0f);
      const float l = std::min(ModeDistance(mode.mColour, frame) / kClassifyDistance, 1.0f);
      out[x] = uint8_t(std::clamp(int((t * l + 1.0f - t) * 255.0f), 0, 255));
    }
  });
}

void BackgroundCellHandlerImpl::GetCellColours(Image& outImage) {
  if (mWidth <= 0 || mHeight <= 0) {
    outImage.Reset();
    return;
  }
  outImage = Image(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_RGB);
  if (outImage.GetPixels() == nullptr || !CellColoursFit()) return;
  for (int32_t y = 0; y < mHeight; ++y) {
    const float* colour = reinterpret_cast<const float*>(mCellColours.GetRow(y));
    uint8_t* out = outImage.GetWritableRow(y);
    for (int32_t i = 0; i < mWidth * 3; ++i) out[i] = uint8_t(std::clamp(std::trunc(colour[i]), 0.0f, 255.0f));
  }
}

void BackgroundCellHandlerImpl::GetSupport(Image& ioImage) {
  if (!ioImage.IsValid() || ioImage.GetBytesPerPixel() != 1 || ioImage.GetPixels() == nullptr) return;
  ResizeGrid(int32_t(ioImage.GetWidth()), int32_t(ioImage.GetHeight()));
  if (mWidth != int32_t(ioImage.GetWidth()) || mHeight != int32_t(ioImage.GetHeight())) return;
  std::vector<int32_t> counts(mCells.size(), 0);
  int32_t best = 0;
  for (size_t i = 0; i < mCells.size(); ++i) {
    const int g = mCells[i].StrongestBackground();
    counts[i] = g < 0 ? 0 : int32_t(mCells[i].mModes[g].mCount);
    best = std::max(best, counts[i]);
  }
  for (int32_t y = 0; y < mHeight; ++y) {
    uint8_t* out = ioImage.GetWritableRow(y);
    // No background colour anywhere: no support anywhere.
    for (int32_t x = 0; x < mWidth; ++x)
      out[x] = best == 0 ? 0 : uint8_t(counts[size_t(y) * size_t(mWidth) + size_t(x)] * 255 / best);
  }
}

void BackgroundCellHandlerImpl::CompensateDrift(const Image& inFrame) {
  if (!IsThreeByte(inFrame)) return;
  ResizeGrid(int32_t(inFrame.GetWidth()), int32_t(inFrame.GetHeight()));
  if (!CellColoursFit()) return;
  std::vector<uint16_t> distances(size_t(mWidth) * size_t(mHeight));
  std::vector<int64_t> histogram(kHandlerDistanceBins, 0);
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* frame = inFrame.GetRow(y);
    const float* colour = reinterpret_cast<const float*>(mCellColours.GetRow(y));
    for (int32_t x = 0; x < mWidth; ++x, frame += 3, colour += 3) {
      const int d = int(std::min(ModeDistance(colour, frame), float(kHandlerDistanceBins - 1)));
      distances[size_t(y) * size_t(mWidth) + size_t(x)] = uint16_t(d);
      ++histogram[size_t(d)];
    }
  }
  const int64_t half = int64_t(double(mWidth) * 0.5 * double(mHeight));
  int median = kHandlerDistanceBins - 1;
  int64_t within = 0;
  for (int d = 0; d < kHandlerDistanceBins; ++d) {
    within += histogram[size_t(d)];
    if (within >= half) {
      median = d;
      break;
    }
  }
  double sums[3] = {0.0, 0.0, 0.0};
  int64_t count = 0;
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint8_t* frame = inFrame.GetRow(y);
    const float* colour = reinterpret_cast<const float*>(mCellColours.GetRow(y));
    for (int32_t x = 0; x < mWidth; ++x, frame += 3, colour += 3) {
      if (distances[size_t(y) * size_t(mWidth) + size_t(x)] > median) continue;
      for (int c = 0; c < 3; ++c) sums[c] += double(frame[c]) - double(colour[c]);
      ++count;
    }
  }
  if (count == 0) return;
  float means[3];
  for (int c = 0; c < 3; ++c) means[c] = float(sums[c] / double(count));
  if (std::fabs(means[0]) <= 1.0f && std::fabs(means[1]) <= 1.0f && std::fabs(means[2]) <= 1.0f) return;
  for (int c = 0; c < 3; ++c) mDrift[c] = means[c];
  mRowCounter.store(0);
  RunJobOnPool(*this, &BackgroundCellHandlerImpl::DriftRows, nullptr, kDriftWork * int64_t(mWidth) * mHeight);
}

void BackgroundCellHandlerImpl::DriftRows(int) {
  ForClaimedRows(mRowCounter, mWidth, mHeight, kDriftWork, [&](int32_t y) {
    BackgroundCell* cells = Row(y);
    for (int32_t x = 0; x < mWidth; ++x)
      for (BackgroundMode& mode : cells[x].mModes)
        for (int c = 0; c < 3; ++c) mode.mColour[c] += mDrift[c];
  });
}

void BackgroundCellHandlerImpl::ApplyColourCurve(ColourCurveSource* inSource) {
  ResizeGrid(mWidth, mHeight);
  if (!CellColoursFit() || inSource == nullptr) return;
  if (!(std::fabs(inSource->GetChangeAmount(mWidth, mHeight, PixelFormat_RGB32f)) >= 1.0)) return;
  inSource->GetTables(mCurve[0], mCurve[1], mCurve[2]);
  mRowCounter.store(0);
  RunJobOnPool(*this, &BackgroundCellHandlerImpl::CurveRows, nullptr, kCurveWork * int64_t(mWidth) * mHeight);
}

void BackgroundCellHandlerImpl::CurveRows(int) {
  ForClaimedRows(mRowCounter, mWidth, mHeight, kCurveWork, [&](int32_t y) {
    BackgroundCell* cells = Row(y);
    for (int32_t x = 0; x < mWidth; ++x) {
      for (BackgroundMode& mode : cells[x].mModes) {
        for (int c = 0; c < 3; ++c) {
          // The table entry of the whole part taken modulo 256 into 0..255 (empty modes sit at
          // -1000); the fraction and anything beyond one turn are kept.
          const float v = mode.mColour[c];
          if (!std::isfinite(v)) continue;
          int k = int(std::fmod(std::trunc(double(v)), 256.0));
          if (k < 0) k += 256;
          mode.mColour[c] = float(mCurve[c][k]) - float(k) + v;
        }
      }
    }
  });
}

}  // namespace vek::gfx
