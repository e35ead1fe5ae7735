// Any bytes as a "MATD" stream: a read either fails leaving the matrix as it was or gives a matrix
// that writes back to the bytes it consumed.
#include "unit_webcam_service/playtime/learning/linalg/Matrix.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  std::vector<uint8_t> bytes(inData, inData + inSize);
  FILE* stream = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb");
  if (stream == nullptr) return 0;
  vek::Matrix matrix(1, 1);
  matrix[0][0] = 42.0;
  if (matrix.Read(stream)) {
    const long consumed = std::ftell(stream);
    std::vector<uint8_t> written(static_cast<size_t>(consumed) + 16);
    FILE* out = fmemopen(written.data(), written.size(), "wb");
    if (out != nullptr) {
      if (!matrix.Write(out)) __builtin_trap();
      std::fflush(out);
      if (std::ftell(out) != consumed || std::memcmp(written.data(), bytes.data(), static_cast<size_t>(consumed)) != 0) {
        __builtin_trap();
      }
      std::fclose(out);
    }
  } else if (matrix.Rows() != 1 || matrix.Columns() != 1 || static_cast<const vek::Matrix&>(matrix)[0][0] != 42.0) {
    __builtin_trap();
  }
  std::fclose(stream);
  return 0;
}
