#include "unit_webcam_service/playtime/depth/cleanup/SegmentBlobberImpl.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace vek::gfx {

namespace {

constexpr uint32_t kNoLabel = 65535;
constexpr uint32_t kFarthest = 65535;

uint32_t Pack(uint32_t inLabel, uint32_t inDistance) { return inLabel | (inDistance << 16); }
uint32_t LabelOf(uint32_t inPixel) { return inPixel & 0xFFFF; }
uint32_t DistanceOf(uint32_t inPixel) { return inPixel >> 16; }

// Colour distance weighs an eighth of position distance.
int64_t Distance(const uint8_t* inPixel, int32_t inX, int32_t inY, const SegmentBlob& inSegment) {
  const int64_t d0 = inPixel[0] - inSegment.mColour[0];
  const int64_t d1 = inPixel[1] - inSegment.mColour[1];
  const int64_t d2 = inPixel[2] - inSegment.mColour[2];
  const int64_t dx = inX - inSegment.mX, dy = inY - inSegment.mY;
  return ((d0 * d0 + d1 * d1 + d2 * d2) >> 3) + dx * dx + dy * dy;
}

bool IsThreeByte(const Image& inImage) { return inImage.IsValid() && inImage.GetBytesPerPixel() == 3; }

bool FitsOneByte(const Image& inImage, uint32_t inWidth, uint32_t inHeight) {
  return inImage.IsValid() && inImage.GetBytesPerPixel() == 1 && inImage.GetWidth() == inWidth &&
         inImage.GetHeight() == inHeight;
}

struct SoftRowParams {
  int32_t mX;
  int32_t mC0, mC1, mC2;
  int32_t mDepth;
};

// One row of a segment's window in the soft image. Inside the window every distance fits 32 bits;
// the loop has no branches and its arrays are declared apart, so it runs in vector lanes.
void AccumulateSoftRow(const uint8_t* __restrict inP0, const uint8_t* __restrict inP1, const uint8_t* __restrict inP2,
                       int32_t* __restrict ioSums, int32_t* __restrict ioWeights, int32_t inX0, int32_t inX1,
                       int32_t inDy2, const SoftRowParams& inParams) {
  const int32_t cx = inParams.mX, c0 = inParams.mC0, c1 = inParams.mC1, c2 = inParams.mC2, depth = inParams.mDepth;
  for (int32_t x = inX0; x < inX1; ++x) {
    const int32_t d0 = inP0[x] - c0, d1 = inP1[x] - c1, d2 = inP2[x] - c2;
    const int32_t g = ((d0 * d0 + d1 * d1 + d2 * d2) >> 3) + (x - cx) * (x - cx) + inDy2;
    const int32_t weight = std::max(0, SegmentBlobberImpl::kSoftLimit - g);
    ioSums[x] += depth * weight;
    ioWeights[x] += weight;
  }
}

}  // namespace

SegmentBlobber* CreateSegmentBlobber() {
  SegmentBlobberImpl* blobber = new (std::nothrow) SegmentBlobberImpl();
  return blobber;
}

SegmentBlobberImpl::SegmentBlobberImpl() : mSegments(new SegmentBlob[kMaxSegments]) {}

SegmentBlobberImpl::~SegmentBlobberImpl() = default;

void SegmentBlobberImpl::ClaimBox(const Image& inFrame, int32_t inSegment, int32_t inX0, int32_t inY0, int32_t inX1,
                                  int32_t inY1) {
  const SegmentBlob& s = mSegments[inSegment];
  const int32_t w = int32_t(mLabels.GetWidth()), h = int32_t(mLabels.GetHeight());
  inX0 = std::clamp(inX0, 0, w);
  inX1 = std::clamp(inX1, 0, w);
  inY0 = std::clamp(inY0, 0, h);
  inY1 = std::clamp(inY1, 0, h);
  for (int32_t y = inY0; y < inY1; ++y) {
    const uint8_t* in = inFrame.GetRow(y);
    uint32_t* labels = reinterpret_cast<uint32_t*>(mLabels.GetWritableRow(y));
    for (int32_t x = inX0; x < inX1; ++x) {
      const int64_t d = Distance(in + 3 * x, x, y, s);
      if (d < int64_t(DistanceOf(labels[x]))) labels[x] = Pack(uint32_t(inSegment), uint32_t(d));
    }
  }
}

