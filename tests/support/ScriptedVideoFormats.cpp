#include "tests/support/ScriptedVideoFormats.h"

#include <cstring>

#include "platform/ks/KsMedia.h"

namespace vek::test {

using namespace platform::ks;
using platform::com::GUID;

namespace {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

long RgbStride(const ScriptedVideoFormat& inFormat) {
  const int bits = inFormat.mFormat == ScriptedFormat::RGB24 ? 24 : 32;
  return ((inFormat.mWidth * bits + 31) / 32) * 4;
}

// A minimal JPEG stream that carries the index in a comment (never decoded by the tests).
constexpr uint8_t kJpegHead[] = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x06};
constexpr uint8_t kJpegTail[] = {0xFF, 0xD9};

}  // namespace

GUID SubtypeOf(ScriptedFormat inFormat) {
  switch (inFormat) {
    case ScriptedFormat::YUY2: return MEDIASUBTYPE_YUY2;
    case ScriptedFormat::NV12: return MEDIASUBTYPE_NV12;
    case ScriptedFormat::YV12: return MEDIASUBTYPE_YV12;
    case ScriptedFormat::RGB24: return MEDIASUBTYPE_RGB24;
    case ScriptedFormat::RGB32: return MEDIASUBTYPE_RGB32;
    case ScriptedFormat::MJPG: return MEDIASUBTYPE_MJPG;
  }
  return {};
}

long FrameSize(const ScriptedVideoFormat& inFormat) {
  const long pixels = static_cast<long>(inFormat.mWidth) * inFormat.mHeight;
  switch (inFormat.mFormat) {
    case ScriptedFormat::YUY2: return pixels * 2;
    case ScriptedFormat::NV12:
    case ScriptedFormat::YV12: return pixels * 3 / 2;
    case ScriptedFormat::RGB24:
    case ScriptedFormat::RGB32: return RgbStride(inFormat) * inFormat.mHeight;
    case ScriptedFormat::MJPG: return pixels * 3;
  }
  return 0;
}

platform::dshow::CMediaType MakeVideoType(const ScriptedVideoFormat& inFormat) {
  platform::dshow::CMediaType type(&MEDIATYPE_Video);
  const GUID subtype = SubtypeOf(inFormat.mFormat);
  type.SetSubtype(&subtype);
  type.SetTemporalCompression(inFormat.mFormat == ScriptedFormat::MJPG);
  type.SetSampleSize(inFormat.mFormat == ScriptedFormat::MJPG ? 0 : static_cast<ULONG>(FrameSize(inFormat)));
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = inFormat.mWidth;
  header.biHeight = inFormat.mHeight;
  header.biPlanes = 1;
  header.biSizeImage = static_cast<DWORD>(FrameSize(inFormat));
  switch (inFormat.mFormat) {
    case ScriptedFormat::YUY2: header.biBitCount = 16; header.biCompression = FourCC('Y', 'U', 'Y', '2'); break;
    case ScriptedFormat::NV12: header.biBitCount = 12; header.biCompression = FourCC('N', 'V', '1', '2'); break;
    case ScriptedFormat::YV12: header.biBitCount = 12; header.biCompression = FourCC('Y', 'V', '1', '2'); break;
    case ScriptedFormat::RGB24: header.biBitCount = 24; header.biCompression = BI_RGB; break;
    case ScriptedFormat::RGB32: header.biBitCount = 32; header.biCompression = BI_RGB; break;
    case ScriptedFormat::MJPG: header.biBitCount = 24; header.biCompression = FourCC('M', 'J', 'P', 'G'); break;
  }
  const REFERENCE_TIME perFrame = inFormat.mFps > 0 ? static_cast<REFERENCE_TIME>(10000000.0 / inFormat.mFps) : 0;
  if (inFormat.mInterlaced) {
    VIDEOINFOHEADER2 info{};
    info.AvgTimePerFrame = perFrame;
    info.dwInterlaceFlags = 0x1 | 0x80;
    info.dwPictAspectRatioX = 16;
    info.dwPictAspectRatioY = 9;
    info.bmiHeader = header;
    type.SetFormatType(&FORMAT_VideoInfo2);
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
  } else {
    VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = perFrame;
    info.bmiHeader = header;
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
  }
  return type;
}

