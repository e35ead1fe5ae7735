// Reading a media-layer video type as this system's image description: which pixel format a
// subtype is, frame size, pixel aspect and row stride, and the visible part of the frame; and the
// presentation clock's time as a duration. The stream sinks accept or refuse types with these.
#pragma once

#include "platform/mf/MfSinkInterfaces.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "vek/Duration.h"
#include "vek/Rect.h"

#include <cstdint>

namespace lumora {

// The pixel format of a video type's subtype (0, "Unknown", for a null type, another major type, a
// missing subtype or one this system does not take); outAlphaValid says whether its alpha counts.
int32_t PixelFormatFromMediaType(platform::mf::IMFMediaType* inType, bool& outAlphaValid);

// The image layout of a video type. The pixel aspect falls back to inDefaultAspect when the type
// names none (and inDefaultAspect is not negative). Images are always top-down, so a type whose
// stride comes out negative is not valid. Whether width, height and format are non-zero, the
// stride positive and the aspect not negative.
bool DescribeMediaType(vek::gfx::ImageDescriptor& outDescriptor, platform::mf::IMFMediaType* inType,
                       double inDefaultAspect);

// The row stride of a type: its own default stride (which may be negative), else the bitmap
// stride of its subtype (inSubtypeHint unless GUID_NULL) at inWidth (the frame width when 0).
bool GetDefaultStride(platform::mf::IMFMediaType* inType, int32_t& outStride, uint32_t inWidth,
                      const platform::com::GUID& inSubtypeHint);

// The visible area the type names (pan-scan, else minimum display, else geometric aperture) as
// left, top, right and bottom; the whole frame without one. True when the area is not empty and
// not the whole frame.
bool GetVideoDisplayArea(platform::mf::IMFMediaType* inType, vek::Rect& outArea);

// The clock's time; false for a null clock or a failed read.
bool GetPresentationClockTime(platform::mf::IMFPresentationClock* inClock, vek::Duration& outTime);

}  // namespace lumora
