#include "unit_webcam_service/gfx/image/VideoMediaTypes.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vek::gfx {

using namespace platform::ks;

namespace {

// Rows of plane 0 are raised to whole 32-bit words in video buffers; 0 when the row does not fit.
int32_t AlignedStride(int64_t inWidth, int32_t inBytesPerPixel) {
  const int64_t stride = (inWidth * inBytesPerPixel + 3) & ~int64_t(3);
  return stride <= 0 || stride > INT32_MAX ? 0 : int32_t(stride);
}

uint32_t Magnitude(LONG inValue) { return uint32_t(std::llabs(int64_t(inValue))); }

template <typename T>
T ReadBlock(const void* inBytes) {
  T value;
  std::memcpy(&value, inBytes, sizeof(T));  // format blocks carry no alignment promise
  return value;
}

// A default aspect from 0 up replaces the descriptor's; one of (about) 0 makes CIF and QCIF 12/11.
void ApplyDefaultAspect(ImageDescriptor& ioDescriptor, double inDefault) {
  if (inDefault > -0.000001) ioDescriptor.mPixelAspect = inDefault;
  if (inDefault < 0.000001 && ((ioDescriptor.mWidth == 352 && ioDescriptor.mHeight == 288) ||
                               (ioDescriptor.mWidth == 176 && ioDescriptor.mHeight == 144)))
    ioDescriptor.mPixelAspect = 12.0 / 11.0;  // CIF and QCIF
}

// YUV layouts always run top-down; bitmaps run bottom-up unless their height is negative.
uint8_t BottomUpFlag(int32_t inFormat, LONG inBitmapHeight) {
  switch (inFormat) {
    case PixelFormat_YUY2:
    case PixelFormat_YVYU:
    case PixelFormat_UYVY:
    case PixelFormat_YV12:
    case PixelFormat_NV12:
    case PixelFormat_I420: return 0;
    default: return inBitmapHeight > 0 ? 1 : 0;
  }
}

}  // namespace

int32_t PixelFormatFromSubtype(const KSDATAFORMAT& inFormat, bool* outAlphaValid) {
  struct Entry {
    const GUID* subtype;
    int32_t format;
    bool alphaValid;
  };
  static const Entry kTable[] = {
      {&MEDIASUBTYPE_RGB32, PixelFormat_BGRA, false}, {&MEDIASUBTYPE_ARGB32, PixelFormat_BGRA, true},
      {&MEDIASUBTYPE_RGB24, PixelFormat_BGR, false},  {&MEDIASUBTYPE_RGB565, PixelFormat_RGB565, false},
      {&MEDIASUBTYPE_YUY2, PixelFormat_YUY2, false},  {&MEDIASUBTYPE_UYVY, PixelFormat_UYVY, false},
      {&MEDIASUBTYPE_YV12, PixelFormat_YV12, false},  {&MEDIASUBTYPE_I420, PixelFormat_I420, false},
      {&MEDIASUBTYPE_NV12, PixelFormat_NV12, false},
  };
  if (outAlphaValid) *outAlphaValid = false;
  if (inFormat.MajorFormat != MEDIATYPE_Video) return PixelFormat_Unknown;
  for (const Entry& entry : kTable) {
    if (inFormat.SubFormat == *entry.subtype) {
      if (outAlphaValid) *outAlphaValid = entry.alphaValid;
      return entry.format;
    }
  }
  return PixelFormat_Unknown;
}

