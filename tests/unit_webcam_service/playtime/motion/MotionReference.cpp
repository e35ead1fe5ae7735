#include "tests/unit_webcam_service/playtime/motion/MotionReference.h"

#include "unit_webcam_service/playtime/motion/blocks/MotionCandidate.h"

#include "vek/PixelFormat.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace vek::testing {

using gfx::Image;

namespace {

const uint8_t* BlockPixel(const ReferencePass& inPass, int inX, int inY) {
  const int bytes = inPass.mBlockImage->GetFormat() == gfx::PixelFormat_RGB ? 3 : 1;
  return inPass.mBlockImage->GetRow(inPass.mOrigin.mY + inY) + (inPass.mOrigin.mX + inX) * bytes;
}

const uint8_t* WindowPixel(const ReferencePass& inPass, int inX, int inY) {
  const int bytes = inPass.mB->GetFormat() == gfx::PixelFormat_RGB ? 3 : 1;
  return inPass.mB->GetRow(inPass.mCandidate.mY + inY) + (inPass.mCandidate.mX + inX) * bytes;
}

float AuxAt(const Image& inImage, int inX, int inY) {
  return reinterpret_cast<const float*>(inImage.GetRow(inY))[inX];
}

bool HasAux(const ReferencePass& inPass) {
  return inPass.mAuxA && inPass.mAuxB && inPass.mAuxA->IsValid() && inPass.mAuxB->IsValid() &&
         inPass.mAuxA->GetFormat() == gfx::PixelFormat_Float32 && inPass.mAuxB->GetFormat() == gfx::PixelFormat_Float32;
}

double CentreWeight(const ReferencePass& inPass, int inX, int inY) {
  const double hw = inPass.mSize.mX * 0.5, hh = inPass.mSize.mY * 0.5;
  const double t = hw * hw + hh * hh, d = (inX - hw) * (inX - hw) + (inY - hh) * (inY - hh);
  return d >= t ? 0.5 : 0.5 + 0.5 * (t - d) / t;
}

struct Sums {
  double mDifference = 0.0, mWeight = 0.0;
  double Result() const { return mWeight == 0.0 ? gfx::kNoMotion : mDifference / mWeight; }
};

// One pair by the table of forms and weights. inMultiplyAux: the aux weights enter the weight.
void AddPair(const ReferencePass& inPass, int inX, int inY, bool inRms, bool inMultiplyAux, bool inFloatProduct,
             Sums& ioSums) {
  const uint8_t* a = BlockPixel(inPass, inX, inY);
  const uint8_t* b = WindowPixel(inPass, inX, inY);
  double d = 0.0, count = 1.0;
  if (inPass.mB->GetFormat() == gfx::PixelFormat_RGB) {
    double squares = 0.0, absolute = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double delta = double(a[c]) - double(b[c]);
      squares += delta * delta;
      absolute += std::fabs(delta);
    }
    if (inRms) {
      d = std::sqrt(squares / 3.0);
    } else {
      d = absolute;
      count = 3.0;
    }
  } else {
    if (a[0] == 255 || b[0] == 255) return;
    d = std::fabs(double(a[0]) - double(b[0]));
  }
  double weight = count;
  bool weighted = false;
  if (inMultiplyAux) {
    const float wa = AuxAt(*inPass.mAuxA, inPass.mAuxOrigin.mX + inX, inPass.mAuxOrigin.mY + inY);
    const float wb = AuxAt(*inPass.mAuxB, inPass.mCandidate.mX + inX, inPass.mCandidate.mY + inY);
    weight = inFloatProduct ? double(wa * wb) : double(wa) * double(wb);
    weighted = true;
  }
  if (inPass.mCentre) {
    weight = weighted ? CentreWeight(inPass, inX, inY) * weight : CentreWeight(inPass, inX, inY);
    weighted = true;
  }
  ioSums.mDifference += weighted ? weight * d : d;
  ioSums.mWeight += weight;
}

}  // namespace

double ReferenceFastCost(const ReferencePass& inPass, int inRowBase, bool inFloatProduct) {
  const bool aux = HasAux(inPass);
  const bool rms = aux || inPass.mCentre;
  const int step = inPass.mSize.mX < 16 ? 1 : 2;
  Sums sums;
  for (int y = 0; y < inPass.mSize.mY; ++y)
    for (int x = 0; x < inPass.mSize.mX; ++x)
      if ((x - (y + inRowBase) % step) % step == 0) AddPair(inPass, x, y, rms, aux, inFloatProduct, sums);
  return sums.Result();
}

