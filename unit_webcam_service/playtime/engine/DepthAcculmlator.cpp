#include "unit_webcam_service/playtime/engine/DepthAcculmlator.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/cubes/WeightedAlphaAccumulateImpl.h"
#include "unit_webcam_service/playtime/engine/DepthAccumulator.h"
#include "unit_webcam_service/playtime/engine/RefinementModes.h"

#include "vek/Atomic.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace lumora {

namespace {

using vek::gfx::Image;

const vek::Variant* FindOption(const PlayTimeParams& inParams, const char* inKey) {
  return inParams.mCustom.GetType() == vek::Variant::kStringMap ? inParams.mCustom.Find(inKey) : nullptr;
}

bool SameSize(const Image& inA, const Image& inB) {
  return inA.GetWidth() == inB.GetWidth() && inA.GetHeight() == inB.GetHeight();
}

bool HasLayout(const Image& inImage, const Image& inSizeOf, int inBytesPerPixel) {
  return inImage.IsValid() && SameSize(inImage, inSizeOf) && inImage.GetBytesPerPixel() == inBytesPerPixel;
}

int ColourDistance(const uint8_t* inA, const uint8_t* inB) {
  return std::abs(int(inA[0]) - int(inB[0])) + std::abs(int(inA[1]) - int(inB[1])) +
         std::abs(int(inA[2]) - int(inB[2]));
}

// One blend of the family: A := (Mul A + R + Round) >> Shift in 32-bit integers.
template <class T, int Mul, int Shift, int Round>
void BlendRows(const Image& inMatte, Image& ioAccumulation) {
  const int width = int(inMatte.GetWidth());
  const int height = int(inMatte.GetHeight());
  uint8_t* first = ioAccumulation.GetWritablePixels();
  const int64_t stride = ioAccumulation.GetStride();
  for (int y = 0; y < height; ++y) {
    T* a = reinterpret_cast<T*>(first + y * stride);
    const T* r = reinterpret_cast<const T*>(inMatte.GetRow(y));
    for (int x = 0; x < width; ++x) a[x] = T((uint32_t(a[x]) * Mul + r[x] + Round) >> Shift);
  }
}

template <class T>
bool BlendByMode(int inMode, const Image& inMatte, Image& ioAccumulation) {
  switch (inMode) {
    case DepthAcculmlator::kBlend1To1: BlendRows<T, 1, 1, 0>(inMatte, ioAccumulation); return true;
    case DepthAcculmlator::kBlend1To3: BlendRows<T, 3, 2, 1>(inMatte, ioAccumulation); return true;
    case DepthAcculmlator::kBlend1To7: BlendRows<T, 7, 3, 3>(inMatte, ioAccumulation); return true;
    case DepthAcculmlator::kBlend1To15: BlendRows<T, 15, 4, 7>(inMatte, ioAccumulation); return true;
    default: return false;
  }
}

// "iirMode" texts, the first match deciding; -1 stands for the "default" choice.
struct NamedMode {
  const char* mName;
  int mMode;
};
constexpr NamedMode kIirModes[] = {
    {"none", DepthAcculmlator::kNone},       {"default", -1},
    {"1:3", DepthAcculmlator::kBlend1To3},   {"1:7", DepthAcculmlator::kBlend1To7},
    {"1:15", DepthAcculmlator::kBlend1To15}, {"weighted", DepthAcculmlator::kWeightedAlpha},
    {"smart", DepthAcculmlator::kSmart},     {"weighted accumulate", DepthAcculmlator::kWeightedAlpha},
};

bool ColourGuided(int inMode) { return inMode >= DepthAcculmlator::kSmart && inMode <= DepthAcculmlator::kWeightedAlpha; }

}  // namespace

DepthAcculmlator::DepthAcculmlator(const PlayTimeParams& inParams)
    : mTemplatePixelType(inParams.mTemplatePixelType), mParams(inParams) {
  ReadSettings();
}

