// Any bytes as a landmark model, plain or gzip-compressed: the reader either refuses them or gives
// a tracker that places its points on a small picture, and outlines and measures any shape,
// without reading outside its lists or the picture.
#include "unit_webcam_service/playtime/torso/landmarks/LandmarkTracker.h"

#include "vek/PixelFormat.h"

#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  using namespace vek::gfx;
  std::unique_ptr<ILandmarkTracker> tracker(CreateLandmarkTracker(inData, inSize));
  if (!tracker) return 0;
  Image image(24, 16, PixelFormat_UInt8);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) image.GetWritableRow(y)[x] = uint8_t(x * 10 + y);
  }
  std::vector<LandmarkPoint> shape;
  tracker->Track(image, -3, 2, 20, 30, shape);
  if (int(shape.size()) != tracker->GetLandmarkCount()) __builtin_trap();
  std::vector<OutlineLine> lines;
  tracker->GetOutlineLines(shape, lines, false);
  FaceGeometry geometry;
  tracker->GetFaceGeometry(shape, geometry);
  shape.resize(shape.size() / 2);
  tracker->GetOutlineLines(shape, lines, false);
  tracker->GetFaceGeometry(shape, geometry);
  return 0;
}
