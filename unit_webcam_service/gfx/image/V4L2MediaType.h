// A video-capture format as the Linux capture interface describes it, turned into the DirectShow
// media type the frame sources and DescribeVideoMediaType work with.
#pragma once

#include "platform/ks/KsMedia.h"

#include <linux/videodev2.h>

namespace vek::gfx {

// Fills outType and its format block outInfo (outType.pbFormat points at outInfo, so both must live
// together) from a single-plane capture format. Pixel formats: XBGR32/BGR32 and ABGR32 (bytes B, G,
// R, A) as RGB32 and ARGB32, BGR24 as RGB24, RGB565, YUYV as YUY2, UYVY, YVU420 as YV12, YUV420 as
// I420, NV12, MJPEG and JPEG as MJPG. Rows run top-down, so RGB bitmaps get a negative height; a
// row length above the packed width is kept by widening the bitmap to it and cropping with the
// target rectangle. False, with outType left to a non-video type, for another buffer type or pixel
// format, or sizes the bitmap header cannot hold.
bool MediaTypeFromV4L2Format(const v4l2_format& inFormat, platform::ks::AM_MEDIA_TYPE& outType,
                             platform::ks::VIDEOINFOHEADER& outInfo);

}  // namespace vek::gfx