void SegmentBlobberImpl::SeedSegments(const Image& inFrame) {
  const int32_t w = int32_t(mLabels.GetWidth()), h = int32_t(mLabels.GetHeight());
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* labels = reinterpret_cast<uint32_t*>(mLabels.GetWritableRow(y));
    std::fill_n(labels, w, Pack(kNoLabel, kFarthest));
  }
  mCount = 1;
  bool full = false;
  for (int32_t y = 0; y < h && !full; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t* labels = reinterpret_cast<uint32_t*>(mLabels.GetWritableRow(y));
      if (DistanceOf(labels[x]) <= kSeedDistance) continue;
      // The table is full: whatever is left unclaimed goes to record 0 below.
      if (mCount >= kMaxSegments) {
        full = true;
        break;
      }
      const int32_t s = mCount;
      labels[x] = Pack(uint32_t(s), 0);
      SegmentBlob& blob = mSegments[s];
      const uint8_t* p = inFrame.GetRow(y) + 3 * x;
      blob.mX = x;
      blob.mY = y;
      std::copy_n(p, 3, blob.mColour);
      blob.mDepth = 0;
      blob.mX0 = std::clamp(x - kSeedHalfBox, 0, w);
      blob.mY0 = std::clamp(y - kSeedHalfBox, 0, h);
      blob.mX1 = std::clamp(x + kSeedHalfBox, 0, w);
      blob.mY1 = std::clamp(y + kSeedHalfBox, 0, h);
      ClaimBox(inFrame, s, blob.mX0, blob.mY0, blob.mX1, blob.mY1);
      ++mCount;
    }
  }
  if (!full) return;
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* labels = reinterpret_cast<uint32_t*>(mLabels.GetWritableRow(y));
    for (int32_t x = 0; x < w; ++x)
      if (LabelOf(labels[x]) >= uint32_t(mCount)) labels[x] = Pack(0, DistanceOf(labels[x]));
  }
}

void SegmentBlobberImpl::UpdateSegments(const Image& inFrame) {
  const int32_t w = int32_t(mLabels.GetWidth()), h = int32_t(mLabels.GetHeight());
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* labels = reinterpret_cast<uint32_t*>(mLabels.GetWritableRow(y));
    std::fill_n(labels, w, Pack(0, kFarthest));
  }
  for (int32_t i = 1; i < mCount; ++i) {
    const SegmentBlob& s = mSegments[i];
    ClaimBox(inFrame, i, s.mX0, s.mY0, s.mX1, s.mY1);
  }
  // Record 0's sums restart too: nothing reads them, and they would otherwise grow without end.
  for (int32_t i = 0; i < mCount; ++i) {
    SegmentBlob& s = mSegments[i];
    s.mSumX = s.mSumY = s.mSumC0 = s.mSumC1 = s.mSumC2 = s.mCount = 0;
    s.mX0 = s.mX1 = s.mX;
    s.mY0 = s.mY1 = s.mY;
  }
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = inFrame.GetRow(y);
    const uint32_t* labels = reinterpret_cast<const uint32_t*>(mLabels.GetRow(y));
    for (int32_t x = 0; x < w; ++x, in += 3) {
      SegmentBlob& s = mSegments[LabelOf(labels[x])];
      s.mSumX += x;
      s.mSumY += y;
      s.mSumC0 += in[0];
      s.mSumC1 += in[1];
      s.mSumC2 += in[2];
      s.mX0 = std::min(s.mX0, x);
      s.mX1 = std::max(s.mX1, x);
      s.mY0 = std::min(s.mY0, y);
      s.mY1 = std::max(s.mY1, y);
      ++s.mCount;
    }
  }
  for (int32_t i = 1; i < mCount; ++i) {
    SegmentBlob& s = mSegments[i];
    if (s.mCount == 0) {
      s.mX0 = s.mX1 = s.mX;
      s.mY0 = s.mY1 = s.mY;
      continue;
    }
    s.mX = s.mSumX / s.mCount;
    s.mY = s.mSumY / s.mCount;
    s.mColour[0] = uint8_t(s.mSumC0 / s.mCount);
    s.mColour[1] = uint8_t(s.mSumC1 / s.mCount);
    s.mColour[2] = uint8_t(s.mSumC2 / s.mCount);
    s.mX0 = std::clamp(s.mX0 - kBoxMargin, 0, w);
    s.mY0 = std::clamp(s.mY0 - kBoxMargin, 0, h);
    s.mX1 = std::clamp(s.mX1 + kBoxMargin, 0, w);
    s.mY1 = std::clamp(s.mY1 + kBoxMargin, 0, h);
  }
}

