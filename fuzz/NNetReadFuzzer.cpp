// Any bytes as a network file: a read either gives null with the stream where it was, or a network
// that evaluates an input of its size and writes a form of the length it read (flag bytes other
// than 0 and 1 come back as 1) that reads again.
#include "unit_webcam_service/playtime/learning/networks/NNet.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  std::vector<uint8_t> bytes(inData, inData + inSize);
  FILE* stream = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb");
  if (stream == nullptr) return 0;
  const auto network = vek::NNet::Read(stream);
  const long end = std::ftell(stream);
  std::fclose(stream);
  if (network == nullptr) {
    if (end != 0) __builtin_trap();
    return 0;
  }
  std::vector<double> out;
  network->Analyze(std::vector<double>(static_cast<size_t>(network->GetNumInputs()), 0.25), out);
  if (out.size() != static_cast<size_t>(network->GetNumOutputs())) __builtin_trap();
  network->Analyze({}, out);

  char* written = nullptr;
  size_t size = 0;
  FILE* copy = open_memstream(&written, &size);
  if (copy == nullptr) return 0;
  const bool ok = network->Write(copy);
  std::fclose(copy);
  if (!ok || size != static_cast<size_t>(end)) __builtin_trap();
  FILE* again = fmemopen(written, size, "rb");
  if (again != nullptr) {
    if (vek::NNet::Read(again) == nullptr) __builtin_trap();
    std::fclose(again);
  }
  std::free(written);
  return 0;
}
