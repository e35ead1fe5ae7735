// Rectangle fills of the drawing backdrops: one row of float RGBA converted to the image's type
// with the Copy row transform, then repeated.
#include "unit_webcam_service/gfx/Image.h"
#include "unit_webcam_service/gfx/PixelTypes.h"
#include "unit_webcam_service/gfx/RowTransformFactory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace vek::gfx {

namespace {

constexpr int32_t kCheckerSize = 16;
constexpr float kCheckerDark = float(0x40) / 255.0f;
constexpr float kCheckerLight = float(0xC0) / 255.0f;

bool ClipToImage(const Image& inImage, const Rect* inRect, Rect& outRect) {
  const Rect whole{0, 0, int32_t(inImage.GetWidth()), int32_t(inImage.GetHeight())};
  outRect = inRect != nullptr ? *inRect : whole;
  outRect.x0 = std::max(outRect.x0, 0);
  outRect.y0 = std::max(outRect.y0, 0);
  outRect.x1 = std::min(outRect.x1, whole.x1);
  outRect.y1 = std::min(outRect.y1, whole.y1);
  return !outRect.IsEmpty();
}

// inRowOf(y, row) fills the float RGBA pixels of rectangle row y (rows repeat with period inPeriod).
template <class RowOf>
void Fill(Image& ioImage, const Rect* inRect, int32_t inPeriod, RowOf&& inRowOf) {
  Rect rect;
  if (!ioImage.IsValid() || !ClipToImage(ioImage, inRect, rect)) return;
  std::unique_ptr<VirtualRowTransform> transform(
      CreateRowTransform(PixelFormat_RGBA32f, ioImage.GetFormat(), RowOp_Copy));
  if (transform == nullptr || ioImage.GetPixels() == nullptr) return;
  const int32_t width = rect.Width();
  const size_t bytes = size_t(width) * size_t(ioImage.GetBytesPerPixel());
  std::vector<PixelRGBA32f> colour(static_cast<size_t>(width));
  uint8_t* pixels = ioImage.GetWritablePixels();
  const int32_t stride = ioImage.GetStride();
  const int64_t left = int64_t(rect.x0) * ioImage.GetBytesPerPixel();
  for (int32_t y = rect.y0; y < rect.y1; ++y) {
    uint8_t* row = pixels + int64_t(y) * stride + left;
    if (y - rect.y0 >= inPeriod) {
      std::memcpy(row, row - int64_t(inPeriod) * stride, bytes);
      continue;
    }
    inRowOf(y, rect.x0, colour.data(), width);
    transform->TransformRow(colour.data(), row, width);
  }
}

}  // namespace

void Image::FillRect(float inRed, float inGreen, float inBlue, float inAlpha, const Rect* inRect) {
  Fill(*this, inRect, 1, [&](int32_t, int32_t, PixelRGBA32f* outRow, int32_t inWidth) {
    for (int32_t i = 0; i < inWidth; ++i) outRow[i] = PixelRGBA32f{{inRed, inGreen, inBlue, inAlpha}};
  });
}

void Image::FillChecker(const Rect* inRect) {
  Fill(*this, inRect, 2 * kCheckerSize, [&](int32_t inY, int32_t inX0, PixelRGBA32f* outRow, int32_t inWidth) {
    for (int32_t i = 0; i < inWidth; ++i) {
      const bool dark = (((inX0 + i) / kCheckerSize) & 1) == ((inY / kCheckerSize) & 1);
      const float v = dark ? kCheckerDark : kCheckerLight;
      outRow[i] = PixelRGBA32f{{v, v, v, 1.0f}};
    }
  });
}

}  // namespace vek::gfx
