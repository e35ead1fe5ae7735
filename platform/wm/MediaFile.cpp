#include "platform/wm/MediaFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/debug/DebugOutput.h"
#include "platform/media/MovieFrameLimit.h"
#include "platform/media/MovieReadLimits.h"
#include "platform/wm/ContainerPolicy.h"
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
  const AVInputFormat* container = nullptr;
  if (inStream != nullptr) {
    mIo = std::make_unique<StreamIo>(inStream);
    mIo->SetInterrupt(inInterrupt);
    mIo->Allow(media::kOpeningBytes);
    HRESULT restricted = mIo->Context() == nullptr ? E_OUTOFMEMORY : RestrictOpens(format, false);
    if (SUCCEEDED(restricted)) {
      format->pb = mIo->Context();
      format->flags |= AVFMT_FLAG_CUSTOM_IO;
      restricted = ProbeFileContainer(format, container);
      if (FAILED(restricted) && FAILED(StreamError())) restricted = StreamError();
    }
    if (FAILED(restricted)) {
      avformat_free_context(format);
      return restricted;
    }
  } else {
    // A URL is only ever a network address: a local file comes as a stream opened for its reader,
    // and protocols that read files (file, concat, subfile, pipe, data, ...) are never used.
    if (!IsPlayedNetworkUrl(inUrl)) {
      debug::OutputDebugString("movie refused: \"" + inUrl + "\" is no http, https or rtsp address\n");
      avformat_free_context(format);
      return NS_E_UNRECOGNIZED_STREAM_TYPE;
    }
    mNetwork = true;
    if (FAILED(RestrictOpens(format, true))) {
      avformat_free_context(format);
      return E_OUTOFMEMORY;
    }
    av_dict_set(&options, "rw_timeout", kNetworkTimeout, 0);
  }
  // On failure the demuxer frees the context (but not a custom byte source).
  int result = avformat_open_input(&format, inStream != nullptr ? "" : inUrl.c_str(), container, &options);
  av_dict_free(&options);
  if (result < 0) return OpenFailure(result);
  mFormat = format;
  // The probe below decodes frames: sizes the container declares are checked before it, and what
  // the probe found after it.
  if (HasOversizedVideo()) return kOversizedFrames;
  result = avformat_find_stream_info(mFormat, nullptr);
  if (result < 0) return OpenFailure(result);
  if (HasOversizedVideo()) return kOversizedFrames;

  if (mFormat->start_time != AV_NOPTS_VALUE && mFormat->start_time > 0)
    mStartOffset = Bounded(mFormat->start_time) * 10;
  if (mFormat->duration != AV_NOPTS_VALUE && mFormat->duration > 0) mDuration = Bounded(mFormat->duration) * 10;
  FindStreams();
  if (mStreams.empty()) return NS_E_UNRECOGNIZED_STREAM_TYPE;

  const bool seeks = mFormat->pb != nullptr && (mFormat->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0 &&
                     (mNetwork || avio_size(mFormat->pb) >= 0);
  if (seeks && !mNetwork) {
    // The probe may have read its whole allowance (a demuxer skips junk until it ends) and then
    // gone back to the start: the index has an allowance of its own.
    mIo->Allow(media::kOpeningBytes);
    const bool pictures = IndexFrames();
    // The demuxer takes a failing read for the end; the stream says what it was.
    if (FAILED(StreamError())) return StreamError();
    if (!pictures) return NoPictureWithinReach();
    if (!SeekToStart()) return NS_E_INVALID_DATA;
  } else if (mIo) {
    mIo->Allow(media::kLongestJunk);
  }
  mSeekable = seeks && mDuration > 0;
  return S_OK;
}

HRESULT MediaFile::OpenFailure(int inResult) const {
  // The demuxer takes a failing read for the end; the stream says what it was.
  const HRESULT streamError = StreamError();
  if (FAILED(streamError)) return streamError;
  if (mIo && mIo->CutShort()) return NoPictureWithinReach();
  return ResultOfAvError(inResult);
}

