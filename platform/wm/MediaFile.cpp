#include "platform/wm/MediaFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/media/MovieFrameLimit.h"
#include "platform/wm/AvErrors.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

namespace platform::wm {

namespace {

constexpr AVRational k100ns{1, 10000000};
constexpr int kMaxSide = 16384;
// What a movie with frames beyond the movie limit gets, as the other paths give it.
constexpr HRESULT kOversizedFrames = HRESULT_FROM_WIN32(50);  // ERROR_NOT_SUPPORTED
constexpr int kMaxChannels = 64;
constexpr int kMaxSampleRate = 768000;
// A network read that stalls this long fails (microseconds).
constexpr const char* kNetworkTimeout = "30000000";

int Interrupted(void* inFlag) { return static_cast<const std::atomic<bool>*>(inFlag)->load() ? 1 : 0; }

bool Valid(AVRational inValue) { return inValue.num > 0 && inValue.den > 0; }

// Times of a damaged file can be anything: kept within about 3600 years, sums of a few of them
// cannot overflow.
constexpr int64_t kLongestTime = int64_t(1) << 60;
int64_t Bounded(int64_t inTime) { return std::clamp(inTime, -kLongestTime, kLongestTime); }

}  // namespace

bool IsNetworkUrl(const std::string& inUrl) {
  const size_t colon = inUrl.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  std::string scheme = inUrl.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return scheme != "file";
}

MediaFile::~MediaFile() {
  if (mFormat != nullptr) avformat_close_input(&mFormat);
  mIo.reset();  // after the demuxer, which reads through it to the end
}

HRESULT MediaFile::Open(const std::string& inUrl, com::IStream* inStream, const std::atomic<bool>* inInterrupt) {
  if (mFormat != nullptr) return NS_E_INVALID_REQUEST;
  AVFormatContext* format = avformat_alloc_context();
  if (format == nullptr) return E_OUTOFMEMORY;
  if (inInterrupt != nullptr) {
    format->interrupt_callback.callback = &Interrupted;
    format->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(inInterrupt);
  }
  AVDictionary* options = nullptr;
  if (inStream != nullptr) {
    mIo = std::make_unique<StreamIo>(inStream);
    if (mIo->Context() == nullptr) {
      avformat_free_context(format);
      return E_OUTOFMEMORY;
    }
    format->pb = mIo->Context();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
  } else {
    mNetwork = IsNetworkUrl(inUrl);
    if (mNetwork) av_dict_set(&options, "rw_timeout", kNetworkTimeout, 0);
  }
  // On failure the demuxer frees the context (but not a custom byte source).
  int result = avformat_open_input(&format, inStream != nullptr ? "" : inUrl.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (result < 0) {
    const HRESULT streamError = StreamError();
    return FAILED(streamError) ? streamError : ResultOfAvError(result);
  }
  mFormat = format;
  // The probe below decodes frames: sizes the container declares are checked before it, and what
  // the probe found after it.
  if (HasOversizedVideo()) return kOversizedFrames;
  result = avformat_find_stream_info(mFormat, nullptr);
  if (result < 0) {
    const HRESULT streamError = StreamError();
    return FAILED(streamError) ? streamError : ResultOfAvError(result);
  }
  if (HasOversizedVideo()) return kOversizedFrames;

  if (mFormat->start_time != AV_NOPTS_VALUE && mFormat->start_time > 0)
    mStartOffset = Bounded(mFormat->start_time) * 10;
  if (mFormat->duration != AV_NOPTS_VALUE && mFormat->duration > 0) mDuration = Bounded(mFormat->duration) * 10;
  FindStreams();
  if (mStreams.empty()) return NS_E_UNRECOGNIZED_STREAM_TYPE;

  const bool seeks = mFormat->pb != nullptr && (mFormat->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0 &&
                     (mNetwork || avio_size(mFormat->pb) >= 0);
  mSeekable = seeks && mDuration > 0;
  if (seeks && !mNetwork) {
    IndexFrames();
    // The demuxer takes a failing read for the end; the stream says what it was.
    if (FAILED(StreamError())) return StreamError();
    if (!SeekToStart()) return NS_E_INVALID_DATA;
  }
  return S_OK;
}

bool MediaFile::HasOversizedVideo() const {
  for (unsigned i = 0; i < mFormat->nb_streams; ++i) {
    const AVStream* stream = mFormat->streams[i];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0)
      continue;
    // Not known yet: the probe finds it.
    if (parameters->width == 0 && parameters->height == 0) continue;
    if (!media::AcceptMovieFrameSize(parameters->width, parameters->height, "the Windows Media reader's file"))
      return true;
  }
  return false;
}

void MediaFile::FindStreams() {
  for (unsigned i = 0; i < mFormat->nb_streams; ++i) {
    const AVStream* stream = mFormat->streams[i];
    const AVCodecParameters* parameters = stream->codecpar;
    if (avcodec_find_decoder(parameters->codec_id) == nullptr) continue;
    MediaStream entry;
    entry.mIndex = int(i);
    entry.mNumber = WORD(std::min<unsigned>(i + 1, 0xFFFF));
    entry.mTimeBase = stream->time_base;
    if (!Valid(entry.mTimeBase)) continue;
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
      if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) continue;
      if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > kMaxSide ||
          parameters->height > kMaxSide)
        continue;
      entry.mVideo = true;
      entry.mWidth = parameters->width;
      entry.mHeight = parameters->height;
      if (Valid(stream->sample_aspect_ratio)) entry.mPixelAspect = stream->sample_aspect_ratio;
      else if (Valid(parameters->sample_aspect_ratio)) entry.mPixelAspect = parameters->sample_aspect_ratio;
      if (Valid(stream->avg_frame_rate) && av_q2d(stream->avg_frame_rate) <= 1000.0) entry.mFrameRate = stream->avg_frame_rate;
      else if (Valid(stream->r_frame_rate) && av_q2d(stream->r_frame_rate) <= 240.0) entry.mFrameRate = stream->r_frame_rate;
      if (stream->nb_frames > 0) entry.mContainerFrames = stream->nb_frames;
    } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
      const int channels = parameters->ch_layout.nb_channels;
      if (channels <= 0 || channels > kMaxChannels || parameters->sample_rate <= 0 ||
          parameters->sample_rate > kMaxSampleRate)
        continue;
      entry.mChannels = channels;
      entry.mSampleRate = parameters->sample_rate;
    } else {
      continue;
    }
    mStreams.push_back(std::move(entry));
  }
}

