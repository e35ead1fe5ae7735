// Any bytes as a frame-sequence file: opened (a damaged index is rebuilt and the file repaired, as
// this process owns it) and its first frames read.
#include "unit_webcam_service/sources/FrameSequence.h"

#include "vek/WorkerPool.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vek::WorkerPool::InitialiseWithCount(1, 2);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > 1 << 16) return 0;
  static const std::string path = "/tmp/frame-sequence-fuzz-" + std::to_string(getpid()) + ".seq";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  const bool written = inSize == 0 || std::fwrite(inData, 1, inSize, file) == inSize;
  std::fclose(file);
  if (!written) return 0;
  auto sequence = lumora::OpenFrameSequence(vek::Path(vek::MBString(path)));
  if (sequence && sequence->IsValid()) {
    std::vector<vek::gfx::Image> views;
    double time = 0.0;
    const int32_t first = sequence->GetFirst();
    for (int32_t n = 0; n < 4 && n < sequence->GetCount(); ++n) sequence->ReadFrame(first + n, views, time);
  }
  std::remove(path.c_str());
  return 0;
}
