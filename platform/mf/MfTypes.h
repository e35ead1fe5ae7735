// The base types, flags and small structures of the media layer: times, event types, attribute
// kinds, clock states, the video area of apertures, and the packing of two 32-bit values into one
// 64-bit attribute (frame size, ratios).
#pragma once

#include <cstdint>

#include "platform/com/ComPtr.h"
#include "platform/wintypes/HResult.h"
#include "platform/com/IUnknown.h"
#include "platform/com/PropVariant.h"

namespace platform::mf {

using namespace platform::com;

using UINT8 = uint8_t;
using INT32 = int32_t;
using UINT32 = uint32_t;
using INT64 = int64_t;
using UINT64 = uint64_t;

// Times in 100-nanosecond units.
using MFTIME = int64_t;
using MediaEventType = DWORD;

// Starting a clock "from where it is" (a pause continues, a stop restarts at its current time).
inline constexpr int64_t PRESENTATION_CURRENT_POSITION = INT64_MAX;

// MFStartup.
inline constexpr ULONG MF_SDK_VERSION = 0x0002;
inline constexpr ULONG MF_API_VERSION = 0x0070;
inline constexpr ULONG MF_VERSION = (MF_SDK_VERSION << 16) | MF_API_VERSION;
inline constexpr DWORD MFSTARTUP_NOSOCKET = 0x1;
inline constexpr DWORD MFSTARTUP_LITE = MFSTARTUP_NOSOCKET;
inline constexpr DWORD MFSTARTUP_FULL = 0;

// Kinds of attribute values, named by the value type a PROPVARIANT carries them in.
enum MF_ATTRIBUTE_TYPE : VARTYPE {
  MF_ATTRIBUTE_UINT32 = VT_UI4,
  MF_ATTRIBUTE_UINT64 = VT_UI8,
  MF_ATTRIBUTE_GUID = VT_CLSID,
  MF_ATTRIBUTE_BLOB = VT_VECTOR | VT_UI1,
  MF_ATTRIBUTE_IUNKNOWN = VT_UNKNOWN,
};

// IMFAttributes::Compare.
enum MF_ATTRIBUTES_MATCH_TYPE : int32_t {
  MF_ATTRIBUTES_MATCH_OUR_ITEMS = 0,     // every item of ours is in theirs, equal
  MF_ATTRIBUTES_MATCH_THEIR_ITEMS = 1,   // every item of theirs is in ours, equal
  MF_ATTRIBUTES_MATCH_ALL_ITEMS = 2,     // the same keys with equal values
  MF_ATTRIBUTES_MATCH_INTERSECTION = 3,  // the keys both have carry equal values
  MF_ATTRIBUTES_MATCH_SMALLER = 4,       // the store with fewer items is matched against the other
};

// IMFMediaType::IsEqual: each bit says one part of the two types is the same.
inline constexpr DWORD MF_MEDIATYPE_EQUAL_MAJOR_TYPES = 0x1;
inline constexpr DWORD MF_MEDIATYPE_EQUAL_FORMAT_TYPES = 0x2;
inline constexpr DWORD MF_MEDIATYPE_EQUAL_FORMAT_DATA = 0x4;
inline constexpr DWORD MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA = 0x8;

// IMFMediaEventQueue::GetEvent: answer at once instead of waiting for an event.
inline constexpr DWORD MF_EVENT_FLAG_NO_WAIT = 0x1;

// IMFTimer::SetTimer: the time is relative to the clock's current time.
inline constexpr DWORD MFTIMER_RELATIVE = 0x1;

// Work queues a callback may name (all predefined ones are served by the standard pool), and the
// bits of queues made by MFAllocateWorkQueue.
inline constexpr DWORD MFASYNC_CALLBACK_QUEUE_UNDEFINED = 0;
inline constexpr DWORD MFASYNC_CALLBACK_QUEUE_STANDARD = 1;
inline constexpr DWORD MFASYNC_CALLBACK_QUEUE_RT = 2;
inline constexpr DWORD MFASYNC_CALLBACK_QUEUE_IO = 3;
inline constexpr DWORD MFASYNC_CALLBACK_QUEUE_TIMER = 4;
inline constexpr DWORD MFASYNC_CALLBACK_QUEUE_MULTITHREADED = 5;
inline constexpr DWORD MFASYNC_CALLBACK_QUEUE_LONG_FUNCTION = 7;
inline constexpr DWORD MFASYNC_CALLBACK_QUEUE_PRIVATE_MASK = 0xFFFF0000;

enum MFCLOCK_STATE : int32_t {
  MFCLOCK_STATE_INVALID = 0,
  MFCLOCK_STATE_RUNNING = 1,
  MFCLOCK_STATE_STOPPED = 2,
  MFCLOCK_STATE_PAUSED = 3,
};

inline constexpr DWORD MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ = 0x2;
inline constexpr DWORD MFCLOCK_CHARACTERISTICS_FLAG_ALWAYS_RUNNING = 0x4;
inline constexpr DWORD MFCLOCK_CHARACTERISTICS_FLAG_IS_SYSTEM_CLOCK = 0x8;

enum MFSHUTDOWN_STATUS : int32_t {
  MFSHUTDOWN_INITIATED = 0,
  MFSHUTDOWN_COMPLETED = 1,
};

enum MFRATE_DIRECTION : int32_t {
  MFRATE_FORWARD = 0,
  MFRATE_REVERSE = 1,
};

// Media sink characteristics.
inline constexpr DWORD MEDIASINK_FIXED_STREAMS = 0x1;
inline constexpr DWORD MEDIASINK_CANNOT_MATCH_CLOCK = 0x2;
inline constexpr DWORD MEDIASINK_RATELESS = 0x4;
inline constexpr DWORD MEDIASINK_CLOCK_REQUIRED = 0x8;
inline constexpr DWORD MEDIASINK_CAN_PREROLL = 0x10;
inline constexpr DWORD MEDIASINK_REQUIRE_REFERENCE_MEDIATYPE = 0x20;

enum MFSTREAMSINK_MARKER_TYPE : int32_t {
  MFSTREAMSINK_MARKER_DEFAULT = 0,
  MFSTREAMSINK_MARKER_ENDOFSEGMENT = 1,
  MFSTREAMSINK_MARKER_TICK = 2,
  MFSTREAMSINK_MARKER_EVENT = 3,
};

// The sample range of a YUV type: full (0 to 255) or video (16 to 235).
enum MFNominalRange : uint32_t {
  MFNominalRange_Unknown = 0,
  MFNominalRange_0_255 = 1,
  MFNominalRange_16_235 = 2,
};

// The matrix that turns a YUV type's samples into colours.
enum MFVideoTransferMatrix : uint32_t {
  MFVideoTransferMatrix_Unknown = 0,
  MFVideoTransferMatrix_BT709 = 1,
  MFVideoTransferMatrix_BT601 = 2,
  MFVideoTransferMatrix_SMPTE240M = 3,
};

// One coordinate of a video area: a signed whole value and a 16-bit fraction.
struct MFOffset {
  WORD fract;
  int16_t value;
};

// The 16-byte blob of the aperture attributes: offset and size of the visible part of a frame.
struct MFVideoArea {
  MFOffset OffsetX;
  MFOffset OffsetY;
  SIZE Area;
};
static_assert(sizeof(MFVideoArea) == 16);

// Frame sizes and ratios travel as one 64-bit value: the first number in the upper half.
constexpr UINT64 Pack2UINT32AsUINT64(UINT32 inHigh, UINT32 inLow) {
  return (static_cast<UINT64>(inHigh) << 32) | inLow;
}
constexpr void Unpack2UINT32AsUINT64(UINT64 inPacked, UINT32* outHigh, UINT32* outLow) {
  *outHigh = static_cast<UINT32>(inPacked >> 32);
  *outLow = static_cast<UINT32>(inPacked);
}

}  // namespace platform::mf
