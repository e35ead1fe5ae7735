#include "unit_webcam_service/playtime/matte/cleanup/MatteFeathering.h"

#include "unit_webcam_service/gfx/draw/ImageComposing.h"
#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/filters/BoxBlur.h"
#include "unit_webcam_service/gfx/filters/EdgeGrowing.h"
#include "unit_webcam_service/playtime/matte/cleanup/RemapAlphaAndAddEdge.h"
#include "unit_webcam_service/playtime/matte/cleanup/ThreadedAAAlpha.h"
#include "unit_webcam_service/playtime/matte/cleanup/ThreadedRemapAlpha.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>

namespace vek::gfx {

namespace {

enum FeatherKind {
  Feather_HardEdgeBlur,  // box blur of the hard-edge curve
  Feather_GrowBlur,      // threshold, grow by r / 2, box blur
  Feather_Ramp,          // linear ramp across the contour
  Feather_AntiAlias,     // anti-aliased binarisation
};

// The radius is width x scale / 1280: rounded in real arithmetic, or an integer division; never
// below the minimum. A ramp reaches inward r / inner-divisor rings (0: none).
struct FeatherMode {
  FeatherKind mKind;
  int mScale;
  bool mRounded;
  int mMinimum;
  int mInnerDivisor;
};

constexpr FeatherMode kFeatherModes[] = {
    {Feather_HardEdgeBlur, 2, true, 1, 0},   // 1
    {Feather_HardEdgeBlur, 4, true, 2, 0},   // 2
    {Feather_HardEdgeBlur, 8, true, 2, 0},   // 3
    {Feather_GrowBlur, 8, true, 2, 0},       // 4
    {Feather_Ramp, 8, false, 2, 2},          // 5
    {Feather_Ramp, 16, false, 2, 2},         // 6
    {Feather_Ramp, 8, false, 2, 0},          // 7
    {Feather_Ramp, 16, false, 2, 0},         // 8
    {Feather_AntiAlias, 0, false, 0, 0},     // 9
};

const FeatherMode* FindMode(int inMode) {
  if (inMode < 1 || inMode > int(std::size(kFeatherModes))) return nullptr;
  return &kFeatherModes[inMode - 1];
}

bool IsMatte(const Image& inImage) { return inImage.IsValid() && inImage.GetFormat() == PixelFormat_UInt8; }

}  // namespace

void MakeThresholdCurve(uint8_t* outCurve) {
  for (int v = 0; v < 256; ++v) outCurve[v] = v < 128 ? 0 : 255;
}

int FeatherRadius(int inMode, uint32_t inWidth) {
  const FeatherMode* mode = FindMode(inMode);
  if (!mode || mode->mKind == Feather_AntiAlias) return 0;
  int64_t radius;
  if (mode->mRounded) {
    radius = int64_t(std::trunc(double(inWidth) * double(mode->mScale) / 1280.0 + 0.5));
  } else {
    radius = int64_t(mode->mScale) * int64_t(inWidth) / 1280;
  }
  return int(std::clamp<int64_t>(radius, mode->mMinimum, INT32_MAX));
}

bool FeatherAlpha(Image& ioMatte, int inMode) {
  const FeatherMode* mode = FindMode(inMode);
  if (!mode || !IsMatte(ioMatte)) return false;
  const int r = FeatherRadius(inMode, ioMatte.GetWidth());
  uint8_t curve[256];
  switch (mode->mKind) {
    case Feather_HardEdgeBlur:
      MakeHardEdgeCurve(curve);
      return BlockTagBoxBlur(ioMatte, r, curve, ioMatte);
    case Feather_GrowBlur:
      MakeThresholdCurve(curve);
      RemapAlpha(ioMatte, curve, ioMatte);
      AddEdge(ioMatte, 255, 0, 255, r / 2);
      MakeIdentityCurve(curve);
      return BlockTagBoxBlur(ioMatte, r, curve, ioMatte);
    case Feather_Ramp: {
      const int a = std::min(r, 254);
      return RemapAlphaAndAddEdge::Run(ioMatte, a, mode->mInnerDivisor ? r / mode->mInnerDivisor : 0);
    }
    case Feather_AntiAlias:
      return ThreadedAAAlpha::Run(ioMatte);
  }
  return false;
}

void RampAlphaEdge(Image& ioMatte, int inOuterRadius, int inInnerDepth) {
  if (!IsMatte(ioMatte)) return;
  RemapAlphaAndAddEdge::Run(ioMatte, std::clamp(inOuterRadius, 1, 254), std::max(inInnerDepth, 0));
}

void RemapAlpha(const Image& inSource, const uint8_t* inCurve, Image& ioDestination) {
  if (!inCurve || !IsMatte(inSource) || !IsMatte(ioDestination) || ioDestination.GetWidth() < inSource.GetWidth() ||
      ioDestination.GetHeight() < inSource.GetHeight()) {
    return;
  }
  // The destination is made private first, so a source that shares its pixels is read from where
  // the destination now writes (the same image) or from the untouched original (another holder).
  const ImageView<vekA> destination = ImageView<vekA>::Writable(ioDestination);
  if (destination.GetFirstPixel() == nullptr) return;
  ThreadedRemapAlpha job(ImageView<vekA>(inSource), inCurve, destination);
  job.Run();
}

}  // namespace vek::gfx
