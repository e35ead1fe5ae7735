#include "unit_webcam_service/playtime/depth/cleanup/DynamicDepthCutoffImpl.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace vek::gfx {

namespace {

// Depths this much farther than the face mean are background.
constexpr int32_t kBehindFace = 32;
// A bin at the background's edge holding this many pixels means the person stands in the
// background depth: the histogram is left alone rather than learn the person as background.
constexpr int32_t kFreezeCount = 10;
constexpr int32_t kMaxFreezeFrames = 300;
constexpr float kHistogramRate = 0.05f;
constexpr float kMeanKeep = 0.9f;
// Pixels of background that make a depth well populated.
constexpr float kPopulated = 100.0f;
constexpr int32_t kCutoffMargin = 4;
constexpr int32_t kChartHeight = 100;

bool IsDepth(const Image& inDepth) {
  return inDepth.IsValid() && inDepth.GetPixels() != nullptr && inDepth.GetBytesPerPixel() == 1;
}

void Advance(int32_t& ioCounter) {
  if (ioCounter < std::numeric_limits<int32_t>::max()) ++ioCounter;
}

}  // namespace

std::unique_ptr<DynamicDepthCutoff> CreateDynamicDepthCutoff() {
  return std::unique_ptr<DynamicDepthCutoff>(new (std::nothrow) DynamicDepthCutoffImpl());
}

bool DynamicDepthCutoffImpl::Reset() {
  mInitialised = false;
  return true;
}

bool DynamicDepthCutoffImpl::Update(const Rect& inFace, const Image& inDepth, bool inDrawChart, Image& outChart,
                                    uint8_t& outCutoff) {
  Advance(mFramesSinceMean);
  Advance(mFramesSinceHistogram);
  // Callers' face rectangles may reach past the image: only the part inside is read.
  const bool usable = IsDepth(inDepth);
  Rect face = inFace;
  face.x0 = std::max(face.x0, 0);
  face.y0 = std::max(face.y0, 0);
  face.x1 = std::min(face.x1, usable ? int32_t(inDepth.GetWidth()) : 0);
  face.y1 = std::min(face.y1, usable ? int32_t(inDepth.GetHeight()) : 0);
  if (face.y0 < face.y1 && face.x0 < face.x1) {
    UpdateFaceMean(face, inDepth);
    UpdateHistogram(inDepth);
    mInitialised = true;
  }
  if (inDrawChart) outChart = DrawChart();
  outCutoff = mCutoff;
  return true;
}

void DynamicDepthCutoffImpl::UpdateFaceMean(const Rect& inFace, const Image& inDepth) {
  int64_t count = 0, sum = 0;
  for (int32_t y = inFace.y0; y < inFace.y1; ++y) {
    const uint8_t* row = inDepth.GetRow(y);
    for (int32_t x = inFace.x0; x < inFace.x1; ++x) {
      count += row[x] != 0;
      sum += row[x];
    }
  }
  const float area = float(int64_t(inFace.Width()) * inFace.Height());
  if (count == 0 || float(count) < area * 0.25f) return;
  const float mean = float(sum) / float(count);
  if (!mInitialised) {
    mFaceMean = mean;
  } else {
    // A gap of n frames since the last good face weighs the old mean by 0.9 to the n.
    const float keep = std::pow(kMeanKeep, float(mFramesSinceMean));
    mFaceMean = (1.0f - keep) * mean + keep * mFaceMean;
  }
  mFramesSinceMean = 0;
}

void DynamicDepthCutoffImpl::UpdateHistogram(const Image& inDepth) {
  int32_t bins[256] = {};
  const int32_t width = int32_t(inDepth.GetWidth()), height = int32_t(inDepth.GetHeight());
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = inDepth.GetRow(y);
    for (int32_t x = 0; x < width; ++x) ++bins[row[x]];
  }
  bins[0] = 0;
  const int32_t index = int32_t(mFaceMean - float(kBehindFace));
  // A face mean below 32 puts the edge before the first bin: that bin is empty.
  const int32_t atEdge = index >= 0 ? bins[std::min(index, 255)] : 0;
  if (atEdge >= kFreezeCount && mInitialised && mFramesSinceHistogram <= kMaxFreezeFrames) return;
  for (int32_t k = 0; k < 256; ++k) {
    const float fresh = k < index ? float(bins[k]) : 0.0f;
    mHistogram[size_t(k)] =
        mInitialised ? (1.0f - kHistogramRate) * mHistogram[size_t(k)] + kHistogramRate * fresh : fresh;
  }
  mCutoff = uint8_t(kCutoffMargin);
  float total = 0.0f;
  for (int32_t k = 255; k >= 0; --k) {
    total += mHistogram[size_t(k)];
    if (total > kPopulated) {
      mCutoff = uint8_t(std::min(k + kCutoffMargin, 255));
      break;
    }
  }
  mFramesSinceHistogram = 0;
}

Image DynamicDepthCutoffImpl::DrawChart() const {
  Image chart(256, uint32_t(kChartHeight), PixelFormat_RGB);
  if (!chart.IsValid() || chart.GetPixels() == nullptr) return chart;
  float peak = 0.0f;
  for (float bin : mHistogram) peak = std::max(peak, bin);
  const int32_t meanColumn = int32_t(mFaceMean);
  for (int32_t y = 0; y < kChartHeight; ++y) {
    uint8_t* row = chart.GetWritableRow(y);
    for (int32_t k = 0; k < 256; ++k) {
      uint8_t* pixel = row + 3 * k;
      // An empty histogram draws no bars.
      const bool above = peak <= 0.0f || float(y) < float(kChartHeight) - mHistogram[size_t(k)] * 100.0f / peak;
      pixel[0] = pixel[1] = pixel[2] = 0;
      if (k == meanColumn) {
        pixel[1] = 255;
      } else if (k == mCutoff) {
        pixel[0] = 255;
      } else if (!above) {
        pixel[0] = 128;
      }
    }
  }
  return chart;
}

}  // namespace vek::gfx
