// Conversion of an image into another pixel format, whole (ConvertInto) or a sub-sampled region
// into an existing image (CopyRegion), and the registration point of the encoded-image decoder.
#include "unit_webcam_service/gfx/draw/ImageDecoding.h"
#include "unit_webcam_service/gfx/draw/Reformatter.h"
#include "unit_webcam_service/gfx/rowops/RowConversion.h"

#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vek::gfx {

namespace {

std::atomic<EncodedImageDecoder> gDecoder{nullptr};

}  // namespace

EncodedImageDecoder SetEncodedImageDecoder(EncodedImageDecoder inDecoder) { return gDecoder.exchange(inDecoder); }

bool DecodeEncodedImage(const Image& inEncoded, Image& outImage, const ImageLoadOptions& inOptions) {
  if (!PixelFormatIsEncoded(inEncoded.GetFormat())) return false;
  const EncodedImageDecoder decoder = gDecoder.load();
  return decoder != nullptr && decoder(inEncoded, outImage, inOptions);
}

bool Image::ConvertInto(Image& ioDest, int32_t inFormat, uint32_t inFactor) const {
  if (PixelFormatIsEncoded(GetFormat())) {
    if (inFactor != 1) return false;
    ImageLoadOptions options;
    options.mPixelType = inFormat;
    options.mQuality = 100;
    options.mDepthImage = false;
    Image decoded;
    if (!DecodeEncodedImage(*this, decoded, options)) return false;
    ioDest = std::move(decoded);
    return true;
  }

  ImageDescriptor descriptor;
  if (!ConvertedDescriptor(inFormat, inFactor, descriptor)) return false;
  // A new image that cannot be made is a failure, not an empty success.
  Image converted(descriptor);
  if (!converted.IsValid() || converted.GetPixels() == nullptr) return false;
  if (!CopyRegion(converted, 0, 0, 0, int(inFactor == 0 ? 1 : inFactor))) return false;
  ioDest = std::move(converted);
  return true;
}

bool Image::ConvertIntoReusing(Image& ioDest, int32_t inFormat, uint32_t inFactor) const {
  ImageDescriptor descriptor;
  // The source's own storage is never the destination: it would be read as it is written.
  const bool reusable = &ioDest != this && ioDest.mData != mData && ioDest.HoldsStorageAlone() &&
                        !PixelFormatIsEncoded(GetFormat()) && ConvertedDescriptor(inFormat, inFactor, descriptor) &&
                        ioDest.mDescriptor.mOffset == 0 &&
                        ioDest.mDescriptor.GetDataSize64() == descriptor.GetDataSize64();
  if (!reusable) return ConvertInto(ioDest, inFormat, inFactor);
  ioDest.mDescriptor = descriptor;
  ioDest.mBytesPerPixel = descriptor.GetBytesPerPixel();
  return CopyRegion(ioDest, 0, 0, 0, int(inFactor == 0 ? 1 : inFactor));
}

bool Image::ConvertedDescriptor(int32_t inFormat, uint32_t inFactor, ImageDescriptor& outDescriptor) const {
  ImageDescriptor descriptor = mDescriptor;
  descriptor.mFormat = inFormat;
  descriptor.mOffset = descriptor.mUOffset = descriptor.mVOffset = 0;
  if (inFactor > 1) {
    descriptor.mWidth /= inFactor;
    descriptor.mHeight /= inFactor;
  }
  if (IsYUVFormat(inFormat) && inFormat != PixelFormat_YUV) {
    descriptor.mWidth &= ~1u;
    descriptor.mHeight &= ~1u;
  }
  const int64_t bytes = std::abs(int64_t(gfx::GetBytesPerPixel(inFormat)));
  const int64_t stride = bytes * int64_t(descriptor.mWidth);
  if (stride > INT32_MAX) return false;
  descriptor.mStride = int32_t(stride);
  outDescriptor = descriptor;
  return descriptor.IsValid();
}

bool Image::CopyRegion(Image& ioDest, int inX, int inY, int32_t inFormat, int inStep) const {
  // YUV layouts have their own region copy, which checks and clips the region itself.
  if (IsYUVFormat(GetFormat()) || IsYUVFormat(ioDest.GetFormat()))
    return CopyRegionYUV(ioDest, inX, inY, std::max(inStep, 1));

  const int32_t format = inFormat == 0 ? ioDest.GetFormat() : inFormat;
  const uint32_t step = uint32_t(std::max(inStep, 1));
  const uint32_t srcWidth = GetWidth(), srcHeight = GetHeight();
  const uint32_t dstWidth = ioDest.GetWidth(), dstHeight = ioDest.GetHeight();
  if (uint32_t(inX) >= srcWidth || dstWidth == 0) return true;
  // Rows outside the source have nothing to give.
  if (inY < 0 || uint32_t(inY) >= srcHeight || dstHeight == 0) return true;
  if (GetPixels() == nullptr || ioDest.GetPixels() == nullptr) return false;

  const uint32_t x = uint32_t(inX), y = uint32_t(inY);
  const uint32_t spanX = uint32_t(std::min<uint64_t>(uint64_t(step) * (dstWidth - 1) + 1 + x, srcWidth) - x);
  const int32_t count = int32_t((spanX - 1 + step) / step);
  const uint32_t endRow = uint32_t(std::min<uint64_t>(y + 1 + uint64_t(step) * (dstHeight - 1), srcHeight));
  const int64_t byteOffset = int64_t(x) * GetBytesPerPixel();

  if (format == GetFormat() && step == 1) {
    const size_t rowBytes = size_t(spanX) * size_t(GetBytesPerPixel());
    for (uint32_t r = y; r < endRow; ++r) std::memcpy(ioDest.GetWritableRow(int(r - y)), GetRow(int(r)) + byteOffset, rowBytes);
    return true;
  }

  const int jobs = WorkerPool::Acquire();
  if (jobs >= 2) {
    ioDest.GetWritablePixels();
    Reformatter job(*this, ioDest, int32_t(byteOffset), count, int32_t(y), int32_t(step), jobs);
    return job.Succeeded();
  }
  if (jobs > 0) WorkerPool::Release();

  if (mDescriptor.GetRowPadding() == 0 && ioDest.GetDescriptor().GetRowPadding() == 0 && x == 0 && y == 0 &&
      step == 1 && srcWidth == dstWidth && srcHeight == dstHeight) {
    const uint64_t pixels = uint64_t(srcWidth) * srcHeight;
    if (pixels <= uint64_t(INT32_MAX))
      return ConvertRow(ioDest.GetWritablePixels(), GetPixels(), int(pixels), ioDest.GetFormat(), GetFormat(), 1);
  }
  for (uint32_t i = 0, r = y; r < endRow; ++i, r += step) {
    if (!ConvertRow(ioDest.GetWritableRow(int(i)), GetRow(int(r)) + byteOffset, count, ioDest.GetFormat(), GetFormat(),
                    int(step)))
      return false;
  }
  return true;
}

}  // namespace vek::gfx
