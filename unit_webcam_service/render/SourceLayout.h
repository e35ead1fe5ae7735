// Where a source-view node shows its task's picture: which window of the source goes to which
// rectangle of the target (fit or fill, zoom limits, a centre that persists between frames, crop
// to the destination's aspect, mirroring, a 90-degree axis swap, stereo margins). It draws
// nothing; it hands rectangles and stereo parameters to the task.
#pragma once

#include "vek/Rect.h"

#include <cstdint>

namespace lumora {
class RenderTask;
}

namespace vek::gfx {

class SourceLayout {
public:
  // Destination rectangle in target pixels; right < left mirrors the picture horizontally.
  Rect mDestRect;
  bool mStereo = false;
  double mStereoA = 0.0;  // depth strength
  double mStereoB = 0.0;  // convergence
  double mStereoC = 0.0;  // view separation
  // Largest fraction of the scaled picture that may be cut away to fill the destination.
  double mMaxCrop = 0.0;
  // Largest extra stretch of one axis to fill the destination (0 = none).
  double mMaxStretch = 0.0;
  double mMaxZoom = 1.0e6;
  // Divides the source's horizontal scale; 0 or less counts as 1.
  double mAspectDivisor = 1.0;
  bool mSwapAxes = false;
  bool mKeepCentre = false;
  // 0 whole source over the destination; 2, 3 fitted with the stereo margin cut from the sides
  // (3 also from top and bottom); 4 window narrowed by the margin; 5 widened; others fitted.
  int32_t mMode = 1;
  Rect mSourceWindow;
  Rect mSourceBounds;
  Rect mDestWindow;
  // Destination pixels per source pixel, vertically.
  double mZoom = 0.0;
  bool mRecompute = true;
  double mCentreX = 0.5;
  double mCentreY = 0.5;
  // The next layout starts from a crop to the destination's aspect.
  bool mReset = false;
  double mFill = 0.0;

  // Computes the windows and hands them with the stereo parameters to the task; false without one.
  bool Layout(lumora::RenderTask* inTask);
  // Sets the task's stereo parameters from the current windows; answers the stereo margin in pixels.
  int ApplyStereo(lumora::RenderTask* inTask);
  void Apply(lumora::RenderTask* inTask, bool inWithBounds);
};

// Crops the window (x, y, w, h) towards the aspect inDestWidth : inDestHeight, keeping it centred,
// never below (1 - percent / 100) of its size.
void CropToAspect(int* ioX, int* ioY, uint32_t* ioWidth, uint32_t* ioHeight, double inPixelAspect,
                  double inAspectDivisor, int inPercent, uint32_t inDestWidth, uint32_t inDestHeight);
// The scale that fits the source into the destination, allowing up to inMaxCrop of the scaled
// picture to be cut away to fill it, at most inMaxZoom.
double FitScale(const Rect& inSource, const Rect& inDest, double inPixelAspect, double inAspectDivisor,
                double inMaxCrop, double inMaxZoom);

}  // namespace vek::gfx
