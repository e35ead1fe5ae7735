#include "unit_webcam_service/gfx/source/CropImageSource.h"

#include "unit_webcam_service/gfx/source/TransformImageSource.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstring>

namespace vek::gfx {

CropImageSource::CropImageSource(ImageSourcePtr inSource, int inLeft, int inTop, int inRight, int inBottom)
    : mSource(std::move(inSource)), mLeft(inLeft), mRight(inRight), mTop(inTop), mBottom(inBottom) {
  const int format = mSource->GetFormat();
  if (GetPixelFormatChannelType(format) == PixelChannelType_Packed && format != PixelFormat_RGB565)
    mSource = MakeFormatSource(std::move(mSource), PixelFormat_RGB);
  mBytesPerPixel = std::max(GetBytesPerPixel(mSource->GetFormat()), 0);
}

ImageSourcePtr CropImageSource::Clone() const {
  return std::make_unique<CropImageSource>(mSource->Clone(), mLeft, mTop, mRight, mBottom);
}

void CropImageSource::ReadRow(int inY, void* outRow) {
  if (mLeft != 0 || mRight != 0) {
    const int width = GetWidth();
    if (width > 0)
      std::memcpy(outRow, mSource->GetRow(inY + mTop) + size_t(mLeft) * mBytesPerPixel, size_t(width) * mBytesPerPixel);
  } else {
    mSource->ReadRow(inY + mTop, outRow);
  }
}

}  // namespace vek::gfx
