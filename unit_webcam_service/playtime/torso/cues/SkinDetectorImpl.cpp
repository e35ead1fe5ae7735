#include "unit_webcam_service/playtime/torso/cues/SkinDetectorImpl.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vek::gfx {

namespace {

Rect ClipToImage(const Rect& inRect, const Image& inImage) {
  Rect r = inRect;
  r.x0 = std::max(r.x0, 0);
  r.y0 = std::max(r.y0, 0);
  r.x1 = std::min<int32_t>(r.x1, int32_t(inImage.GetWidth()));
  r.y1 = std::min<int32_t>(r.y1, int32_t(inImage.GetHeight()));
  return r;
}

bool IsThreeByte(const Image& inImage) { return inImage.IsValid() && inImage.GetBytesPerPixel() == 3; }

void PrepareMap(const Image& inImage, Image& outMap) {
  outMap.Allocate(inImage.GetWidth(), inImage.GetHeight(), PixelFormat_UInt8);
}

}  // namespace

std::unique_ptr<SkinDetector> CreateSkinDetector() {
  GetSkinPrior();  // damped once before the first detector is used
  try {
    return std::unique_ptr<SkinDetector>(new (std::nothrow) SkinDetectorImpl());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

SkinDetectorImpl::SkinDetectorImpl() : mHistogram(size_t(kSkinCubeCells), 0.0) {
  for (int v = 0; v < 256; ++v) {
    mLowerLevel[size_t(v)] = v * 31 / 255;
    mUpperLevel[size_t(v)] = std::min(mLowerLevel[size_t(v)] + 1, 31);
    // The fraction of v x 31 / 255 in 6-bit fixed point, exactly.
    mUpperWeight[size_t(v)] = (v * 31 % 255) * kWeightOne / 255;
    mLowerWeight[size_t(v)] = kWeightOne - mUpperWeight[size_t(v)];
  }
}

bool SkinDetectorImpl::LearnRegion(const Image& inImage, const Rect& inRect) {
  if (!IsThreeByte(inImage)) return false;
  const Rect r = ClipToImage(inRect, inImage);
  if (r.IsEmpty()) return true;
  const uint8_t* prior = GetSkinPrior();
  for (int y = r.y0; y < r.y1; ++y) {
    const uint8_t* p = inImage.GetRow(y) + 3 * r.x0;
    for (int x = r.x0; x < r.x1; ++x, p += 3) {
      const int lev[3][2] = {{mLowerLevel[p[0]], mUpperLevel[p[0]]},
                             {mLowerLevel[p[1]], mUpperLevel[p[1]]},
                             {mLowerLevel[p[2]], mUpperLevel[p[2]]}};
      const int wt[3][2] = {{mLowerWeight[p[0]], mUpperWeight[p[0]]},
                            {mLowerWeight[p[1]], mUpperWeight[p[1]]},
                            {mLowerWeight[p[2]], mUpperWeight[p[2]]}};
      for (int i = 0; i < 8; ++i) {
        const int a = (i >> 2) & 1, b = (i >> 1) & 1, c = i & 1;
        const int cell = lev[0][a] * 1024 + lev[1][b] * 32 + lev[2][c];
        const int weight = wt[0][a] * wt[1][b] * wt[2][c];
        mHistogram[size_t(cell)] += double(weight) * double(prior[cell]) * 0.01;
      }
    }
  }
  mNormaliser += 10.0 * double(r.Width()) * double(r.Height());
  return true;
}

bool SkinDetectorImpl::GetHistogramMap(const Image& inImage, bool inUseLearned, Image& outMap) {
  if (!IsThreeByte(inImage)) return false;
  PrepareMap(inImage, outMap);
  const int width = int(inImage.GetWidth()), height = int(inImage.GetHeight());
  // Corner values of every cell: the learned histogram scaled by its normaliser, or the prior.
  std::vector<uint8_t> learned;
  const uint8_t* corners = GetSkinPrior();
  if (inUseLearned) {
    learned.assign(size_t(kSkinCubeCells), 0);
    // Nothing learned yet (zero normaliser): every corner is 0.
    if (mNormaliser > 0.0) {
      for (int i = 0; i < kSkinCubeCells; ++i)
        learned[size_t(i)] = uint8_t(std::min(255.0, std::trunc(mHistogram[size_t(i)] / mNormaliser)));
    }
    corners = learned.data();
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = inImage.GetRow(y);
    uint8_t* out = outMap.GetWritableRow(y);
    for (int x = 0; x < width; ++x, p += 3) {
      const int r0 = mLowerLevel[p[0]] * 1024, r1 = mUpperLevel[p[0]] * 1024;
      const int g0 = mLowerLevel[p[1]] * 32, g1 = mUpperLevel[p[1]] * 32;
      const int b0 = mLowerLevel[p[2]], b1 = mUpperLevel[p[2]];
      const int wr = mUpperWeight[p[0]], wg = mUpperWeight[p[1]], wb = mUpperWeight[p[2]];
      auto alongR = [&](int g, int b) {
        const int a = corners[r0 + g + b], c = corners[r1 + g + b];
        return a * kWeightOne + (c - a) * wr;
      };
      const int rg0b0 = alongR(g0, b0), rg1b0 = alongR(g1, b0), rg0b1 = alongR(g0, b1), rg1b1 = alongR(g1, b1);
      const int gb0 = rg0b0 * kWeightOne + (rg1b0 - rg0b0) * wg;
      const int gb1 = rg0b1 * kWeightOne + (rg1b1 - rg0b1) * wg;
      const int v = gb0 * kWeightOne + (gb1 - gb0) * wb;
      out[x] = uint8_t(v >> 18);
    }
  }
  return true;
}

bool SkinDetectorImpl::GetChromaMap(const Image& inImage, const Rect& inRect, Image& outMap) {
  if (!IsThreeByte(inImage)) return false;
  PrepareMap(inImage, outMap);
  const int width = int(inImage.GetWidth()), height = int(inImage.GetHeight());
  mChroma.resize(size_t(width) * size_t(height) * 2);
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = inImage.GetRow(y);
    float* c = mChroma.data() + size_t(y) * size_t(width) * 2;
    for (int x = 0; x < width; ++x, p += 3, c += 2) {
      const int s = p[0] + p[1] + p[2];
      if (s == 0) {
        c[0] = c[1] = 0.0f;
      } else {
        const float third = float(s) / 3.0f;
        c[0] = float(p[0]) / third;
        c[1] = float(p[1]) / third;
      }
    }
  }
  const Rect r = ClipToImage(inRect, inImage);
  if (!r.IsEmpty()) {
    double sumR = 0.0, sumG = 0.0;
    for (int y = r.y0; y < r.y1; ++y) {
      const float* c = mChroma.data() + (size_t(y) * size_t(width) + size_t(r.x0)) * 2;
      for (int x = r.x0; x < r.x1; ++x, c += 2) {
        sumR += c[0];
        sumG += c[1];
      }
    }
    const double area = double(r.Width()) * double(r.Height());
    mChromaRMean.Add(sumR / area);
    mChromaGMean.Add(sumG / area);
  }
  const float u = float(mChromaRMean.GetMean()), v = float(mChromaGMean.GetMean());
  for (int y = 0; y < height; ++y) {
    const float* c = mChroma.data() + size_t(y) * size_t(width) * 2;
    uint8_t* out = outMap.GetWritableRow(y);
    for (int x = 0; x < width; ++x, c += 2) {
      const float du = c[0] - u, dv = c[1] - v;
      const float d = std::sqrt(du * du + dv * dv);
      if (d < 0.05f)
        out[x] = 255;
      else if (d < 0.25f)
        out[x] = uint8_t(int(255.0f - (d - 0.05f) / 0.2f * 255.0f));
      else
        out[x] = 0;
    }
  }
  return true;
}

}  // namespace vek::gfx
