#include "unit_webcam_service/output/filters/FilterEffectsImpl.h"

#include "unit_webcam_service/gfx/filters/BoxBlur.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vek::gfx {

namespace {

// The alpha bytes of a 4-byte image, kept across the blurs, which treat alpha as one more channel.
class AlphaKeeper {
public:
  AlphaKeeper(const Image& inImage, bool inKeep) {
    if (!inKeep || inImage.GetBytesPerPixel() != 4) return;
    const uint32_t width = inImage.GetWidth(), height = inImage.GetHeight();
    mAlpha.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = inImage.GetRow(int(y));
      for (uint32_t x = 0; x < width; ++x) mAlpha[size_t(y) * width + x] = row[x * 4 + 3];
    }
  }
  void Restore(Image& ioImage) const {
    if (mAlpha.empty()) return;
    const uint32_t width = ioImage.GetWidth(), height = ioImage.GetHeight();
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = ioImage.GetWritableRow(int(y));
      for (uint32_t x = 0; x < width; ++x) row[x * 4 + 3] = mAlpha[size_t(y) * width + x];
    }
  }

private:
  std::vector<uint8_t> mAlpha;
};

}  // namespace

template <class P, class M>
FilterEffectsImpl<P, M>::FilterEffectsImpl(std::function<int()> inRandom)
    : mGrainyBlur(FastGrainyBlur::Create()), mRandom(std::move(inRandom)) {
  for (int i = 0; i < kColourLookCount; ++i) {
    mLooks[i] = std::make_unique<ColourFilter<P>>();
    FillColourLookTable(GetColourLook(i), mLooks[i]->GetTable());
  }
}

template <class P, class M>
void FilterEffectsImpl<P, M>::Apply(Image& ioImage, const Image& inMask, const MBString& inEffects) {
  if (!ioImage.IsValid()) return;
  const auto selected = [&](const char* inName) { return inEffects.Find(MBString(inName)) >= 0; };

  // The matte-guided effects need an 8-bit matte of the frame's size: one of another size is
  // resized once here, one of another format leaves them out.
  Image matte;
  bool guided = inMask.IsValid() && inMask.GetFormat() == PixelFormat_UInt8;
  if (guided) {
    matte = inMask;
    if (matte.GetWidth() != ioImage.GetWidth() || matte.GetHeight() != ioImage.GetHeight())
      matte.Resize(int(ioImage.GetWidth()), int(ioImage.GetHeight()), 1);
    guided = matte.IsValid() && matte.GetFormat() == PixelFormat_UInt8 && matte.GetWidth() == ioImage.GetWidth() &&
             matte.GetHeight() == ioImage.GetHeight();
  }

  if (guided && selected("Bloom")) Bloom(ioImage, matte);
  const bool blur = guided && selected("Blur"), grainy = guided && selected("Grainy");
  if (blur || grainy) {
    const AlphaKeeper alpha(ioImage, true);
    if (blur) AlphaBoxBlur(ioImage, matte, 1, ioImage);
    if (grainy && mGrainyBlur) mGrainyBlur->Apply(ioImage, matte, kGrainyRadius, ioImage);
    alpha.Restore(ioImage);
  }
  if (selected("Vignette")) {
    float strength = 0;
    if (selected("Vignette 1")) strength = 0.5f;
    if (selected("Vignette 2")) strength = 0.75f;
    if (selected("Vignette 3")) strength = 1.0f;
    Vignette(ioImage, strength);
  }
  if (guided && selected("Camera Noise")) CameraNoise(ioImage, matte);
  for (int i = 0; i < kColourLookCount; ++i)
    if (selected(GetColourLook(i).mName)) mLooks[i]->Apply(ioImage);
}

