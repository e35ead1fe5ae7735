// Converts the rows of a source into another pixel format through a row transform.
#pragma once

#include "unit_webcam_service/gfx/source/ImageSource.h"
#include "unit_webcam_service/gfx/rowops/VirtualRowTransform.h"

#include <memory>
#include <vector>

namespace vek::gfx {

class TransformImageSource : public ImageSource {
public:
  TransformImageSource(ImageSourcePtr inSource, int inFormat);
  ImageSourcePtr Clone() const override;
  int GetWidth() const override { return mWidth; }
  int GetHeight() const override { return mHeight; }
  int GetFormat() const override { return mTargetFormat; }
  const uint8_t* GetRow(int inY) override;
  void ReadRow(int inY, void* outRow) override;

  bool HasTransform() const { return mTransform != nullptr; }
  // Hands the wrapped source back; this source keeps none afterwards.
  ImageSourcePtr TakeSource() { return std::move(mSource); }

private:
  TransformImageSource(ImageSourcePtr inSource, int inFormat, std::unique_ptr<VirtualRowTransform> inTransform);

  int mTargetFormat;
  ImageSourcePtr mSource;
  int mWidth, mHeight;
  std::vector<uint8_t> mRowBuffer;
  std::unique_ptr<VirtualRowTransform> mTransform;
};

// A source producing inFormat: the source itself when it already does, a transform source when a
// row transform exists, else the whole image converted and held by an image source.
ImageSourcePtr MakeFormatSource(ImageSourcePtr inSource, int inFormat);

// A source of inFormat (0: the source's) whose rows all stay valid: the source itself when they
// already do, else the source rendered into an image.
ImageSourcePtr MakeRandomAccessSource(ImageSourcePtr inSource, int inFormat);

}  // namespace vek::gfx
