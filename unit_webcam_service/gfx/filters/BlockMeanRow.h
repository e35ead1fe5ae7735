// One destination row of a block mean over N-channel bytes: the fy source rows summed per byte,
// then fx pixels per channel, each sum divided by fx x fy (truncating). Shared by the downscalers
// and the span resizer's whole-factor case, so all of them give the same bytes.
#pragma once

#include "unit_webcam_service/gfx/filters/BlockMeanRowKernels.h"

#include <cstdint>
#include <cstring>

namespace vek::gfx {

// inRows points at the first of the block's source rows; ioSums holds inDestWidth x fx x N values.
template <int N>
void BlockMeanRowPlain(const uint8_t* inRows, int64_t inStride, int32_t inFx, int32_t inFy, int32_t inDestWidth,
                  uint32_t* ioSums, uint8_t* outRow) {
  const int32_t count = inDestWidth * inFx * N;
  const uint64_t divisor = uint64_t(inFx) * uint64_t(inFy);
  const uint8_t* first = inRows;
  if (inFx == 2 && inFy == 2) {
    // The common halving: column pairs summed in 16 bits, then neighbouring pixels.
    uint16_t* pairs = reinterpret_cast<uint16_t*>(ioSums);
    const uint8_t* second = inRows + inStride;
    for (int32_t i = 0; i < count; ++i) pairs[i] = uint16_t(first[i] + second[i]);
    for (int32_t j = 0; j < inDestWidth; ++j) {
      const uint16_t* p = pairs + 2 * N * j;
      for (int c = 0; c < N; ++c) outRow[N * j + c] = uint8_t((p[c] + p[N + c]) >> 2);
    }
    return;
  }
  if (inFy == 2) {
    const uint8_t* second = inRows + inStride;
    for (int32_t i = 0; i < count; ++i) ioSums[i] = uint32_t(first[i]) + second[i];
  } else {
    for (int32_t i = 0; i < count; ++i) ioSums[i] = first[i];
    for (int32_t r = 1; r < inFy; ++r) {
      const uint8_t* row = inRows + int64_t(r) * inStride;
      for (int32_t i = 0; i < count; ++i) ioSums[i] += row[i];
    }
  }
  // Dividing by multiplying with the reciprocal: (sum + 0.5) / divisor lies at least 0.5 / divisor
  // away from the next integer, far more than the double's rounding, so the quotient truncates
  // exactly as the integer division would.
  const double inverse = 1.0 / double(divisor);
  for (int32_t j = 0; j < inDestWidth; ++j) {
    const uint32_t* s = ioSums + int64_t(N) * inFx * j;
    uint64_t sums[N] = {};  // a whole large image into one pixel passes 2^32
    for (int32_t t = 0; t < inFx; ++t, s += N)
      for (int c = 0; c < N; ++c) sums[c] += s[c];
    for (int c = 0; c < N; ++c) outRow[N * j + c] = uint8_t((double(sums[c]) + 0.5) * inverse);
  }
}

// The vector twin for the pixels it covers, the plain row for the rest.
template <int N>
void BlockMeanRow(const uint8_t* inRows, int64_t inStride, int32_t inFx, int32_t inFy, int32_t inDestWidth,
                  uint32_t* ioSums, uint8_t* outRow) {
  const int32_t done =
      BlockMeanRowVector(inRows, inStride, N, inFx, inFy, inDestWidth, reinterpret_cast<uint16_t*>(ioSums), outRow);
  if (done < inDestWidth)
    BlockMeanRowPlain<N>(inRows + int64_t(done) * inFx * N, inStride, inFx, inFy, inDestWidth - done, ioSums,
                         outRow + int64_t(done) * N);
}

}  // namespace vek::gfx
