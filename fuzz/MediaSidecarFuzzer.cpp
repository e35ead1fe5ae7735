// Any bytes as a movie's sidecar file: what loads saves and loads again.
#include "unit_webcam_service/io/MediaSidecar.h"
#include "vek/Path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A folder of the fuzzer's own for the sidecar: in the machine root scripts/fuzz makes and removes,
// else a new one under /tmp.
const std::string& Folder() {
  static const std::string folder = [] {
    if (const char* root = std::getenv("VEK_MACHINE_ROOT"); root != nullptr && *root != 0) {
      const std::string inRoot = std::string(root) + "/sidecar-fuzz";
      mkdir(inRoot.c_str(), 0700);
      return inRoot;
    }
    char name[] = "/tmp/vek-sidecar-fuzz-XXXXXX";
    return std::string(mkdtemp(name) != nullptr ? name : "/tmp");
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > (1 << 20)) return 0;
  const vek::Path movie(vek::MBString(Folder() + "/movie.avi"));
  // Where the sidecar of a movie lives: ".Lumora/<name>.LumoraInfo" beside it.
  mkdir((Folder() + "/.Lumora").c_str(), 0700);
  const std::string sidecarFile = Folder() + "/.Lumora/movie.avi.LumoraInfo";
  FILE* out = std::fopen(sidecarFile.c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(inData, 1, inSize, out);
  std::fclose(out);
  lumora::MediaSidecar sidecar;
  if (!sidecar.Load(movie, false)) return 0;
  // What loaded is written back in its own place and must load again.
  if (!sidecar.Save(vek::Path(), false)) return 0;
  lumora::MediaSidecar again;
  if (!again.Load(movie, false)) __builtin_trap();
  return 0;
}
