#include "unit_webcam_service/playtime/motion/stages/SURFMotionDetector.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/motion/points/FeaturePoint.h"
#include "unit_webcam_service/playtime/motion/points/KLTPointSource.h"
#include "unit_webcam_service/playtime/motion/stages/MarkerGlyphs.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "unit_webcam_service/playtime/motion/points/PointTracker.h"
#include "unit_webcam_service/playtime/motion/points/SURFPointSource.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>

namespace lumora {

using vek::gfx::FeaturePoint;
using vek::gfx::Image;

namespace {

// A line end: truncated, and kept in int range for wild motions.
int32_t LineEnd(double inValue) { return int32_t(std::trunc(std::clamp(inValue, -1e9, 1e9))); }

}  // namespace

SURFMotionDetector::SURFMotionDetector(const PlayTimeParams& inParams) : MotionDetectorBase(inParams) {}

SURFMotionDetector::~SURFMotionDetector() = default;

int SURFMotionDetector::GetInputType(int inPixelType) {
  return mPointSource && mPointSource->UsesProcessingImage() ? inPixelType : int(vek::gfx::PixelFormat_RGB);
}

bool SURFMotionDetector::AcceptsMode(int inMode) { return inMode == GetMotionMode(mParams); }

void SURFMotionDetector::Initialise(int inWidth, int inHeight) {
  if (mParams.mMotionDetection == 15)
    mPointSource = vek::gfx::CreateKLTPointSource(inWidth, inHeight);
  else
    mPointSource = vek::gfx::CreateSURFPointSource();
  mTracker = vek::gfx::CreateTracker(inWidth, inHeight);
}

void SURFMotionDetector::ReuseCurrentAsReference(PlayTimeContext&) {}

const Image& SURFMotionDetector::SourceFrame(PlayTimeContext& ioContext, bool inReference) const {
  if (mPointSource->UsesProcessingImage())
    return inReference ? ioContext.GetReferenceImage() : ioContext.GetCurrentImage();
  return inReference ? ioContext.mReferenceImage : ioContext.mCurrentImage;
}

void SURFMotionDetector::FeedTracker(const Image& inFrame, bool inFirst) {
  std::vector<FeaturePoint*> previous, tracked, found;
  if (!inFirst) mTracker->GetPoints(previous);
  mPointSource->FindPoints(inFrame, previous, tracked, found, nullptr);
  mTracker->AddFrame(tracked, found);
}

void SURFMotionDetector::SetReference(PlayTimeContext& ioContext) {
  mTracker = vek::gfx::CreateTracker(ioContext.mProcessingWidth, ioContext.mProcessingHeight);
  if (!mTracker || !mPointSource) return;
  FeedTracker(SourceFrame(ioContext, true), true);
}

void SURFMotionDetector::SetCurrent(PlayTimeContext& ioContext) {
  if (!mTracker || !mPointSource) return;
  FeedTracker(SourceFrame(ioContext, false), false);
}

void SURFMotionDetector::CalcMotion(PlayTimeContext& ioContext, bool) {
  if (!mTracker) return;
  std::vector<vek::gfx::TrackInfo> infos;
  std::vector<int32_t> ended;
  mTracker->GetTracks(infos, ended);
  Image& result = ioContext.mMatte;
  mTracker->DrawMotionHistogram(ioContext.mCurrentImage, result);
  DrawTracks(infos, result);
}

void SURFMotionDetector::DrawTracks(const std::vector<vek::gfx::TrackInfo>& inTracks, Image& ioResult) {
  if (!ioResult.IsValid() || ioResult.GetFormat() != vek::gfx::PixelFormat_UInt8 || !ioResult.GetWritablePixels())
    return;
  const int width = int(ioResult.GetWidth()), height = int(ioResult.GetHeight());
  std::vector<vek::Rect> lines;
  lines.reserve(inTracks.size());
  for (const vek::gfx::TrackInfo& track : inTracks) {
    const int ix = LineEnd(track.mX), iy = LineEnd(track.mY);
    vek::Rect line;
    line.x0 = ix;
    line.y0 = iy;
    line.x1 = LineEnd(double(ix) + double(track.mDx));
    line.y1 = LineEnd(double(iy) + double(track.mDy));
    lines.push_back(line);
    if (ix < 2 || ix > width - 3 || iy < 2 || iy > height - 3) continue;
    if (track.mGroupId >= 0 && track.mGroupId < kMarkerGlyphCount) {
      for (int r = 0; r < kMarkerGlyphSide; ++r) {
        uint8_t* row = ioResult.GetWritableRow(iy - 2 + r);
        for (int c = 0; c < kMarkerGlyphSide; ++c)
          if (MarkerGlyphMarks(track.mGroupId, r, c)) row[ix - 2 + c] = 255;
      }
    } else {
      ioResult.GetWritableRow(iy)[ix] = 255;
    }
  }
  if (!lines.empty()) ioResult.DrawLines(lines.data(), int(lines.size()), vek::Colour(1.0f, 1.0f, 1.0f, 1.0f));
}

}  // namespace lumora
