// The byte source of the demuxer over an application's IStream: reads go to IStream::Read, seeks to
// IStream::Seek, and the demuxer's question for the size (AVSEEK_SIZE) to IStream::Stat (without an
// answer the demuxer finds the end by seeking). A stream whose Seek fails from the start is read
// once, without seeking. The stream is outside input: every answer it gives is checked before use.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/ComPtr.h"
#include "platform/com/StreamInterfaces.h"

struct AVIOContext;

namespace platform::wm {

class StreamIo {
public:
  // Holds a reference to the stream until destroyed.
  explicit StreamIo(com::IStream* inStream);
  ~StreamIo();
  StreamIo(const StreamIo&) = delete;
  StreamIo& operator=(const StreamIo&) = delete;

  // The context to give the demuxer (owned here), or null when it could not be made.
  AVIOContext* Context() const { return mContext; }

  // The first failure the stream reported, S_OK while there was none.
  com::HRESULT LastError() const { return mLastError; }

  // A read after *inInterrupt became true fails at once (null: never).
  void SetInterrupt(const std::atomic<bool>* inInterrupt) { mInterrupt = inInterrupt; }
  // Bytes the demuxer has read so far.
  int64_t BytesRead() const { return mBytesRead; }
  // From now on the demuxer reads at most inBytes more; the stream then ends for it and is cut
  // short. A new allowance clears that.
  void Allow(int64_t inBytes);
  // Whether the stream ended for the demuxer at its allowance rather than at its end.
  bool CutShort() const { return mCutShort; }
  // Where the demuxer stands in the stream.
  int64_t Position() const { return mPosition; }
  // From now on the stream ends for the demuxer at inPosition, wherever it reads.
  void EndAt(int64_t inPosition) { mEnd = inPosition; }

private:
  static int ReadPacket(void* inOpaque, unsigned char* outBuffer, int inSize);
  static int64_t Seek(void* inOpaque, int64_t inOffset, int inWhence);

  com::ComPtr<com::IStream> mStream;
  AVIOContext* mContext = nullptr;
  com::HRESULT mLastError = com::S_OK;
  const std::atomic<bool>* mInterrupt = nullptr;
  int64_t mBytesRead = 0;
  int64_t mAllowedTo = INT64_MAX;
  bool mCutShort = false;
  int64_t mPosition = 0;
  int64_t mEnd = INT64_MAX;
};

}  // namespace platform::wm
