// Turns a source by whole quarter turns, walking the pixels of the wrapped source's backing image
// with a fixed step (the row stride for the turns that swap rows and columns).
#pragma once

#include "unit_webcam_service/gfx/source/ImageSource.h"

namespace vek::gfx {

class RotateImageSource : public ImageSourceHelper {
public:
  // YUV layouts other than packed "YUV" are converted to it and held as an image first, so that
  // every pixel has bytes of its own.
  RotateImageSource(ImageSourcePtr inSource, int inTurns);
  ImageSourcePtr Clone() const override;
  int GetWidth() const override { return mWidth; }
  int GetHeight() const override { return mHeight; }
  void ReadRow(int inY, void* outRow) override;

private:
  struct Converted {};
  RotateImageSource(ImageSourcePtr inSource, int inTurns, Converted);

  int mWidth = 0;
  int mHeight = 0;
  int mTurns = 0;
  int mBytesPerPixel = 0;
};

// A rotate source over the source made random-access (rendered into an image when its rows do not
// all stay valid).
ImageSourcePtr MakeRotateSource(ImageSourcePtr inSource, int inTurns);

}  // namespace vek::gfx
