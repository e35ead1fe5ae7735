#include "unit_webcam_service/gfx/image/ImageDescriptor.h"

#include "unit_webcam_service/gfx/image/VideoMediaTypes.h"

namespace vek::gfx {

const MBString PixelAspectDisplayNames[kPixelAspectCodeCount] = {"Square", "NTSC", "NTSC Widescreen", "PAL",
                                                                  "PAL Widescreen"};
const MBString PixelAspectShortNames[kPixelAspectCodeCount] = {"square", "ntsc", "ntscwide", "pal", "palwide"};

ImageDescriptor::ImageDescriptor(uint32_t inWidth, uint32_t inHeight, int32_t inFormat)
    : mWidth(inWidth), mHeight(inHeight), mFormat(inFormat) {
  const uint64_t stride = uint64_t(inWidth) * uint64_t(gfx::GetBytesPerPixel(inFormat));
  mStride = stride > uint64_t(INT32_MAX) ? 0 : int32_t(stride);
}

ImageDescriptor::ImageDescriptor(const platform::ks::KSDATAFORMAT* inMediaType, double inPixelAspect) {
  DescribeVideoInfo(*this, inMediaType, inPixelAspect);
}

bool ImageDescriptor::IsValid() const {
  if (mWidth == 0 || mHeight == 0 || mWidth > kMaxImageSide || mHeight > kMaxImageSide) return false;
  if (mFormat <= PixelFormat_Unknown || mFormat >= PixelFormat_Count) return false;
  if (mStride <= 0 || !(mPixelAspect >= 0.0)) return false;
  return GetDataSize64() <= kMaxImageDataSize;
}

uint32_t ImageDescriptor::GetUOffset() const {
  return mUOffset != 0 ? mUOffset : GetDefaultUOffset(mFormat, uint32_t(mStride), mHeight);
}

uint32_t ImageDescriptor::GetVOffset() const {
  return mVOffset != 0 ? mVOffset : GetDefaultVOffset(mFormat, uint32_t(mStride), mHeight);
}

bool ImageDescriptor::GetPlaneDescriptor(int inPlane, ImageDescriptor& outDescriptor) const {
  if (inPlane == 0) {
    outDescriptor = *this;
    return true;
  }
  if (inPlane != 1 && inPlane != 2) return false;
  switch (mFormat) {
    case PixelFormat_YV12:
    case PixelFormat_I420:
      outDescriptor = *this;
      outDescriptor.mWidth = mWidth / 2;
      outDescriptor.mHeight = mHeight / 2;
      outDescriptor.mStride = mStride / 2;
      return true;
    case PixelFormat_I422:
      outDescriptor = *this;
      outDescriptor.mWidth = mWidth / 2;
      outDescriptor.mStride = mStride / 2;
      return true;
    case PixelFormat_I444:
      outDescriptor = *this;
      return true;
    case PixelFormat_NV12:
      if (inPlane != 1) return false;
      outDescriptor = *this;
      outDescriptor.mWidth = mWidth / 2;
      outDescriptor.mHeight = mHeight / 2;
      outDescriptor.mFormat = PixelFormat_UInt16;  // one 16-bit element per U/V pair
      return true;
    default: return false;
  }
}

bool ImageDescriptor::Matches(uint32_t inWidth, uint32_t inHeight, int32_t inFormat) const {
  return inWidth == mWidth && inHeight == mHeight && (inFormat == 0 || inFormat == mFormat);
}

bool ImageDescriptor::operator==(const ImageDescriptor& inOther) const {
  return mWidth == inOther.mWidth && mHeight == inOther.mHeight && mFormat == inOther.mFormat &&
         mStride == inOther.mStride && mFlags == inOther.mFlags && mBottomUp == inOther.mBottomUp &&
         mPixelAspect == inOther.mPixelAspect && mOffset == inOther.mOffset && mUOffset == inOther.mUOffset &&
         mVOffset == inOther.mVOffset && mAlphaInvalid == inOther.mAlphaInvalid;
}

}  // namespace vek::gfx
