// The side interface of sources that play media through an engine, and the frame counters they
// report.
#pragma once

#include "vek/Duration.h"
#include "vek/Variant.h"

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
  virtual bool GetStreamInfo(vek::Variant& outInfo) = 0;
  virtual void SetZeroCopy(bool inZeroCopy) = 0;
  virtual int GetBufferState() = 0;
  virtual bool QueryMovieFlag() = 0;
};

}  // namespace lumora