void DepthAcculmlator::ReadSettings() {
  const vek::Variant* option = FindOption(mParams, "iirMode");
  const std::string text = option ? option->AsString("") : std::string();
  mMode = mParams.mAccumulateMode;
  for (const NamedMode& entry : kIirModes) {
    if (text != entry.mName) continue;
    if (entry.mMode >= 0)
      mMode = entry.mMode;
    else
      mMode = GlobalFilterModeFromParams(mParams) == GlobalFilterMode_Cube ? 1 : kBlend1To3;
    break;
  }
}

void DepthAcculmlator::ResetHistory() {
  for (Image& image : mColourHistory) image.Reset();
  for (Image& image : mMatteHistory) image.Reset();
  mHistoryCount = 0;
}

int DepthAcculmlator::GetInputType(int inPixelType) {
  if (!ColourGuided(mMode)) return inPixelType;
  if (inPixelType == vek::gfx::PixelFormat_BGR || inPixelType == vek::gfx::PixelFormat_YUV) return inPixelType;
  return vek::gfx::PixelFormat_RGB;
}

PlayTimeProcess* DepthAcculmlator::Reconfigure(const PlayTimeParams& inParams, int, int) {
  mTemplatePixelType = inParams.mTemplatePixelType;
  mParams = inParams;
  ReadSettings();
  ResetHistory();
  return this;
}

bool DepthAcculmlator::NeedsHistory(int inIndex) {
  if (inIndex != kHistoryPreviousFullRGB || !ColourGuided(mMode)) return false;
  const vek::Variant* option = FindOption(mParams, "outputScaling");
  return (option ? option->AsString("None") : std::string("None")) != "None";
}

bool DepthAcculmlator::BlendIIR(int inMode, const Image& inMatte, Image& ioAccumulation, bool inWide) {
  const int size = inWide ? 2 : 1;
  if (!HasLayout(inMatte, ioAccumulation, size) || ioAccumulation.GetBytesPerPixel() != size) return false;
  return inWide ? BlendByMode<uint16_t>(inMode, inMatte, ioAccumulation)
                : BlendByMode<uint8_t>(inMode, inMatte, ioAccumulation);
}

bool DepthAcculmlator::BlendSmart(const Image& inMatte, Image& ioAccumulation, const Image& inPreviousColour,
                                  const Image& inCurrentColour) {
  if (!HasLayout(inMatte, ioAccumulation, 1) || !ioAccumulation.IsValid() || ioAccumulation.GetBytesPerPixel() != 1 ||
      !HasLayout(inPreviousColour, inMatte, 3) || !HasLayout(inCurrentColour, inMatte, 3))
    return false;
  const int width = int(inMatte.GetWidth());
  const int height = int(inMatte.GetHeight());
  uint8_t* first = ioAccumulation.GetWritablePixels();
  const int64_t stride = ioAccumulation.GetStride();
  for (int y = 0; y < height; ++y) {
    uint8_t* a = first + y * stride;
    const uint8_t* r = inMatte.GetRow(y);
    const uint8_t* c = inCurrentColour.GetRow(y);
    const uint8_t* p = inPreviousColour.GetRow(y);
    for (int x = 0; x < width; ++x) {
      const int m = ColourDistance(c + 3 * x, p + 3 * x) + 4;
      a[x] = m > 63 ? r[x] : uint8_t((m * r[x] + (64 - m) * a[x]) >> 6);
    }
  }
  return true;
}