bool DescribeVideoInfo(ImageDescriptor& ioDescriptor, const KSDATAFORMAT* inFormat, double inPixelAspect) {
  ioDescriptor.mWidth = ioDescriptor.mHeight = 0;
  ioDescriptor.mStride = 0;
  // The format comes from a client application: the header must cover the video information
  // before any of it is read.
  if (!inFormat || inFormat->FormatSize < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER)) {
    ioDescriptor.mFormat = PixelFormat_Unknown;
    return false;
  }
  bool alphaValid = false;
  const int32_t format = PixelFormatFromSubtype(*inFormat, &alphaValid);
  ioDescriptor.mFormat = format;
  ioDescriptor.mAlphaInvalid = alphaValid ? 0 : 1;

  const VIDEOINFOHEADER info = ReadBlock<VIDEOINFOHEADER>(reinterpret_cast<const BYTE*>(inFormat) + sizeof(KSDATAFORMAT));
  const BITMAPINFOHEADER& bitmap = info.bmiHeader;
  if (format != PixelFormat_Unknown) {
    ioDescriptor.mWidth = uint32_t(bitmap.biWidth);
    ioDescriptor.mHeight = Magnitude(bitmap.biHeight);
    // A target rectangle at the origin crops; one anywhere else is ignored.
    const RECT& target = info.rcTarget;
    if (target.left == 0 && target.top == 0) {
      if (target.right > 0 && target.right < bitmap.biWidth) ioDescriptor.mWidth = uint32_t(target.right);
      if (target.bottom > 0 && uint32_t(target.bottom) < ioDescriptor.mHeight)
        ioDescriptor.mHeight = uint32_t(target.bottom);
    }
  }

  ApplyDefaultAspect(ioDescriptor, inPixelAspect);

  ioDescriptor.mBottomUp = BottomUpFlag(format, bitmap.biHeight);

  if (format != PixelFormat_Unknown) {
    // The stride follows the full bitmap width even when the target rectangle crops.
    if (format == PixelFormat_YV12 || format == PixelFormat_NV12 || format == PixelFormat_I420)
      ioDescriptor.mStride = bitmap.biWidth > 0 ? bitmap.biWidth : 0;
    else
      ioDescriptor.mStride = AlignedStride(bitmap.biWidth, GetBytesPerPixel(format));
  }
  return ioDescriptor.IsValid();
}

int32_t PixelFormatFromVideoSubtype(const AM_MEDIA_TYPE* inMediaType) {
  if (!inMediaType || inMediaType->majortype != MEDIATYPE_Video) return PixelFormat_Unknown;
  const GUID& subtype = inMediaType->subtype;
  if (subtype == MEDIASUBTYPE_RGB24) return PixelFormat_BGR;
  if (subtype == MEDIASUBTYPE_RGB32) return PixelFormat_BGRA;
  if (subtype == MEDIASUBTYPE_RGB565) return PixelFormat_RGB565;
  if (subtype == MEDIASUBTYPE_YUY2) return PixelFormat_YUY2;
  if (subtype == MEDIASUBTYPE_YV12) return PixelFormat_YV12;
  if (subtype == MEDIASUBTYPE_I420) return PixelFormat_I420;
  return PixelFormat_Unknown;
}

bool DescribeVideoType(ImageDescriptor& ioDescriptor, const AM_MEDIA_TYPE* inMediaType, double inPixelAspect) {
  const int32_t format = PixelFormatFromVideoSubtype(inMediaType);
  ioDescriptor.mFormat = format;
  ioDescriptor.mAlphaInvalid = 1;  // a 32-bit RGB stream is treated as opaque
  ioDescriptor.mWidth = ioDescriptor.mHeight = 0;
  ioDescriptor.mStride = 0;
  if (!inMediaType || !inMediaType->pbFormat) return false;

  // VIDEOINFOHEADER2 is 112 bytes; longer blocks (a trailing colour table or sequence header) are fine.
  RECT target{};
  BITMAPINFOHEADER bitmap{};
  DWORD aspectX = 0, aspectY = 0;
  if (inMediaType->formattype == FORMAT_VideoInfo && inMediaType->cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const VIDEOINFOHEADER info = ReadBlock<VIDEOINFOHEADER>(inMediaType->pbFormat);
    target = info.rcTarget;
    bitmap = info.bmiHeader;
  } else if (inMediaType->formattype == FORMAT_VideoInfo2 && inMediaType->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    const VIDEOINFOHEADER2 info = ReadBlock<VIDEOINFOHEADER2>(inMediaType->pbFormat);
    target = info.rcTarget;
    bitmap = info.bmiHeader;
    aspectX = info.dwPictAspectRatioX;
    aspectY = info.dwPictAspectRatioY;
  } else {
    return false;
  }

  ioDescriptor.mWidth = uint32_t(bitmap.biWidth);
  ioDescriptor.mHeight = Magnitude(bitmap.biHeight);

  if (aspectX > 0 && aspectY > 0) {
    // The picture aspect over the shape of the target rectangle gives the pixel aspect.
    double targetWidth = double(int64_t(target.right) - target.left);
    if (target.right == target.left) targetWidth = bitmap.biWidth;
    double targetHeight = std::fabs(double(int64_t(target.bottom) - target.top));
    if (targetHeight == 0) targetHeight = Magnitude(bitmap.biHeight);
    if (targetHeight == 0) targetHeight = 1;
    ioDescriptor.mPixelAspect = (double(aspectX) / double(aspectY)) / (targetWidth / targetHeight);
  } else if (inPixelAspect >= 0) {
    ioDescriptor.mPixelAspect = inPixelAspect;
  }

  switch (format) {
    case PixelFormat_YUY2:
    case PixelFormat_YVYU:
    case PixelFormat_UYVY:
    case PixelFormat_YV12:
    case PixelFormat_I420: ioDescriptor.mBottomUp = 0; break;
    default: ioDescriptor.mBottomUp = bitmap.biHeight > 0 ? 1 : 0; break;
  }

  if (format == PixelFormat_YV12 || format == PixelFormat_I420)
    ioDescriptor.mStride = bitmap.biWidth > 0 ? bitmap.biWidth : 0;
  else
    ioDescriptor.mStride = AlignedStride(bitmap.biWidth, GetBytesPerPixel(format));
  return ioDescriptor.IsValid();
}

