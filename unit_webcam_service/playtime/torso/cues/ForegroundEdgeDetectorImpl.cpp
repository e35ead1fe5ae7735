#include "unit_webcam_service/playtime/torso/cues/ForegroundEdgeDetectorImpl.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace vek::gfx {

namespace {

constexpr int kMinGradient = 24;
constexpr int kConfidentReference = 150;

// How much an edge between neighbours p and q counts against the reference pixels r and s: fully
// unless both references are confident and the image still matches them.
float BackgroundWeight(const uint8_t* inP, const uint8_t* inQ, const uint8_t* inR, const uint8_t* inS) {
  if (inR[3] < kConfidentReference || inS[3] < kConfidentReference) return 1.0f;
  const int diff = std::abs(inP[0] - inR[0]) + std::abs(inP[1] - inR[1]) + std::abs(inP[2] - inR[2]) +
                   std::abs(inQ[0] - inS[0]) + std::abs(inQ[1] - inS[1]) + std::abs(inQ[2] - inS[2]);
  return std::clamp(float(diff) / 512.0f - 0.2f, 0.0f, 1.0f);
}

}  // namespace

std::unique_ptr<ForegroundEdgeDetector> CreateForegroundEdgeDetector() {
  return std::unique_ptr<ForegroundEdgeDetector>(new (std::nothrow) ForegroundEdgeDetectorImpl());
}

void ForegroundEdgeDetectorImpl::DetectAgainstBackground(const Image& inImage, const Image& inReference,
                                                         Image& outEdges, float inRate) {
  const bool fits = inReference.IsValid() && inReference.GetBytesPerPixel() == 4 &&
                    inReference.GetWidth() == inImage.GetWidth() && inReference.GetHeight() == inImage.GetHeight();
  Run(inImage, fits ? &inReference : nullptr, outEdges, inRate);
}

void ForegroundEdgeDetectorImpl::Detect(const Image& inImage, Image& outEdges, float inRate) {
  Run(inImage, nullptr, outEdges, inRate);
}

void ForegroundEdgeDetectorImpl::Run(const Image& inImage, const Image* inReference, Image& outEdges,
                                     float inRate) {
  if (!inImage.IsValid() || inImage.GetBytesPerPixel() != 3) return;
  const uint32_t width = inImage.GetWidth(), height = inImage.GetHeight();
  outEdges.Allocate(width, height, PixelFormat_UInt8);
  if (!outEdges.IsValid() || outEdges.GetPixels() == nullptr) return;
  // Row by row: the output may have padding; the border rows and columns stay 0.
  for (uint32_t y = 0; y < height; ++y) std::memset(outEdges.GetWritableRow(int(y)), 0, width);

  if (mColourHistory.GetWidth() != width || mColourHistory.GetHeight() != height || !mColourHistory.IsValid()) {
    mGradientHistory = Image(width, height, PixelFormat_2D32f);
    mColourHistory = Image(width, height, PixelFormat_RGB32f);
    mFrameWeight = 0.0f;
    if (mGradientHistory.GetPixels() == nullptr || mColourHistory.GetPixels() == nullptr) {
      mGradientHistory.Reset();
      mColourHistory.Reset();
      return;
    }
    for (uint32_t y = 0; y < height; ++y) {
      std::memset(mGradientHistory.GetWritableRow(int(y)), 0, size_t(width) * 2 * sizeof(float));
      std::memset(mColourHistory.GetWritableRow(int(y)), 0, size_t(width) * 3 * sizeof(float));
    }
  }

  mInput = &inImage;
  mReference = inReference;
  mOutput = {outEdges.GetWritablePixels(), outEdges.GetStride()};
  mGradientRows = {mGradientHistory.GetWritablePixels(), mGradientHistory.GetStride()};
  mColourRows = {mColourHistory.GetWritablePixels(), mColourHistory.GetStride()};
  mRate = std::clamp(inRate, 0.0f, 1.0f);
  // The decay of each history row is folded into the edge pass over that row: every row's sums are
  // touched by its own job only, so decaying first or on the way gives the same floats.
  if (mRate > 0.0f) mFrameWeight = (1.0f - mRate) * mFrameWeight;
  mFrameWeight += 1.0f;
  mRowCounter.store(0);
  RunJobOnPool(*this, &ForegroundEdgeDetectorImpl::EdgeRows);
  mInput = nullptr;
  mReference = nullptr;
  mOutput = {};
  mGradientRows = {};
  mColourRows = {};
}

