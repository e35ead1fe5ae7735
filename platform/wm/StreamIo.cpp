#include "platform/wm/StreamIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>


extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace platform::wm {

using namespace platform::com;

namespace {
constexpr int kBufferSize = 64 * 1024;
}

StreamIo::StreamIo(IStream* inStream) : mStream(inStream) {
  if (!mStream) return;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (buffer == nullptr) return;
  // A stream that cannot tell where it stands cannot seek either: the demuxer then reads it once
  // from the start.
  ULONGLONG position = 0;
  const bool seeks = SUCCEEDED(mStream->Seek(0, STREAM_SEEK_CUR, &position));
  mContext = avio_alloc_context(buffer, kBufferSize, 0, this, &StreamIo::ReadPacket, nullptr,
                                seeks ? &StreamIo::Seek : nullptr);
  if (mContext == nullptr) av_free(buffer);
}

StreamIo::~StreamIo() {
  if (mContext != nullptr) {
    // The context may have replaced its buffer; free whichever it holds now.
    av_freep(&mContext->buffer);
    avio_context_free(&mContext);
  }
}

void StreamIo::Allow(int64_t inBytes) {
  mAllowedTo = inBytes > INT64_MAX - mBytesRead ? INT64_MAX : mBytesRead + inBytes;
  mCutShort = false;
}

int StreamIo::ReadPacket(void* inOpaque, unsigned char* outBuffer, int inSize) {
  auto* self = static_cast<StreamIo*>(inOpaque);
  if (inSize <= 0) return 0;
  if (self->mInterrupt != nullptr && self->mInterrupt->load()) return AVERROR_EXIT;
  if (self->mPosition >= self->mEnd) return AVERROR_EOF;
  if (self->mBytesRead >= self->mAllowedTo) {
    self->mCutShort = true;
    return AVERROR_EOF;
  }
  inSize = int(std::min<int64_t>({int64_t(inSize), self->mAllowedTo - self->mBytesRead, self->mEnd - self->mPosition}));
  ULONG read = 0;
  const HRESULT result = self->mStream->Read(outBuffer, ULONG(inSize), &read);
  if (FAILED(result)) {
    if (self->mLastError == S_OK) self->mLastError = result;
    return AVERROR(EIO);
  }
  // A stream that claims more than it was asked for has written past what it was given, or lies;
  // either way its bytes cannot be trusted.
  if (read > ULONG(inSize)) {
    if (self->mLastError == S_OK) self->mLastError = E_UNEXPECTED;
    return AVERROR(EIO);
  }
  self->mBytesRead += read;
  self->mPosition += read;
  return read == 0 ? AVERROR_EOF : int(read);
}

int64_t StreamIo::Seek(void* inOpaque, int64_t inOffset, int inWhence) {
  auto* self = static_cast<StreamIo*>(inOpaque);
  const int whence = inWhence & ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) {
    STATSTG stat{};
    if (FAILED(self->mStream->Stat(&stat, STATFLAG_NONAME))) return AVERROR(ENOSYS);
    if (stat.cbSize > uint64_t(std::numeric_limits<int64_t>::max())) return AVERROR(ENOSYS);
    return int64_t(stat.cbSize);
  }
  DWORD origin;
  switch (whence) {
    case SEEK_SET: origin = STREAM_SEEK_SET; break;
    case SEEK_CUR: origin = STREAM_SEEK_CUR; break;
    case SEEK_END: origin = STREAM_SEEK_END; break;
    default: return AVERROR(EINVAL);
  }
  ULONGLONG position = 0;
  const HRESULT result = self->mStream->Seek(inOffset, origin, &position);
  if (FAILED(result)) return AVERROR(EIO);
  if (position > uint64_t(std::numeric_limits<int64_t>::max())) return AVERROR(EIO);
  self->mPosition = int64_t(position);
  return int64_t(position);
}

}  // namespace platform::wm