void DepthAcculmlator::WeightedAccumulateRows(int) {
  const int width = mOutputView.GetWidth();
  const int height = mOutputView.GetHeight();
  // Per row: the vote's sums for every pixel, gathered one window offset at a time so the inner
  // loop runs over whole rows.
  std::vector<int32_t> sums(2 * size_t(width));
  int32_t* t = sums.data();
  int32_t* s = t + width;
  for (int32_t y = vek::AtomicIncrement(mNextRow); y < height; y = vek::AtomicIncrement(mNextRow)) {
    std::fill(sums.begin(), sums.end(), 0);
    const uint8_t* k = mCurrentColourView.GetRow(y);
    for (int v = std::max(y - 2, 0); v <= std::min(y + 2, height - 1); ++v) {
      const uint8_t* p = mPreviousColourView.GetRow(v);
      const uint8_t* a = mPreviousMatteView.GetRow(v);
      const uint8_t* q = mCurrentColourView.GetRow(v);
      const uint8_t* r = mMatteView.GetRow(v);
      for (int du = -2; du <= 2; ++du) {
        const int x0 = std::max(0, -du);
        const int x1 = std::min(width, width - du);
        for (int x = x0; x < x1; ++x) {
          const int u = x + du;
          const int h1 = 215 - ColourDistance(k + 3 * x, p + 3 * u);
          const int h2 = 215 - ColourDistance(k + 3 * x, q + 3 * u);
          const int av = a[u], rv = r[u];
          const int w1 = h1 > 0 ? h1 * std::abs(av - 128) : 0;
          const int w2 = h2 > 0 ? std::abs(rv - 128) * h2 + 1 : 0;
          s[x] += w1 + w2;
          t[x] += (av >= 128 ? 255 * w1 : 0) + (rv >= 128 ? 255 * w2 : 0);
        }
      }
    }
    uint8_t* out = mOutputView.GetRow(y);
    // The pixel's own current-frame term keeps every sum of weights at 1 or more.
    for (int x = 0; x < width; ++x) out[x] = uint8_t(t[x] / s[x]);
  }
}

void DepthAcculmlator::WeightedAccumulate(PlayTimeContext& ioContext, const Image& inPrevious, const Image& inCurrent) {
  Image& accumulation = ioContext.mPreviousMatte;
  const Image& matte = ioContext.mMatte;
  if (!HasLayout(matte, accumulation, 1) || accumulation.GetBytesPerPixel() != 1 || !HasLayout(inPrevious, matte, 3) ||
      !HasLayout(inCurrent, matte, 3))
    return;
  // The new accumulation starts as a copy; its writable pixels detach it, so the workers read the
  // old accumulation through the previous matte.
  Image output = accumulation;
  mOutputView = vek::gfx::ImageView<vek::gfx::vekA>::Writable(output);
  mPreviousMatteView = vek::gfx::ImageView<vek::gfx::vekA>(accumulation);
  mMatteView = vek::gfx::ImageView<vek::gfx::vekA>(matte);
  mPreviousColourView = vek::gfx::ImageView<vek::gfx::vekBGR>(inPrevious);
  mCurrentColourView = vek::gfx::ImageView<vek::gfx::vekBGR>(inCurrent);
  mNextRow.store(0);
  if (mOutputView.GetPixels() != nullptr) {
    vek::gfx::RunJobOnPool(*this, &DepthAcculmlator::WeightedAccumulateRows, &mWorkerCount);
    accumulation = output;
  }
  mOutputView = {};
  mPreviousMatteView = {};
  mMatteView = {};
  mPreviousColourView = {};
  mCurrentColourView = {};
}

void DepthAcculmlator::HistoryFilter(PlayTimeContext& ioContext, const Image& inCurrent) {
  Image& accumulation = ioContext.mPreviousMatte;
  const Image& matte = ioContext.mMatte;
  if (!HasLayout(matte, accumulation, 1) || accumulation.GetBytesPerPixel() != 1 || !HasLayout(inCurrent, matte, 3))
    return;
  const int width = int(matte.GetWidth());
  const int height = int(matte.GetHeight());
  // Stored frames of another layout (none after a reset, which sizes changes cause) take no part.
  const int stored = std::min(mHistoryCount, kHistoryFrames);
  int frames[kHistoryFrames];
  int d = 0;
  for (int f = 0; f < stored; ++f) {
    if (HasLayout(mColourHistory[f], matte, 3) && HasLayout(mMatteHistory[f], matte, 1)) frames[d++] = f;
  }
  uint8_t* first = accumulation.GetWritablePixels();
  const int64_t stride = accumulation.GetStride();
  for (int y = 0; y < height; ++y) {
    uint8_t* a = first + y * stride;
    const uint8_t* r = matte.GetRow(y);
    const uint8_t* c = inCurrent.GetRow(y);
    for (int x = 0; x < width; ++x) {
      if (std::abs(int(r[x]) - int(a[x])) <= 8) continue;
      int32_t total = 32 * r[x];
      int32_t weight = 32;
      for (int i = 0; i < d; ++i) {
        const Image& colours = mColourHistory[frames[i]];
        const Image& mattes = mMatteHistory[frames[i]];
        for (int v = std::max(y - 1, 0); v <= std::min(y + 1, height - 1); ++v) {
          const uint8_t* h = colours.GetRow(v);
          const uint8_t* m = mattes.GetRow(v);
          for (int u = std::max(x - 1, 0); u <= std::min(x + 1, width - 1); ++u) {
            const int weightOf = 16 - ColourDistance(c + 3 * x, h + 3 * u);
            if (weightOf <= 0) continue;
            total += weightOf * m[u];
            weight += weightOf;
          }
        }
      }
      a[x] = uint8_t(total / weight);
    }
  }
  const int slot = mHistoryCount % kHistoryFrames;
  mColourHistory[slot].AssignDetached(inCurrent);
  mMatteHistory[slot].AssignDetached(matte);
  ++mHistoryCount;
}