void MediaFile::IndexFrames() {
  bool anyVideo = false;
  for (const MediaStream& stream : mStreams) anyVideo = anyVideo || stream.mVideo;
  if (!anyVideo) return;
  std::vector<bool> usable(mStreams.size(), true);
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return;
  int result;
  while ((result = av_read_frame(mFormat, packet)) >= 0) {
    if (packet->pos >= 0 && (mFirstPacketAt < 0 || packet->pos < mFirstPacketAt)) mFirstPacketAt = packet->pos;
    for (size_t s = 0; s < mStreams.size(); ++s) {
      MediaStream& stream = mStreams[s];
      if (stream.mIndex != packet->stream_index || !stream.mVideo) continue;
      const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (pts == AV_NOPTS_VALUE) usable[s] = false;
      else stream.mFrames.push_back({pts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  for (size_t s = 0; s < mStreams.size(); ++s) {
    MediaStream& stream = mStreams[s];
    // An index with holes, or one that does not start at a key frame, would put frame numbers in
    // the wrong place; a read error leaves it incomplete.
    if (result != AVERROR_EOF || !usable[s] || stream.mFrames.empty()) {
      stream.mFrames.clear();
      continue;
    }
    std::stable_sort(stream.mFrames.begin(), stream.mFrames.end(),
                     [](const IndexedFrame& inA, const IndexedFrame& inB) { return inA.mPts < inB.mPts; });
    if (!stream.mFrames.front().mKey) stream.mFrames.clear();
  }
}

const MediaStream* MediaFile::StreamOfIndex(int inIndex) const {
  for (const MediaStream& stream : mStreams) {
    if (stream.mIndex == inIndex) return &stream;
  }
  return nullptr;
}

int64_t MediaFile::BitRate() const {
  if (mFormat->bit_rate > 0) return mFormat->bit_rate;
  int64_t sum = 0;
  for (const MediaStream& stream : mStreams) sum += std::max<int64_t>(0, AvStream(stream.mIndex)->codecpar->bit_rate);
  return sum;
}

std::vector<std::pair<std::string, std::string>> MediaFile::Tags() const {
  std::vector<std::pair<std::string, std::string>> tags;
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = av_dict_get(mFormat->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
    tags.emplace_back(entry->key, entry->value);
  return tags;
}

int MediaFile::ReadPacket(AVPacket* outPacket) { return av_read_frame(mFormat, outPacket); }

bool MediaFile::SeekToStart() {
  // A transport stream's search by time goes by its clock references, which run ahead of the
  // pictures' times: it would land past the first key frame, and a movie with only one would show
  // nothing. Its first packet's bytes are exact.
  if (mFirstPacketAt >= 0 && (mFormat->iformat->flags & AVFMT_TS_DISCONT) != 0 &&
      (mFormat->iformat->flags & AVFMT_NO_BYTE_SEEK) == 0 &&
      av_seek_frame(mFormat, -1, mFirstPacketAt, AVSEEK_FLAG_BYTE) >= 0)
    return true;
  const int64_t start = mStartOffset / 10;
  if (avformat_seek_file(mFormat, -1, INT64_MIN, start, start, 0) >= 0) return true;
  return av_seek_frame(mFormat, -1, start, AVSEEK_FLAG_BACKWARD) >= 0;
}

bool MediaFile::SeekToPts(int inIndex, int64_t inPts) {
  if (av_seek_frame(mFormat, inIndex, inPts, AVSEEK_FLAG_BACKWARD) >= 0) return true;
  return SeekToStart();
}

bool MediaFile::SeekToTime(int64_t inTime) {
  if (inTime <= 0) return SeekToStart();
  const int64_t target = (Bounded(inTime) + mStartOffset) / 10;
  if (av_seek_frame(mFormat, -1, target, AVSEEK_FLAG_BACKWARD) >= 0) return true;
  return SeekToStart();
}

int64_t MediaFile::ToTime(int inIndex, int64_t inPts) const {
  return Bounded(Bounded(av_rescale_q(inPts, mFormat->streams[inIndex]->time_base, k100ns)) - mStartOffset);
}

int64_t MediaFile::ToPts(int inIndex, int64_t inTime) const {
  return av_rescale_q(Bounded(inTime) + mStartOffset, k100ns, mFormat->streams[inIndex]->time_base);
}

}  // namespace platform::wm
