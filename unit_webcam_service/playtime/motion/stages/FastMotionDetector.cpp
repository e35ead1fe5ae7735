#include "unit_webcam_service/playtime/motion/stages/FastMotionDetector.h"

#include "unit_webcam_service/gfx/filters/GaussianBlurRowSource.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/stages/MotionImages.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lumora {

using vek::gfx::Image;

FastMotionDetector::FastMotionDetector(const PlayTimeParams& inParams) : MotionDetectorBase(inParams) {
  mAccumulator.mLevel = 0.0;
  mAccumulator.mClamp = true;
}

int FastMotionDetector::GetInputType(int) { return vek::gfx::PixelFormat_RGB; }

bool FastMotionDetector::AcceptsMode(int inMode) { return inMode >= 1 && inMode <= 5; }

bool FastMotionDetector::NeedsHistory(int) { return false; }

void FastMotionDetector::Initialise(int, int) {
  const int mode = mParams.mMotionDetection;
  mAccumulator.mLevel = (mode == 2 || mode == 4) ? 80.0 : 128.0;
  mAccumulator.mClamp = mode >= 3;
}

int FastMotionDetector::BlendShift() const { return mParams.mMotionDetection == 5 ? 1 : 2; }

Image FastMotionDetector::BlurFrame(const Image& inImage) {
  vek::ProfileScope scope("Blur");
  vek::gfx::ImageSourcePtr source = vek::gfx::MakeImageSource(inImage);
  if (!source) return Image();
  source = vek::gfx::MakeFormatSource(std::move(source), vek::gfx::PixelFormat_Float32);
  if (!source) return Image();
  source = vek::gfx::CreateGaussianBlurSource(std::move(source), 6.0, 6.0);
  if (!source) return Image();
  return vek::gfx::RenderToImage(std::move(source), true);
}

void FastMotionDetector::SetReference(PlayTimeContext& ioContext) { mReference = BlurFrame(ioContext.GetReferenceImage()); }

void FastMotionDetector::SetCurrent(PlayTimeContext& ioContext) { mCurrent = BlurFrame(ioContext.GetCurrentImage()); }

void FastMotionDetector::ReuseCurrentAsReference(PlayTimeContext&) { mReference = mCurrent; }

bool FastMotionDetector::CompareFrames(const Image& inCurrent, const Image& inReference, Image& ioMotion,
                                       double inScale) {
  const auto fits = [&](const Image& inImage) {
    return inImage.IsValid() && inImage.GetFormat() == vek::gfx::PixelFormat_Float32 &&
           inImage.GetWidth() == ioMotion.GetWidth() && inImage.GetHeight() == ioMotion.GetHeight();
  };
  if (!ioMotion.IsValid() || ioMotion.GetFormat() != vek::gfx::PixelFormat_UInt8 || !fits(inCurrent) ||
      !fits(inReference))
    return false;
  ioMotion.Clear();
  const int width = int(ioMotion.GetWidth()), height = int(ioMotion.GetHeight());
  const float scale = float(100.0 * inScale);
  for (int y = 1; y < height - 1; ++y) {
    const float* above = reinterpret_cast<const float*>(inCurrent.GetRow(y - 1));
    const float* a = reinterpret_cast<const float*>(inCurrent.GetRow(y));
    const float* below = reinterpret_cast<const float*>(inCurrent.GetRow(y + 1));
    const float* b = reinterpret_cast<const float*>(inReference.GetRow(y));
    uint8_t* out = ioMotion.GetWritableRow(y);
    for (int x = 1; x < width - 1; ++x) {
      const float gx = a[x + 1] - a[x - 1], gy = below[x] - above[x];
      if (gx == 0.0f && gy == 0.0f) continue;
      const float g = std::max(std::sqrt(gx * gx + gy * gy), 0.01f);
      // Both truncations saturate: a wild difference gives 255, not undefined arithmetic.
      const float v = std::trunc(std::min(std::fabs(a[x] - b[x]) * scale, 1e9f));
      out[x] = uint8_t(std::min(255.0f, std::trunc(v / g)));
    }
  }
  return true;
}

void FastMotionDetector::CalcMotion(PlayTimeContext& ioContext, bool inUnchanged) {
  Image motion(uint32_t(std::max(mWidth, 0)), uint32_t(std::max(mHeight, 0)), vek::gfx::PixelFormat_UInt8);
  const double w = ioContext.mSceneChange;
  // Frames that cannot be compared show no motion.
  motion.Clear();
  if (motion.IsValid()) CompareFrames(mCurrent, mReference, motion, 1.0 - w);
  if (!inUnchanged) {
    FillDown(motion);
    SmearUp(motion);
    mAccumulator.Update(motion, w);
  }
  Image memory;
  if (!mAccumulator.GetImage(memory)) return;
  BlendMotion(ioContext.mMatte, memory, BlendShift());
}

}  // namespace lumora
