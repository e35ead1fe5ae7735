#include "unit_webcam_service/playtime/matte/background/MyMaskedGlobalHistogram.h"

#include "unit_webcam_service/playtime/core/BlurHelpers.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vek::gfx {

namespace {

// levels^3 bins stay small and their offsets well inside 32 bits.
constexpr int kMaxLevels = 64;
constexpr int kTableLength = 256;

// One channel byte's bins in a form the pixel loops read at once.
struct AxisBins {
  int32_t mCount;
  int32_t mOffset[2];
  float mWeight[2];
};

void MakeAxis(const std::vector<BinInterpolationEntry>& inTable, AxisBins* outAxis) {
  for (int v = 0; v < kTableLength; ++v) {
    const BinInterpolationEntry& entry = inTable[size_t(v)];
    outAxis[v] = AxisBins{entry.mCount, {entry.mIndex0, entry.mIndex1}, {entry.mWeight0, entry.mWeight1}};
  }
}

}  // namespace

template <int Variant>
void MyMaskedGlobalHistogram<Variant>::SetLevels(int inLevels) {
  const int levels = inLevels >= 1 && inLevels <= kMaxLevels ? inLevels : kDefaultHistogramLevels;
  const int32_t count = levels * levels * levels;
  if (count == mBinCount && mBins) return;
  mBins.reset();
  mBinCount = 0;
  mLearnedFrames = 0;
  try {
    int32_t stride = BuildBinInterpolation(mChannelTables[0], kTableLength, levels, 1);
    stride = BuildBinInterpolation(mChannelTables[1], kTableLength, levels, stride);
    BuildBinInterpolation(mChannelTables[2], kTableLength, levels, stride);
  } catch (const std::bad_alloc&) {
    return;
  }
  mBins.reset(new (std::nothrow) HistogramBin[size_t(count)]());
  if (mBins) mBinCount = count;
}

template <int Variant>
void MyMaskedGlobalHistogram<Variant>::Process(const ImageView<vekBGR>& inImage, const ImageView<vekA>& ioMatte) {
  Run(inImage, ioMatte, nullptr, true);
}

template <int Variant>
void MyMaskedGlobalHistogram<Variant>::ProcessWithBalance(const ImageView<vekBGR>& inImage,
                                                          const ImageView<vekA>& ioMatte,
                                                          const ImageView<vekA>& inBalance) {
  Run(inImage, ioMatte, &inBalance, true);
}

template <int Variant>
void MyMaskedGlobalHistogram<Variant>::ProcessLearn(const ImageView<vekBGR>& inImage, const ImageView<vekA>& ioMatte,
                                                    bool inLearn) {
  Run(inImage, ioMatte, nullptr, inLearn);
}

template <int Variant>
void MyMaskedGlobalHistogram<Variant>::Run(const ImageView<vekBGR>& inImage, const ImageView<vekA>& ioMatte,
                                           const ImageView<vekA>* inBalance, bool inLearn) {
  const int32_t w = inImage.GetWidth();
  const int32_t h = inImage.GetHeight();
  if (!mBins || w <= 0 || h <= 0 || inImage.GetPixels() == nullptr || ioMatte.GetPixels() == nullptr ||
      ioMatte.GetWidth() < w || ioMatte.GetHeight() < h) {
    return;
  }
  if (inLearn) {
    if (inBalance != nullptr && inBalance->GetWidth() != 0) {
      if (inBalance->GetPixels() == nullptr || inBalance->GetWidth() < w || inBalance->GetHeight() < h) return;
      Learn(inImage, ioMatte, *inBalance);
    } else {
      // The blur reads packed rows of the picture's width.
      Image packed(uint32_t(w), uint32_t(h), PixelFormat_UInt8);
      for (int32_t y = 0; y < h; ++y) std::memcpy(packed.GetWritableRow(y), ioMatte.GetRow(y), size_t(w));
      if (packed.GetStride() != w) return;
      const Image blurred = BlurGreyBuffer(ImageView<vekA>(packed), w / 32, nullptr);
      if (!blurred.IsValid()) return;
      Learn(inImage, ioMatte, ImageView<vekA>(blurred));
    }
  }
  Refine(inImage, ioMatte, inLearn);
}

