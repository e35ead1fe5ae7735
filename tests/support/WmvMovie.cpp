#include "tests/support/WmvMovie.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

namespace vek::testing {

namespace {

constexpr int kBlock = 16;
constexpr uint8_t kWhite = 235, kBlack = 16;

struct Encoder {
  AVCodecContext* mContext = nullptr;
  AVStream* mStream = nullptr;
  ~Encoder() { avcodec_free_context(&mContext); }
};

bool Drain(AVFormatContext* inOutput, Encoder& ioEncoder, AVPacket* ioPacket) {
  for (;;) {
    const int result = avcodec_receive_packet(ioEncoder.mContext, ioPacket);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return false;
    av_packet_rescale_ts(ioPacket, ioEncoder.mContext->time_base, ioEncoder.mStream->time_base);
    ioPacket->stream_index = ioEncoder.mStream->index;
    if (av_interleaved_write_frame(inOutput, ioPacket) < 0) return false;
  }
}

void Paint(AVFrame* ioFrame, int inIndex, int inWidth, int inHeight, bool inNoisy) {
  uint32_t seed = 2463534242u + uint32_t(inIndex) * 2654435761u;
  for (int y = 0; y < inHeight; ++y) {
    uint8_t* row = ioFrame->data[0] + int64_t(y) * ioFrame->linesize[0];
    for (int x = 0; x < inWidth; ++x) {
      if (inNoisy) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        row[x] = uint8_t(64 + (seed & 127));
      } else {
        row[x] = uint8_t(64 + ((x + y) & 127));
      }
    }
  }
  const int bits = PaintedBits(inWidth);
  for (int b = 0; b < bits; ++b) {
    const uint8_t value = (inIndex >> b) & 1 ? kWhite : kBlack;
    for (int y = 0; y < kBlock && y < inHeight; ++y)
      std::memset(ioFrame->data[0] + int64_t(y) * ioFrame->linesize[0] + b * kBlock, value, kBlock);
  }
  for (int p = 1; p < 3; ++p) {
    for (int y = 0; y < (inHeight + 1) / 2; ++y)
      std::memset(ioFrame->data[p] + int64_t(y) * ioFrame->linesize[p], 128, size_t((inWidth + 1) / 2));
  }
}

}  // namespace

int PaintedBits(int inWidth) { return std::clamp(inWidth / kBlock, 0, 12); }

