// Any bytes as a vector-transform record: a read either fails or gives a transform that applies to
// an input of its size.
#include "unit_webcam_service/playtime/learning/clusters/VectorTransform.h"

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  std::vector<uint8_t> bytes(inData, inData + inSize);
  FILE* stream = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb");
  if (stream == nullptr) return 0;
  vek::VectorTransform transform;
  const bool read = transform.Read(stream);
  std::fclose(stream);
  // A record without parts may claim any size; Apply then needs an input of that size.
  if (!read || transform.GetInputSize() > (1 << 16) || transform.GetOutputSize() > (1 << 16)) return 0;
  std::vector<double> out;
  if (!transform.Apply(std::vector<double>(static_cast<size_t>(transform.GetInputSize()), 1.0), out)) __builtin_trap();
  if (out.size() != static_cast<size_t>(transform.GetOutputSize())) __builtin_trap();
  if (transform.GetInputSize() > 0 && transform.Apply({}, out)) __builtin_trap();
  return 0;
}
