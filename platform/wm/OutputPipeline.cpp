#include "platform/wm/OutputPipeline.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
}

namespace platform::wm {

using namespace platform::com;

namespace {
constexpr AVRational kOutput100ns{1, 10000000};
}

OutputPipeline::OutputPipeline(DWORD inOutput, const MediaFile& inMedia, const MediaStream& inStream,
                               int inAudioChannels, DWORD inAudioChunk, std::vector<BYTE> inPixelAspect)
    : mOutput(inOutput),
      mMedia(inMedia),
      mStream(inStream),
      mAudioChannels(inAudioChannels),
      mAudioChunk(inAudioChunk),
      mPixelAspect(std::move(inPixelAspect)) {
  if (!mStream.mVideo) mAudio = std::make_unique<AudioConverter>(mAudioChannels, mStream.mSampleRate);
}

OutputPipeline::~OutputPipeline() {
  DropPackets();
  av_frame_free(&mFrame);
  avcodec_free_context(&mDecoder);
}

bool OutputPipeline::OpenDecoder() {
  const AVStream* stream = mMedia.AvStream(mStream.mIndex);
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return false;
  mDecoder = avcodec_alloc_context3(codec);
  mFrame = av_frame_alloc();
  if (mDecoder == nullptr || mFrame == nullptr) return false;
  if (avcodec_parameters_to_context(mDecoder, stream->codecpar) < 0) return false;
  mDecoder->pkt_timebase = stream->time_base;
  // One thread: frames come out in step with the packets that carry them.
  mDecoder->thread_count = 1;
  return avcodec_open2(mDecoder, codec, nullptr) >= 0;
}

void OutputPipeline::DropPackets() {
  for (AVPacket* packet : mPackets) av_packet_free(&packet);
  mPackets.clear();
}

void OutputPipeline::Reposition(int64_t inFrom, std::optional<int64_t> inExactPts, int64_t inLimit, bool inAwaitKey) {
  DropPackets();
  mReady.clear();
  mPacketsEnded = false;
  if (mDecoder != nullptr) avcodec_flush_buffers(mDecoder);
  mFrom = inFrom;
  mExactPts = inExactPts;
  mLimit = inLimit;
  mAwaitKey = inAwaitKey && mStream.mVideo;
  mEnded = mDecoder == nullptr;
  mLimitReached = false;
  mDiscontinuity = true;
  mDataLoss = false;
  mLastEnd = std::max<int64_t>(inFrom, 0);
  mNextAudioTime = std::max<int64_t>(inFrom, 0);
}

void OutputPipeline::PushPacket(AVPacket* inPacket) {
  if (mEnded || (mAwaitKey && (inPacket->flags & AV_PKT_FLAG_KEY) == 0)) {
    av_packet_free(&inPacket);
    return;
  }
  mAwaitKey = false;
  mPackets.push_back(inPacket);
}

void OutputPipeline::EndPackets() { mPacketsEnded = true; }

ReadySample OutputPipeline::TakeFront() {
  ReadySample sample = std::move(mReady.front());
  mReady.pop_front();
  return sample;
}

void OutputPipeline::ReachLimit() {
  mEnded = true;
  mLimitReached = true;
  DropPackets();
}

DWORD OutputPipeline::TakeFlags(bool inCleanPoint) {
  DWORD flags = inCleanPoint ? WM_SF_CLEANPOINT : 0;
  if (mDiscontinuity) flags |= WM_SF_DISCONTINUITY;
  if (mDataLoss) flags |= WM_SF_DATALOSS;
  mDiscontinuity = false;
  mDataLoss = false;
  return flags;
}

void OutputPipeline::DecodeNext(PipelineHost& ioHost) {
  if (mEnded) return;
  if (!mPackets.empty()) {
    AVPacket* packet = mPackets.front();
    mPackets.pop_front();
    const int sent = avcodec_send_packet(mDecoder, packet);
    av_packet_free(&packet);
    // A packet the decoder refuses is lost; the next sample says so.
    if (sent < 0 && sent != AVERROR(EAGAIN)) mDataLoss = true;
    Receive(ioHost);
    return;
  }
  if (mPacketsEnded) {
    avcodec_send_packet(mDecoder, nullptr);
    Receive(ioHost);
    mEnded = true;
  }
}

void OutputPipeline::Receive(PipelineHost& ioHost) {
  for (;;) {
    const int received = avcodec_receive_frame(mDecoder, mFrame);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
    if (received < 0) {
      mDataLoss = true;
      return;
    }
    if (!mEnded) {
      if (mStream.mVideo) MakeVideoSample(*mFrame, ioHost);
      else MakeAudioSamples(*mFrame, ioHost);
    }
    av_frame_unref(mFrame);
  }
}

int64_t OutputPipeline::VideoDuration(const AVFrame& inFrame, int64_t inPts) const {
  // A damaged file may claim any duration: none is longer than an hour.
  constexpr int64_t kLongest = int64_t(36000000000);
  if (inFrame.pkt_duration > 0)
    return std::clamp<int64_t>(av_rescale_q(inFrame.pkt_duration, mStream.mTimeBase, kOutput100ns), 0, kLongest);
  if (!mStream.mFrames.empty()) {
    auto next = std::upper_bound(mStream.mFrames.begin(), mStream.mFrames.end(), inPts,
                                 [](int64_t inValue, const IndexedFrame& inEntry) { return inValue < inEntry.mPts; });
    if (next != mStream.mFrames.end()) {
      return std::clamp<int64_t>(mMedia.ToTime(mStream.mIndex, next->mPts) - mMedia.ToTime(mStream.mIndex, inPts), 0,
                                 kLongest);
    }
  }
  if (mStream.mFrameRate.num > 0)
    return std::clamp<int64_t>(av_rescale_q(1, av_inv_q(mStream.mFrameRate), kOutput100ns), 0, kLongest);
  return 0;
}

void OutputPipeline::MakeVideoSample(const AVFrame& inFrame, PipelineHost& ioHost) {
  const int64_t pts = inFrame.best_effort_timestamp != AV_NOPTS_VALUE ? inFrame.best_effort_timestamp : inFrame.pts;
  if (pts == AV_NOPTS_VALUE) {
    mDataLoss = true;
    return;
  }
  const int64_t time = std::max<int64_t>(0, mMedia.ToTime(mStream.mIndex, pts));
  const int64_t duration = VideoDuration(inFrame, pts);
  if (mExactPts) {
    if (pts < *mExactPts) return;
    mExactPts.reset();
  } else if (time + std::max<int64_t>(duration, 1) <= mFrom) {
    return;
  }
  if (time >= mLimit) {
    ReachLimit();
    return;
  }

  const PipelineHost::VideoTarget target = ioHost.VideoTargetOf(mOutput);
  if (target.mFormat == nullptr) {
    mDataLoss = true;
    return;
  }
  const VideoLayout layout = LayoutOf(*target.mFormat, target.mWidth, target.mHeight);
  ComPtr<INSSBuffer> buffer = ComPtr<INSSBuffer>::Adopt(ioHost.AllocateSample(mOutput, layout.mSize));
  BYTE* data = nullptr;
  DWORD room = 0;
  if (!buffer || layout.mSize == 0 || FAILED(buffer->GetBuffer(&data)) || FAILED(buffer->GetMaxLength(&room)) ||
      room < layout.mSize ||
      !mVideo.Convert(inFrame, *target.mFormat, target.mWidth, target.mHeight, target.mBottomUp, data, room) ||
      FAILED(buffer->SetLength(layout.mSize))) {
    mDataLoss = true;
    return;
  }
  if (!mPixelAspect.empty()) {
    ComPtr<INSSBuffer3> properties;
    if (SUCCEEDED(buffer.As(properties))) {
      std::vector<BYTE> aspect = mPixelAspect;
      properties->SetProperty(WM_SampleExtensionGUID_PixelAspectRatio, aspect.data(), DWORD(aspect.size()));
    }
  }
  ReadySample sample;
  sample.mBuffer = std::move(buffer);
  sample.mTime = time;
  sample.mDuration = duration;
  sample.mFlags = TakeFlags(inFrame.key_frame != 0);
  mLastEnd = std::max(mLastEnd, time + duration);
  mReady.push_back(std::move(sample));
}

void OutputPipeline::MakeAudioSamples(const AVFrame& inFrame, PipelineHost& ioHost) {
  const int64_t pts = inFrame.best_effort_timestamp != AV_NOPTS_VALUE ? inFrame.best_effort_timestamp : inFrame.pts;
  int64_t time = pts != AV_NOPTS_VALUE ? std::max<int64_t>(0, mMedia.ToTime(mStream.mIndex, pts)) : mNextAudioTime;
  mAudioBytes.clear();
  if (!mAudio->Convert(inFrame, mAudioBytes)) {
    mDataLoss = true;
    return;
  }
  const size_t frameBytes = size_t(mAudioChannels) * 2;
  const int rate = mStream.mSampleRate;
  size_t at = 0;
  while (at < mAudioBytes.size()) {
    const size_t length = std::min<size_t>(mAudioChunk, mAudioBytes.size() - at);
    const int64_t samples = int64_t(length / frameBytes);
    const int64_t duration = av_rescale(samples, 10000000, rate);
    const int64_t chunkTime = time + av_rescale(int64_t(at / frameBytes), 10000000, rate);
    at += length;
    mNextAudioTime = chunkTime + duration;
    if (chunkTime + std::max<int64_t>(duration, 1) <= mFrom) continue;
    if (chunkTime >= mLimit) {
      ReachLimit();
      return;
    }
    ComPtr<INSSBuffer> buffer = ComPtr<INSSBuffer>::Adopt(ioHost.AllocateSample(mOutput, DWORD(length)));
    BYTE* data = nullptr;
    DWORD room = 0;
    if (!buffer || FAILED(buffer->GetBuffer(&data)) || FAILED(buffer->GetMaxLength(&room)) || room < length ||
        data == nullptr) {
      mDataLoss = true;
      continue;
    }
    std::memcpy(data, mAudioBytes.data() + (at - length), length);
    if (FAILED(buffer->SetLength(DWORD(length)))) {
      mDataLoss = true;
      continue;
    }
    ReadySample sample;
    sample.mBuffer = std::move(buffer);
    sample.mTime = chunkTime;
    sample.mDuration = duration;
    sample.mFlags = TakeFlags(true);
    mLastEnd = std::max(mLastEnd, chunkTime + duration);
    mReady.push_back(std::move(sample));
  }
}

}  // namespace platform::wm