int32_t PixelFormatFromMediaType(const AM_MEDIA_TYPE& inMediaType, bool& outAlphaValid) {
  struct Entry {
    const GUID* subtype;
    int32_t format;
  };
  static const Entry kTable[] = {
      {&MEDIASUBTYPE_RGB32, PixelFormat_BGRA}, {&MEDIASUBTYPE_ARGB32, PixelFormat_BGRA},
      {&MEDIASUBTYPE_RGB24, PixelFormat_BGR},  {&MEDIASUBTYPE_RGB565, PixelFormat_RGB565},
      {&MEDIASUBTYPE_YUY2, PixelFormat_YUY2},  {&MEDIASUBTYPE_UYVY, PixelFormat_UYVY},
      {&MEDIASUBTYPE_YV12, PixelFormat_YV12},  {&MEDIASUBTYPE_I420, PixelFormat_I420},
      {&MEDIASUBTYPE_NV12, PixelFormat_NV12},  {&MEDIASUBTYPE_MJPG, PixelFormat_JPEG},
  };
  if (inMediaType.majortype != MEDIATYPE_Video) return PixelFormat_Unknown;
  for (const Entry& entry : kTable) {
    if (inMediaType.subtype == *entry.subtype) {
      if (inMediaType.subtype == MEDIASUBTYPE_ARGB32) outAlphaValid = true;
      return entry.format;
    }
  }
  return PixelFormat_Unknown;
}

