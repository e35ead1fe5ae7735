// Any bytes as a save-source document (the text form of a value naming the sources to record, their
// grid, tile sizes, names and limits): the source is started on it, reads it, lays out its grid and
// names, and is shut down. No source class is registered here, so the sources it names are never
// opened: the document's reading is what is fuzzed.
#include "unit_webcam_service/sources/SaveSource.h"
#include "unit_webcam_service/sources/SourceURI.h"

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace {

bool WaitFor(lumora::FrameSource& inSource, bool (*inDone)(int)) {
  for (int i = 0; i < 2000; ++i) {
    if (inDone(inSource.GetState())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > (1 << 16)) return 0;
  static const std::string path = "/tmp/save-source-fuzz-" + std::to_string(getpid()) + ".txt";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  const bool written = inSize == 0 || std::fwrite(inData, 1, inSize, file) == inSize;
  std::fclose(file);
  if (!written) return 0;
  {
    lumora::SaveSource source{lumora::SourceURI(vek::Path(vek::MBString(path)))};
    source.Start();
    WaitFor(source, [](int inState) { return inState == lumora::kSourceRunning || inState == lumora::kSourceFailed; });
    source.Shutdown();
    WaitFor(source, [](int inState) { return inState == lumora::kSourceStopped; });
  }
  std::remove(path.c_str());
  return 0;
}
