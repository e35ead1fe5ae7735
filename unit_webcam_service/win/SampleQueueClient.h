// What a sample queue asks of the stream that feeds it: more samples, the news that a new frame
// became current, a wake-up at a presentation time, and the presentation clock's time. The queue
// calls these without holding its own lock.
#pragma once

#include "vek/Duration.h"

#include <cstdint>

namespace lumora {

class SampleQueueClient {
public:
  virtual void RequestSamples(uint32_t inCount) = 0;
  virtual void OnNewFrame() = 0;
  virtual void ScheduleUpdate(const vek::Duration& inTime) = 0;
  // False when there is no clock to read.
  virtual bool GetTime(vek::Duration& outTime) = 0;

protected:
  ~SampleQueueClient() = default;
};

}  // namespace lumora
