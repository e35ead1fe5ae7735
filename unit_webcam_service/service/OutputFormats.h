// The video ranges the virtual camera offers one client application.
#pragma once

#include "platform/ks/KsMedia.h"
#include "unit_webcam_driver/protocol/ApplicationFormatList.h"
#include "unit_webcam_service/service/AppDefaultsEntry.h"
#include "vek/PixelFormat.h"

namespace lumora {

// Ranges BGRA, BGR, YUY2, I420 (each when allowed), one per size of the entry's size list, at the
// entry's rate (30 when none) within 10 to 30 fps.
ApplicationFormatList BuildFormatList(const AppDefaultsEntry& inEntry);

// A video-info range of one exact size for BGRA, BGR, YUY2 or I420 (any other type gives an
// all-zero range). The rate fields count bytes of one image times frames per second.
platform::ks::KS_DATARANGE_VIDEO MakeDataRange(vek::gfx::PixelFormat inType, int inWidth, int inHeight, double inFps,
                                               double inMinimumRate, double inMaximumRate);

}  // namespace lumora