bool SegmentBlobberImpl::GetSegments(const Image& inFrame, float inChange) {
  ProfileScope scope("SegmentBlobber::GetSegments");
  if (!IsThreeByte(inFrame) || !mSegments) return false;
  mLabels.Allocate(inFrame.GetWidth(), inFrame.GetHeight(), PixelFormat_Int32);
  if (!mLabels.IsValid()) return false;
  if (inChange >= 0.5f || mCount == 0)
    SeedSegments(inFrame);
  else
    UpdateSegments(inFrame);
  return true;
}

bool SegmentBlobberImpl::UpdateSegmentDepths(const Image& inDepth) {
  ProfileScope scope("SegmentBlobber::UpdateSegmentDepths");
  const uint32_t w = mLabels.GetWidth(), h = mLabels.GetHeight();
  if (mCount == 0 || !FitsOneByte(inDepth, w, h)) return false;
  std::vector<int64_t> sums(size_t(mCount), 0), counts(size_t(mCount), 0);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* depth = inDepth.GetRow(int(y));
    const uint32_t* labels = reinterpret_cast<const uint32_t*>(mLabels.GetRow(int(y)));
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t label = LabelOf(labels[x]);
      sums[label] += depth[x];
      ++counts[label];
    }
  }
  for (int32_t i = 0; i < mCount; ++i)
    if (counts[size_t(i)] > 0) mSegments[i].mDepth = uint8_t(sums[size_t(i)] / counts[size_t(i)]);
  return true;
}

bool SegmentBlobberImpl::UltraSmoothDepths() {
  ProfileScope scope("SegmentBlobber::UltraSmoothDepths");
  if (mCount < 2) return true;
  std::vector<uint8_t> copy(static_cast<size_t>(mCount));
  for (int iteration = 0; iteration < kSmoothIterations; ++iteration) {
    for (int32_t i = 1; i < mCount; ++i) copy[size_t(i)] = mSegments[i].mDepth;
    for (int32_t i = 1; i < mCount; ++i) {
      const SegmentBlob& a = mSegments[i];
      int64_t sum = 0, total = 0;
      for (int32_t j = 1; j < mCount; ++j) {
        const SegmentBlob& b = mSegments[j];
        const int64_t dx = a.mX - b.mX, dy = a.mY - b.mY;
        const int64_t c0 = a.mColour[0] - b.mColour[0], c1 = a.mColour[1] - b.mColour[1],
                      c2 = a.mColour[2] - b.mColour[2];
        const int64_t weight = 512 - ((dx * dx + dy * dy) >> 2) - (c0 * c0 + c1 * c1 + c2 * c2);
        if (weight > 0) {
          sum += copy[size_t(j)] * weight;
          total += weight;
        }
      }
      if (total > 0) mSegments[i].mDepth = uint8_t(sum / total);
    }
  }
  return true;
}

