// Any bytes as the machine's version table: files of the simulated machine read their version
// information from it. A file found there always has its fixed numbers, one translation and a
// "FileVersion" string.
#include "platform/fs/PathMapping.h"
#include "platform/fs/VersionInfo.h"
#include "platform/machine/MachineRoot.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

const char* const kFiles[] = {"C:\\Windows\\System32\\wintrust.dll", "C:\\Windows\\System32\\FrameServer.dll"};

bool PlantFiles() {
  if (platform::machine::EnsureRoot() != 0) return false;
  for (const char* file : kFiles) {
    const std::string native = platform::fs::ToNativePath(file);
    for (size_t slash = native.find('/', 1); slash != std::string::npos; slash = native.find('/', slash + 1))
      ::mkdir(native.substr(0, slash).c_str(), 0700);
    FILE* out = std::fopen(native.c_str(), "wb");
    if (out == nullptr) return false;
    std::fclose(out);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  static const bool planted = PlantFiles();
  if (!planted || inSize > (1 << 20)) return 0;
  const std::string path = platform::machine::SubPath(platform::fs::kMachineVersionTable);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(inData, 1, inSize, out);
  std::fclose(out);

  static const platform::fs::VersionTable kNone = {nullptr, 0, "", "", ""};
  for (const char* file : kFiles) {
    platform::fs::VersionInfo info;
    if (!platform::fs::ReadVersionInfo(file, kNone, info)) continue;
    std::string value;
    if (!info.hasFixedInfo || info.translations.size() != 1 ||
        !platform::fs::QueryVersionString(info, "\\StringFileInfo\\040904e4\\FileVersion", value))
      __builtin_trap();
  }
  return 0;
}
