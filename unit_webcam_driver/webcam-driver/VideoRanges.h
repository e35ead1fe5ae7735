// The video ranges the driver builds itself: the fallback range a filter offers when the service
// gave nothing usable for its application.
#pragma once

#include <cstdint>

#include "platform/ks/KsMedia.h"

namespace lumora::driver {

// A zeroed KS_DATARANGE_VIDEO filled for one size, bit count and compression: the frame duration
// and bit rate for inFps, the frame-interval and bit-rate limits for the lowest and highest rate.
// Bit rates are the image size times the rate (bytes per second, as the service's ranges are).
platform::ks::KS_DATARANGE_VIDEO MakeVideoRange(int32_t inWidth, int32_t inHeight, uint16_t inBitCount,
                                                uint32_t inCompression, int32_t inFps, int32_t inLowestFps,
                                                int32_t inHighestFps, const platform::com::GUID& inSubtype);

// 640 x 360 RGB24 at 30 (10 to 30) frames per second.
platform::ks::KS_DATARANGE_VIDEO MakeFallbackRange();

}  // namespace lumora::driver