void ForegroundEdgeDetectorImpl::DecayRow(int inY, int inX0, int inX1) {
  const float keep = 1.0f - mRate;
  float* g = reinterpret_cast<float*>(mGradientRows.Row(inY));
  for (int i = 2 * inX0; i < 2 * inX1; ++i) g[i] *= keep;
  float* c = reinterpret_cast<float*>(mColourRows.Row(inY));
  for (int i = 3 * inX0; i < 3 * inX1; ++i) c[i] *= keep;
}

void ForegroundEdgeDetectorImpl::EdgeRows(int) {
  if (mReference)
    EdgeRowsOf<true>();
  else
    EdgeRowsOf<false>();
}

template <bool kAgainstReference>
void ForegroundEdgeDetectorImpl::EdgeRowsOf() {
  const int width = int(mInput->GetWidth()), height = int(mInput->GetHeight());
  const float f = 1.0f / mFrameWeight;
  const bool decay = mRate > 0.0f;
  const float keep = 1.0f - mRate;
  std::vector<float> channelChange(size_t(3 * std::max(width, 1)));
  std::vector<int> gradX(size_t(std::max(width, 1))), gradY(size_t(std::max(width, 1)));
  for (;;) {
    const int y = mRowCounter.fetch_add(1);
    if (y >= height) break;
    if (y == 0 || y == height - 1 || width < 3) {
      if (decay) DecayRow(y, 0, width);
      continue;
    }
    if (decay) {
      DecayRow(y, 0, 1);
      DecayRow(y, width - 1, width);
    }
    const uint8_t* above = mInput->GetRow(y - 1);
    const uint8_t* row = mInput->GetRow(y);
    const uint8_t* below = mInput->GetRow(y + 1);
    const uint8_t* refAbove = mReference ? mReference->GetRow(y - 1) : nullptr;
    const uint8_t* refRow = mReference ? mReference->GetRow(y) : nullptr;
    const uint8_t* refBelow = mReference ? mReference->GetRow(y + 1) : nullptr;
    float* grad = reinterpret_cast<float*>(mGradientRows.Row(y));
    float* colour = reinterpret_cast<float*>(mColourRows.Row(y));
    uint8_t* out = mOutput.Row(y);
    // Flat passes the compiler vectorises: colour sums and their distances per channel, then the
    // gradients, then the scores.
    const int first = 3, last = 3 * (width - 1);
    if (decay) {
      for (int i = first; i < last; ++i) colour[i] *= keep;
      for (int i = 2; i < 2 * (width - 1); ++i) grad[i] *= keep;
    }
    for (int i = first; i < last; ++i) {
      colour[i] += float(row[i]);
      channelChange[size_t(i)] = std::fabs(colour[i] * f - float(row[i]));
    }
    for (int x = 1; x < width - 1; ++x) {
      const uint8_t* left = row + 3 * (x - 1);
      const uint8_t* right = row + 3 * (x + 1);
      const uint8_t* up = above + 3 * x;
      const uint8_t* down = below + 3 * x;
      gradX[size_t(x)] = std::abs(left[0] - right[0]) + std::abs(left[1] - right[1]) + std::abs(left[2] - right[2]);
      gradY[size_t(x)] = std::abs(up[0] - down[0]) + std::abs(up[1] - down[1]) + std::abs(up[2] - down[2]);
    }
    for (int x = 1; x < width - 1; ++x) {
      const int gx = gradX[size_t(x)], gy = gradY[size_t(x)];
      float* g = grad + 2 * x;
      g[0] += float(gx);
      g[1] += float(gy);
      const float* d = channelChange.data() + 3 * x;
      const float change = 0.0f + d[0] + d[1] + d[2];
      float hx = 0.0f, hy = 0.0f;
      if (gx >= kMinGradient) {
        const float w = kAgainstReference
                            ? BackgroundWeight(row + 3 * (x - 1), row + 3 * (x + 1), refRow + 4 * (x - 1), refRow + 4 * (x + 1))
                            : 1.0f;
        hx = std::max(0.0f, (std::fabs(float(gx) - g[0] * f) * 8.0f - change) * w);
      }
      if (gy >= kMinGradient) {
        const float w =
            kAgainstReference ? BackgroundWeight(above + 3 * x, below + 3 * x, refAbove + 4 * x, refBelow + 4 * x) : 1.0f;
        hy = std::max(0.0f, (std::fabs(float(gy) - g[1] * f) * 8.0f - change) * w);
      }
      out[x] = uint8_t(std::min(int(hx + hy), 255));
    }
  }
}

}  // namespace vek::gfx
