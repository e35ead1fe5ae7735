// The side interface of sources that play media through an engine, and the frame counters they
// report (the one statistics record of every movie source).
#pragma once

#include "unit_webcam_service/sources/PinConnectionInfo.h"
#include "vek/Duration.h"

#include <cstdint>

namespace lumora {

struct FrameStatistics {
  int mReceived = 0;         // frames that reached the source's frame-counting step
  int mRead = 0;             // new frames taken by the reader
  int mDropped = 0;
  int mDropEvents = 0;
  int mSkippedByReader = 0;  // received - read
  vek::Duration mReadSlotTime;
  int64_t mStreamTimeAtRead = 0;  // 100-ns units
  vek::Duration mReadPosition;
  int mReadFrameNumber = -1;

  void Reset() { *this = FrameStatistics(); }
};

class MovieSource {
public:
  virtual ~MovieSource() = default;
  virtual void SetVolume(double inVolume) = 0;
  // False when the counters are not available.
  virtual bool GetMovieInfo(FrameStatistics& outStatistics) = 0;
  virtual bool GetStreamInfo(PinConnectionInfo& outInfo) = 0;
  // Whether the engine may hand its own buffers out instead of copying frames.
  virtual void SetZeroCopy(bool inZeroCopy) = 0;
  // The engine's buffers still held by the consumer and how many there are; false when the source
  // hands out no buffers of its own.
  virtual bool GetBufferState(int& outOutstanding, int& outCount) = 0;
  // While a network stream buffers: how far (0..1) and how long it has buffered; false otherwise.
  virtual bool GetBufferingProgress(double& outFraction, vek::Duration& outDuration) = 0;
};

}  // namespace lumora