template <int Variant>
void MyMaskedGlobalHistogram<Variant>::Learn(const ImageView<vekBGR>& inImage, const ImageView<vekA>& inMatte,
                                             const ImageView<vekA>& inBalance) {
  const int32_t w = inImage.GetWidth();
  const int32_t h = inImage.GetHeight();
  double background = 0.0;
  double foreground = 0.0;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* balance = inBalance.GetRow(y);
    for (int32_t x = 0; x < w; ++x) {
      const double distance = std::fabs(127.5 - double(balance[x]));
      if (balance[x] < 128) {
        background += distance;
      } else {
        foreground += distance;
      }
    }
  }
  if (!(foreground > 0.0)) return;

  HistogramBin* bins = mBins.get();
  if (mLearnedFrames > 0) {
    double decay = 0.5;
    if (Variant == 1) decay = mLearnedFrames < 10 ? 1.0 / double(mLearnedFrames + 1) : 0.1;
    for (int32_t k = 0; k < mBinCount; ++k) {
      bins[k].mWeight = float(double(bins[k].mWeight) * decay);
      bins[k].mLabel = float(double(bins[k].mLabel) * decay);
    }
  }
  ++mLearnedFrames;

  const double balance = background / (background + foreground);
  const float sideWeight[2] = {float(1.0 - balance), float(balance)};
  AxisBins axes[3][kTableLength];
  for (int c = 0; c < 3; ++c) MakeAxis(mChannelTables[c], axes[c]);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* pixel = inImage.GetRow(y);
    const uint8_t* matte = inMatte.GetRow(y);
    for (int32_t x = 0; x < w; ++x, pixel += 3) {
      const int m = matte[x];
      const int side = m >= 128 ? 1 : 0;
      const float label = side ? 255.0f : 0.0f;
      const float base = std::fabs(127.5f - float(m)) * sideWeight[side];
      const AxisBins& a0 = axes[0][pixel[0]];
      const AxisBins& a1 = axes[1][pixel[1]];
      const AxisBins& a2 = axes[2][pixel[2]];
      for (int i0 = 0; i0 < a0.mCount; ++i0) {
        const float w0 = base * a0.mWeight[i0];
        for (int i1 = 0; i1 < a1.mCount; ++i1) {
          const float w1 = w0 * a1.mWeight[i1];
          const int32_t o01 = a0.mOffset[i0] + a1.mOffset[i1];
          for (int i2 = 0; i2 < a2.mCount; ++i2) {
            const float amount = w1 * a2.mWeight[i2];
            HistogramBin& bin = bins[o01 + a2.mOffset[i2]];
            bin.mWeight += amount;
            bin.mLabel += amount * label;
          }
        }
      }
    }
  }
}

template <int Variant>
void MyMaskedGlobalHistogram<Variant>::Refine(const ImageView<vekBGR>& inImage, const ImageView<vekA>& ioMatte,
                                              bool inLearn) {
  const int32_t w = inImage.GetWidth();
  const int32_t h = inImage.GetHeight();
  // The bins do not change while refining, so each bin's score is worked out once.
  mScores.resize(size_t(mBinCount));
  const HistogramBin* bins = mBins.get();
  for (int32_t k = 0; k < mBinCount; ++k) {
    mScores[size_t(k)] = bins[k].mWeight != 0.0f ? int32_t(bins[k].mLabel / bins[k].mWeight) : 0;
  }
  const int32_t* scores = mScores.data();
  AxisBins axes[3][kTableLength];
  for (int c = 0; c < 3; ++c) MakeAxis(mChannelTables[c], axes[c]);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* pixel = inImage.GetRow(y);
    uint8_t* matte = ioMatte.GetRow(y);
    for (int32_t x = 0; x < w; ++x, pixel += 3) {
      const int m = matte[x];
      if (m == 0 || m == 255) continue;
      const AxisBins& a0 = axes[0][pixel[0]];
      const AxisBins& a1 = axes[1][pixel[1]];
      const AxisBins& a2 = axes[2][pixel[2]];
      float total = 0.0f;
      float sum = 0.0f;
      for (int i0 = 0; i0 < a0.mCount; ++i0) {
        for (int i1 = 0; i1 < a1.mCount; ++i1) {
          const float u01 = a0.mWeight[i0] * a1.mWeight[i1];
          const int32_t o01 = a0.mOffset[i0] + a1.mOffset[i1];
          for (int i2 = 0; i2 < a2.mCount; ++i2) {
            const float u = u01 * a2.mWeight[i2];
            total += u;
            sum += u * float(scores[o01 + a2.mOffset[i2]]);
          }
        }
      }
      if (!(total > 0.0f)) {
        matte[x] = 0;
        continue;
      }
      const float r = sum / total;
      if (inLearn) {
        const int value = int((float(m + 64) * (r + 64.0f) - 16384.0f - 4096.0f) / 256.0f);
        matte[x] = uint8_t(std::clamp(value, 1, 254));
      } else {
        const int value = int(float(std::min(4 * m, 256)) * r / 256.0f);
        matte[x] = uint8_t(std::clamp(value, 0, 255));
      }
    }
  }
}

template class MyMaskedGlobalHistogram<0>;
template class MyMaskedGlobalHistogram<1>;

MaskedGlobalHistogram* CreateMaskedGlobalHistogram(int /*inWidth*/, int /*inHeight*/, int inLevels, int inVariant) {
  MaskedGlobalHistogram* histogram = nullptr;
  bool ready = false;
  if (inVariant == 1) {
    auto* made = new (std::nothrow) MyMaskedGlobalHistogram<1>(inLevels);
    ready = made != nullptr && made->GetBins() != nullptr;
    histogram = made;
  } else {
    auto* made = new (std::nothrow) MyMaskedGlobalHistogram<0>(inLevels);
    ready = made != nullptr && made->GetBins() != nullptr;
    histogram = made;
  }
  if (!ready) {
    delete histogram;
    return nullptr;
  }
  return histogram;
}

}  // namespace vek::gfx
