#include "unit_webcam_service/playtime/torso/ForegroundEdgeDetectorImpl.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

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
  mOutput = &outEdges;
  mRate = std::clamp(inRate, 0.0f, 1.0f);
  if (mRate > 0.0f) {
    mRowCounter.store(0);
    RunJobOnPool(*this, &ForegroundEdgeDetectorImpl::DecayRows);
    mFrameWeight = (1.0f - mRate) * mFrameWeight;
  }
  mFrameWeight += 1.0f;
  mRowCounter.store(0);
  RunJobOnPool(*this, &ForegroundEdgeDetectorImpl::EdgeRows);
  mInput = nullptr;
  mReference = nullptr;
  mOutput = nullptr;
}

void ForegroundEdgeDetectorImpl::DecayRows(int) {
  const int height = int(mColourHistory.GetHeight());
  const size_t gradientFloats = size_t(mGradientHistory.GetWidth()) * 2;
  const size_t colourFloats = size_t(mColourHistory.GetWidth()) * 3;
  const float keep = 1.0f - mRate;
  for (;;) {
    const int y = mRowCounter.fetch_add(1);
    if (y >= height) break;
    float* g = reinterpret_cast<float*>(mGradientHistory.GetWritableRow(y));
    for (size_t i = 0; i < gradientFloats; ++i) g[i] *= keep;
    float* c = reinterpret_cast<float*>(mColourHistory.GetWritableRow(y));
    for (size_t i = 0; i < colourFloats; ++i) c[i] *= keep;
  }
}

void ForegroundEdgeDetectorImpl::EdgeRows(int) {
  const int width = int(mInput->GetWidth()), height = int(mInput->GetHeight());
  const float f = 1.0f / mFrameWeight;
  for (;;) {
    const int y = mRowCounter.fetch_add(1);
    if (y >= height - 1) break;
    if (y == 0) continue;
    const uint8_t* above = mInput->GetRow(y - 1);
    const uint8_t* row = mInput->GetRow(y);
    const uint8_t* below = mInput->GetRow(y + 1);
    const uint8_t* refAbove = mReference ? mReference->GetRow(y - 1) : nullptr;
    const uint8_t* refRow = mReference ? mReference->GetRow(y) : nullptr;
    const uint8_t* refBelow = mReference ? mReference->GetRow(y + 1) : nullptr;
    float* grad = reinterpret_cast<float*>(mGradientHistory.GetWritableRow(y));
    float* colour = reinterpret_cast<float*>(mColourHistory.GetWritableRow(y));
    uint8_t* out = mOutput->GetWritableRow(y);
    for (int x = 1; x < width - 1; ++x) {
      const uint8_t* p = row + 3 * x;
      float* sums = colour + 3 * x;
      float change = 0.0f;
      for (int c = 0; c < 3; ++c) {
        sums[c] += float(p[c]);
        change += std::fabs(sums[c] * f - float(p[c]));
      }
      const uint8_t* left = p - 3;
      const uint8_t* right = p + 3;
      const uint8_t* up = above + 3 * x;
      const uint8_t* down = below + 3 * x;
      const int gx = std::abs(left[0] - right[0]) + std::abs(left[1] - right[1]) + std::abs(left[2] - right[2]);
      const int gy = std::abs(up[0] - down[0]) + std::abs(up[1] - down[1]) + std::abs(up[2] - down[2]);
      float* g = grad + 2 * x;
      g[0] += float(gx);
      g[1] += float(gy);
      float hx = 0.0f, hy = 0.0f;
      if (gx >= kMinGradient) {
        const float w = refRow ? BackgroundWeight(left, right, refRow + 4 * (x - 1), refRow + 4 * (x + 1)) : 1.0f;
        hx = std::max(0.0f, (std::fabs(float(gx) - g[0] * f) * 8.0f - change) * w);
      }
      if (gy >= kMinGradient) {
        const float w = refRow ? BackgroundWeight(up, down, refAbove + 4 * x, refBelow + 4 * x) : 1.0f;
        hy = std::max(0.0f, (std::fabs(float(gy) - g[1] * f) * 8.0f - change) * w);
      }
      out[x] = uint8_t(std::min(int(hx + hy), 255));
    }
  }
}

}  // namespace vek::gfx