HRESULT MediaFile::NoPictureWithinReach() {
  debug::OutputDebugString("movie refused: the Windows Media reader's file shows no picture within the first " +
                           std::to_string(media::kOpeningBytes >> 20) + " MB of it\n");
  return media::kNoPictureWithinReach;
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

bool MediaFile::IndexFrames() {
  bool anyVideo = false;
  for (const MediaStream& stream : mStreams) anyVideo = anyVideo || stream.mVideo;
  if (!anyVideo) return true;
  std::vector<bool> usable(mStreams.size(), true);
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return true;
  bool seenVideo = false;
  int result;
  int64_t readAt = mIo->BytesRead();
  mPacketRead = readAt;
  for (;;) {
    result = av_read_frame(mFormat, packet);
    if (result == AVERROR(EAGAIN)) {
      // A demuxer that skipped what it could not read asks again; one that read nothing to say so
      // would ask for ever.
      if (mIo->BytesRead() == readAt) {
        // Junk up to where the source was cut short is the end of the movie.
        if (mIo->CutShort()) result = AVERROR_EOF;
        break;
      }
      readAt = mIo->BytesRead();
      continue;
    }
    if (result < 0) break;
    readAt = mIo->BytesRead();
    NotePacket();
    if (packet->pos >= 0 && (mFirstPacketAt < 0 || packet->pos < mFirstPacketAt)) mFirstPacketAt = packet->pos;
    for (size_t s = 0; s < mStreams.size(); ++s) {
      MediaStream& stream = mStreams[s];
      if (stream.mIndex != packet->stream_index || !stream.mVideo) continue;
      seenVideo = true;
      const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (pts == AV_NOPTS_VALUE) usable[s] = false;
      else stream.mFrames.push_back({pts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  // A movie longer than the opening's allowance is played without an index: it seeks by time.
  // One followed by junk ends where its packets did.
  const bool junk =
      mPacketsEndAt > 0 && (mJunkFollows || (mIo->CutShort() && mIo->BytesRead() - mPacketRead >= media::kLongestJunk));
  if (junk) EndAtLastPacket();
  const bool whole = result == AVERROR_EOF && (!mIo->CutShort() || junk);
  for (size_t s = 0; s < mStreams.size(); ++s) {
    MediaStream& stream = mStreams[s];
    // An index with holes, or one that does not start at a key frame, would put frame numbers in
    // the wrong place; a read error leaves it incomplete.
    if (!whole || !usable[s] || stream.mFrames.empty()) {
      stream.mFrames.clear();
      continue;
    }
    std::stable_sort(stream.mFrames.begin(), stream.mFrames.end(),
                     [](const IndexedFrame& inA, const IndexedFrame& inB) { return inA.mPts < inB.mPts; });
    if (!stream.mFrames.front().mKey) stream.mFrames.clear();
  }
  // Junk's length is no movie's: the index tells how long the movie is.
  if (junk || mDuration <= 0) {
    for (const MediaStream& stream : mStreams) {
      if (stream.mFrames.empty()) continue;
      const int64_t first = ToTime(stream.mIndex, stream.mFrames.front().mPts);
      int64_t last = ToTime(stream.mIndex, stream.mFrames.back().mPts);
      if (stream.mFrameRate.num > 0) last += int64_t(10000000.0 * stream.mFrameRate.den / stream.mFrameRate.num);
      if (last > first) mDuration = last - first;
      break;
    }
  }
  const bool cut = mIo->CutShort();
  mIo->Allow(media::kLongestJunk);
  return seenVideo || !cut;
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

int MediaFile::ReadPacket(AVPacket* outPacket) {
  const int result = av_read_frame(mFormat, outPacket);
  if (!mIo) return result;
  if (result >= 0) {
    NotePacket();
    if (mJunkFollows && !mJunkSaid) EndAtLastPacket();
    mIo->Allow(media::kLongestJunk);
  } else if (result == AVERROR_EOF && mIo->CutShort() && !mJunkSaid) {
    EndAtLastPacket();
  }
  return result;
}

void MediaFile::NotePacket() {
  // A packet that comes only after junk was held back by its demuxer until the source ended (a
  // transport stream's last one): the movie ends before the junk.
  const int64_t read = mIo->BytesRead();
  if (read - mPacketRead >= media::kLongestJunk) mJunkFollows = true;
  if (mJunkFollows) return;
  mPacketRead = read;
  mPacketsEndAt = mIo->Position();
}

void MediaFile::EndAtLastPacket() {
  // A file of which only the start is a movie (a sparse file of zeros, say) ends where its last
  // packet did, also when it is played again.
  mJunkSaid = true;
  mIo->EndAt(mPacketsEndAt);
  debug::OutputDebugString("movie: the Windows Media reader's file holds no packet in the " +
                           std::to_string(media::kLongestJunk >> 20) +
                           " MB after its last one: the movie ends there\n");
}

void MediaFile::Rearm() {
  if (!mIo) return;
  mIo->Allow(media::kLongestJunk);
  mPacketRead = mIo->BytesRead();
}

bool MediaFile::SeekToStart() {
  Rearm();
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
  Rearm();
  if (av_seek_frame(mFormat, inIndex, inPts, AVSEEK_FLAG_BACKWARD) >= 0) return true;
  return SeekToStart();
}

bool MediaFile::SeekToTime(int64_t inTime) {
  Rearm();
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
