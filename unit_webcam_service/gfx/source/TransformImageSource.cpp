#include "unit_webcam_service/gfx/source/TransformImageSource.h"

#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"

#include "vek/PixelFormat.h"

#include <cstring>

namespace vek::gfx {

TransformImageSource::TransformImageSource(ImageSourcePtr inSource, int inFormat)
    : TransformImageSource(std::move(inSource), inFormat, nullptr) {
  mTransform.reset(CreateRowTransform(mSource->GetFormat(), inFormat, RowOp_Copy));
}

TransformImageSource::TransformImageSource(ImageSourcePtr inSource, int inFormat,
                                           std::unique_ptr<VirtualRowTransform> inTransform)
    : mTargetFormat(inFormat),
      mSource(std::move(inSource)),
      mWidth(mSource->GetWidth()),
      mHeight(mSource->GetHeight()),
      mTransform(std::move(inTransform)) {
  const int bytes = GetBytesPerPixel(inFormat);
  mRowBuffer.assign(mWidth > 0 && bytes > 0 ? size_t(mWidth) * size_t(bytes) : 0, 0);
}

ImageSourcePtr TransformImageSource::Clone() const {
  std::unique_ptr<VirtualRowTransform> transform(mTransform ? mTransform->Clone() : nullptr);
  return ImageSourcePtr(new TransformImageSource(mSource->Clone(), mTargetFormat, std::move(transform)));
}

const uint8_t* TransformImageSource::GetRow(int inY) {
  ReadRow(inY, mRowBuffer.data());
  return mRowBuffer.data();
}

void TransformImageSource::ReadRow(int inY, void* outRow) {
  if (mTransform)
    mTransform->TransformRow(mSource->GetRow(inY), outRow, mWidth);
  else
    std::memset(outRow, 0, mRowBuffer.size());
}

}  // namespace vek::gfx
