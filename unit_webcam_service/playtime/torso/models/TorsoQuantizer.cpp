#include "unit_webcam_service/playtime/torso/models/TorsoQuantizer.h"

#include "unit_webcam_service/gfx/filters/RGBToHSL.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/torso/cues/TextureIntegral.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstdlib>

namespace vek::gfx {

namespace {

// Slightly below 1/12: turns a 4 x 4 block's texture sum into a texture value.
constexpr float kBlockTextureScale = 0.083329946f;

bool HasTextureTable(int inKind) {
  return inKind == TorsoQuantizer::Kind_RGBTexture || inKind == TorsoQuantizer::Kind_RGBTextureRect;
}

}  // namespace

TorsoQuantizer::TorsoQuantizer(int inLevels, int inTextureLevels, int inKind)
    : mTextureHistogram(size_t(kTextureEntries), 0), mTextureTable(size_t(kTextureEntries), 0) {
  Configure(inLevels, inTextureLevels, inKind);
}

void TorsoQuantizer::SetChannelLevel(int inValue, int inChannel, int inLevel) {
  static constexpr int kPlace[3] = {2, 1, 0};
  int32_t place = 1;
  for (int i = 0; i < kPlace[inChannel]; ++i) place *= mLevels;
  mChannelTables[size_t(3 * inValue + inChannel)] = inLevel * place;
}

void TorsoQuantizer::ClearHistograms() {
  mChannelHistograms.fill(0);
  if (mKind == Kind_RGBTextureRect) std::fill(mTextureHistogram.begin(), mTextureHistogram.end(), 0);
}

void TorsoQuantizer::Configure(int inLevels, int inTextureLevels, int inKind) {
  mLevels = std::max(1, inLevels);
  mTextureLevels = std::max(1, inTextureLevels);
  mKind = inKind;
  const int32_t cube = mLevels * mLevels * mLevels;
  mBinCount = HasTextureTable(mKind) ? cube * mTextureLevels
              : mKind == Kind_RGBGradient ? cube * mTextureLevels * mTextureLevels
                                          : cube;
  for (int v = 0; v < 256; ++v) {
    const int level = v * mLevels / 256;
    for (int c = 0; c < 3; ++c) SetChannelLevel(v, c, level);
  }
  if (HasTextureTable(mKind)) {
    for (int i = 0; i < kTextureEntries; ++i) mTextureTable[size_t(i)] = cube * std::min(mTextureLevels - 1, i / 10);
  }
  if (mKind == Kind_RGBGradient) {
    mGradientTables.resize(size_t(4 * kGradientRange));
    for (int i = -kGradientRange; i < kGradientRange; ++i) {
      // Division truncating toward zero, as C++ does.
      const int d = std::clamp(mTextureLevels / 2 + i / 12, 0, mTextureLevels - 1);
      mGradientTables[size_t(i + kGradientRange)] = cube * d;
      mGradientTables[size_t(2 * kGradientRange + i + kGradientRange)] = cube * mTextureLevels * d;
    }
  }
  ClearHistograms();
}

int TorsoQuantizer::TextureValue(const uint32_t* inIntegral, int inStride, int inX, int inY) const {
  const uint32_t* top = inIntegral + size_t(inY) * size_t(inStride);
  const uint32_t* bottom = top + size_t(4) * size_t(inStride);
  // Wrapping unsigned arithmetic: the block sum itself is small.
  const uint32_t sum = bottom[inX + 4] - bottom[inX] - top[inX + 4] + top[inX];
  return std::min(kTextureEntries - 1, int(float(int32_t(sum)) * kBlockTextureScale));
}

void TorsoQuantizer::Accumulate(const Image& inImage, bool inReset) {
  // An empty image adds nothing; a reset still starts afresh.
  const bool usable = inImage.IsValid() && inImage.GetBytesPerPixel() == 3 && inImage.GetPixels() != nullptr;
  if (inImage.IsValid() && !usable) return;
  const int width = usable ? int(inImage.GetWidth()) : 0, height = usable ? int(inImage.GetHeight()) : 0;
  if (inReset) {
    ClearHistograms();
  } else {
    int64_t counted = 0;
    for (int v = 0; v < 256; ++v) counted += mChannelHistograms[size_t(3 * v)];
    if (counted + int64_t(width) * height >= (int64_t(1) << 31)) ClearHistograms();
  }
  if (mKind == Kind_RGBTextureRect && usable) {
    if (MakeTextureIntegral(inImage, mIntegral)) {
      const uint32_t* integral = reinterpret_cast<const uint32_t*>(mIntegral.GetPixels());
      const int stride = mIntegral.GetStride() / int(sizeof(uint32_t));
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ++mTextureHistogram[size_t(TextureValue(integral, stride, x, y))];
    }
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = inImage.GetRow(y);
    for (int x = 0; x < width; ++x, p += 3) {
      if (mKind == Kind_HSL) {
        uint8_t h, s, l;
        RGBToHSL(p[0], p[1], p[2], h, s, l);
        ++mChannelHistograms[size_t(3 * h)];
        ++mChannelHistograms[size_t(3 * s + 1)];
        ++mChannelHistograms[size_t(3 * l + 2)];
      } else {
        ++mChannelHistograms[size_t(3 * p[0])];
        ++mChannelHistograms[size_t(3 * p[1] + 1)];
        ++mChannelHistograms[size_t(3 * p[2] + 2)];
      }
    }
  }
  if (inReset) Equalise();
}

void TorsoQuantizer::Equalise() {
  int64_t n = 1;
  for (int v = 0; v < 256; ++v) n += mChannelHistograms[size_t(3 * v)];
  int64_t running[3] = {0, 0, 0};
  for (int v = 0; v < 256; ++v) {
    for (int c = 0; c < 3; ++c) {
      running[c] += mChannelHistograms[size_t(3 * v + c)];
      SetChannelLevel(v, c, int(std::clamp<int64_t>(mLevels * running[c] / n, 0, mLevels - 1)));
    }
  }
  if (mKind == Kind_RGBTextureRect) {
    const int32_t cube = mLevels * mLevels * mLevels;
    int64_t texture = 0;
    for (int i = 0; i < kTextureEntries; ++i) {
      texture += mTextureHistogram[size_t(i)];
      mTextureTable[size_t(i)] = cube * int32_t(std::clamp<int64_t>(mTextureLevels * texture / n, 0, mTextureLevels - 1));
    }
  }
}

namespace {

// A pixel's binning in light pixels' work, from its time on one thread at 320x180 and 720p: the
// colour tables some 1.9 ns (6), the gradient 5 ns (15), the texture 5.5 ns (16), the rectangle
// texture's lookups about the gradient's, the HSL conversion some 15.5 ns (48).
int64_t PixelWork(int inKind) {
  switch (inKind) {
    case TorsoQuantizer::Kind_RGBTexture:
      return 16;
    case TorsoQuantizer::Kind_RGBGradient:
    case TorsoQuantizer::Kind_RGBTextureRect:
      return 15;
    case TorsoQuantizer::Kind_HSL:
      return 48;
    default:
      return 6;
  }
}

}  // namespace

bool TorsoQuantizer::ComputeBins(const Image& inImage, Image& outBins) {
  if (!inImage.IsValid() || inImage.GetBytesPerPixel() != 3) return false;
  outBins.Allocate(inImage.GetWidth(), inImage.GetHeight(), PixelFormat_Int32);
  if (outBins.GetPixels() == nullptr) return false;
  if (mKind == Kind_RGBTextureRect && !MakeTextureIntegral(inImage, mIntegral)) return false;
  mJobInput = &inImage;
  mJobOutput = outBins.GetWritablePixels();
  mJobOutputStride = outBins.GetStride();
  mRowCounter.store(0);
  RunJobOnPool(*this, &TorsoQuantizer::BinRows, nullptr,
               PixelWork(mKind) * int64_t(inImage.GetWidth()) * inImage.GetHeight());
  mJobInput = nullptr;
  mJobOutput = nullptr;
  return true;
}

void TorsoQuantizer::BinRows(int) {
  const Image& image = *mJobInput;
  const int width = int(image.GetWidth()), height = int(image.GetHeight());
  const int32_t* table = mChannelTables.data();
  const uint32_t* integral =
      mKind == Kind_RGBTextureRect ? reinterpret_cast<const uint32_t*>(mIntegral.GetPixels()) : nullptr;
  const int integralStride = mIntegral.GetStride() / int(sizeof(uint32_t));
  const int32_t* xTable = mKind == Kind_RGBGradient ? mGradientTables.data() + kGradientRange : nullptr;
  const int32_t* yTable = mKind == Kind_RGBGradient ? mGradientTables.data() + 3 * kGradientRange : nullptr;
  ForEachClaimedRow(mRowCounter, height, RowsPerClaim(PixelWork(mKind) * width), [&](int y) {
    const uint8_t* row = image.GetRow(y);
    int32_t* out = reinterpret_cast<int32_t*>(mJobOutput + int64_t(y) * mJobOutputStride);
    const bool hasVertical = y >= 2 && y < height - 2;
    const uint8_t* above = hasVertical ? image.GetRow(y - 2) : nullptr;
    const uint8_t* below = hasVertical ? image.GetRow(y + 2) : nullptr;
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = row + 3 * x;
      int32_t bin;
      if (mKind == Kind_HSL) {
        uint8_t h, s, l;
        RGBToHSL(p[0], p[1], p[2], h, s, l);
        bin = table[3 * h] + table[3 * s + 1] + table[3 * l + 2];
      } else {
        bin = table[3 * p[0]] + table[3 * p[1] + 1] + table[3 * p[2] + 2];
      }
      const bool hasHorizontal = x >= 2 && x < width - 2;
      switch (mKind) {
        case Kind_RGBTexture: {
          int texture = 0;
          if (hasHorizontal)
            texture += std::abs(p[-6] - p[6]) + std::abs(p[-5] - p[7]) + std::abs(p[-4] - p[8]);
          if (hasVertical) {
            const uint8_t* a = above + 3 * x;
            const uint8_t* b = below + 3 * x;
            texture += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
          }
          bin += mTextureTable[size_t(texture)];
          break;
        }
        case Kind_RGBGradient: {
          if (hasHorizontal) bin += xTable[(p[6] + p[7] + p[8]) - (p[-6] + p[-5] + p[-4])];
          if (hasVertical) {
            const uint8_t* a = above + 3 * x;
            const uint8_t* b = below + 3 * x;
            bin += yTable[(b[0] + b[1] + b[2]) - (a[0] + a[1] + a[2])];
          }
          break;
        }
        case Kind_RGBTextureRect:
          bin += mTextureTable[size_t(TextureValue(integral, integralStride, x, y))];
          break;
        default:
          break;
      }
      out[x] = bin;
    }
  });
}

void TorsoQuantizer::CollectBins(const Image& inBins, int32_t* outList, int& outCount) {
  outCount = 0;
  if (int(mBinStamps.size()) != mBinCount) {
    mBinStamps.assign(size_t(mBinCount), 0);
    mStamp = 0;
  }
  ++mStamp;
  if (!inBins.IsValid() || inBins.GetBytesPerPixel() != 4) return;
  const int width = int(inBins.GetWidth()), height = int(inBins.GetHeight());
  for (int y = 0; y < height; ++y) {
    const int32_t* row = reinterpret_cast<const int32_t*>(inBins.GetRow(y));
    for (int x = 0; x < width; ++x) {
      const int32_t bin = row[x];
      if (bin < 0 || bin >= mBinCount) continue;  // not a bin of this quantizer
      if (mBinStamps[size_t(bin)] != mStamp) {
        mBinStamps[size_t(bin)] = mStamp;
        outList[outCount++] = bin;
      }
    }
  }
}

}  // namespace vek::gfx
