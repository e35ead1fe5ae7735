// One opened movie: the demuxer over a URL or an application's stream, the streams the reader
// plays (video and audio streams a decoder exists for), the frame index of each video stream, and
// seeking. Used by the reader's own thread only.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/StreamInterfaces.h"
#include "platform/wm/StreamIo.h"
#include "platform/wm/WMTypes.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform::wm {

// One frame of a video stream's index, in presentation order.
struct IndexedFrame {
  int64_t mPts;  // stream time base
  bool mKey;
};

struct MediaStream {
  int mIndex = -1;   // in the container
  WORD mNumber = 0;  // in the reader's profile: the container index + 1
  bool mVideo = false;
  AVRational mTimeBase{1, 1};
  // Video
  int mWidth = 0, mHeight = 0;
  AVRational mPixelAspect{0, 1};  // 0/1 when unknown
  AVRational mFrameRate{0, 1};    // 0/1 when unknown
  int64_t mContainerFrames = 0;   // the container's own count, 0 when it has none
  std::vector<IndexedFrame> mFrames;  // empty when the stream has no index
  // Audio
  int mChannels = 0, mSampleRate = 0;
};

class MediaFile {
public:
  MediaFile() = default;
  ~MediaFile();
  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  // Opens a network address (inStream null) or the stream, finds the playable streams and, for
  // local content that can seek, reads the movie once to index the video frames: at most
  // kOpeningBytes in all, beyond which it plays without an index, and a movie without a picture
  // within them is refused. A call that blocks returns when *inInterrupt becomes true.
  HRESULT Open(const std::string& inUrl, com::IStream* inStream, const std::atomic<bool>* inInterrupt);

  const std::vector<MediaStream>& Streams() const { return mStreams; }
  // The stream of a container index, or null when the reader does not play it.
  const MediaStream* StreamOfIndex(int inIndex) const;
  AVStream* AvStream(int inIndex) const { return mFormat->streams[inIndex]; }

  // Whole-file facts: duration in 100-ns units (0 when unknown), whether it seeks, the bit rate
  // (0 when unknown), the container's text tags.
  int64_t Duration() const { return mDuration; }
  bool Seekable() const { return mSeekable; }
  bool IsNetwork() const { return mNetwork; }
  int64_t BitRate() const;
  std::vector<std::pair<std::string, std::string>> Tags() const;

  // The next packet: 0, AVERROR_EOF at the end, or another error. A stream ends where
  // kLongestJunk bytes hold no packet.
  int ReadPacket(AVPacket* outPacket);
  // Back to the first packet.
  bool SeekToStart();
  // To the key frame at or before the presentation time stamp of a stream.
  bool SeekToPts(int inIndex, int64_t inPts);
  // To a key frame at or before the time (100 ns).
  bool SeekToTime(int64_t inTime);

  // Presentation time stamps of a stream and reader times (100 ns from the movie's start).
  int64_t ToTime(int inIndex, int64_t inPts) const;
  int64_t ToPts(int inIndex, int64_t inTime) const;

  // The failure the application's stream reported, S_OK when none.
  HRESULT StreamError() const { return mIo ? mIo->LastError() : S_OK; }

private:
  // Whether a video stream declares frames beyond the movie limit (said in the debug output).
  bool HasOversizedVideo() const;
  void FindStreams();
  // Whether a picture was found, or the movie ended before the opening's allowance did.
  bool IndexFrames();
  HRESULT OpenFailure(int inResult) const;
  static HRESULT NoPictureWithinReach();
  // A new allowance of junk after a packet or a seek.
  void Rearm();
  void EndAtLastPacket();
  void NotePacket();

  std::unique_ptr<StreamIo> mIo;
  AVFormatContext* mFormat = nullptr;
  std::vector<MediaStream> mStreams;
  int64_t mStartOffset = 0;  // the container's start time, 100 ns
  // Where the first packet lies, -1 when not known: a stream whose times are its clock's (MPEG
  // transport and program streams) goes back there by its bytes.
  int64_t mFirstPacketAt = -1;
  int64_t mDuration = 0;
  bool mSeekable = false;
  bool mNetwork = false;
  bool mJunkSaid = false;
  // Where the demuxer stood when it gave its last packet, what it had read then, and whether
  // junk came after it.
  int64_t mPacketsEndAt = 0;
  int64_t mPacketRead = 0;
  bool mJunkFollows = false;
};

}  // namespace platform::wm