bool FormatOfType(const AM_MEDIA_TYPE& inType, ScriptedVideoFormat& outFormat) {
  if (!(inType.majortype == MEDIATYPE_Video) || inType.pbFormat == nullptr) return false;
  const BITMAPINFOHEADER* header = nullptr;
  REFERENCE_TIME perFrame = 0;
  if (inType.formattype == FORMAT_VideoInfo && inType.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(inType.pbFormat);
    header = &info->bmiHeader;
    perFrame = info->AvgTimePerFrame;
    outFormat.mInterlaced = false;
  } else if (inType.formattype == FORMAT_VideoInfo2 && inType.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(inType.pbFormat);
    header = &info->bmiHeader;
    perFrame = info->AvgTimePerFrame;
    outFormat.mInterlaced = (info->dwInterlaceFlags & 0x1) != 0;
  } else {
    return false;
  }
  bool known = false;
  for (ScriptedFormat format : {ScriptedFormat::YUY2, ScriptedFormat::NV12, ScriptedFormat::YV12, ScriptedFormat::RGB24,
                                ScriptedFormat::RGB32, ScriptedFormat::MJPG}) {
    if (inType.subtype == SubtypeOf(format)) {
      outFormat.mFormat = format;
      known = true;
    }
  }
  if (!known || header->biWidth <= 0 || header->biHeight == 0) return false;
  outFormat.mWidth = header->biWidth;
  outFormat.mHeight = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  outFormat.mFps = perFrame > 0 ? 10000000.0 / perFrame : 0.0;
  return true;
}

long WriteScriptedFrame(const ScriptedVideoFormat& inFormat, uint32_t inIndex, uint8_t* outData, long inSize) {
  const long size = FrameSize(inFormat);
  if (inFormat.mFormat == ScriptedFormat::MJPG) {
    const long length = sizeof kJpegHead + 4 + sizeof kJpegTail;
    if (inSize < length) return 0;
    std::memcpy(outData, kJpegHead, sizeof kJpegHead);
    std::memcpy(outData + sizeof kJpegHead, &inIndex, 4);
    std::memcpy(outData + sizeof kJpegHead + 4, kJpegTail, sizeof kJpegTail);
    return length;
  }
  if (inSize < size) return 0;
  std::memset(outData, 128, static_cast<size_t>(size));
  const uint8_t low = inIndex & 0xFF;
  const uint8_t high = (inIndex >> 8) & 0xFF;
  const int w = inFormat.mWidth;
  switch (inFormat.mFormat) {
    case ScriptedFormat::YUY2:
      for (int x = 0; x < w; ++x) {
        outData[2 * x] = low;
        outData[2 * w + 2 * x] = high;
      }
      break;
    case ScriptedFormat::NV12:
    case ScriptedFormat::YV12:
      std::memset(outData, low, w);
      std::memset(outData + w, high, w);
      break;
    case ScriptedFormat::RGB24:
    case ScriptedFormat::RGB32: {
      // Bottom-up: the top row is stored last.
      const long stride = RgbStride(inFormat);
      const int bytes = inFormat.mFormat == ScriptedFormat::RGB24 ? 3 : 4;
      uint8_t* top = outData + stride * (inFormat.mHeight - 1);
      uint8_t* second = outData + stride * (inFormat.mHeight - 2);
      for (int x = 0; x < w * bytes; ++x) {
        top[x] = low;
        second[x] = high;
      }
      break;
    }
    case ScriptedFormat::MJPG: break;
  }
  return size;
}

int32_t ReadScriptedFrameIndex(const ScriptedVideoFormat& inFormat, const uint8_t* inData, long inLength) {
  if (inData == nullptr) return -1;
  if (inFormat.mFormat == ScriptedFormat::MJPG) {
    if (inLength < static_cast<long>(sizeof kJpegHead + 4) || std::memcmp(inData, kJpegHead, sizeof kJpegHead) != 0)
      return -1;
    uint32_t index = 0;
    std::memcpy(&index, inData + sizeof kJpegHead, 4);
    return static_cast<int32_t>(index);
  }
  if (inLength < FrameSize(inFormat) || inFormat.mHeight < 2) return -1;
  const int w = inFormat.mWidth;
  switch (inFormat.mFormat) {
    case ScriptedFormat::YUY2: return inData[0] | inData[2 * w] << 8;
    case ScriptedFormat::NV12:
    case ScriptedFormat::YV12: return inData[0] | inData[w] << 8;
    case ScriptedFormat::RGB24:
    case ScriptedFormat::RGB32: {
      const long stride = RgbStride(inFormat);
      return inData[stride * (inFormat.mHeight - 1)] | inData[stride * (inFormat.mHeight - 2)] << 8;
    }
    case ScriptedFormat::MJPG: break;
  }
  return -1;
}

}  // namespace vek::test
