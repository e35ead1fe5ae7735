// Mirrors a source left to right. TFlipXImageSource<T> moves pixels as values of T (T's size is
// the pixel size); FlipXImageSource moves pixels of any size as blocks.
#pragma once

#include "unit_webcam_service/gfx/source/ImageSource.h"
#include "unit_webcam_service/gfx/image/PackedPixelClasses.h"

#include "vek/PixelFormat.h"

#include <cstring>

namespace vek::gfx {

template <class T>
class TFlipXImageSource : public ImageSourceHelper {
public:
  explicit TFlipXImageSource(ImageSourcePtr inSource) : ImageSourceHelper(std::move(inSource)) {
    SizeRowBuffer(GetWidth(), int(sizeof(T)));
  }
  ImageSourcePtr Clone() const override { return std::make_unique<TFlipXImageSource>(mSource->Clone()); }
  void ReadRow(int inY, void* outRow) override {
    const int width = GetWidth();
    const uint8_t* row = mSource->GetRow(inY);
    uint8_t* out = static_cast<uint8_t*>(outRow);
    for (int x = 0; x < width; ++x) {
      T pixel;
      std::memcpy(&pixel, row + size_t(width - 1 - x) * sizeof(T), sizeof(T));
      std::memcpy(out + size_t(x) * sizeof(T), &pixel, sizeof(T));
    }
  }
};

class FlipXImageSource : public ImageSourceHelper {
public:
  FlipXImageSource(ImageSourcePtr inSource, int inPixelSize)
      : ImageSourceHelper(std::move(inSource)), mPixelSize(inPixelSize > 0 ? inPixelSize : 0) {
    SizeRowBuffer(GetWidth(), mPixelSize);
  }
  ImageSourcePtr Clone() const override { return std::make_unique<FlipXImageSource>(mSource->Clone(), mPixelSize); }
  void ReadRow(int inY, void* outRow) override {
    if (mPixelSize == 0) return;
    const int width = GetWidth();
    const uint8_t* row = mSource->GetRow(inY);
    uint8_t* out = static_cast<uint8_t*>(outRow);
    for (int x = 0; x < width; ++x)
      std::memcpy(out + size_t(x) * mPixelSize, row + size_t(width - 1 - x) * mPixelSize, size_t(mPixelSize));
  }

private:
  int mPixelSize;
};

// The mirror chosen by the source's bytes per pixel (1, 3 and 4 typed, any other size in blocks).
ImageSourcePtr MakeFlipXSource(ImageSourcePtr inSource);

}  // namespace vek::gfx
