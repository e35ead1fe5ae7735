#include "platform/gst/GstSamples.h"

namespace platform::gst {

PullResult PullSample(GstAppSink* inSink, int inMilliseconds, SamplePtr& outSample) {
  outSample.reset(gst_app_sink_try_pull_sample(inSink, static_cast<GstClockTime>(inMilliseconds) * GST_MSECOND));
  if (outSample) return PullResult::Sample;
  return gst_app_sink_is_eos(inSink) ? PullResult::EndOfStream : PullResult::Timeout;
}

bool SampleTimes(GstSample* inSample, REFERENCE_TIME& outStart, REFERENCE_TIME& outDuration) {
  GstBuffer* buffer = gst_sample_get_buffer(inSample);
  if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) return false;
  outStart = ToReferenceTime(GST_BUFFER_PTS(buffer));
  outDuration = GST_BUFFER_DURATION_IS_VALID(buffer) ? ToReferenceTime(GST_BUFFER_DURATION(buffer)) : 0;
  return true;
}

REFERENCE_TIME SampleAge(GstElement* inPipeline, GstSample* inSample) {
  GstBuffer* buffer = gst_sample_get_buffer(inSample);
  const GstSegment* segment = gst_sample_get_segment(inSample);
  if (buffer == nullptr || segment == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) return 0;
  ObjectPtr<GstClock> clock(gst_element_get_clock(inPipeline));
  if (!clock) return 0;
  const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
  const GstClockTime base = gst_element_get_base_time(inPipeline);
  const GstClockTime now = gst_clock_get_time(clock.get());
  if (running == GST_CLOCK_TIME_NONE || now < base || now - base < running) return 0;
  return ToReferenceTime(now - base - running);
}

}  // namespace platform::gst
