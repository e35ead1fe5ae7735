// Media types of the streams a media source finds: the major type of GStreamer caps and the type a
// stream descriptor reports (subtype, frame size, rate, pixel aspect, average bit rate).
#pragma once

#include "platform/gst/GstRuntime.h"
#include "platform/mf/MfAttributeInterfaces.h"

namespace platform::mf {

// MFMediaType_Video for video and pictures, MFMediaType_Audio for sound, MFMediaType_Text for
// timed text and subtitles, MFMediaType_Binary for the rest.
GUID MajorTypeOfCaps(const GstCaps* inCaps);

// Whether the caps are decoded video or sound already.
bool IsRawCaps(const GstCaps* inCaps);

// The stream's type as its descriptor reports it; inBitrate 0 leaves MF_MT_AVG_BITRATE out.
HRESULT MediaTypeOfStream(const GstCaps* inCaps, UINT32 inBitrate, IMFMediaType** outType);

}  // namespace platform::mf
