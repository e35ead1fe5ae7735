// The thumbnail extractors: small colour and grey images of the frame, read as vectors.
#include "unit_webcam_service/gfx/draw/ImageDrawing.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"
#include "unit_webcam_service/playtime/depth/estimation/ImageFeatures.h"

#include "vek/VirtualCallback.h"
#include <algorithm>

namespace vek::gfx {

namespace {

constexpr int kThumbWidth = 24;
constexpr int kThumbHeight = 16;

// A 24 x 16 image of the target format: large packed camera frames are sub-sampled by a stepped
// copy into an intermediate of that format and then drawn down; anything else is resized whole.
Image Thumbnail24x16(const Image& inImage, int32_t inTarget, int32_t inIntermediate, int inMinWidth,
                     int inMinHeight) {
  Image target(kThumbWidth, kThumbHeight, inTarget);
  if (!target.IsValid()) return target;
  const int width = int(inImage.GetWidth()), height = int(inImage.GetHeight());
  if (IsPackedCameraFormat(inImage.GetFormat()) && width >= inMinWidth && height >= inMinHeight) {
    const int step = PackedFrameStep(width, kThumbWidth);
    Image reduced(uint32_t(width / step), uint32_t(height / step), inIntermediate);
    if (reduced.IsValid() && inImage.CopyRegion(reduced, 0, 0, inIntermediate, step)) {
      BlitImage(reduced, target, 2);
      return target;
    }
  }
  target.Render(MakeFormatSource(MakeResizeSource(MakeImageSource(inImage), kThumbWidth, kThumbHeight, 2), inTarget),
                0, 0, RenderMode_Copy, false);
  return target;
}

void FloatsToValues(const Image& inImage, size_t inCount, std::vector<double>& outValues) {
  if (outValues.size() != inCount) outValues.resize(inCount);
  if (!inImage.IsValid()) {
    std::fill(outValues.begin(), outValues.end(), 0.0);
    return;
  }
  const size_t perRow = inCount / inImage.GetHeight();
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y) {
    const float* row = reinterpret_cast<const float*>(inImage.GetRow(int(y)));
    for (size_t i = 0; i < perRow; ++i) outValues[y * perRow + i] = row ? row[i] : 0.0;
  }
}

}  // namespace

bool ExtractRGB20x15(const Image& inImage, std::vector<double>& outValues) {
  const Image small =
      RenderToImage(MakeResizeSource(MakeFormatSource(MakeImageSource(inImage), PixelFormat_RGB), 20, 15, 2), false);
  outValues.assign(900, 0.0);
  if (!small.IsValid() || small.GetFormat() != PixelFormat_RGB) return true;
  for (int y = 0; y < 15; ++y) {
    const uint8_t* row = small.GetRow(y);
    for (int i = 0; i < 60; ++i) outValues[size_t(y) * 60 + size_t(i)] = (int(row[i]) - 128) * 0.01;
  }
  return true;
}

bool ExtractRGB24x16(const Image& inImage, std::vector<double>& outValues) {
  const Image target = Thumbnail24x16(inImage, PixelFormat_RGB32f, PixelFormat_RGB, 72, 48);
  FloatsToValues(target, 3 * kThumbWidth * kThumbHeight, outValues);
  return true;
}

bool ExtractGrey24x16(const Image& inImage, std::vector<double>& outValues) {
  const Image target = Thumbnail24x16(inImage, PixelFormat_Float32, PixelFormat_UInt8, 24, 16);
  FloatsToValues(target, kThumbWidth * kThumbHeight, outValues);
  return true;
}

}  // namespace vek::gfx
