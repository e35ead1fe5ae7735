#include "unit_webcam_service/playtime/engine/templates/DynamicTemplate.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

#include "vek/PixelFormat.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace lumora {
namespace {

void Store(vek::gfx::Image& ioImage, int inX, int inY, int64_t inValue) {
  if (ioImage.GetFormat() == vek::gfx::PixelFormat_UInt8) {
    ioImage.GetWritableRow(inY)[inX] = uint8_t(inValue);
  } else {
    reinterpret_cast<uint16_t*>(ioImage.GetWritableRow(inY))[inX] = uint16_t(inValue);
  }
}

}  // namespace

DynamicTemplate::DynamicTemplate(const PlayTimeParams& inParams, int inWidth, int inHeight)
    : BaseTemplateProcess(inParams, inWidth, inHeight), mFormat(inParams.mTemplatePixelType) {
  if ((mFormat == vek::gfx::PixelFormat_UInt8 || mFormat == vek::gfx::PixelFormat_UInt16) && inWidth >= 2 &&
      inHeight >= 2) {
    BuildBases();
  }
}

void DynamicTemplate::BuildBases() {
  const int w = mWidth, h = mHeight;
  const bool wide = mFormat == vek::gfx::PixelFormat_UInt16;
  for (vek::gfx::Image& basis : mBases) {
    basis = vek::gfx::Image(uint32_t(w), uint32_t(h), mFormat);
    if (!basis.IsValid() || basis.GetWritablePixels() == nullptr) {
      for (vek::gfx::Image& built : mBases) built.Reset();
      return;
    }
  }
  // B0: the vertical ramp.
  const int64_t top = wide ? 65535 : 255;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) Store(mBases[0], x, y, top * y / (h - 1));
  }
  // B1: a bright blob over a floor rising below the centre, in single precision.
  const int cy = (h + 1) / 2, cx = (w + 1) / 2;
  const float hy = float(h / 2), hx = float(cx);
  for (int y = 0; y < h; ++y) {
    const int dy = y - cy;
    const float e = float(std::abs(dy) * 255) / hy;
    const float g = y > cy ? float(dy * 255) / hy : 0.0f;
    for (int x = 0; x < w; ++x) {
      const float m = float(std::abs(x - cx) * 255) / hx;
      const float r = (m * m + e * e) * 5.0f * 0.25f;
      const float value = r < 65025.0f ? 255.0f - std::sqrt(r) + g : g;
      const int64_t v = int64_t(value);
      Store(mBases[1], x, y, wide ? v * 257 : v);
    }
  }
  // B2: a ridge pattern, its left half mirrored into the right.
  const int b = h - h / 4 - 1;
  const float pi = std::numbers::pi_v<float>;
  for (int y = 0; y < h; ++y) {
    const float a = 300.0f * std::sin(pi * float(y) / float(h));
    const int o = y > b ? (y - b) * 800 / h : 0;
    const float l = float(o - 40);
    for (int x = 0; x < cx; ++x) {
      const float wave = std::sin(float(x) * 1.8f * pi / float(w)) * a + l;
      int64_t v = wide ? int64_t(wave * 257.0f) : int64_t(wave);
      v = v < 0 ? 0 : v > top ? top : v;
      Store(mBases[2], x, y, v);
    }
    for (int k = 0; cx + k < w; ++k) {
      const int64_t mirrored = wide ? reinterpret_cast<const uint16_t*>(mBases[2].GetRow(y))[cx - 1 - k]
                                    : mBases[2].GetRow(y)[cx - 1 - k];
      Store(mBases[2], cx + k, y, mirrored);
    }
  }
  for (int k = 0; k < 3; ++k) vek::gfx::CalcGreyStats(mBases[k], mStats[k], -1, -1);
}

void DynamicTemplate::Process(PlayTimeContext& ioContext) {
  const int w = ioContext.mProcessingWidth, h = ioContext.mProcessingHeight;
  vek::gfx::Image& matte = ioContext.mMatte;
  matte.Allocate(uint32_t(w), uint32_t(h), mFormat);
  if (!matte.IsValid()) return;
  // Without bases (a side below 2, another format) or at another size there is nothing to blend.
  if (!mBases[0].IsValid() || w != mWidth || h != mHeight) {
    matte.Clear();
    return;
  }
  const vek::gfx::Image& current = ioContext.GetCurrentImage();
  const vek::gfx::GreyStats stats = ioContext.GetCurrentStats();
  double c[3];
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    c[k] = std::fabs(vek::gfx::GreyCorrelation(current, mBases[k], stats, mStats[k], -1, -1));
    sum += c[k];
  }
  int weight[3] = {256, 0, 0};
  if (sum > 0.0) {
    for (int k = 0; k < 3; ++k) weight[k] = int(c[k] * 256.0 / sum);
  }
  const bool wide = mFormat == vek::gfx::PixelFormat_UInt16;
  for (int y = 0; y < h; ++y) {
    uint8_t* out = matte.GetWritableRow(y);
    const uint8_t* b0 = mBases[0].GetRow(y);
    const uint8_t* b1 = mBases[1].GetRow(y);
    const uint8_t* b2 = mBases[2].GetRow(y);
    if (wide) {
      const uint16_t* s0 = reinterpret_cast<const uint16_t*>(b0);
      const uint16_t* s1 = reinterpret_cast<const uint16_t*>(b1);
      const uint16_t* s2 = reinterpret_cast<const uint16_t*>(b2);
      uint16_t* o = reinterpret_cast<uint16_t*>(out);
      for (int x = 0; x < w; ++x) {
        o[x] = uint16_t((int32_t(s0[x]) * weight[0] + int32_t(s1[x]) * weight[1] + int32_t(s2[x]) * weight[2]) >> 8);
      }
    } else {
      for (int x = 0; x < w; ++x) {
        out[x] = uint8_t((int32_t(b0[x]) * weight[0] + int32_t(b1[x]) * weight[1] + int32_t(b2[x]) * weight[2]) >> 8);
      }
    }
  }
  SmoothWithPreviousMatte(ioContext);
}

}  // namespace lumora
