// The three-tap separable median on the calling thread.
#include "unit_webcam_service/gfx/filters/MedianFilters.h"
#include "unit_webcam_service/gfx/filters/MedianKernels.h"

#include "vek/PixelFormat.h"

namespace vek::gfx {

template <class T>
bool ApplyMedian3p3(Image& ioImage) {
  const int32_t w = int32_t(ioImage.GetWidth()), h = int32_t(ioImage.GetHeight());
  Image scratch(uint32_t(w), uint32_t(h), ioImage.GetFormat());
  uint8_t* scratchPixels = scratch.IsValid() ? scratch.GetWritablePixels() : nullptr;
  if (scratchPixels == nullptr) return false;
  uint8_t* pixels = ioImage.GetWritablePixels();
  if (pixels == nullptr) return false;
  const int64_t stride = ioImage.GetStride(), scratchStride = scratch.GetStride();
  auto imageRow = [&](int32_t y) { return reinterpret_cast<T*>(pixels + y * stride); };
  auto scratchRow = [&](int32_t y) { return reinterpret_cast<T*>(scratchPixels + y * scratchStride); };

  for (int32_t y = 0; y < h; ++y) median::Line3(imageRow(y), scratchRow(y), w);
  // Columns, a whole row of them at a time: the ends come straight from the scratch.
  std::copy(scratchRow(0), scratchRow(0) + w, imageRow(0));
  for (int32_t y = 1; y + 1 < h; ++y) median::Lines3(scratchRow(y - 1), scratchRow(y), scratchRow(y + 1), imageRow(y), w);
  std::copy(scratchRow(h - 1), scratchRow(h - 1) + w, imageRow(h - 1));
  return true;
}

template bool ApplyMedian3p3<unsigned char>(Image&);
template bool ApplyMedian3p3<float>(Image&);

bool Image::MedianFilter3p3() {
  const int32_t format = GetFormat();
  if (format != PixelFormat_UInt8 && format != PixelFormat_Float32) return false;
  if (!IsValid() || GetWidth() < 3 || GetHeight() < 3) return true;
  return format == PixelFormat_UInt8 ? ApplyMedian3p3<unsigned char>(*this) : ApplyMedian3p3<float>(*this);
}

}  // namespace vek::gfx
