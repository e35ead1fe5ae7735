// The video formats the scripted filters speak, their media types, and the frame index they write
// into the pixels (so a test can tell which frame reached a renderer after conversions).
#pragma once

#include <cstdint>

#include "platform/dshow/MediaType.h"

namespace vek::test {

enum class ScriptedFormat { YUY2, NV12, YV12, RGB24, RGB32, MJPG };

struct ScriptedVideoFormat {
  ScriptedFormat mFormat = ScriptedFormat::YUY2;
  int32_t mWidth = 64;
  int32_t mHeight = 48;
  double mFps = 30.0;
  // VIDEOINFOHEADER2 with interlaced, bob-or-weave flags instead of VIDEOINFOHEADER.
  bool mInterlaced = false;
};

platform::com::GUID SubtypeOf(ScriptedFormat inFormat);
// Bytes of one frame (the largest for MJPG).
long FrameSize(const ScriptedVideoFormat& inFormat);
// The media type: FORMAT_VideoInfo, or FORMAT_VideoInfo2 when interlaced; RGB rows bottom-up.
platform::dshow::CMediaType MakeVideoType(const ScriptedVideoFormat& inFormat);
// The format a video media type describes; false for other types.
bool FormatOfType(const platform::ks::AM_MEDIA_TYPE& inType, ScriptedVideoFormat& outFormat);

// Writes frame inIndex: luma (or all colour channels) of the top row holds the index's low byte,
// of the second row its high byte; the rest is mid grey. Returns the bytes written.
long WriteScriptedFrame(const ScriptedVideoFormat& inFormat, uint32_t inIndex, uint8_t* outData, long inSize);
// The index written by WriteScriptedFrame (or carried through a conversion), or -1.
int32_t ReadScriptedFrameIndex(const ScriptedVideoFormat& inFormat, const uint8_t* inData, long inLength);

}  // namespace vek::test