double ReferenceMarginCost(const ReferencePass& inPass, int inWorkers) {
  const bool aux = HasAux(inPass);
  const bool rms = aux || inPass.mCentre;
  const int bw = int(inPass.mB->GetWidth()), bh = int(inPass.mB->GetHeight());
  auto stepOf = [](int inLength, int inMargin) {
    for (int s = 1; s <= 4; ++s)
      if ((inLength - 2 * inMargin) / s <= 100) return s;
    return 5;
  };
  const int sx = stepOf(bw, inPass.mLow.mX), sy = stepOf(bh, inPass.mLow.mY);
  const int h = inPass.mSize.mY;
  Sums sums;
  for (int k = 0; k < inWorkers; ++k) {
    const int first = k * h / inWorkers, end = (k + 1) * h / inWorkers;
    for (int y = first; y < end; y += sy) {
      const int v = inPass.mCandidate.mY + y;
      if (v < inPass.mLow.mY) continue;
      if (v >= bh - inPass.mHigh.mY) break;
      for (int x = 0; x < inPass.mSize.mX; x += sx) {
        const int u = inPass.mCandidate.mX + x;
        if (u < inPass.mLow.mX) continue;
        if (u >= bw - inPass.mHigh.mX) break;
        AddPair(inPass, x, y, rms, false, true, sums);
      }
    }
  }
  return sums.Result();
}

double ReferenceSegmentCost(const ReferencePass& inPass) {
  const bool aux = HasAux(inPass);
  const int bw = int(inPass.mB->GetWidth()), bh = int(inPass.mB->GetHeight());
  const uint8_t label = inPass.mSegment->GetRow(inPass.mSize.mY / 2)[inPass.mSize.mX / 2];
  Sums sums;
  for (int y = 0; y < inPass.mSize.mY; ++y) {
    const int v = inPass.mCandidate.mY + y;
    if (v < inPass.mLow.mY || v >= bh - inPass.mHigh.mY) continue;
    for (int x = 0; x < inPass.mSize.mX; ++x) {
      const int u = inPass.mCandidate.mX + x;
      if (u < inPass.mLow.mX || u >= bw - inPass.mHigh.mX) continue;
      if (inPass.mSegment->GetRow(y)[x] != label) continue;
      AddPair(inPass, x, y, true, aux, true, sums);
    }
  }
  return sums.Result();
}

double ReferenceCorrelation(const ReferencePass& inPass) {
  const bool rgb = inPass.mB->GetFormat() == gfx::PixelFormat_RGB;
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
  for (int y = 0; y < inPass.mSize.mY; ++y)
    for (int x = 0; x < inPass.mSize.mX; ++x) {
      const uint8_t* pa = BlockPixel(inPass, x, y);
      const uint8_t* pb = WindowPixel(inPass, x, y);
      const double a = rgb ? (double(pa[0]) + pa[1] + pa[2]) / 3.0 : pa[0];
      const double b = rgb ? (double(pb[0]) + pb[1] + pb[2]) / 3.0 : pb[0];
      sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b, n += 1;
    }
  if (n == 0) return gfx::kNoMotion;
  const double ea = sa / n, eb = sb / n;
  const double varA = saa / n - ea * ea, varB = sbb / n - eb * eb, cov = sab / n - ea * eb;
  return (cov / (std::sqrt(varA * varB + 0.00001) + 0.00001) + 1.0) * 0.5;
}

double ReferenceCorrelationRatio(const ReferencePass& inPass) {
  const int channels = inPass.mB->GetFormat() == gfx::PixelFormat_RGB ? 3 : 1;
  if (inPass.mSize.mX <= 0 || inPass.mSize.mY <= 0) return gfx::kNoMotion;
  double total = 0;
  for (int c = 0; c < channels; ++c) {
    double saa = 0, sbb = 0, sab = 0;
    for (int y = 0; y < inPass.mSize.mY; ++y)
      for (int x = 0; x < inPass.mSize.mX; ++x) {
        const double a = BlockPixel(inPass, x, y)[c], b = WindowPixel(inPass, x, y)[c];
        saa += a * a, sbb += b * b, sab += a * b;
      }
    const double m = (saa + sbb) * 0.5;
    total += (sab + m) * 0.5 / (m + 0.00001);
  }
  return total / channels;
}

}  // namespace vek::testing
