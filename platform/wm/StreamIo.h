// The byte source of the demuxer over an application's IStream: reads go to IStream::Read, seeks to
// IStream::Seek, and the demuxer's question for the size (AVSEEK_SIZE) to IStream::Stat (without an
// answer the demuxer finds the end by seeking). A stream whose Seek fails from the start is read
// once, without seeking. The stream is outside input: every answer it gives is checked before use.
#pragma once

#include <atomic>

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

private:
  static int ReadPacket(void* inOpaque, unsigned char* outBuffer, int inSize);
  static int64_t Seek(void* inOpaque, int64_t inOffset, int inWhence);

  com::ComPtr<com::IStream> mStream;
  AVIOContext* mContext = nullptr;
  com::HRESULT mLastError = com::S_OK;
};

}  // namespace platform::wm
