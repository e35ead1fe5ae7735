// Samples pulled from an appsink, with their times in DirectShow's 100-ns units.
#pragma once

#include "platform/gst/GstRuntime.h"
#include "platform/ks/KsMedia.h"

#include <gst/app/gstappsink.h>

namespace platform::gst {

using ks::REFERENCE_TIME;

enum class PullResult { Sample, Timeout, EndOfStream };

// The next sample, waiting up to inMilliseconds; EndOfStream once the sink has seen it (or is
// flushing or stopped with nothing queued).
PullResult PullSample(GstAppSink* inSink, int inMilliseconds, SamplePtr& outSample);

// The buffer's presentation time and duration in 100-ns units; false without a time.
// A missing duration gives 0.
bool SampleTimes(GstSample* inSample, REFERENCE_TIME& outStart, REFERENCE_TIME& outDuration);

// How long ago (100-ns units, at least 0) a live source captured the sample, by the pipeline's
// clock; 0 when that cannot be told.
REFERENCE_TIME SampleAge(GstElement* inPipeline, GstSample* inSample);

inline REFERENCE_TIME ToReferenceTime(GstClockTime inTime) { return static_cast<REFERENCE_TIME>(inTime / 100); }
inline GstClockTime FromReferenceTime(REFERENCE_TIME inTime) {
  return inTime <= 0 ? 0 : static_cast<GstClockTime>(inTime) * 100;
}

}  // namespace platform::gst
