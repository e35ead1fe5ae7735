#include "tools/matte-quality/MatteScore.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vek::tools {

namespace {

using Mask = std::vector<uint8_t>;

Mask Threshold(const gfx::Image& inImage) {
  const int width = int(inImage.GetWidth()), height = int(inImage.GetHeight());
  Mask mask(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = inImage.GetRow(y);
    for (int x = 0; x < width; ++x) mask[size_t(y) * size_t(width) + size_t(x)] = row[x] >= 128 ? 1 : 0;
  }
  return mask;
}

// Person pixels with a 4-neighbour outside the person; beyond the frame's edge the edge pixel
// repeats, so the edge itself is no outline.
Mask Boundary(const Mask& inMask, int inWidth, int inHeight) {
  Mask boundary(inMask.size(), 0);
  auto at = [&](int inX, int inY) {
    inX = inX < 0 ? 0 : inX >= inWidth ? inWidth - 1 : inX;
    inY = inY < 0 ? 0 : inY >= inHeight ? inHeight - 1 : inY;
    return inMask[size_t(inY) * size_t(inWidth) + size_t(inX)];
  };
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x)
      if (at(x, y) && !(at(x - 1, y) && at(x + 1, y) && at(x, y - 1) && at(x, y + 1)))
        boundary[size_t(y) * size_t(inWidth) + size_t(x)] = 1;
  return boundary;
}

// Every pixel within a disc of the radius around a set pixel.
Mask Dilate(const Mask& inMask, int inWidth, int inHeight, int inRadius) {
  const int r = inRadius;
  Mask out(inMask.size(), 0);
  for (int y = 0; y < inHeight; ++y)
    for (int x = 0; x < inWidth; ++x) {
      if (!inMask[size_t(y) * size_t(inWidth) + size_t(x)]) continue;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          const int tx = x + dx, ty = y + dy;
          if (dx * dx + dy * dy <= r * r && tx >= 0 && tx < inWidth && ty >= 0 && ty < inHeight)
            out[size_t(ty) * size_t(inWidth) + size_t(tx)] = 1;
        }
    }
  return out;
}

size_t CountBoth(const Mask& inA, const Mask& inB) {
  size_t count = 0;
  for (size_t i = 0; i < inA.size(); ++i) count += inA[i] & inB[i];
  return count;
}

size_t Count(const Mask& inMask) {
  size_t count = 0;
  for (uint8_t v : inMask) count += v;
  return count;
}

}  // namespace

bool ScoreMatte(const gfx::Image& inReference, const gfx::Image& inMatte, MatteScore& outScore) {
  if (inReference.GetFormat() != gfx::PixelFormat_UInt8 || inMatte.GetFormat() != gfx::PixelFormat_UInt8 ||
      !inReference.IsValid() || !inMatte.IsValid())
    return false;
  const int width = int(inReference.GetWidth()), height = int(inReference.GetHeight());
  gfx::Image matte = inMatte;
  if (int(matte.GetWidth()) != width || int(matte.GetHeight()) != height) {
    matte.Resize(width, height, 1);
    if (!matte.GetDescriptor().Matches(uint32_t(width), uint32_t(height), gfx::PixelFormat_UInt8)) return false;
  }

  const Mask reference = Threshold(inReference);
  const Mask candidate = Threshold(matte);
  const size_t pixels = reference.size();
  size_t both = 0, either = 0;
  double difference = 0.0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* r = inReference.GetRow(y);
    const uint8_t* c = matte.GetRow(y);
    for (int x = 0; x < width; ++x) {
      const size_t i = size_t(y) * size_t(width) + size_t(x);
      both += reference[i] & candidate[i];
      either += reference[i] | candidate[i];
      difference += std::abs(int(r[x]) - int(c[x]));
    }
  }
  outScore = MatteScore();
  outScore.mIoU = either == 0 ? 1.0 : double(both) / double(either);
  outScore.mMad = pixels == 0 ? 0.0 : difference / double(pixels) / 255.0;
  outScore.mReferenceShare = pixels == 0 ? 0.0 : double(Count(reference)) / double(pixels);
  outScore.mMatteShare = pixels == 0 ? 0.0 : double(Count(candidate)) / double(pixels);

  const Mask referenceEdge = Boundary(reference, width, height);
  const Mask candidateEdge = Boundary(candidate, width, height);
  const size_t referenceCount = Count(referenceEdge), candidateCount = Count(candidateEdge);
  outScore.mScaledTolerance = ScaledTolerance(height);
  if (referenceCount == 0 && candidateCount == 0) {
    // No outline in either: they agree only when both are empty or both full.
    const bool same = (Count(reference) > 0) == (Count(candidate) > 0);
    outScore.mBoundaryF = outScore.mBoundaryPrecision = outScore.mBoundaryRecall = same ? 1.0 : 0.0;
    outScore.mBoundaryFScaled = outScore.mBoundaryF;
    return true;
  }
  if (referenceCount == 0 || candidateCount == 0) return true;
  for (const int tolerance : {kBoundaryTolerance, outScore.mScaledTolerance}) {
    const double precision =
        double(CountBoth(candidateEdge, Dilate(referenceEdge, width, height, tolerance))) / double(candidateCount);
    const double recall =
        double(CountBoth(referenceEdge, Dilate(candidateEdge, width, height, tolerance))) / double(referenceCount);
    const double f = precision + recall == 0.0 ? 0.0 : 2.0 * precision * recall / (precision + recall);
    if (tolerance == kBoundaryTolerance) {
      outScore.mBoundaryPrecision = precision;
      outScore.mBoundaryRecall = recall;
      outScore.mBoundaryF = f;
    }
    if (tolerance == outScore.mScaledTolerance) outScore.mBoundaryFScaled = f;
  }
  return true;
}

int ScaledTolerance(int inHeight) { return std::max(1, int(std::lround(3.0 * inHeight / 360.0))); }

bool MatteChange(const gfx::Image& inTruth, const gfx::Image& inBefore, const gfx::Image& inAfter,
                 double& outFrameChange, double& outBandChange) {
  outFrameChange = outBandChange = 0.0;
  for (const gfx::Image* image : {&inTruth, &inBefore, &inAfter})
    if (!image->IsValid() || image->GetFormat() != gfx::PixelFormat_UInt8 ||
        image->GetWidth() != inTruth.GetWidth() || image->GetHeight() != inTruth.GetHeight())
      return false;
  const int width = int(inTruth.GetWidth()), height = int(inTruth.GetHeight());
  const Mask truth = Threshold(inTruth);
  const Mask band = Dilate(Boundary(truth, width, height), width, height, kEdgeBandRadius);
  double all = 0.0, inBand = 0.0;
  size_t bandCount = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* before = inBefore.GetRow(y);
    const uint8_t* after = inAfter.GetRow(y);
    for (int x = 0; x < width; ++x) {
      const int change = std::abs(int(after[x]) - int(before[x]));
      all += change;
      if (band[size_t(y) * size_t(width) + size_t(x)]) {
        inBand += change;
        ++bandCount;
      }
    }
  }
  outFrameChange = all / (double(width) * double(height) * 255.0);
  outBandChange = bandCount == 0 ? 0.0 : inBand / (double(bandCount) * 255.0);
  return true;
}

}  // namespace vek::tools
