// The types of media events, in one table: generic, media session, media source and stream sink
// events. Event type numbers are what session events are told apart by.
#pragma once

#include "platform/mf/MfTypes.h"

namespace platform::mf {

enum : MediaEventType {
  MEUnknown = 0,
  MEError = 1,
  MEExtendedType = 2,
  MENonFatalError = 3,

  // Media session.
  MESessionUnknown = 100,
  MESessionTopologySet = 101,
  MESessionTopologiesCleared = 102,
  MESessionStarted = 103,
  MESessionPaused = 104,
  MESessionStopped = 105,
  MESessionClosed = 106,
  MESessionEnded = 107,
  MESessionRateChanged = 108,
  MESessionScrubSampleComplete = 109,
  MESessionCapabilitiesChanged = 110,
  MESessionTopologyStatus = 111,
  MESessionNotifyPresentationTime = 112,
  MENewPresentation = 113,
  MEBufferingStarted = 122,
  MEBufferingStopped = 123,

  // Media source and its streams.
  MESourceUnknown = 200,
  MESourceStarted = 201,
  MEStreamStarted = 202,
  MESourceSeeked = 203,
  MEStreamSeeked = 204,
  MENewStream = 205,
  MEUpdatedStream = 206,
  MESourceStopped = 207,
  MEStreamStopped = 208,
  MESourcePaused = 209,
  MEStreamPaused = 210,
  MEEndOfPresentation = 211,
  MEEndOfStream = 212,
  MEMediaSample = 213,
  MEStreamTick = 214,
  MESourceRateChanged = 217,

  // Stream sinks and the audio renderer.
  MESinkUnknown = 300,
  MEStreamSinkStarted = 301,
  MEStreamSinkStopped = 302,
  MEStreamSinkPaused = 303,
  MEStreamSinkRateChanged = 304,
  MEStreamSinkRequestSample = 305,
  MEStreamSinkMarker = 306,
  MEStreamSinkPrerolled = 307,
  MEStreamSinkScrubSampleComplete = 308,
  MEStreamSinkFormatChanged = 309,
  MEStreamSinkDeviceChanged = 310,
  MESinkInvalidated = 312,
  MEAudioSessionDeviceRemoved = 315,
};

// Values of MF_EVENT_TOPOLOGY_STATUS on MESessionTopologyStatus.
enum MF_TOPOSTATUS : UINT32 {
  MF_TOPOSTATUS_INVALID = 0,
  MF_TOPOSTATUS_READY = 100,
  MF_TOPOSTATUS_STARTED_SOURCE = 200,
  MF_TOPOSTATUS_DYNAMIC_CHANGED = 210,
  MF_TOPOSTATUS_SINK_SWITCHED = 300,
  MF_TOPOSTATUS_ENDED = 400,
};

}  // namespace platform::mf
