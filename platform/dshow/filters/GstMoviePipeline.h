// The GStreamer side of the movie file source: uridecodebin on a file's URI, every decoded video
// stream through videoconvert into an appsink that takes the renderers' formats, every audio
// stream through audioconvert and audioresample into an appsink of 16-bit PCM, other streams into
// fakesinks. Opening prerolls it to learn the streams; playing is a flushing, accurate seek from a
// position at a rate, as fast as the appsinks are read.
#pragma once

#include "platform/dshow/DShowCodes.h"
#include "platform/gst/GstBusPump.h"
#include "platform/gst/GstCaps.h"
#include "platform/gst/GstReadAllowance.h"
#include "platform/gst/GstSamples.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::dshow {

class GstMoviePipeline {
public:
  struct Stream {
    bool mVideo = true;
    std::string mPadName;
    GstElement* mSink = nullptr;  // the appsink, owned by the pipeline
    gst::VideoFormat mVideoFormat;  // as decoded: native format (when one of the table's), size, rate
    gst::AudioFormat mAudioFormat;
  };

  // Opens a file (a path, made into a URI by GStreamer's rules) and prerolls it. A missing file is
  // ERROR_FILE_NOT_FOUND; no decodable audio or video stream is VFW_E_UNSUPPORTED_STREAM; a video
  // stream whose frames are larger than the frame limit is ERROR_NOT_SUPPORTED.
  static HRESULT Open(const std::string& inPath, std::unique_ptr<GstMoviePipeline>& outPipeline);

  // The largest frame the pipelines opened from now on decode (0 x 0, the start: any). A stream
  // whose container or parser declares a larger frame is refused before a decoder is made for it;
  // a decoded frame larger than that is refused when the preroll shows it. The refusal is logged.
  static void SetFrameLimit(uint32_t inWidth, uint32_t inHeight);
  ~GstMoviePipeline();

  const std::vector<Stream>& Streams() const { return mStreams; }
  // The duration in 100-ns units; false when unknown.
  bool Duration(REFERENCE_TIME& outDuration);

  // Bus errors and duration changes reach the handler (on the bus thread) until destruction.
  void SetEventHandler(std::function<void(const gst::BusEvent&)> inHandler);

  // Sets what a stream's appsink takes: the connection's video format, or, for a stream nobody
  // reads, anything, dropping what it gets.
  void ConfigureVideoSink(size_t inStream, const gst::VideoFormat* inFormat);
  void ConfigureAudioSink(size_t inStream, bool inRead);

  // Flushing, accurate seek to inStart (ns) up to inStop (ns, GST_CLOCK_TIME_NONE for the end) at
  // a rate above 0, then playing.
  HRESULT Play(GstClockTime inStart, GstClockTime inStop, double inRate);
  // Stops the flow (the pipeline pauses).
  void Pause();

  gst::PullResult Pull(size_t inStream, int inMilliseconds, gst::SamplePtr& outSample);

private:
  GstMoviePipeline() = default;
  static void OnPadAdded(GstElement* inDecoder, GstPad* inPad, gpointer inSelf);
  static gboolean OnAutoplugContinue(GstElement* inDecoder, GstPad* inPad, GstCaps* inCaps, gpointer inSelf);
  // Whether a frame of the size fits the limit; when not, the refusal is recorded and logged.
  bool AcceptFrameSize(int inWidth, int inHeight);
  void AddBranch(GstPad* inPad);

  gst::ElementPtr mPipeline;
  std::mutex mMutex;  // the branch list while pads appear
  std::vector<Stream> mStreams;
  std::unique_ptr<gst::GstBusPump> mBus;
  std::atomic<bool> mOversized{false};
  // What a local file's pipeline may read on its way to each decoded buffer.
  std::shared_ptr<gst::GstReadAllowance> mAllowance;
  std::mutex mHandlerMutex;
  std::function<void(const gst::BusEvent&)> mHandler;
};

}  // namespace platform::dshow
