#include "unit_webcam_service/playtime/motion/stages/PointTrackMotionDetector.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCube.h"
#include "unit_webcam_service/playtime/motion/stages/MotionImages.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace lumora {

using vek::gfx::Image;

PointTrackMotionDetector::PointTrackMotionDetector(const PlayTimeParams& inParams)
    : MotionDetectorBase(inParams), mCubeMemory(10000.0) {}

int PointTrackMotionDetector::GetInputType(int) { return vek::gfx::PixelFormat_RGB; }

bool PointTrackMotionDetector::AcceptsMode(int inMode) { return inMode == 6 || inMode == 7; }

void PointTrackMotionDetector::Initialise(int inWidth, int inHeight) {
  mReference.Init(inWidth, inHeight);
  mCurrent.Init(inWidth, inHeight);
  mCubeMemory.SetMemoryWeight(1275.0);
}

void PointTrackMotionDetector::SetReference(PlayTimeContext& ioContext) {
  // Built from the current frame: the first comparison after a restart sees no motion.
  mReference.SnipTemplates(ioContext, ioContext.GetCurrentImage(), mCornerThreshold);
}

void PointTrackMotionDetector::SetCurrent(PlayTimeContext& ioContext) {
  mCurrent.SnipTemplates(ioContext, ioContext.GetCurrentImage(), mCornerThreshold);
}

void PointTrackMotionDetector::ReuseCurrentAsReference(PlayTimeContext&) { mReference.TakeOver(mCurrent); }

void PointTrackMotionDetector::CalcMotion(PlayTimeContext& ioContext, bool inUnchanged) {
  vek::ProfileScope scope("CreateMotion");
  Image& result = ioContext.mMatte;
  if (!result.IsValid() || result.GetFormat() != vek::gfx::PixelFormat_UInt8) return;
  const int mode = GetMotionMode(mParams);
  const Image& colour = ioContext.mCurrentImage;
  if (!inUnchanged) {
    if (mCurrent.GetCount() <= 0 || mReference.GetCount() <= 0) return;
    const double k = 2.5 / double(mReference.GetRadiusSquared());
    {
      vek::ProfileScope match("MatchPoints");
      TrackPoint* reference = mReference.GetPoints();
      for (int i = 0; i < mReference.GetCount(); ++i) {
        reference[i].mBestScore = INT_MAX;
        reference[i].mMatch = -1;
      }
      mCurrent.Match(mReference);
    }
    if (mode == 7 && colour.IsValid() && colour.GetBytesPerPixel() == 3) {
      // Colours no corner showed predict no motion.
      vek::gfx::ColourCube cube(0);
      const TrackPoint* points = mCurrent.GetPoints();
      for (int i = 0; i < mCurrent.GetCount(); ++i) {
        const TrackPoint& p = points[i];
        if (p.mMatch < 0 || p.mX >= int(colour.GetWidth()) || p.mY >= int(colour.GetHeight())) continue;
        const double moved = std::sqrt(double(p.mDx * p.mDx + p.mDy * p.mDy) * k) * 255.0;
        const int strength = int(std::min(moved, 255.0));
        const uint8_t* pixel = colour.GetRow(p.mY) + p.mX * 3;
        cube.Add(pixel[0], pixel[1], pixel[2], strength);
      }
      cube.Average();
      mCubeMemory.Merge(cube);
    }
  }
  if (mode == 7) {
    Image motion(uint32_t(std::max(0, mWidth)), uint32_t(std::max(0, mHeight)), vek::gfx::PixelFormat_UInt8);
    if (motion.IsValid() && mCubeMemory.Apply(colour, motion)) BlendMotion(result, motion, 2);
  } else if (mode == 6) {
    const TrackPoint* points = mCurrent.GetPoints();
    for (int i = 0; i < mCurrent.GetCount(); ++i) {
      const TrackPoint& p = points[i];
      if (p.mMatch < 0 || p.mX >= int(result.GetWidth()) || p.mY >= int(result.GetHeight())) continue;
      result.GetWritableRow(p.mY)[p.mX] = 255;
    }
  }
}

}  // namespace lumora
