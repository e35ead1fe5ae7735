// The result codes of the media layer, in one table: the failures the layer itself answers and the
// ones its callers test for (sinks, clocks, topologies, the audio device). Successes are S_OK and
// S_FALSE of platform/com.
#pragma once

#include "platform/mf/MfTypes.h"

namespace platform::mf {

#define VEK_MF_RESULT_CODES(X)                                  \
  X(MF_E_PLATFORM_NOT_INITIALIZED, 0xC00D36B0)                  \
  X(MF_E_BUFFERTOOSMALL, 0xC00D36B1)                            \
  X(MF_E_INVALIDREQUEST, 0xC00D36B2)                            \
  X(MF_E_INVALIDSTREAMNUMBER, 0xC00D36B3)                       \
  X(MF_E_INVALIDMEDIATYPE, 0xC00D36B4)                          \
  X(MF_E_NOTACCEPTING, 0xC00D36B5)                              \
  X(MF_E_NOT_INITIALIZED, 0xC00D36B6)                           \
  X(MF_E_NO_MORE_TYPES, 0xC00D36B9)                             \
  X(MF_E_UNSUPPORTED_SERVICE, 0xC00D36BA)                       \
  X(MF_E_UNEXPECTED, 0xC00D36BB)                                \
  X(MF_E_INVALIDTYPE, 0xC00D36BD)                               \
  X(MF_E_INVALID_FILE_FORMAT, 0xC00D36BE)                       \
  X(MF_E_INVALIDINDEX, 0xC00D36BF)                              \
  X(MF_E_INVALID_TIMESTAMP, 0xC00D36C0)                         \
  X(MF_E_UNSUPPORTED_SCHEME, 0xC00D36C3)                        \
  X(MF_E_UNSUPPORTED_BYTESTREAM_TYPE, 0xC00D36C4)               \
  X(MF_E_UNSUPPORTED_TIME_FORMAT, 0xC00D36C5)                   \
  X(MF_E_NO_SAMPLE_TIMESTAMP, 0xC00D36C8)                       \
  X(MF_E_NO_SAMPLE_DURATION, 0xC00D36C9)                        \
  X(MF_E_INVALID_STREAM_DATA, 0xC00D36CB)                       \
  X(MF_E_UNSUPPORTED_RATE, 0xC00D36D0)                          \
  X(MF_E_THINNING_UNSUPPORTED, 0xC00D36D1)                      \
  X(MF_E_REVERSE_UNSUPPORTED, 0xC00D36D2)                       \
  X(MF_E_UNSUPPORTED_RATE_TRANSITION, 0xC00D36D3)               \
  X(MF_E_NOT_FOUND, 0xC00D36D5)                                 \
  X(MF_E_NOT_AVAILABLE, 0xC00D36D6)                             \
  X(MF_E_NO_CLOCK, 0xC00D36D7)                                  \
  X(MF_E_MULTIPLE_BEGIN, 0xC00D36D9)                            \
  X(MF_E_MULTIPLE_SUBSCRIBERS, 0xC00D36DA)                      \
  X(MF_E_TIMER_ORPHANED, 0xC00D36DB)                            \
  X(MF_E_STATE_TRANSITION_PENDING, 0xC00D36DC)                  \
  X(MF_E_UNSUPPORTED_STATE_TRANSITION, 0xC00D36DD)              \
  X(MF_E_UNRECOVERABLE_ERROR_OCCURRED, 0xC00D36DE)              \
  X(MF_E_BAD_STARTUP_VERSION, 0xC00D36E3)                       \
  X(MF_E_ATTRIBUTENOTFOUND, 0xC00D36E6)                         \
  X(MF_E_OPERATION_CANCELLED, 0xC00D36ED)                       \
  X(MF_E_INVALID_WORKQUEUE, 0xC00D36FE)                         \
  X(MF_E_OUT_OF_RANGE, 0xC00D3701)                              \
  X(MF_E_NO_EVENTS_AVAILABLE, 0xC00D3E80)                       \
  X(MF_E_INVALID_STATE_TRANSITION, 0xC00D3E82)                  \
  X(MF_E_END_OF_STREAM, 0xC00D3E84)                             \
  X(MF_E_SHUTDOWN, 0xC00D3E85)                                  \
  X(MF_E_NO_DURATION, 0xC00D3E8A)                               \
  X(MF_E_INVALID_FORMAT, 0xC00D3E8C)                            \
  X(MF_E_UNSUPPORTED_FORMAT, 0xC00D3E98)                        \
  X(MF_E_STREAMSINK_REMOVED, 0xC00D4A38)                        \
  X(MF_E_STREAMSINK_EXISTS, 0xC00D4A3C)                         \
  X(MF_E_SINK_ALREADYSTOPPED, 0xC00D4A3F)                       \
  X(MF_E_AUDIO_PLAYBACK_DEVICE_IN_USE, 0xC00D4E84)              \
  X(MF_E_AUDIO_PLAYBACK_DEVICE_INVALIDATED, 0xC00D4E85)         \
  X(MF_E_TOPO_INVALID_OPTIONAL_NODE, 0xC00D520E)                \
  X(MF_E_TOPO_CANNOT_FIND_DECRYPTOR, 0xC00D5211)                \
  X(MF_E_TOPO_CODEC_NOT_FOUND, 0xC00D5212)                      \
  X(MF_E_TOPO_CANNOT_CONNECT, 0xC00D5213)                       \
  X(MF_E_TOPO_UNSUPPORTED, 0xC00D5214)                          \
  X(MF_E_TOPO_MISSING_PRESENTATION_DESCRIPTOR, 0xC00D5217)      \
  X(MF_E_TOPO_MISSING_STREAM_DESCRIPTOR, 0xC00D5218)            \
  X(MF_E_TOPO_STREAM_DESCRIPTOR_NOT_SELECTED, 0xC00D5219)       \
  X(MF_E_TOPO_MISSING_SOURCE, 0xC00D521A)                       \
  X(MF_E_CLOCK_NO_TIME_SOURCE, 0xC00D9C41)                      \
  X(MF_E_CLOCK_STATE_ALREADY_SET, 0xC00D9C42)

#define VEK_MF_DEFINE_RESULT_CODE(inName, inValue) inline constexpr HRESULT inName = MakeHResult(inValue);
VEK_MF_RESULT_CODES(VEK_MF_DEFINE_RESULT_CODE)
#undef VEK_MF_DEFINE_RESULT_CODE

// The table's name of a code ("MF_E_SHUTDOWN"), for messages; null for a code outside it.
const char* MfResultName(HRESULT inResult);

}  // namespace platform::mf
