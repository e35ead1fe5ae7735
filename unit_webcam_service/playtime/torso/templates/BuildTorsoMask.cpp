// The torso-from-face object's mask for one face: the learned template when its model is ready,
// else the stored mask of the template kind scaled to the face; then the optional touches, the
// organic edge spreading, the user's points and the segment filters.
#include "unit_webcam_service/playtime/torso/templates/TemplateModels.h"
#include "unit_webcam_service/playtime/torso/templates/TorsoEllipses.h"
#include "unit_webcam_service/playtime/torso/templates/TorsoFromFace.h"
#include "unit_webcam_service/playtime/torso/templates/TorsoMasks.h"
#include "unit_webcam_service/playtime/core/SegmentGraph.h"
#include "unit_webcam_service/playtime/torso/cues/AverageBySegments.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vek::gfx {

namespace {

// Where a stored mask puts the face: size, mask pixels per face width, mask pixel of the face
// centre.
struct MaskGeometry {
  int mWidth;
  int mHeight;
  int mScale;
  int mCentreX;
  int mCentreY;
};

constexpr MaskGeometry kFaceDataGeometry = {160, 120, 40, 80, 60};
constexpr MaskGeometry kSquareGeometry = {256, 256, 64, 128, 128};

struct Ellipse {
  double mX, mY, mRx, mRy, mBottom;
};

constexpr Ellipse kNeckHoles[] = {{-1.2, 1.0, 0.9, 1.0, 1000.0}, {1.2, 1.0, 0.9, 1.0, 1000.0}};
constexpr Ellipse kCheekHoles[] = {{-1.9, 0.0, 1.5, 2.0, 1000.0}, {1.9, 0.0, 1.5, 2.0, 1000.0}};
constexpr Ellipse kHair = {0.0, -2.0, 1.8, 1.8, 1000.0};
constexpr Ellipse kHeadphones[] = {
    {0.0, -0.2, 2.0, 3.0, -0.2}, {-1.1, -0.2, 0.8, 1.0, 1000.0}, {1.1, -0.2, 0.8, 1.0, 1000.0}};

// Draws the stored mask scaled so that its face width spans the face; all arithmetic is integer,
// and rows below the mask repeat its last row.
void DrawStoredMask(Image& ioMask, const lumora::PlayTimeRect& inFace, int inKind) {
  const MaskGeometry& g = inKind == kTorsoTemplateFaceData ? kFaceDataGeometry : kSquareGeometry;
  const Image& stored = GetTorsoMaskImage(inKind);
  if (!stored.IsValid() || int(stored.GetWidth()) != g.mWidth || int(stored.GetHeight()) != g.mHeight) return;
  const int64_t d = int64_t(inFace.mRight) - inFace.mLeft;
  const int64_t dh = int64_t(inFace.mBottom) - inFace.mTop;
  if (d <= 0 || dh <= 0) return;
  const int64_t width = ioMask.GetWidth();
  const int64_t height = ioMask.GetHeight();
  const int64_t cx = inFace.mLeft + d / 2;
  const int64_t cy = inFace.mTop + dh / 2;
  const int64_t firstRow = std::max<int64_t>(cy + (1 - g.mCentreY) * dh / g.mScale, 0);
  const int64_t firstColumn = std::max<int64_t>(cx + (1 - g.mCentreX) * d / g.mScale, 0);
  const int64_t endColumn = std::min<int64_t>(cx + d * (g.mWidth - g.mCentreX - 1) / g.mScale, width);
  for (int64_t y = firstRow; y < height; ++y) {
    // Clamped as well: the integer bounds above keep the indices inside, but only just.
    const int64_t row = std::clamp<int64_t>((y - cy) * g.mScale / dh + g.mCentreY, 0, g.mHeight - 1);
    const uint8_t* source = stored.GetRow(int(row));
    uint8_t* out = ioMask.GetWritableRow(int(y));
    for (int64_t x = firstColumn; x < endColumn; ++x) {
      const int64_t column = std::clamp<int64_t>(((x - cx) * g.mScale + d * g.mCentreX) / d, 0, g.mWidth - 1);
      out[x] = source[column];
    }
  }
}

}  // namespace

