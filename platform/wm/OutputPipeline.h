// One output of a reader on its thread: the compressed packets of its stream waiting for the
// decoder, the decoder, the conversion into the output's format and the samples ready for delivery,
// with their times, durations and flags. A new position (a seek) drops what is queued; samples before
// the position are decoded and dropped so delivery starts exactly there.
#pragma once

#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/wm/AudioConverter.h"
#include "platform/wm/MediaFile.h"
#include "platform/wm/VideoConverter.h"
#include "platform/wm/WMInterfaces.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace platform::wm {

// What a pipeline asks of its reader while it makes a sample.
class PipelineHost {
public:
  struct VideoTarget {
    const VideoFormatEntry* mFormat = nullptr;
    int mWidth = 0;
    int mHeight = 0;
    bool mBottomUp = false;
  };
  // The output's format now.
  virtual VideoTarget VideoTargetOf(DWORD inOutput) = 0;
  // A buffer of at least inSize bytes for the output's next sample, with one reference (the
  // application's when it asked to allocate), or null.
  virtual INSSBuffer* AllocateSample(DWORD inOutput, DWORD inSize) = 0;

protected:
  ~PipelineHost() = default;
};

struct ReadySample {
  com::ComPtr<INSSBuffer> mBuffer;
  int64_t mTime = 0;      // 100 ns
  int64_t mDuration = 0;  // 100 ns
  DWORD mFlags = 0;
};

class OutputPipeline {
public:
  static constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

  // inAudioChannels and inAudioChunk (the most bytes of one audio sample) serve audio outputs;
  // inPixelAspect is the property video samples carry (empty: none).
  OutputPipeline(DWORD inOutput, const MediaFile& inMedia, const MediaStream& inStream, int inAudioChannels,
                 DWORD inAudioChunk, std::vector<BYTE> inPixelAspect);
  ~OutputPipeline();
  OutputPipeline(const OutputPipeline&) = delete;
  OutputPipeline& operator=(const OutputPipeline&) = delete;

  bool OpenDecoder();

  DWORD Output() const { return mOutput; }
  int StreamIndex() const { return mStream.mIndex; }
  bool IsVideo() const { return mStream.mVideo; }

  // A new position. Samples ending at or before inFrom (100 ns) are dropped; with inExactPts, video
  // frames before that time stamp are; none at or after inLimit is made. inAwaitKey drops video
  // packets up to the first key frame (after a seek that may not land on one).
  void Reposition(int64_t inFrom, std::optional<int64_t> inExactPts, int64_t inLimit, bool inAwaitKey);

  // A new end for the current position (a start from the current position with a duration).
  void SetLimit(int64_t inLimit) { mLimit = inLimit; }

  // Takes the packet's reference.
  void PushPacket(AVPacket* inPacket);
  // No more packets come: the decoder is drained once the queue is.
  void EndPackets();
  size_t QueuedPackets() const { return mPackets.size(); }
  // Whether DecodeNext has something to work on.
  bool CanDecode() const { return !mEnded && (!mPackets.empty() || mPacketsEnded); }

  // Decodes the next packet (or drains the decoder at the end) into ready samples.
  void DecodeNext(PipelineHost& ioHost);

  bool HasReady() const { return !mReady.empty(); }
  const ReadySample& Front() const { return mReady.front(); }
  ReadySample TakeFront();
  // No sample comes before the next position.
  bool Ended() const { return mEnded && mReady.empty(); }
  bool LimitReached() const { return mLimitReached; }
  // The end of the last sample made since the last position (100 ns), or the position.
  int64_t LastEnd() const { return mLastEnd; }

private:
  void MakeVideoSample(const AVFrame& inFrame, PipelineHost& ioHost);
  void MakeAudioSamples(const AVFrame& inFrame, PipelineHost& ioHost);
  void Receive(PipelineHost& ioHost);
  int64_t VideoDuration(const AVFrame& inFrame, int64_t inPts) const;
  DWORD TakeFlags(bool inCleanPoint);
  void ReachLimit();
  void DropPackets();

  const DWORD mOutput;
  const MediaFile& mMedia;
  const MediaStream& mStream;  // lives as long as the media file
  const int mAudioChannels;
  const DWORD mAudioChunk;
  const std::vector<BYTE> mPixelAspect;

  AVCodecContext* mDecoder = nullptr;
  AVFrame* mFrame = nullptr;
  VideoConverter mVideo;
  std::unique_ptr<AudioConverter> mAudio;
  std::vector<uint8_t> mAudioBytes;

  std::deque<AVPacket*> mPackets;
  bool mPacketsEnded = false;
  std::deque<ReadySample> mReady;

  int64_t mFrom = 0;
  std::optional<int64_t> mExactPts;
  int64_t mLimit = kNoLimit;
  bool mAwaitKey = false;
  bool mEnded = false;
  bool mLimitReached = false;
  bool mDiscontinuity = true;
  bool mDataLoss = false;
  int64_t mLastEnd = 0;
  int64_t mNextAudioTime = 0;
};

}  // namespace platform::wm
