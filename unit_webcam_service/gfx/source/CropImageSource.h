// Cuts margins off a source. Rows point into the wrapped source's rows (no copy for GetRow).
#pragma once

#include "unit_webcam_service/gfx/source/ImageSource.h"

namespace vek::gfx {

class CropImageSource : public ImageSource {
public:
  // Packed-channel formats other than RGB565 are first converted to RGB, so their crops are RGB.
  CropImageSource(ImageSourcePtr inSource, int inLeft, int inTop, int inRight, int inBottom);
  ImageSourcePtr Clone() const override;
  int GetWidth() const override { return mSource->GetWidth() - mLeft - mRight; }
  int GetHeight() const override { return mSource->GetHeight() - mTop - mBottom; }
  int GetFormat() const override { return mSource->GetFormat(); }
  const uint8_t* GetRow(int inY) override { return mSource->GetRow(inY + mTop) + size_t(mLeft) * mBytesPerPixel; }
  void ReadRow(int inY, void* outRow) override;

private:
  ImageSourcePtr mSource;
  int mBytesPerPixel = 0;
  int mLeft, mRight, mTop, mBottom;
};

// Null (the source destroyed) unless the margins are not negative and leave at least one column and
// one row.
ImageSourcePtr MakeCropSource(ImageSourcePtr inSource, int inLeft, int inTop, int inRight, int inBottom);

}  // namespace vek::gfx
