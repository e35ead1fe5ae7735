// Any bytes as a user's hive file, which its user may write as they like and a root service opens:
// the hive is opened through HKEY_USERS and walked, its keys and values enumerated and each value
// read with the size the registry reports. A file that is no hive is a status, never a crash.
#include "fuzz/FuzzFolder.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTypes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace platform::registry;

std::string gHive;

void Walk(HKEY inKey, int inDepth) {
  for (uint32_t index = 0; index < 64; ++index) {
    char16_t name[256];
    uint32_t length = 256, type = 0, size = 0;
    if (RegEnumValue(inKey, index, name, &length, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<uint8_t> data(size);
    uint32_t got = size;
    if (RegQueryValueEx(inKey, std::u16string_view(name, length), &type, data.data(), &got) == ERROR_SUCCESS &&
        got > size)
      __builtin_trap();  // more than the size the registry gave
  }
  if (inDepth >= 4) return;
  for (uint32_t index = 0; index < 64; ++index) {
    char16_t name[256];
    uint32_t length = 256;
    if (RegEnumKeyEx(inKey, index, name, &length) != ERROR_SUCCESS) break;
    HKEY child = nullptr;
    if (RegOpenKeyEx(inKey, std::u16string_view(name, length), 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
    Walk(child, inDepth + 1);
    RegCloseKey(child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = vek::fuzz::MakeFuzzFolder("hive-file-fuzz");
  setenv("VEK_MACHINE_ROOT", folder.c_str(), 1);
  const std::string registry = folder + "/registry";
  mkdir(registry.c_str(), 0700);
  mkdir((registry + "/users").c_str(), 0700);
  gHive = registry + "/users/fuzz.db";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > (1 << 20)) return 0;
  // A new file each time (the registry opens a replaced hive afresh), without the last one's log.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) std::remove((gHive + suffix).c_str());
  const std::string written = gHive + ".new";
  FILE* file = std::fopen(written.c_str(), "wb");
  if (!file) return 0;
  const bool complete = inSize == 0 || std::fwrite(inData, 1, inSize, file) == inSize;
  std::fclose(file);
  if (!complete || std::rename(written.c_str(), gHive.c_str()) != 0) return 0;
  HKEY hive = nullptr;
  if (RegOpenKeyEx(HKEY_USERS, u"fuzz", 0, KEY_READ, &hive) == ERROR_SUCCESS) {
    Walk(hive, 0);
    RegCloseKey(hive);
  }
  return 0;
}
