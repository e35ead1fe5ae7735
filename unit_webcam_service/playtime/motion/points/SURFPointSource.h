// The point source of blob-like interest points: box-filter Hessian responses on the integral
// image of the grey processing frame over three octaves, their strict 3 x 3 x 3 extrema placed to
// sub-pixel and sub-scale precision, each described by an upright 36-value descriptor. It does not
// follow earlier points: every frame gives a fresh set, which the point tracker matches itself.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/motion/points/PointSource.h"
#include "unit_webcam_service/playtime/motion/points/ResponseCreator.h"

#include <memory>

namespace vek::gfx {

class SURFPointSource : public PointSource {
public:
  // inImage: "UInt8" grey. inPrevious and outTracked are not used (outTracked stays as passed).
  // ioFound: its points are deleted, then it receives the new points, octave 1 first. inAuxiliary,
  // when given, is an Image that receives the third response layer of octaves 2 and 3, stretched
  // to 0..1, in turn.
  // A frame of another format, or smaller than the filters, gives no points.
  void FindPoints(const Image& inImage, const std::vector<FeaturePoint*>& inPrevious,
                  std::vector<FeaturePoint*>& outTracked, std::vector<FeaturePoint*>& ioFound,
                  void* inAuxiliary) override;
  bool UsesProcessingImage() const override { return true; }

  // The four response layers of one octave of a frame, from its integral image, in the layers'
  // storage when it has the size; false when the layers cannot be allocated.
  static bool MakeLayers(const Image& inIntegral, int inOctave, SURFResponseLayer* ioLayers);
  // Appends the points of one octave to ioFound, its layers made in ioLayers.
  static void LocatePoints(const Image& inIntegral, int inOctave, SURFResponseLayer* ioLayers,
                           std::vector<FeaturePoint*>& ioFound, Image* ioAuxiliary);

private:
  // Storage kept from frame to frame: a new megabyte of layers each frame costs more in page
  // faults than the responses themselves.
  SURFResponseLayer mLayers[kSURFOctaveCount][4];
  Image mIntegral;
};

std::unique_ptr<SURFPointSource> CreateSURFPointSource();

}  // namespace vek::gfx
