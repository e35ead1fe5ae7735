#include "unit_webcam_service/gfx/image/V4L2MediaType.h"

#include <climits>
#include <cstring>

namespace vek::gfx {

using namespace platform::ks;

namespace {

struct FormatEntry {
  uint32_t fourcc;
  const GUID* subtype;
  int bytesPerPixel;  // of the first plane
  bool rgb;           // DIB rows: bottom-up unless the height is negative
};

const FormatEntry* FindFormat(uint32_t inFourcc) {
  static const FormatEntry kFormats[] = {
      {V4L2_PIX_FMT_XBGR32, &MEDIASUBTYPE_RGB32, 4, true}, {V4L2_PIX_FMT_BGR32, &MEDIASUBTYPE_RGB32, 4, true},
      {V4L2_PIX_FMT_ABGR32, &MEDIASUBTYPE_ARGB32, 4, true}, {V4L2_PIX_FMT_BGR24, &MEDIASUBTYPE_RGB24, 3, true},
      {V4L2_PIX_FMT_RGB565, &MEDIASUBTYPE_RGB565, 2, true}, {V4L2_PIX_FMT_YUYV, &MEDIASUBTYPE_YUY2, 2, false},
      {V4L2_PIX_FMT_UYVY, &MEDIASUBTYPE_UYVY, 2, false},    {V4L2_PIX_FMT_YVU420, &MEDIASUBTYPE_YV12, 1, false},
      {V4L2_PIX_FMT_YUV420, &MEDIASUBTYPE_I420, 1, false},  {V4L2_PIX_FMT_NV12, &MEDIASUBTYPE_NV12, 1, false},
      {V4L2_PIX_FMT_MJPEG, &MEDIASUBTYPE_MJPG, 0, false},   {V4L2_PIX_FMT_JPEG, &MEDIASUBTYPE_MJPG, 0, false},
  };
  for (const FormatEntry& entry : kFormats)
    if (entry.fourcc == inFourcc) return &entry;
  return nullptr;
}

}  // namespace

bool MediaTypeFromV4L2Format(const v4l2_format& inFormat, AM_MEDIA_TYPE& outType, VIDEOINFOHEADER& outInfo) {
  std::memset(&outType, 0, sizeof(outType));
  std::memset(&outInfo, 0, sizeof(outInfo));
  if (inFormat.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return false;
  const v4l2_pix_format& pix = inFormat.fmt.pix;
  const FormatEntry* entry = FindFormat(pix.pixelformat);
  if (entry == nullptr || pix.width == 0 || pix.height == 0 || pix.width > uint32_t(INT32_MAX) ||
      pix.height > uint32_t(INT32_MAX))
    return false;

  // The bitmap is as wide as a whole row; the target rectangle keeps the picture's own width.
  uint32_t bitmapWidth = pix.width;
  if (entry->bytesPerPixel > 0 && pix.bytesperline > pix.width * uint64_t(entry->bytesPerPixel))
    bitmapWidth = pix.bytesperline / uint32_t(entry->bytesPerPixel);

  BITMAPINFOHEADER& bitmap = outInfo.bmiHeader;
  bitmap.biSize = sizeof(BITMAPINFOHEADER);
  bitmap.biWidth = LONG(bitmapWidth);
  bitmap.biHeight = entry->rgb ? -LONG(pix.height) : LONG(pix.height);
  bitmap.biPlanes = 1;
  bitmap.biBitCount = WORD(entry->bytesPerPixel == 1 ? 12 : entry->bytesPerPixel * 8);
  bitmap.biCompression = entry->rgb ? BI_RGB : pix.pixelformat;
  bitmap.biSizeImage = pix.sizeimage;
  outInfo.rcTarget.right = LONG(pix.width);
  outInfo.rcTarget.bottom = LONG(pix.height);
  outInfo.rcSource = outInfo.rcTarget;

  outType.majortype = MEDIATYPE_Video;
  outType.subtype = *entry->subtype;
  outType.bFixedSizeSamples = entry->bytesPerPixel > 0;
  outType.lSampleSize = pix.sizeimage;
  outType.formattype = FORMAT_VideoInfo;
  outType.cbFormat = sizeof(VIDEOINFOHEADER);
  outType.pbFormat = reinterpret_cast<BYTE*>(&outInfo);
  return true;
}

}  // namespace vek::gfx
