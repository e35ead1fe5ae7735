// Fits the outline of a person's head and torso to the frame, starting from the face rectangle:
// colour statistics, an edge image and optional guides give every pixel a score for the outline
// passing there; the best left and right outlines from the head top down give a tri-map (255
// inside, 0 outside, 128 in a band around the outline).
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/Rect.h"

#include <memory>

namespace vek::gfx {

class TorsoAdjust {
 public:
  virtual ~TorsoAdjust() = default;

  // An 8-bit guide for the next Adjust only (an empty image is ignored); above 128 it pushes the
  // outline away, below 128 it draws it in, by the weight learned from the mask.
  virtual void SetGuide(const Image& inGuide) = 0;
  // One frame: inImage RGB, inEdges and inMask (may be empty) 8-bit, all of the output's size,
  // which is the working size. inResizeHead takes the face half-size from the box, otherwise only
  // its centre. The mask and the output may be the same image. Always true.
  virtual bool Adjust(const Image& inImage, bool inResizeHead, const Rect& inFaceBox, const Image& inEdges,
                      const Image& inMask, Image& ioOutput) = 0;
  // Lateral step penalty of the outline; 0 selects the squared penalty.
  virtual void SetPositionWeight(int inWeight) = 0;
  virtual void SetScanBottomUp(bool inBottomUp) = 0;
  // How much a strong outer edge weakens the edges behind it (0 uses the raw edges).
  virtual void SetOuterEdge(double inFactor) = 0;
  // Penalty inside the inner zone, times 256.
  virtual void SetInnerZone(double inFactor) = 0;
  // The score as grey with the search boxes, shoulders, head top, mask runs, outline and body centre
  // drawn over it, into an RGB image of the working size; nothing before the first Adjust.
  virtual void DrawDebugView(Image& outView) = 0;
};

// Null when memory runs out.
std::unique_ptr<TorsoAdjust> CreateTorsoAdjustModel();

}  // namespace vek::gfx