template <class P, class M>
void FilterEffectsImpl<P, M>::Bloom(Image& ioImage, const Image& inMask) {
  const uint32_t width = inMask.GetWidth(), height = inMask.GetHeight();
  // The background alone, opaque, over transparent black where the person is.
  Image glow(width, height, PixelFormat_RGBA);
  if (!glow.IsValid()) return;
  ImageView<P> frame = ImageView<P>::Writable(ioImage);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* p = frame.GetRow(int32_t(y));
    const uint8_t* m = inMask.GetRow(int(y));
    uint8_t* g = glow.GetWritableRow(int(y));
    for (uint32_t x = 0; x < width; ++x, p += sizeof(P), g += 4) {
      if (m[x] < kPersonThreshold) {
        g[0] = p[2];
        g[1] = p[1];
        g[2] = p[0];
        g[3] = 255;
      } else {
        std::memset(g, 0, 4);
      }
    }
  }
  if (!BoxBlur(glow, kBloomRadius, glow)) return;
  // Over the person the blurred colour, scaled up where the window held little background, can
  // only brighten.
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* p = frame.GetRow(int32_t(y));
    const uint8_t* m = inMask.GetRow(int(y));
    const uint8_t* g = glow.GetRow(int(y));
    for (uint32_t x = 0; x < width; ++x, p += sizeof(P), g += 4) {
      if (m[x] < kPersonThreshold) continue;
      const int a = g[3];
      for (int c = 0; c < 3; ++c) {
        const int t = g[c];
        const int value = std::min(255, t + (((255 - a) * t) >> 8));
        uint8_t& channel = p[2 - c];
        if (value > channel) channel = uint8_t(value);
      }
    }
  }
}

template <class P, class M>
void FilterEffectsImpl<P, M>::Vignette(Image& ioImage, float inStrength) {
  const uint32_t width = ioImage.GetWidth(), height = ioImage.GetHeight();
  if (!mVignetteMask.IsValid() || mVignetteMask.GetWidth() != width || mVignetteMask.GetHeight() != height ||
      mVignetteStrength != inStrength)
    BuildVignetteMask(width, height, inStrength);
  if (!mVignetteMask.IsValid()) return;
  mImageView = ImageView<P>::Writable(ioImage);
  mVignetteView = ImageView<M>(mVignetteMask);
  mNextRow = 0;
  // A multiply a pixel: a light row, counted one a pixel.
  if (mImageView.GetPixels() != nullptr)
    RunJobOnPool(*this, &FilterEffectsImpl::VignetteRows, nullptr, int64_t(width) * height);
  mImageView = ImageView<P>();
  mVignetteView = ImageView<M>();
}

template <class P, class M>
void FilterEffectsImpl<P, M>::BuildVignetteMask(uint32_t inWidth, uint32_t inHeight, float inStrength) {
  mVignetteMask = Image(inWidth, inHeight, PixelFormat_UInt8);
  mVignetteStrength = inStrength;
  if (!mVignetteMask.IsValid()) return;
  const int64_t cx = inWidth / 2, cy = inHeight / 2;
  const float start = (0.5f - 0.2f * inStrength) * float(inHeight);
  // A frame lower than 20 rows would divide by 0.
  const float fade = float(std::max<uint32_t>(1, inHeight / 20));
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = mVignetteMask.GetWritableRow(int(y));
    const int64_t dy = int64_t(y) - cy;
    for (uint32_t x = 0; x < inWidth; ++x) {
      const int64_t dx = int64_t(x) - cx;
      const float d = std::sqrt(float(dx * dx + dy * dy));
      const float e = d - start;
      if (e <= 0) {
        row[x] = 255;
        continue;
      }
      const float q = e / fade;
      const float value = 255 - q * q;
      row[x] = value <= 0 ? 0 : uint8_t(value);
    }
  }
}

template <class P, class M>
void FilterEffectsImpl<P, M>::VignetteRows(int) {
  const int32_t width = mImageView.GetWidth(), height = mImageView.GetHeight();
  const int32_t step = RowsPerClaim(width);
  ForEachClaimedRow(mNextRow, height, step, [&](int32_t y) {
    uint8_t* p = mImageView.GetRow(y);
    const uint8_t* shade = mVignetteView.GetRow(y);
    for (int32_t x = 0; x < width; ++x, p += sizeof(P)) {
      const unsigned v = shade[x];
      if (v == 255) continue;
      p[0] = uint8_t((p[0] * v) >> 8);
      p[1] = uint8_t((p[1] * v) >> 8);
      p[2] = uint8_t((p[2] * v) >> 8);
    }
  });
}

