// A point detector for the point tracker: it finds feature points in a frame and, where it can,
// finds the tracker's current points again.
#pragma once

#include <vector>

namespace vek::gfx {

class FeaturePoint;
class Image;

class PointSource {
public:
  virtual ~PointSource() = default;

  // inImage: the processing image when UsesProcessingImage, else the 3-byte colour frame of the
  // same size. inPrevious: the tracker's points, read only. outTracked: empty when the source does
  // not find points again, else one entry per previous point in its order, a new point or null
  // when lost. ioFound: its points are deleted, then it receives the new points. The caller owns
  // every point returned. inAuxiliary: callers pass null.
  virtual void FindPoints(const Image& inImage, const std::vector<FeaturePoint*>& inPrevious,
                          std::vector<FeaturePoint*>& outTracked, std::vector<FeaturePoint*>& ioFound,
                          void* inAuxiliary) = 0;
  virtual bool UsesProcessingImage() const { return true; }
};

}  // namespace vek::gfx
