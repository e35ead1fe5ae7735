// What the session links to one played stream of a source pipeline. Video: a decoding bin, a
// converter and an appsink whose format is the first uncompressed type the stream sink accepts
// (the decoder's own frames when the sink takes them), fed to the sink by a StreamFeed. Audio: a
// decoding bin, converter, resampler and volume into the audio renderer's device. A stream whose
// output has no object is let run into a sink that drops it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gst/GstRuntime.h"
#include "platform/mf/MfSinkInterfaces.h"
#include "platform/mf/session/SourcePipeline.h"
#include "platform/mf/session/StreamFeed.h"

namespace platform::mf {

class PlaybackBranch {
public:
  enum class Kind { Video, Audio, Discard };

  // A decoder or converter of the branch as it runs.
  struct Transform {
    std::string mFactory;
    std::string mLongName;
    bool mDecoder = false;
    gst::CapsPtr mInput;
    gst::CapsPtr mOutput;
  };

  static std::unique_ptr<PlaybackBranch> MakeVideo(std::shared_ptr<SourcePipeline> inPipeline, size_t inStream,
                                                   ComPtr<IMFStreamSink> inSink, StreamFeed::Notify inNotify);
  static std::unique_ptr<PlaybackBranch> MakeAudio(std::shared_ptr<SourcePipeline> inPipeline, size_t inStream,
                                                   gst::ElementPtr inOutput);
  static std::unique_ptr<PlaybackBranch> MakeDiscard(std::shared_ptr<SourcePipeline> inPipeline, size_t inStream);
  ~PlaybackBranch();
  PlaybackBranch(const PlaybackBranch&) = delete;
  PlaybackBranch& operator=(const PlaybackBranch&) = delete;

  // Whether a decoder takes the stream's caps (decoded streams need none).
  static bool CanDecode(const GstCaps* inCaps);

  // Puts the elements into the pipeline and links the stream to them; the stream is still held.
  HRESULT Build();
  // What linking the decoded stream found (the sink accepted no type, no decoder came): S_OK when
  // the branch is whole or has not been reached yet.
  HRESULT Result();
  // Whether the decoder's stream reached the sink side (known once the pipeline prerolled).
  bool IsConnected();

  Kind GetKind() const { return mKind; }
  size_t StreamIndex() const { return mStream; }
  const std::shared_ptr<StreamFeed>& Feed() const { return mFeed; }
  GstElement* Volume() const { return mVolume; }
  // The audio device (errors from inside it are the device's).
  GstElement* Output() const { return mOutput.get(); }
  // The decoders and converters the stream runs through, from the source on.
  std::vector<Transform> Transforms();

private:
  PlaybackBranch(Kind inKind, std::shared_ptr<SourcePipeline> inPipeline, size_t inStream);
  static void OnDecodedPad(GstElement* inDecoder, GstPad* inPad, gpointer inSelf);
  void LinkDecoded(GstPad* inPad);
  void Fail(HRESULT inResult);

  const Kind mKind;
  const std::shared_ptr<SourcePipeline> mPipeline;
  const size_t mStream;
  ComPtr<IMFStreamSink> mSink;
  std::shared_ptr<StreamFeed> mFeed;
  StreamFeed::Notify mNotify;
  // Elements (owned by the pipeline once built; counted here as well).
  gst::ElementPtr mDecoder;
  gst::ElementPtr mConvert;
  gst::ElementPtr mResample;
  gst::ElementPtr mVolumeElement;
  gst::ElementPtr mAppSink;
  gst::ElementPtr mOutput;
  GstElement* mVolume = nullptr;
  std::mutex mMutex;
  HRESULT mResult = S_OK;
  bool mConnected = false;
};

}  // namespace platform::mf
