#include "unit_webcam_driver/webcam-driver/VideoRanges.h"

#include <cstring>

#include "unit_webcam_driver/webcam-driver/FrameCopy.h"

namespace lumora::driver {

using namespace platform::ks;

KS_DATARANGE_VIDEO MakeVideoRange(int32_t inWidth, int32_t inHeight, uint16_t inBitCount, uint32_t inCompression,
                                  int32_t inFps, int32_t inLowestFps, int32_t inHighestFps,
                                  const platform::com::GUID& inSubtype) {
  KS_DATARANGE_VIDEO range;
  std::memset(&range, 0, sizeof range);
  const int64_t imageSize = ImageSize(inWidth, inHeight, inBitCount);
  const uint32_t sizeImage = imageSize < 0 ? 0 : uint32_t(imageSize);

  range.DataRange.FormatSize = sizeof(KS_DATARANGE_VIDEO);
  range.DataRange.Flags = 0;
  range.DataRange.SampleSize = sizeImage;
  range.DataRange.Reserved = 0;
  range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
  range.DataRange.SubFormat = inSubtype;
  range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
  range.bFixedSizeSamples = 1;
  range.bTemporalCompression = 1;
  range.StreamDescriptionFlags = 0;
  range.MemoryAllocationFlags = 0;

  VIDEO_STREAM_CONFIG_CAPS& caps = range.ConfigCaps;
  caps.guid = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
  caps.VideoStandard = 0;
  const SIZE size{inWidth, inHeight};
  caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = size;
  caps.MinOutputSize = caps.MaxOutputSize = size;
  caps.CropGranularityX = caps.CropGranularityY = caps.CropAlignX = caps.CropAlignY = 1;
  caps.OutputGranularityX = caps.OutputGranularityY = 1;
  caps.MinFrameInterval = inHighestFps > 0 ? 10000000 / inHighestFps : 0;
  caps.MaxFrameInterval = inLowestFps > 0 ? 10000000 / inLowestFps : 0;
  caps.MinBitsPerSecond = LONG(int64_t(sizeImage) * inLowestFps);
  caps.MaxBitsPerSecond = LONG(int64_t(sizeImage) * inHighestFps);

  VIDEOINFOHEADER& info = range.VideoInfoHeader;
  info.dwBitRate = DWORD(int64_t(sizeImage) * inFps);
  info.dwBitErrorRate = 0;
  info.AvgTimePerFrame = inFps > 0 ? 10000000 / inFps : 0;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = inWidth;
  info.bmiHeader.biHeight = inHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = inBitCount;
  info.bmiHeader.biCompression = inCompression;
  info.bmiHeader.biSizeImage = sizeImage;
  return range;
}

KS_DATARANGE_VIDEO MakeFallbackRange() {
  return MakeVideoRange(640, 360, 24, BI_RGB, 30, 10, 30, MEDIASUBTYPE_RGB24);
}

}  // namespace lumora::driver
