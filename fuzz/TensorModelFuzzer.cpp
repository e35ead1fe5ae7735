// Any bytes as the tensor library's model file, after unscrambling: every record it accepts lies
// within the bytes.
#include "unit_lumora_ai_tf/TensorModelFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  lumora::tf::TensorModelFile file;
  std::string reason;
  if (!file.Parse(inData, inSize, &reason)) return 0;
  for (const lumora::tf::TensorModelEntry& entry : file.Entries()) {
    if (entry.mNetwork < inData || entry.mNetwork + entry.mNetworkSize > inData + inSize) std::abort();
    volatile uint8_t last = entry.mNetwork[entry.mNetworkSize - 1];
    (void)last;
  }
  return 0;
}
