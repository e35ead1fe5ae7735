#include "unit_webcam_service/win/MFMediaTypeHelpers.h"

#include "platform/mf/MfApi.h"

#include <algorithm>
#include <array>
#include <limits>

namespace lumora {

using namespace platform::mf;
using vek::gfx::ImageDescriptor;

namespace {

// The uncompressed subtypes the sinks take, in the order they are offered.
struct SubtypeFormat {
  GUID mSubtype;
  int32_t mFormat;
  bool mAlphaValid;
};
constexpr std::array kSubtypeFormats = {
    SubtypeFormat{MFVideoFormat_RGB32, vek::gfx::PixelFormat_BGRA, false},
    SubtypeFormat{MFVideoFormat_ARGB32, vek::gfx::PixelFormat_BGRA, true},
    SubtypeFormat{MFVideoFormat_RGB24, vek::gfx::PixelFormat_BGR, false},
    SubtypeFormat{MFVideoFormat_RGB565, vek::gfx::PixelFormat_RGB565, false},
    SubtypeFormat{MFVideoFormat_YUY2, vek::gfx::PixelFormat_YUY2, false},
    SubtypeFormat{MFVideoFormat_YV12, vek::gfx::PixelFormat_YV12, false},
    SubtypeFormat{MFVideoFormat_NV12, vek::gfx::PixelFormat_NV12, false},
};

// The apertures, in the order they are looked for after pan-scan.
constexpr std::array kApertures = {MF_MT_MINIMUM_DISPLAY_APERTURE, MF_MT_GEOMETRIC_APERTURE};

int32_t ClampToInt32(int64_t inValue) {
  return int32_t(std::clamp<int64_t>(inValue, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

// An aperture blob as left, top, right, bottom; false when the key is absent or is no video area.
bool ReadAperture(IMFMediaType* inType, REFGUID inKey, vek::Rect& outArea) {
  MFVideoArea area{};
  UINT32 size = 0;
  if (FAILED(inType->GetBlob(inKey, reinterpret_cast<UINT8*>(&area), sizeof area, &size)) || size != sizeof area) {
    return false;
  }
  const int64_t left = area.OffsetX.value;
  const int64_t top = area.OffsetY.value;
  outArea.x0 = int32_t(left);
  outArea.y0 = int32_t(top);
  outArea.x1 = ClampToInt32(left + area.Area.cx);
  outArea.y1 = ClampToInt32(top + area.Area.cy);
  return true;
}

}  // namespace

int32_t PixelFormatFromMediaType(IMFMediaType* inType, bool& outAlphaValid) {
  outAlphaValid = false;
  if (inType == nullptr) return vek::gfx::PixelFormat_Unknown;
  GUID major = GUID_NULL;
  GUID subtype = GUID_NULL;
  if (FAILED(inType->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Video ||
      FAILED(inType->GetGUID(MF_MT_SUBTYPE, &subtype))) {
    return vek::gfx::PixelFormat_Unknown;
  }
  for (const SubtypeFormat& entry : kSubtypeFormats) {
    if (entry.mSubtype == subtype) {
      outAlphaValid = entry.mAlphaValid;
      return entry.mFormat;
    }
  }
  return vek::gfx::PixelFormat_Unknown;
}

bool DescribeMediaType(ImageDescriptor& outDescriptor, IMFMediaType* inType, double inDefaultAspect) {
  ImageDescriptor d;
  d.mPixelAspect = 1.0;
  bool alphaValid = false;
  d.mFormat = PixelFormatFromMediaType(inType, alphaValid);
  d.mAlphaInvalid = alphaValid ? 0 : 1;
  if (d.mFormat != vek::gfx::PixelFormat_Unknown) {
    UINT32 width = 0, height = 0;
    if (SUCCEEDED(MFGetAttributeSize(inType, MF_MT_FRAME_SIZE, &width, &height))) {
      d.mWidth = width;
      d.mHeight = height;
    }
    UINT32 numerator = 0, denominator = 0;
    if (SUCCEEDED(MFGetAttributeRatio(inType, MF_MT_PIXEL_ASPECT_RATIO, &numerator, &denominator)) &&
        numerator != 0 && denominator != 0) {
      d.mPixelAspect = double(numerator) / double(denominator);
    } else if (inDefaultAspect >= 0.0) {
      d.mPixelAspect = inDefaultAspect;
    }
    d.mBottomUp = 0;
  }
  int32_t stride = 0;
  if (GetDefaultStride(inType, stride, d.mWidth, GUID_NULL) && stride != 0) {
    d.mStride = stride;
  } else if (d.mFormat == vek::gfx::PixelFormat_YV12 || d.mFormat == vek::gfx::PixelFormat_NV12) {
    d.mStride = int32_t(std::min<uint32_t>(d.mWidth, std::numeric_limits<int32_t>::max()));
  } else {
    const int64_t rowBytes = int64_t(d.mWidth) * vek::gfx::GetBytesPerPixel(d.mFormat);
    d.mStride = ClampToInt32((rowBytes + 3) / 4 * 4);
  }
  outDescriptor = d;
  return d.mWidth != 0 && d.mHeight != 0 && d.mFormat != vek::gfx::PixelFormat_Unknown && d.mStride > 0 &&
         d.mPixelAspect >= 0.0;
}

bool GetDefaultStride(IMFMediaType* inType, int32_t& outStride, uint32_t inWidth, const GUID& inSubtypeHint) {
  outStride = 0;
  if (inType == nullptr) return false;
  UINT32 defaultStride = 0;
  if (SUCCEEDED(inType->GetUINT32(MF_MT_DEFAULT_STRIDE, &defaultStride))) {
    outStride = int32_t(defaultStride);  // a signed value carried in its bits
    return true;
  }
  GUID subtype = inSubtypeHint;
  if (subtype == GUID_NULL && (FAILED(inType->GetGUID(MF_MT_SUBTYPE, &subtype)) || subtype == GUID_NULL)) {
    return false;
  }
  UINT32 width = inWidth;
  if (width == 0) {
    UINT32 height = 0;
    if (FAILED(MFGetAttributeSize(inType, MF_MT_FRAME_SIZE, &width, &height)) || width == 0) return false;
  }
  LONG stride = 0;
  if (FAILED(MFGetStrideForBitmapInfoHeader(subtype.Data1, width, &stride))) return false;
  outStride = stride;
  return true;
}

bool GetVideoDisplayArea(IMFMediaType* inType, vek::Rect& outArea) {
  UINT32 width = 0, height = 0;
  if (inType == nullptr || FAILED(MFGetAttributeSize(inType, MF_MT_FRAME_SIZE, &width, &height))) {
    width = height = 0;
  }
  const vek::Rect whole{0, 0, ClampToInt32(width), ClampToInt32(height)};
  bool found = false;
  if (inType != nullptr) {
    UINT32 panScan = 0;
    if (SUCCEEDED(inType->GetUINT32(MF_MT_PAN_SCAN_ENABLED, &panScan)) && panScan != 0) {
      found = ReadAperture(inType, MF_MT_PAN_SCAN_APERTURE, outArea);
    }
    for (const GUID& key : kApertures) {
      if (!found) found = ReadAperture(inType, key, outArea);
    }
  }
  if (!found) outArea = whole;
  const int64_t area = (int64_t(outArea.y1) - outArea.y0) * (int64_t(outArea.x1) - outArea.x0);
  const bool isWhole = outArea.x0 == whole.x0 && outArea.y0 == whole.y0 && outArea.x1 == whole.x1 &&
                       outArea.y1 == whole.y1;
  return area > 0 && !isWhole;
}

bool GetPresentationClockTime(IMFPresentationClock* inClock, vek::Duration& outTime) {
  if (inClock == nullptr) return false;
  MFTIME time = 0;
  if (FAILED(inClock->GetTime(&time))) return false;
  outTime = vek::Duration(vek::Duration::kTicks, double(time));
  return true;
}

}  // namespace lumora
