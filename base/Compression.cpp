#include "vek/Compression.h"

#include <zlib.h>

namespace vek {

namespace {

constexpr uint32_t kSmallOutput = 128;
constexpr uint32_t kSmallInput = 32;

}  // namespace

bool DeflateToBuffer(const uint8_t* inData, uint32_t inLength, ByteBuffer& ioBuffer) {
  if (!inData && inLength) return false;
  if (ioBuffer.GetSize() < kSmallOutput) ioBuffer.Resize(inLength < kSmallInput ? kSmallOutput : inLength / 2);
  if (ioBuffer.GetSize() == 0) return false;  // a wrapped buffer without room

  z_stream stream{};
  if (deflateInit(&stream, 1) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(inData);
  stream.avail_in = inLength;
  stream.next_out = ioBuffer.GetData();
  stream.avail_out = ioBuffer.GetSize();
  for (;;) {
    const int flush = stream.total_in == inLength ? Z_FINISH : Z_NO_FLUSH;
    const int result = deflate(&stream, flush);
    if (result == Z_STREAM_END) {
      ioBuffer.Resize(uint32_t(stream.total_out));
      return deflateEnd(&stream) == Z_OK;
    }
    if (result != Z_OK) break;
    if (stream.total_out == ioBuffer.GetSize()) {
      const uint64_t grown = uint64_t(ioBuffer.GetSize()) * 3 / 2 + 10;
      if (grown > UINT32_MAX) break;
      ioBuffer.Resize(uint32_t(grown));
      if (ioBuffer.GetSize() != grown) break;  // a wrapped buffer cannot grow
      stream.next_out = ioBuffer.GetData() + stream.total_out;
      stream.avail_out = ioBuffer.GetSize() - uint32_t(stream.total_out);
    }
  }
  ioBuffer.Resize(uint32_t(stream.total_out));
  deflateEnd(&stream);
  return false;
}

bool InflateToMemory(const uint8_t* inData, uint32_t inLength, uint8_t* outData, uint32_t inOutLength) {
  if ((!inData && inLength) || (!outData && inOutLength)) return false;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(inData);
  stream.avail_in = inLength;
  stream.next_out = outData;
  stream.avail_out = inOutLength;
  bool ended = false;
  for (;;) {
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      ended = true;
      break;
    }
    // Input left while the area is full means it does not fit; any error ends it too. A stream
    // cut short comes back without progress (Z_BUF_ERROR) on the next call.
    if (result != Z_OK || stream.avail_in != 0) break;
  }
  const bool finished = inflateEnd(&stream) == Z_OK;
  return ended && finished;
}

}  // namespace vek
