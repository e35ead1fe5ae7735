#include "unit_webcam_service/gfx/ImageSourceRender.h"

#include "unit_webcam_service/gfx/PixelTypes.h"
#include "unit_webcam_service/gfx/RowTransformFactory.h"

#include "vek/PixelFormat.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vek::gfx {

namespace {

// The rows of a render cut into one band per job; every job pulls its band in increasing order
// from a source of its own (the first the caller's, the others clones).
struct RenderBands {
  std::vector<ImageSourcePtr> mSources;
  uint8_t* mPixels;
  int64_t mStride;
  int mHeight;

  void ProcessBand(int inJob) {
    const int jobs = int(mSources.size());
    const int begin = int(int64_t(mHeight) * inJob / jobs), end = int(int64_t(mHeight) * (inJob + 1) / jobs);
    ImageSource& source = *mSources[size_t(inJob)];
    for (int y = begin; y < end; ++y) source.ReadRow(y, mPixels + y * mStride);
  }
};

}  // namespace

Image RenderToImage(ImageSourcePtr inSource, bool inUseWorkerPool) {
  if (!inSource) return Image();
  if (const Image* backing = inSource->GetImage()) return *backing;
  const int width = inSource->GetWidth();
  const int height = inSource->GetHeight();
  if (width <= 0 || height <= 0) return Image();
  Image image(uint32_t(width), uint32_t(height), inSource->GetFormat());
  uint8_t* pixels = image.IsValid() && image.GetBytesPerPixel() > 0 ? image.GetWritablePixels() : nullptr;
  if (!pixels) return Image();
  RenderBands bands{{}, pixels, image.GetStride(), height};
  const int workers = inUseWorkerPool && height > 1 ? WorkerPool::Acquire() : 0;
  // Every worker of the request runs a band, so the pool is used only when each gets a row.
  if (workers >= 2 && height >= workers) {
    bands.mSources.push_back(std::move(inSource));
    for (int i = 1; i < workers; ++i) bands.mSources.push_back(bands.mSources[0]->Clone());
    WorkerPool::Run(NewMemberCallback1Arg(&bands, &RenderBands::ProcessBand), true);
    return image;
  }
  if (workers > 0) WorkerPool::Release();
  bands.mSources.push_back(std::move(inSource));
  bands.ProcessBand(0);
  return image;
}

namespace {

template <class P>
bool ConvertYUVInto(const Image& inSource, Image& ioDest, int inWidth, int inHeight) {
  return inSource.ConvertYUVRegion<P>(ioDest.GetWritablePixels(), ioDest.GetStride(), 0, 0, inWidth, inHeight, 1);
}

// From a YUV layout other than packed "YUV" into one of the formats its region conversion writes.
bool ConvertFromYUV(const Image& inSource, Image& ioDest, int inWidth, int inHeight) {
  switch (ioDest.GetFormat()) {
    case PixelFormat_BGRA: return ConvertYUVInto<PixelBGRA>(inSource, ioDest, inWidth, inHeight);
    case PixelFormat_BGR: return ConvertYUVInto<PixelBGR>(inSource, ioDest, inWidth, inHeight);
    case PixelFormat_RGBA: return ConvertYUVInto<PixelRGBA>(inSource, ioDest, inWidth, inHeight);
    case PixelFormat_RGB: return ConvertYUVInto<PixelRGB>(inSource, ioDest, inWidth, inHeight);
    case PixelFormat_BGRA16: return ConvertYUVInto<PixelBGRA16>(inSource, ioDest, inWidth, inHeight);
    case PixelFormat_BGR16: return ConvertYUVInto<PixelBGR16>(inSource, ioDest, inWidth, inHeight);
    case PixelFormat_RGBA16: return ConvertYUVInto<PixelRGBA16>(inSource, ioDest, inWidth, inHeight);
    case PixelFormat_RGB16: return ConvertYUVInto<PixelRGB16>(inSource, ioDest, inWidth, inHeight);
    case PixelFormat_BGRA32f: return ConvertYUVInto<PixelBGRA32f>(inSource, ioDest, inWidth, inHeight);
    case PixelFormat_BGR32f: return ConvertYUVInto<PixelBGR32f>(inSource, ioDest, inWidth, inHeight);
    case PixelFormat_RGBA32f: return ConvertYUVInto<PixelRGBA32f>(inSource, ioDest, inWidth, inHeight);
    case PixelFormat_RGB32f: return ConvertYUVInto<PixelRGB32f>(inSource, ioDest, inWidth, inHeight);
    case PixelFormat_UInt8: return ConvertYUVInto<PixelUInt8>(inSource, ioDest, inWidth, inHeight);
    case PixelFormat_UInt16: return ConvertYUVInto<PixelUInt16>(inSource, ioDest, inWidth, inHeight);
    case PixelFormat_Float32: return ConvertYUVInto<PixelFloat32>(inSource, ioDest, inWidth, inHeight);
    case PixelFormat_RGB565: return ConvertYUVInto<PixelRGB565>(inSource, ioDest, inWidth, inHeight);
    case PixelFormat_YUV: {
      // Through 8-bit RGB: packed "YUV" is written from the nineteen pixel types only.
      Image rgb(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGB);
      return rgb.IsValid() && ConvertYUVInto<PixelRGB>(inSource, rgb, inWidth, inHeight) &&
             Image::ConvertToPackedYUV(rgb, ioDest);
    }
    default: return false;
  }
}

}  // namespace

bool ConvertImageInto(const Image& inSource, Image& ioDest) {
  if (inSource.CopyRegion(ioDest, 0, 0, 0, 1)) return true;
  // The region copy leaves YUV layouts out: from one, through its region conversion (into packed
  // "YUV" by way of RGB); to or from packed "YUV", through the row transforms.
  const int width = int(std::min(inSource.GetWidth(), ioDest.GetWidth()));
  const int height = int(std::min(inSource.GetHeight(), ioDest.GetHeight()));
  if (!inSource.GetPixels() || !ioDest.GetWritablePixels()) return false;
  const int srcFormat = inSource.GetFormat();
  if (IsYUVFormat(srcFormat) && srcFormat != PixelFormat_YUV) return ConvertFromYUV(inSource, ioDest, width, height);
  // Packed "YUV" on one side has row transforms.
  if (std::unique_ptr<VirtualRowTransform> transform{CreateRowTransform(srcFormat, ioDest.GetFormat(), RowOp_Copy)}) {
    for (int y = 0; y < height; ++y) transform->TransformRow(inSource.GetRow(y), ioDest.GetWritableRow(y), width);
    return true;
  }
  return false;
}

}  // namespace vek::gfx
