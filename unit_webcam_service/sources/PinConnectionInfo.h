// What a video pin's connection tells about the stream: filled from the connection's format by the
// graph helpers, one per video renderer, and answered by a movie source's stream information.
#pragma once

#include "vek/Duration.h"
#include "vek/MBString.h"
#include "vek/Rect.h"

#include <cstdint>

namespace lumora {

struct PinConnectionInfo {
  bool mConnected = false;
  bool mHasVideoInfo = false;
  bool mIsMpeg1 = false;
  bool mIsMpeg2 = false;
  int32_t mWidth = 0;
  int32_t mHeight = 0;  // always positive
  int32_t mAspectX = 0;  // picture aspect of the second header form; 0 when above 2048 or absent
  int32_t mAspectY = 0;
  vek::Rect mSource;
  vek::Rect mTarget;
  uint32_t mBitRate = 0;
  uint32_t mBitErrorRate = 0;
  vek::Duration mFrameDuration;
  bool mInterlaced = false;
  vek::MBString mUpstreamName;  // the filter that owns the peer pin

  void Clear() { *this = PinConnectionInfo(); }
};

}  // namespace lumora
