// Caps and DirectShow media types: the uncompressed video formats renderers take (with the byte
// layout DirectShow gives them: RGB rows bottom-up, planes packed at the frame width), MJPG,
// which stays encoded, and interleaved 16-bit PCM audio.
#pragma once

#include "platform/dshow/MediaType.h"
#include "platform/gst/GstRuntime.h"

#include <string>
#include <vector>

namespace platform::gst {

using com::GUID;
using ks::REFERENCE_TIME;

struct VideoFormatEntry {
  GUID mSubtype;
  const char* mGstName;   // the raw format of GStreamer; null for MJPG
  com::DWORD mCompression;  // biCompression
  com::WORD mBitCount;
  bool mBottomUp;         // RGB: rows stored bottom-up
};

// The formats in the order a source offers them: MJPG, then RGB32, ARGB32, RGB24, RGB565, YUY2,
// UYVY, YV12, NV12, I420.
const std::vector<VideoFormatEntry>& VideoFormatTable();
const VideoFormatEntry* FindVideoFormat(const GUID& inSubtype);
const VideoFormatEntry* FindVideoFormatByName(const std::string& inGstName);
// The MJPG entry, or the raw entry of a name such as "YUY2"; names are the short ones the device
// records use ("YUY2", "MJPG", "NV12", "I420", "YV12", "UYVY", "RGB24", "RGB32", "ARGB32", "RGB565").
const VideoFormatEntry* FindVideoFormatByRecordName(const std::string& inName);
bool IsMjpg(const GUID& inSubtype);

// One video format: subtype, size and frame interval (0 = unknown), pixel aspect ratio.
struct VideoFormat {
  GUID mSubtype{};
  int mWidth = 0;
  int mHeight = 0;
  REFERENCE_TIME mAvgTimePerFrame = 0;
  int mParNumerator = 1;
  int mParDenominator = 1;
};

// Bytes of one frame in DirectShow's layout (for MJPG the most a frame may take).
long VideoFrameSize(const VideoFormat& inFormat);
// The 100-ns interval of a rate given as a fraction; 0 for a rate of 0.
REFERENCE_TIME IntervalOfRate(int inNumerator, int inDenominator);
// The fraction of an interval: n/1 or n/1001 when one gives the interval back, else 10^7/interval.
void RateOfInterval(REFERENCE_TIME inInterval, int& outNumerator, int& outDenominator);

// A VIDEOINFOHEADER type (or VIDEOINFOHEADER2 when the pixels are not square).
dshow::CMediaType MakeVideoMediaType(const VideoFormat& inFormat);
// The format a VIDEOINFOHEADER(2) type describes; false for other or unknown types.
bool VideoFormatOfMediaType(const ks::AM_MEDIA_TYPE& inType, VideoFormat& outFormat);

// Fixed caps of one structure (video/x-raw of a table format, or image/jpeg) to a format.
bool VideoFormatOfCaps(const GstCaps* inCaps, VideoFormat& outFormat);
// The frame size video or image caps declare (encoded or raw); false when they name none.
bool DeclaredFrameSize(const GstCaps* inCaps, int& outWidth, int& outHeight);
bool VideoFormatOfStructure(const GstStructure* inStructure, VideoFormat& outFormat);
// The caps of a format; the rate is left out when the interval is 0.
CapsPtr CapsOfVideoFormat(const VideoFormat& inFormat);
// video/x-raw of every raw table format (any size and rate).
CapsPtr RawVideoCapsOfTable();

// Copies one decoded frame (mapped with its caps) into a buffer laid out as inFormat says.
// Full-range YUV comes out at studio levels, as YUV of that layout always is. Returns the bytes
// written; 0 when the buffer is too small or the frame does not match.
long CopyVideoFrame(GstSample* inSample, const VideoFormat& inFormat, uint8_t* outData, long inSize);

// Interleaved signed 16-bit PCM.
struct AudioFormat {
  int mRate = 0;
  int mChannels = 0;
};
dshow::CMediaType MakeAudioMediaType(const AudioFormat& inFormat);
bool AudioFormatOfMediaType(const ks::AM_MEDIA_TYPE& inType, AudioFormat& outFormat);
bool AudioFormatOfCaps(const GstCaps* inCaps, AudioFormat& outFormat);
CapsPtr CapsOfAudioFormat(const AudioFormat& inFormat);

}  // namespace platform::gst
