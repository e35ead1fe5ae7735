#include "unit_webcam_service/service/OutputFormats.h"

#include "vek/FrameRate.h"
#include "unit_webcam_service/service/OutputFormatTables.h"

#include <cmath>
#include <limits>

namespace lumora {

using namespace platform::ks;
using vek::gfx::PixelFormat;

namespace {

constexpr uint32_t FourCC(char inA, char inB, char inC, char inD) {
  return uint32_t(uint8_t(inA)) | (uint32_t(uint8_t(inB)) << 8) | (uint32_t(uint8_t(inC)) << 16) |
         (uint32_t(uint8_t(inD)) << 24);
}

struct TypeInfo {
  int mBitCount;
  uint32_t mCompression;
};

TypeInfo InfoOf(PixelFormat inType) {
  switch (inType) {
    case vek::gfx::PixelFormat_BGRA: return {32, BI_RGB};
    case vek::gfx::PixelFormat_BGR: return {24, BI_RGB};
    case vek::gfx::PixelFormat_YUY2: return {16, FourCC('Y', 'U', 'Y', '2')};
    case vek::gfx::PixelFormat_I420: return {12, FourCC('I', '4', '2', '0')};
    default: return {0, 0};
  }
}

// The media subtype of a bitmap header. 32-bit RGB is offered as ARGB32, so clients see the alpha.
GUID SubtypeOf(const BITMAPINFOHEADER& inHeader) {
  if (inHeader.biCompression != BI_RGB) {
    GUID subtype = MEDIASUBTYPE_YUY2;  // the FourCC base with the code as Data1
    subtype.Data1 = inHeader.biCompression;
    return subtype;
  }
  return inHeader.biBitCount == 32 ? MEDIASUBTYPE_ARGB32 : MEDIASUBTYPE_RGB24;
}

// trunc(bytes x rate), held within the field's range (a configured rate can be anything).
template <typename T>
T BytesTimesRate(uint32_t inBytes, double inRate) {
  const double value = std::trunc(double(inBytes) * inRate);
  if (!(value > double(std::numeric_limits<T>::min()))) return std::numeric_limits<T>::min();
  if (value >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return T(value);
}

}  // namespace

KS_DATARANGE_VIDEO MakeDataRange(PixelFormat inType, int inWidth, int inHeight, double inFps, double inMinimumRate,
                                 double inMaximumRate) {
  KS_DATARANGE_VIDEO range{};
  const TypeInfo type = InfoOf(inType);
  if (type.mBitCount == 0) return range;

  BITMAPINFOHEADER& header = range.VideoInfoHeader.bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = inWidth;
  header.biHeight = inHeight;
  header.biPlanes = 1;
  header.biBitCount = WORD(type.mBitCount);
  header.biCompression = type.mCompression;
  const int64_t stride = (int64_t(inWidth) * type.mBitCount + 31) / 32 * 4;
  header.biSizeImage = uint32_t(stride * inHeight);

  range.DataRange.FormatSize = sizeof(KS_DATARANGE_VIDEO);
  range.DataRange.SampleSize = header.biSizeImage;
  range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
  range.DataRange.SubFormat = SubtypeOf(header);
  range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
  range.bFixedSizeSamples = 1;
  range.bTemporalCompression = 1;

  VIDEO_STREAM_CONFIG_CAPS& caps = range.ConfigCaps;
  caps.guid = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
  const SIZE size{inWidth, inHeight};
  caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = size;
  caps.MinOutputSize = caps.MaxOutputSize = size;
  caps.CropGranularityX = caps.CropGranularityY = 1;
  caps.CropAlignX = caps.CropAlignY = 1;
  caps.OutputGranularityX = caps.OutputGranularityY = 1;
  caps.MinFrameInterval = FrameRateToAvgTimePerFrame(inMaximumRate);
  caps.MaxFrameInterval = FrameRateToAvgTimePerFrame(inMinimumRate);
  caps.MinBitsPerSecond = BytesTimesRate<LONG>(header.biSizeImage, inMinimumRate);
  caps.MaxBitsPerSecond = BytesTimesRate<LONG>(header.biSizeImage, inMaximumRate);

  range.VideoInfoHeader.dwBitRate = BytesTimesRate<DWORD>(header.biSizeImage, inFps);
  range.VideoInfoHeader.AvgTimePerFrame = FrameRateToAvgTimePerFrame(inFps);
  return range;
}

ApplicationFormatList BuildFormatList(const AppDefaultsEntry& inEntry) {
  const OutputSizeList sizes = GetOutputSizes(MakeSize(inEntry.mDefaultWidth, inEntry.mDefaultHeight));
  const double fps = inEntry.mDefaultFPS > 0.001 ? inEntry.mDefaultFPS : kDefaultStreamRate;
  const FrameRateRange rates = GetFrameRateRange(0.0);
  const struct {
    bool mAllowed;
    PixelFormat mType;
  } types[] = {{inEntry.mAllowBGRA, vek::gfx::PixelFormat_BGRA},
               {inEntry.mAllowBGR, vek::gfx::PixelFormat_BGR},
               {inEntry.mAllowYUY2, vek::gfx::PixelFormat_YUY2},
               {inEntry.mAllowI420, vek::gfx::PixelFormat_I420}};

  ApplicationFormatList list;
  list.SetName(inEntry.mName.GetWide());
  for (const auto& type : types) {
    if (!type.mAllowed) continue;
    for (PackedSize size : sizes.mSizes)
      list.AddRange(MakeDataRange(type.mType, SizeWidth(size), SizeHeight(size), fps, rates.mMinimum, rates.mMaximum));
  }
  return list;
}

}  // namespace lumora
