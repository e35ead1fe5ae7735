// Turns a source upside down: row y is the wrapped source's row (height - 1 - y).
#pragma once

#include "unit_webcam_service/gfx/source/ImageSource.h"

namespace vek::gfx {

class FlipImageSource : public ImageSource {
public:
  explicit FlipImageSource(ImageSourcePtr inSource)
      : mSource(std::move(inSource)), mLastRow(mSource->GetHeight() - 1) {}
  ImageSourcePtr Clone() const override { return std::make_unique<FlipImageSource>(mSource->Clone()); }
  int GetWidth() const override { return mSource->GetWidth(); }
  int GetHeight() const override { return mSource->GetHeight(); }
  int GetFormat() const override { return mSource->GetFormat(); }
  const uint8_t* GetRow(int inY) override { return mSource->GetRow(mLastRow - inY); }
  void ReadRow(int inY, void* outRow) override { mSource->ReadRow(mLastRow - inY, outRow); }
  int GetValidRowCount() const override { return mSource->GetValidRowCount(); }

private:
  ImageSourcePtr mSource;
  int mLastRow;
};

ImageSourcePtr MakeFlipSource(ImageSourcePtr inSource);

}  // namespace vek::gfx
