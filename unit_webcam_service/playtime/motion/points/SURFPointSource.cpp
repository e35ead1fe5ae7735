#include "unit_webcam_service/playtime/motion/points/SURFPointSource.h"

#include "unit_webcam_service/gfx/filters/IntegralImage.h"
#include "unit_webcam_service/gfx/image/ImageRange.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/RenderLayerList.h"
#include "unit_webcam_service/playtime/motion/points/ExtremaFinder.h"
#include "unit_webcam_service/playtime/motion/points/FeaturePoint.h"
#include "unit_webcam_service/playtime/motion/points/USURF32Extractor.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"
#include "vek/VirtualCallback.h"

#include <new>

namespace vek::gfx {

bool SURFPointSource::MakeLayers(const Image& inIntegral, int inOctave, SURFResponseLayer* ioLayers) {
  const SURFOctave& octave = kSURFOctaves[inOctave];
  const int frameWidth = int(inIntegral.GetWidth()) - 1, frameHeight = int(inIntegral.GetHeight()) - 1;
  const int32_t width = SURFLayerSide(frameWidth, octave), height = SURFLayerSide(frameHeight, octave);
  if (width <= 0 || height <= 0) return false;
  for (int l = 0; l < 4; ++l) {
    SURFResponseLayer& layer = ioLayers[l];
    layer.mSize = octave.mSizes[l];
    layer.mStep = octave.mStep;
    layer.mOffset = octave.mOffset;
    // Every response is written, so storage of the right size is simply reused.
    layer.mResponses.Allocate(uint32_t(width), uint32_t(height), PixelFormat_Float32);
    if (!layer.mResponses.IsValid()) return false;
    ResponseCreator(inIntegral, layer).Fill();
  }
  return true;
}

void SURFPointSource::LocatePoints(const Image& inIntegral, int inOctave, SURFResponseLayer* ioLayers,
                                   std::vector<FeaturePoint*>& ioFound, Image* ioAuxiliary) {
  SURFResponseLayer* layers = ioLayers;
  if (!MakeLayers(inIntegral, inOctave, layers)) return;
  ExtremaFinder(layers).Find(ioFound);
  if (ioAuxiliary) {
    NormaliseImageRange(layers[2].mResponses, true);
    ioAuxiliary->Render(MakeImageSource(layers[2].mResponses), 0, 0, RenderMode_Copy, false);
  }
}

void SURFPointSource::FindPoints(const Image& inImage, const std::vector<FeaturePoint*>&, std::vector<FeaturePoint*>&,
                                 std::vector<FeaturePoint*>& ioFound, void* inAuxiliary) {
  Image* auxiliary = static_cast<Image*>(inAuxiliary);
  ProfileScope scope("Create SURF");
  for (FeaturePoint* point : ioFound) delete point;
  ioFound.clear();
  if (!inImage.IsValid() || inImage.GetFormat() != PixelFormat_UInt8) return;
  {
    ProfileScope accumulation("CreateGreyAccumulation");
    if (!MakeIntegralImage(inImage, mIntegral)) return;
  }
  const Image& integral = mIntegral;
  {
    ProfileScope locate("Locate Points");
    for (int octave = 0; octave < kSURFOctaveCount; ++octave)
      LocatePoints(integral, octave, mLayers[octave], ioFound, octave == 0 ? nullptr : auxiliary);
  }
  {
    ProfileScope extract("Extract Features");
    USURF32Extractor(integral, ioFound).Extract();
  }
}

std::unique_ptr<SURFPointSource> CreateSURFPointSource() {
  return std::unique_ptr<SURFPointSource>(new (std::nothrow) SURFPointSource);
}

}  // namespace vek::gfx
