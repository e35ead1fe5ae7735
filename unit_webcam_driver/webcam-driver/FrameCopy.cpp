#include "unit_webcam_driver/webcam-driver/FrameCopy.h"

#include <immintrin.h>

#include <cstdlib>
#include <cstring>

#include "vek/CpuFeatures.h"

namespace lumora::driver {

namespace {

// Streams whole 128-byte blocks from the first 32-byte boundary of the target; returns the bytes
// done (the caller copies the rest).
VEK_AVX2 size_t StreamBlocksAVX2(uint8_t* outTarget, const uint8_t* inSource, size_t inSize) {
  const size_t head = (32 - (reinterpret_cast<uintptr_t>(outTarget) & 31)) & 31;
  if (inSize < head + 128) return 0;
  std::memcpy(outTarget, inSource, head);
  size_t done = head;
  for (; done + 128 <= inSize; done += 128) {
    const auto* from = reinterpret_cast<const __m256i*>(inSource + done);
    auto* to = reinterpret_cast<__m256i*>(outTarget + done);
    const __m256i a = _mm256_loadu_si256(from), b = _mm256_loadu_si256(from + 1);
    const __m256i c = _mm256_loadu_si256(from + 2), d = _mm256_loadu_si256(from + 3);
    _mm256_stream_si256(to, a);
    _mm256_stream_si256(to + 1, b);
    _mm256_stream_si256(to + 2, c);
    _mm256_stream_si256(to + 3, d);
  }
  return done;
}

}  // namespace

int64_t ImageStride(int32_t inWidth, uint16_t inBitCount) {
  if (inWidth < 0) return -1;
  const int64_t stride = (int64_t(inWidth) * inBitCount + 31) / 32 * 4;
  return stride > UINT32_MAX ? -1 : stride;
}

int64_t ImageSize(int32_t inWidth, int32_t inHeight, uint16_t inBitCount) {
  const int64_t stride = ImageStride(inWidth, inBitCount);
  if (stride < 0) return -1;
  const int64_t size = stride * std::llabs(int64_t(inHeight));
  return size > UINT32_MAX ? -1 : size;
}

void CopyBytes(uint8_t* outTarget, const uint8_t* inSource, size_t inSize, bool inStreaming) {
  static const bool avx2 = vek::CpuHasAVX2();
  size_t done = 0;
  if (inStreaming && avx2) done = StreamBlocksAVX2(outTarget, inSource, inSize);
  std::memcpy(outTarget + done, inSource + done, inSize - done);
}

void StreamingCopyDone() { _mm_sfence(); }

void CopyFrame(const uint8_t* inSource, uint8_t* outBuffer, size_t inSize,
               const platform::ks::BITMAPINFOHEADER& inHeader) {
  const bool streaming = inSize >= kStreamingCopyBytes;
  if (inHeader.biCompression != platform::ks::BI_RGB || inHeader.biHeight <= 0) {
    CopyBytes(outBuffer, inSource, inSize, streaming);
  } else {
    const size_t stride = size_t(ImageStride(inHeader.biWidth, inHeader.biBitCount));
    const size_t rows = size_t(inHeader.biHeight);
    // The section is read forwards and the buffer filled from its last row up: the section was
    // just written on another core and is the side the prefetcher must follow (reading it
    // backwards row by row makes a copy of uncached memory half as slow again).
    uint8_t* target = outBuffer + (rows - 1) * stride;
    for (size_t row = 0; row < rows; ++row) {
      CopyBytes(target, inSource, stride, streaming);
      inSource += stride;
      target -= stride;
    }
  }
  // One fence for the whole frame: a fence per row stalls on every row's stores.
  if (streaming) StreamingCopyDone();
}

}  // namespace lumora::driver