bool SegmentBlobberImpl::GetHardDepthImage(const Image& inFrame, Image& ioOut) {
  ProfileScope scope("SegmentBlobber::GetHardDepthImage");
  const uint32_t w = inFrame.GetWidth(), h = inFrame.GetHeight();
  if (mCount == 0 || w != mLabels.GetWidth() || h != mLabels.GetHeight() || !FitsOneByte(ioOut, w, h)) return false;
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t* labels = reinterpret_cast<const uint32_t*>(mLabels.GetRow(int(y)));
    uint8_t* out = ioOut.GetWritableRow(int(y));
    for (uint32_t x = 0; x < w; ++x) out[x] = mSegments[LabelOf(labels[x])].mDepth;
  }
  return true;
}

bool SegmentBlobberImpl::GetSoftDepthImage(const Image& inFrame, Image& ioOut) {
  ProfileScope scope("SegmentBlobber::GetSoftDepthImage");
  const int32_t w = int32_t(inFrame.GetWidth()), h = int32_t(inFrame.GetHeight());
  if (!IsThreeByte(inFrame) || !FitsOneByte(ioOut, uint32_t(w), uint32_t(h))) return false;
  const size_t pixels = size_t(w) * size_t(h);
  mSoftSums.assign(pixels, 0);
  mSoftWeights.assign(pixels, 0);
  // A pixel lies in the windows of at most all 8,191 segments, each adding at most 255 x 1,024.
  static_assert(int64_t(kMaxSegments - 1) * 255 * kSoftLimit <= INT32_MAX, "sums fit 32 bits");
  int32_t* const sums = mSoftSums.data();
  int32_t* const weights = mSoftWeights.data();
  // The frame's three bytes as three planes, so the window loops read neighbours side by side.
  mSoftPlanes.resize(3 * pixels);
  uint8_t* const planes = mSoftPlanes.data();
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = inFrame.GetRow(y);
    const size_t base = size_t(y) * size_t(w);
    for (int32_t x = 0; x < w; ++x) {
      planes[base + size_t(x)] = in[3 * x];
      planes[pixels + base + size_t(x)] = in[3 * x + 1];
      planes[2 * pixels + base + size_t(x)] = in[3 * x + 2];
    }
  }
  for (int32_t i = 1; i < mCount; ++i) {
    const SegmentBlob& s = mSegments[i];
    const int32_t x0 = std::clamp(s.mX - kSeedHalfBox, 0, w), x1 = std::clamp(s.mX + kSeedHalfBox, 0, w);
    const int32_t y0 = std::clamp(s.mY - kSeedHalfBox, 0, h), y1 = std::clamp(s.mY + kSeedHalfBox, 0, h);
    const SoftRowParams params{s.mX, s.mColour[0], s.mColour[1], s.mColour[2], s.mDepth};
    for (int32_t y = y0; y < y1; ++y) {
      const size_t base = size_t(y) * size_t(w);
      AccumulateSoftRow(planes + base, planes + pixels + base, planes + 2 * pixels + base, sums + base, weights + base,
                        x0, x1, (y - s.mY) * (y - s.mY), params);
    }
  }
  // Quotients of numbers below 2^31 that are at most 255 come out of a double division exactly
  // once truncated (a fraction is at least 1 / weight from the next integer), and that division
  // runs in vector lanes where the integer one does not.
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* __restrict out = ioOut.GetWritableRow(y);
    const int32_t* __restrict rowSums = sums + size_t(y) * size_t(w);
    const int32_t* __restrict rowWeights = weights + size_t(y) * size_t(w);
    for (int32_t x = 0; x < w; ++x) {
      const double weight = rowWeights[x] > 0 ? double(rowWeights[x]) : 1.0;
      out[x] = uint8_t(int32_t(double(rowSums[x]) / weight));
    }
  }
  return true;
}

}  // namespace vek::gfx
