// The uncompressed video types a stream sink is offered, in the order they are offered, with the
// GStreamer format of each; the media type of one at a frame size; and whether GStreamer's layout
// of a frame is the one the media type describes (rows of the default stride, planes one after
// another), so that a frame can be handed over as it is.
#pragma once

// Our Windows types come before GLib's.
#include "platform/gst/GstRuntime.h"

#include <gst/video/video.h>

#include <vector>

#include "platform/mf/MfAttributeInterfaces.h"

namespace platform::mf {

struct SinkFormat {
  GUID mSubtype;
  GstVideoFormat mFormat;
};

// RGB32, ARGB32, RGB24, RGB565, YUY2, YV12, NV12, I420.
const std::vector<SinkFormat>& SinkFormatTable();
const SinkFormat* FindSinkFormat(GstVideoFormat inFormat);

// The frame as the media type describes it: planes back to back at the default stride.
bool HasMediaTypeLayout(const GstVideoInfo& inInfo);

// The type of frames of inInfo's format, size, rate and pixel aspect, with their default stride;
// a YUV type also says its sample range and matrix.
HRESULT MediaTypeOfVideoInfo(const SinkFormat& inFormat, const GstVideoInfo& inInfo, IMFMediaType** outType);

// The offers for decoded frames of inDecoded: the decoder's own format first when it is in the
// table; for YUV frames of video range and the standard-definition matrix, the table's YUV formats
// of the same chroma sampling next; then the table in its order. Formats whose layout at that size
// is not the media type's are left out.
std::vector<const SinkFormat*> SinkFormatOffers(const GstVideoInfo& inDecoded);

}  // namespace platform::mf