void DepthAcculmlator::Process(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("Depth Accumulate");
  Image& matte = ioContext.mMatte;
  const Image* current = nullptr;
  const Image* previous = nullptr;
  if (matte.GetWidth() == ioContext.mCurrentImage.GetWidth() &&
      matte.GetHeight() == ioContext.mCurrentImage.GetHeight()) {
    current = &ioContext.mCurrentImage;
    previous = &ioContext.mReferenceImage;
  } else if (int(matte.GetWidth()) == ioContext.mInputWidth && int(matte.GetHeight()) == ioContext.mInputHeight) {
    current = &ioContext.mFullRGB;
    previous = &ioContext.mPreviousFullRGB;
  } else {
    return;
  }
  if (!current->IsValid()) return;
  if (!previous->IsValid() && ColourGuided(mMode)) return;

  Image& accumulation = ioContext.mPreviousMatte;
  if (ioContext.mPreviousMatteValid && !SameSize(accumulation, matte)) ioContext.mPreviousMatteValid = false;
  if (!ioContext.mPreviousMatteValid) {
    accumulation = matte;
    ResetHistory();
    return;
  }

  switch (mMode) {
    case kBlend1To1:
    case kBlend1To3:
    case kBlend1To7:
    case kBlend1To15:
      // Other template pixel types keep the accumulation.
      if (mTemplatePixelType == vek::gfx::PixelFormat_UInt8)
        BlendIIR(mMode, matte, accumulation, false);
      else if (mTemplatePixelType == vek::gfx::PixelFormat_UInt16)
        BlendIIR(mMode, matte, accumulation, true);
      break;
    case kSmart:
      BlendSmart(matte, accumulation, *previous, *current);
      break;
    case kWeighted:
      WeightedAccumulate(ioContext, *previous, *current);
      break;
    case kHistory:
      HistoryFilter(ioContext, *current);
      break;
    case kWeightedAlpha:
      vek::WeightedAlphaAccumulate(*previous, accumulation, *current, matte);
      // The accumulation takes the refined matte's values, row by row through its own writable
      // pixels: it may share storage with the matte, and the two strides may differ.
      if (accumulation.IsValid() && matte.IsValid() && SameSize(accumulation, matte) &&
          accumulation.GetFormat() == matte.GetFormat()) {
        const size_t rowBytes = size_t(matte.GetWidth()) * size_t(matte.GetBytesPerPixel());
        uint8_t* first = accumulation.GetWritablePixels();
        const int64_t stride = accumulation.GetStride();
        for (int y = 0; y < int(matte.GetHeight()); ++y) std::memcpy(first + y * stride, matte.GetRow(y), rowBytes);
      }
      break;
    default:
      ioContext.StoreResult();
      break;
  }
}

PlayTimeProcess* CreateDepthAccumulator(const PlayTimeParams& inParams, int, int) {
  return new (std::nothrow) DepthAcculmlator(inParams);
}

}  // namespace lumora