bool WriteWmvMovie(const std::string& inPath, const WmvMovieOptions& inOptions) {
  const AVCodec* videoCodec = avcodec_find_encoder_by_name(inOptions.mVideoCodec.c_str());
  const AVCodec* audioCodec = avcodec_find_encoder_by_name("wmav2");
  if (videoCodec == nullptr || (inOptions.mAudioStreams > 0 && audioCodec == nullptr)) return false;
  AVFormatContext* output = nullptr;
  if (avformat_alloc_output_context2(&output, nullptr, inOptions.mContainer.c_str(), inPath.c_str()) < 0 ||
      output == nullptr)
    return false;
  struct Closer {
    AVFormatContext* mOutput;
    ~Closer() {
      if (mOutput->pb != nullptr) avio_closep(&mOutput->pb);
      avformat_free_context(mOutput);
    }
  } closer{output};
  if (!inOptions.mTitle.empty()) av_dict_set(&output->metadata, "title", inOptions.mTitle.c_str(), 0);

  Encoder video;
  video.mStream = avformat_new_stream(output, nullptr);
  video.mContext = avcodec_alloc_context3(videoCodec);
  if (video.mStream == nullptr || video.mContext == nullptr) return false;
  AVCodecContext* v = video.mContext;
  v->width = inOptions.mWidth;
  v->height = inOptions.mHeight;
  v->time_base = {1, inOptions.mFps};
  v->framerate = {inOptions.mFps, 1};
  v->pix_fmt = AV_PIX_FMT_YUV420P;
  v->gop_size = inOptions.mKeyInterval;
  v->bit_rate = inOptions.mBitRate;
  // Key frames only where asked: the frame-exact tests rely on where they are.
  v->flags |= AV_CODEC_FLAG_CLOSED_GOP;
  av_opt_set_int(v, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
  if (inOptions.mPixelAspectX > 0 && inOptions.mPixelAspectY > 0) {
    v->sample_aspect_ratio = {inOptions.mPixelAspectX, inOptions.mPixelAspectY};
    video.mStream->sample_aspect_ratio = v->sample_aspect_ratio;
  }
  if (output->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(v, videoCodec, nullptr) < 0) return false;
  avcodec_parameters_from_context(video.mStream->codecpar, v);
  video.mStream->time_base = v->time_base;

  std::vector<Encoder> audio(size_t(std::max(0, inOptions.mAudioStreams)));
  for (Encoder& track : audio) {
    track.mStream = avformat_new_stream(output, nullptr);
    track.mContext = avcodec_alloc_context3(audioCodec);
    if (track.mStream == nullptr || track.mContext == nullptr) return false;
    AVCodecContext* a = track.mContext;
    a->sample_rate = 44100;
    a->sample_fmt = audioCodec->sample_fmts[0];
    av_channel_layout_default(&a->ch_layout, 2);
    a->bit_rate = 128000;
    a->time_base = {1, 44100};
    if (output->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(a, audioCodec, nullptr) < 0) return false;
    avcodec_parameters_from_context(track.mStream->codecpar, a);
    track.mStream->time_base = a->time_base;
  }

  if (avio_open(&output->pb, inPath.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(output, nullptr) < 0) return false;

  AVFrame* frame = av_frame_alloc();
  AVFrame* sound = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  struct Frees {
    AVFrame** mFrame;
    AVFrame** mSound;
    AVPacket** mPacket;
    ~Frees() {
      av_frame_free(mFrame);
      av_frame_free(mSound);
      av_packet_free(mPacket);
    }
  } frees{&frame, &sound, &packet};
  if (frame == nullptr || sound == nullptr || packet == nullptr) return false;
  frame->format = v->pix_fmt;
  frame->width = v->width;
  frame->height = v->height;
  if (av_frame_get_buffer(frame, 0) < 0) return false;
  int64_t samples = 0;
  const int frameSize = audio.empty() ? 0 : std::max(audio.front().mContext->frame_size, 1);
  if (!audio.empty()) {
    sound->format = audio.front().mContext->sample_fmt;
    sound->nb_samples = frameSize;
    sound->sample_rate = 44100;
    av_channel_layout_default(&sound->ch_layout, 2);
    if (av_frame_get_buffer(sound, 0) < 0) return false;
  }

  for (int i = 0; i < inOptions.mFrames; ++i) {
    if (av_frame_make_writable(frame) < 0) return false;
    Paint(frame, i, v->width, v->height, inOptions.mNoisy);
    frame->pts = i;
    frame->pict_type = i % std::max(1, inOptions.mKeyInterval) == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(v, frame) < 0 || !Drain(output, video, packet)) return false;
    // Sound up to the end of this frame.
    while (!audio.empty() && samples * inOptions.mFps < int64_t(i + 1) * 44100) {
      if (av_frame_make_writable(sound) < 0) return false;
      for (int c = 0; c < 2; ++c) {
        float* plane = reinterpret_cast<float*>(sound->data[c]);
        for (int s = 0; s < frameSize; ++s) plane[s] = 0.3f * float(std::sin(2.0 * M_PI * 440.0 * double(samples + s) / 44100.0));
      }
      sound->pts = samples;
      samples += frameSize;
      for (Encoder& track : audio) {
        if (avcodec_send_frame(track.mContext, sound) < 0 || !Drain(output, track, packet)) return false;
      }
    }
  }
  if (avcodec_send_frame(v, nullptr) < 0 || !Drain(output, video, packet)) return false;
  for (Encoder& track : audio) {
    if (avcodec_send_frame(track.mContext, nullptr) < 0 || !Drain(output, track, packet)) return false;
  }
  return av_write_trailer(output) >= 0;
}

namespace {

template <typename Read>
int ReadBits(int inWidth, Read inRead) {
  const int bits = PaintedBits(inWidth);
  if (bits == 0) return -1;
  int index = 0;
  for (int b = 0; b < bits; ++b) {
    const int value = inRead(b * kBlock + kBlock / 2);
    if (value > 180) index |= 1 << b;
    else if (value > 70) return -1;  // neither black nor white: not a painted frame
  }
  return index;
}

}  // namespace

int ReadPaintedIndexLuma(const uint8_t* inLuma, int64_t inStride, int inWidth) {
  const uint8_t* row = inLuma + inStride * (kBlock / 2);
  return ReadBits(inWidth, [&](int inX) { return int(row[inX]); });
}

int ReadPaintedIndexBgr(const uint8_t* inPixels, int64_t inStride, int inBytesPerPixel, int inWidth) {
  const uint8_t* row = inPixels + inStride * (kBlock / 2);
  return ReadBits(inWidth, [&](int inX) {
    const uint8_t* pixel = row + int64_t(inX) * inBytesPerPixel;
    return (int(pixel[0]) + int(pixel[1]) + int(pixel[2])) / 3;
  });
}

int ReadPaintedIndexPacked422(const uint8_t* inPixels, int64_t inStride, int inWidth, bool inLumaFirst) {
  const uint8_t* row = inPixels + inStride * (kBlock / 2);
  return ReadBits(inWidth, [&](int inX) { return int(row[int64_t(inX) * 2 + (inLumaFirst ? 0 : 1)]); });
}

}  // namespace vek::testing