bool DescribeVideoMediaType(ImageDescriptor& ioDescriptor, const AM_MEDIA_TYPE& inMediaType, double inDefaultAspect) {
  bool alphaValid = false;
  const int32_t format = PixelFormatFromMediaType(inMediaType, alphaValid);
  ioDescriptor.mFormat = format;
  ioDescriptor.mAlphaInvalid = alphaValid ? 0 : 1;

  RECT target{};
  BITMAPINFOHEADER bitmap{};
  DWORD aspectX = 0, aspectY = 0;
  bool found = false;
  if (inMediaType.pbFormat != nullptr) {
    if (inMediaType.formattype == FORMAT_VideoInfo && inMediaType.cbFormat >= 88) {
      const VIDEOINFOHEADER info = ReadBlock<VIDEOINFOHEADER>(inMediaType.pbFormat);
      target = info.rcTarget;
      bitmap = info.bmiHeader;
      found = true;
    } else if (inMediaType.formattype == FORMAT_VideoInfo2 && inMediaType.cbFormat >= 112) {
      const VIDEOINFOHEADER2 info = ReadBlock<VIDEOINFOHEADER2>(inMediaType.pbFormat);
      target = info.rcTarget;
      bitmap = info.bmiHeader;
      aspectX = info.dwPictAspectRatioX;
      aspectY = info.dwPictAspectRatioY;
      found = true;
    }
  }
  // The media type comes from a driver: sizes the stride rule cannot hold make the descriptor invalid.
  if (!found || bitmap.biWidth <= 0 || bitmap.biHeight == INT32_MIN) {
    ioDescriptor.mWidth = ioDescriptor.mHeight = 0;
    ioDescriptor.mStride = 0;
    return false;
  }

  uint32_t width = uint32_t(bitmap.biWidth);
  uint32_t height = Magnitude(bitmap.biHeight);
  uint32_t strideBasis = 0;
  if (target.left == 0 && target.top == 0) {
    if (target.right > 0 && uint32_t(target.right) < uint32_t(bitmap.biWidth)) {
      width = uint32_t(target.right);
      strideBasis = uint32_t(bitmap.biWidth);  // rows keep the full bitmap width
    }
    if (target.bottom > 0 && uint32_t(target.bottom) < height) height = uint32_t(target.bottom);
  }
  ioDescriptor.mWidth = width;
  ioDescriptor.mHeight = height;

  if (aspectX > 0 && aspectY > 0) {
    double m = double(int64_t(target.right) - target.left);
    if (m == 0) m = width;
    double l = std::fabs(double(int64_t(target.bottom) - target.top));
    if (l == 0) l = height;
    if (m == 0) m = 1;
    if (l == 0) l = 1;
    ioDescriptor.mPixelAspect = (double(aspectX) / double(aspectY)) / (m / l);
  } else {
    ApplyDefaultAspect(ioDescriptor, inDefaultAspect);
  }

  ioDescriptor.mBottomUp = BottomUpFlag(format, bitmap.biHeight);

  if (strideBasis == 0) strideBasis = width;
  int64_t stride = 0;
  if (PixelFormatIsEncoded(format)) stride = bitmap.biSizeImage;
  else if (format == PixelFormat_YV12 || format == PixelFormat_NV12 || format == PixelFormat_I420) stride = strideBasis;
  else stride = (int64_t(GetBytesPerPixel(format)) * strideBasis + 3) & ~int64_t(3);
  const bool fits = stride <= INT32_MAX &&
                    (PixelFormatIsEncoded(format) || GetImageDataSize64(format, uint32_t(stride), height) <= uint64_t(INT32_MAX));
  ioDescriptor.mStride = fits ? int32_t(stride) : 0;
  return ioDescriptor.IsValid();
}

int32_t PixelAspectForShape(int inWidth, int inHeight, bool* outFound) {
  struct Shape {
    double ratio;
    int32_t code;
  };
  // Tried in order; the repeated 4:3 row is part of the published list.
  static const Shape kShapes[] = {
      {1.5, PixelAspect_NTSC},
      {1.4814814814814814, PixelAspect_NTSC},  // 40/27
      {1.3333333333333333, PixelAspect_Square},
      {1.25, PixelAspect_PAL},
      {1.3333333333333333, PixelAspect_Square},
      {0.75, PixelAspect_Square},
  };
  const double tolerance = 0.05 > DBL_EPSILON ? 0.05 : DBL_EPSILON;
  const double ratio = double(inWidth) / double(inHeight);
  for (const Shape& shape : kShapes) {
    if (std::fabs(shape.ratio - ratio) <= tolerance) {
      if (outFound) *outFound = true;
      return shape.code;
    }
  }
  if (outFound) *outFound = false;
  return 0;
}

bool DetectFramePacking(int inWidth, int inHeight, int* outXDivisor, int* outYDivisor, bool* outFound) {
  int x = 1, y = 1;
  bool found = false;
  PixelAspectForShape(inWidth, inHeight, &found);
  if (!found) {
    PixelAspectForShape(inWidth / 2, inHeight, &found);
    if (found) {
      x = 2;
    } else {
      PixelAspectForShape(inWidth, inHeight / 2, &found);
      if (found) y = 2;
    }
  }
  if (outXDivisor) *outXDivisor = x;
  if (outYDivisor) *outYDivisor = y;
  if (outFound) *outFound = found;
  return found;
}

}  // namespace vek::gfx