template <class P, class M>
void FilterEffectsImpl<P, M>::CameraNoise(Image& ioImage, const Image& inMask) {
  const uint32_t width = ioImage.GetWidth(), height = ioImage.GetHeight();
  if (!mNoise.IsValid() || mNoise.GetWidth() != width || mNoise.GetHeight() != height ||
      mNoiseAmplitude != kNoiseAmplitude)
    BuildNoise(width, height);
  if (!mNoise.IsValid() || mNoise.GetWidth() != width || mNoise.GetHeight() != height) return;
  mNoiseRowOffset = mRandom();
  mImageView = ImageView<P>::Writable(ioImage);
  mMatteView = ImageView<M>(inMask);
  mNextRow = 0;
  // A scaled noise value added a pixel: a light row, counted one a pixel.
  if (mImageView.GetPixels() != nullptr)
    RunJobOnPool(*this, &FilterEffectsImpl::NoiseRows, nullptr, int64_t(width) * height);
  mImageView = ImageView<P>();
  mMatteView = ImageView<M>();
}

template <class P, class M>
void FilterEffectsImpl<P, M>::BuildNoise(uint32_t inWidth, uint32_t inHeight) {
  // Drawn at a sixteenth of the pixels and enlarged; a frame under 4 pixels a side still gets one.
  const uint32_t smallWidth = std::max<uint32_t>(1, inWidth / 4), smallHeight = std::max<uint32_t>(1, inHeight / 4);
  const uint32_t spread = 2 * uint32_t(kNoiseAmplitude) + 1;
  Image noise(smallWidth, smallHeight, PixelFormat_UInt8);
  mNoise = Image();
  mNoiseAmplitude = 0;
  if (!noise.IsValid()) return;
  for (uint32_t y = 0; y < smallHeight; ++y) {
    uint8_t* row = noise.GetWritableRow(int(y));
    for (uint32_t x = 0; x < smallWidth; ++x)
      row[x] = uint8_t(128 + int(uint32_t(mRandom()) % spread) - kNoiseAmplitude);
  }
  noise.Resize(int(inWidth), int(inHeight), 1);
  if (!noise.IsValid() || noise.GetWidth() != inWidth || noise.GetHeight() != inHeight) return;
  // Stored as signed bytes around 0.
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = noise.GetWritableRow(int(y));
    for (uint32_t x = 0; x < inWidth; ++x) row[x] = uint8_t(row[x] - 128);
  }
  mNoise = noise;
  mNoiseAmplitude = kNoiseAmplitude;
  // Dark values take the full noise, values near white almost none.
  for (int v = 0; v < 256; ++v) mNoiseWeights[v] = std::min(255, (256 - v) * (256 - v) / 256 + 1);
}

template <class P, class M>
void FilterEffectsImpl<P, M>::NoiseRows(int) {
  const int32_t width = mImageView.GetWidth(), height = mImageView.GetHeight();
  const int64_t offset = int64_t(uint32_t(mNoiseRowOffset));
  const int32_t step = RowsPerClaim(width);
  ForEachClaimedRow(mNextRow, height, step, [&](int32_t y) {
    uint8_t* p = mImageView.GetRow(y);
    const uint8_t* matte = mMatteView.GetRow(y);
    const int8_t* noise = reinterpret_cast<const int8_t*>(mNoise.GetRow(int((y + offset) % height)));
    for (int32_t x = 0; x < width; ++x, p += sizeof(P)) {
      if (matte[x] >= kPersonThreshold) continue;
      const int n = noise[x];
      for (int c = 0; c < 3; ++c) {
        const int value = p[c] + ((mNoiseWeights[p[c]] * n) >> 8);
        p[c] = uint8_t(std::clamp(value, 0, 255));
      }
    }
  });
}

template class FilterEffectsImpl<vekBGR, vekA>;
template class FilterEffectsImpl<vekBGRA, vekA>;

FilterEffects* CreateFilterEffects(int inPixelType, std::function<int()> inRandom) {
  if (!inRandom) return nullptr;
  switch (inPixelType) {
    case PixelFormat_BGR:
      return new FilterEffectsImpl<vekBGR, vekA>(std::move(inRandom));
    case PixelFormat_BGRA:
      return new FilterEffectsImpl<vekBGRA, vekA>(std::move(inRandom));
    default:
      return nullptr;
  }
}

FilterEffects* CreateFilterEffects(int inPixelType) {
  return CreateFilterEffects(inPixelType, [] { return std::rand(); });
}

}  // namespace vek::gfx
