// Any bytes as a SubRip and as a SAMI file: the readers store what they can and never crash, and
// every stored key is a finite time.
#include "unit_webcam_service/sources/SubtitleProvider.h"
#include "unit_webcam_service/sources/SubtitleReaders.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  static const std::string path = "/tmp/vek-subtitle-fuzz-" + std::to_string(getpid()) + ".txt";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(inData, 1, inSize, file);
  std::fclose(file);
  for (int kind = 0; kind < 2; ++kind) {
    vek::SubtitleTable table;
    bool settled = false;
    const vek::MBString name(path);
    const bool read = kind == 0 ? vek::ReadSRTSubtitles(name, table, settled) : vek::ReadSAMISubtitles(name, table, settled);
    if (read && !settled) __builtin_trap();
    for (const auto& entry : table) {
      if (!std::isfinite(entry.first.GetSeconds())) __builtin_trap();
    }
    vek::SubtitleProvider provider;
    provider.GetTable() = table;
    vek::MBString text;
    provider.GetText(vek::MediaPosition(), text);
  }
  std::remove(path.c_str());
  return 0;
}