bool TorsoFromFace::Apply(const ImageView<vekBGR>& inFrame, Image& ioOutput, const lumora::PlayTimeRect& inFace,
                          const void* inRecord, const Image& inFullRGB) {
  // The full-resolution frame is for template models that take it; the learned models here work
  // on the view alone.
  (void)inFullRGB;
  const int width = inFrame.GetWidth();
  const int height = inFrame.GetHeight();
  if (!inFrame.GetPixels() || width <= 0 || height <= 0) return false;
  if (!ioOutput.IsValid() || ioOutput.GetFormat() != PixelFormat_UInt8 || int(ioOutput.GetWidth()) != width ||
      int(ioOutput.GetHeight()) != height) {
    if (!ioOutput.Allocate(uint32_t(width), uint32_t(height), PixelFormat_UInt8)) return false;
  }
  // The torso family hands its segment graph through the record; the enhancement stage gives none.
  SegmentGraph* segmentation = const_cast<SegmentGraph*>(static_cast<const SegmentGraph*>(inRecord));

  EigenTemplateBase* model = GetTemplateModel(mTemplateKind, mTensorLibrary, mTensorModel);
  if (model && model->IsValid()) {
    model->Apply(inFrame, inFace, ioOutput, mTemplateKind);
  } else {
    for (int y = 0; y < height; ++y) std::memset(ioOutput.GetWritableRow(y), 0, size_t(width));
    DrawStoredMask(ioOutput, inFace, mTemplateKind);
  }

  // The touches, each by its own option.
  if (mClearNeck) {
    for (const Ellipse& e : kNeckHoles) DrawEllipseDistance(ioOutput, inFace, e.mX, e.mY, e.mRx, e.mRy, e.mBottom);
  }
  if (mThinFace) {
    for (const Ellipse& e : kCheekHoles) DrawEllipseDistance(ioOutput, inFace, e.mX, e.mY, e.mRx, e.mRy, e.mBottom);
  }
  if (mHighHair) DrawEllipseCore(ioOutput, inFace, kHair.mX, kHair.mY, kHair.mRx, kHair.mRy, kHair.mBottom);
  if (mHeadphones) {
    for (const Ellipse& e : kHeadphones) DrawEllipseCore(ioOutput, inFace, e.mX, e.mY, e.mRx, e.mRy, e.mBottom);
  }

  if (mFilterMode > 3) {
    if (segmentation && mFilterMode != 4) AverageBySegments(ioOutput, *segmentation);
    // The spreading walks the mask with one step per row: it needs rows without gaps.
    if (ioOutput.GetStride() == width) {
      SpreadEdgeDistances(inFrame, ioOutput.GetWritableRow(0), true);
    } else {
      std::vector<uint8_t> packed(size_t(width) * size_t(height));
      for (int y = 0; y < height; ++y)
        std::memcpy(&packed[size_t(y) * size_t(width)], ioOutput.GetRow(y), size_t(width));
      SpreadEdgeDistances(inFrame, packed.data(), true);
      for (int y = 0; y < height; ++y)
        std::memcpy(ioOutput.GetWritableRow(y), &packed[size_t(y) * size_t(width)], size_t(width));
    }
  }
  if (!mPoints.empty()) DrawPointDiscs(ioOutput);
  if (segmentation) {
    const int r = mFilterMode % 4;
    if (r == 1) {
      segmentation->FilterBySegments(ioOutput, "filter", 1, 0);
    } else if (r != 0) {
      segmentation->FilterBySegments(ioOutput, "filter", r == 3 ? 2 : 1, 4);
    }
  }
  return true;
}

}  // namespace vek::gfx
