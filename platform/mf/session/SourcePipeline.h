// The GStreamer side of a media source, shared by the source and the session that plays it:
// urisourcebin (buffering network locators) into parsebin, whose elementary streams enter one
// multiqueue. Opening holds every stream at the multiqueue's output until each has its first
// buffer, so its caps and tags are known while nothing is decoded yet; the session then links the
// streams it plays to decoders and lets the others run unlinked. Bus messages are watched for
// the pipeline's whole life: the first error, the last buffering percentage, and a handler.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gst/GstBusPump.h"
#include "platform/gst/GstReadAllowance.h"
#include "platform/mf/MfTypes.h"

namespace platform::mf {

class SourcePipeline {
public:
  struct Stream {
    GstPad* mPad = nullptr;       // the multiqueue's output of the stream (counted)
    gst::CapsPtr mCaps;           // as parsed, before decoding
    std::string mStreamId;
    UINT32 mBitrate = 0;          // bits per second from the stream's tags; 0 when not told
    gulong mHold = 0;             // the probe holding the stream back; 0 once released
  };

  // Opens a GStreamer URI and waits (up to inMilliseconds) until its streams are known. A locator
  // that cannot be read, or holds no stream, fails with the reason's result code.
  static HRESULT Open(const std::string& inUri, bool inNetwork, int inMilliseconds,
                      std::shared_ptr<SourcePipeline>& outPipeline);
  ~SourcePipeline();
  SourcePipeline(const SourcePipeline&) = delete;
  SourcePipeline& operator=(const SourcePipeline&) = delete;

  GstElement* Pipeline() const { return mPipeline.get(); }
  bool IsNetwork() const { return mNetwork; }
  size_t StreamCount() const { return mStreams.size(); }
  const Stream& StreamAt(size_t inIndex) const { return mStreams[inIndex]; }
  // In 100-ns units; false when the length is not known.
  bool Duration(MFTIME& outDuration) const;

  // Lets a held stream flow (to what the session linked to it, or unlinked).
  void Release(size_t inIndex);

  // Bus events (on the bus thread) from now on; an empty handler stops them.
  void SetBusHandler(std::function<void(const gst::BusEvent&)> inHandler);
  // The buffering percentage last reported (100 when there was none).
  int BufferingPercent();
  // Errors the bus reported so far, and the first of them.
  int ErrorCount();
  HRESULT FirstError();

  // Changes the state and waits (up to inMilliseconds) until it has settled; an error reported on
  // the bus meanwhile ends the wait with that error. Waiting 0 ms only asks for the change.
  HRESULT ChangeState(GstState inState, int inMilliseconds);
  // A flushing, accurate seek to inPosition (100-ns units) at a rate above 0, then the wait for
  // the new data to arrive (up to inMilliseconds).
  HRESULT Seek(MFTIME inPosition, double inRate, int inMilliseconds);
  // The pipeline's running time in 100-ns units: it runs while the pipeline plays and stands
  // while it pauses; a flushing seek sets it back to 0.
  MFTIME RunningTime();

  // Ends the pipeline (null state, bus watch ended); later calls find nothing to play.
  void Shutdown();
  bool IsShutdown();

private:
  SourcePipeline() = default;
  static void OnSourcePad(GstElement* inSource, GstPad* inPad, gpointer inSelf);
  static void OnParsedPad(GstElement* inParser, GstPad* inPad, gpointer inSelf);
  static void OnNoMorePads(GstElement* inParser, gpointer inSelf);
  static void OnOverrun(GstElement* inQueue, gpointer inSelf);
  bool CutBeforeFirstBuffer() const { return mAllowance && mAllowance->CutBeforeFirstBuffer(); }
  static GstPadProbeReturn OnHeld(GstPad* inPad, GstPadProbeInfo* inInfo, gpointer inSelf);
  static GstPadProbeReturn OnStreamEvent(GstPad* inPad, GstPadProbeInfo* inInfo, gpointer inSelf);
  void OnBusEvent(const gst::BusEvent& inEvent);
  // Whether opening can end: every stream found has data (or ended), and no more will come.
  bool ReadyLocked() const;
  HRESULT WaitSettled(int inMilliseconds);
  void ReadStreamFacts();

  struct Found {
    GstPad* mPad = nullptr;  // counted
    bool mHeld = false;
    bool mEnded = false;
    gulong mHold = 0;
  };

  gst::ElementPtr mPipeline;
  GstElement* mParser = nullptr;  // owned by the pipeline
  GstElement* mQueue = nullptr;
  bool mNetwork = false;
  // What a local file's pipeline may read on its way to each demuxed buffer.
  std::shared_ptr<gst::GstReadAllowance> mAllowance;
  std::vector<Stream> mStreams;

  // Opening: what the streaming threads found, guarded by mMutex.
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<Found> mFound;
  bool mNoMorePads = false;
  bool mOverrun = false;
  std::chrono::steady_clock::time_point mOverrunAt;
  bool mLinkedSource = false;
  bool mShutdown = false;
  int mErrors = 0;
  HRESULT mFirstError = S_OK;
  int mBufferingPercent = 100;

  std::unique_ptr<gst::GstBusPump> mBus;
  std::mutex mHandlerMutex;
  std::function<void(const gst::BusEvent&)> mHandler;
};

}  // namespace platform::mf
