// The torso model: the silhouette of the person (head, neck, shoulders down to the bottom row) fitted
// to each frame from the face, read back through images and rectangles.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeOverlay.h"

#include "vek/Rect.h"
#include "vek/Variant.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace vek::gfx {

class SegmentGraph;

// The face handed to Update, in processing-image pixels.
struct TorsoFace {
  double mCentreX = 0.0;
  double mCentreY = 0.0;
  double mWidth = 0.0;
  double mHeight = 0.0;
  double mRoll = 0.0;  // degrees
  bool mHasEarPoints = false;
  float mLeftEar[2] = {0.0f, 0.0f};
  float mRightEar[2] = {0.0f, 0.0f};
  int32_t mX0 = 0;
  int32_t mY0 = 0;
  int32_t mX1 = 0;
  int32_t mY1 = 0;
  const Image* mFullFrame = nullptr;  // the full-size frame when larger than the processing image
};

// One row of a shape: columns mLeft to mRight - 1.
struct TorsoSpan {
  int32_t mLeft = INT_MAX;
  int32_t mRight = 0;
};
inline constexpr int32_t kEmptySpanLeft = INT_MAX;

// One span per image row.
using SpanList = std::vector<TorsoSpan>;

// A debug line of the model: processing-image pixels, depths 0.5, colour components 0 to 1; the
// record the engine's debug overlay takes.
using TorsoLine = lumora::OverlayLine;

class Torso {
public:
  virtual ~Torso() = default;
  virtual bool Update(const ImageView<vekBGR>& inFrame, const TorsoFace& inFace) = 0;
  virtual void GetTrimap(Image& outImage) = 0;
  virtual void GetTrimap4(Image& outImage) = 0;
  virtual void GetShapeMask(Image& outImage) = 0;
  virtual void GetRefinedTrimap(Image& outImage, int inFlag) = 0;
  virtual void GetProbabilityImage(Image& outImage, bool inUseCachedTemplate) = 0;
  virtual void GetTorsoMask(Image& outImage) = 0;
  virtual void GetTorsoRect(Rect& outRect) = 0;
  virtual void GetHeadRect(Rect& outRect) = 0;
  virtual void GetCellImage(const ImageView<vekBGR>& inFrame, Image& outImage, bool inRandomColours) = 0;
  virtual void DrawOverlay(const ImageView<vekBGR>& ioFrame) = 0;
  virtual void SetVideoMode(bool inVideo) = 0;
  virtual void SetLineMode(bool inLines) = 0;
  virtual void GetLines(std::vector<TorsoLine>& outLines) = 0;
  virtual void Configure(const Variant& inParams) = 0;
  virtual bool UsesEdges() { return false; }
  virtual void SetSegmentation(SegmentGraph* /*inGraph*/) {}
  virtual void SetTemplateImage(const Image& /*inTemplate*/) {}
  virtual void SetDepthForeground(const Image& inForeground, double inWeight) = 0;
};

// Kind 1 the relaxed shape, 2 the point outline, anything else the torso primitives; null when no
// memory can be had.
Torso* CreateTorso(int inKind);

}  // namespace vek::gfx
