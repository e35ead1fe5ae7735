// Any bytes as a value in the user's own hive, which its user may write as they like: the first
// byte picks the stored type (any of the registry's, or an unknown one), the rest are the data. The
// service's readers take it with their type and size rules, as the typed query, the sized read and
// the Variant read do; nothing reads past what was stored, and a refusal is a status.
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTypes.h"
#include "vek/MBString.h"
#include "vek/Registry.h"
#include "vek/Variant.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace platform::registry;

constexpr char16_t kKey[] = u"Software\\Vek\\Fuzz";
constexpr char16_t kValue[] = u"LastActive";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize < 1 || inSize > (1 << 20)) return 0;
  const uint32_t type = inData[0] % 12;  // REG_NONE to REG_QWORD, and beyond
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kKey, u"", 0, KEY_ALL_ACCESS, &key, nullptr) != ERROR_SUCCESS)
    return 0;
  if (RegSetValueEx(key, kValue, type, inData + 1, uint32_t(inSize - 1)) == ERROR_SUCCESS) {
    uint32_t size = 0, stored = 0;
    if (RegQueryValueEx(key, kValue, &stored, nullptr, &size) == ERROR_SUCCESS) {
      std::vector<uint8_t> buffer(size);
      uint32_t got = size;
      if (RegQueryValueEx(key, kValue, &stored, buffer.data(), &got) == ERROR_SUCCESS && got > size) __builtin_trap();
    }
    for (const uint32_t flags : {RRF_RT_ANY, RRF_RT_REG_SZ, RRF_RT_REG_SZ | RRF_NOEXPAND, RRF_RT_REG_MULTI_SZ,
                                 RRF_RT_DWORD, RRF_RT_QWORD, RRF_RT_REG_BINARY}) {
      uint32_t needed = 0;
      if (RegGetValue(key, u"", kValue, flags, nullptr, nullptr, &needed) != ERROR_SUCCESS) continue;
      std::vector<uint8_t> buffer(needed);
      uint32_t got = needed;
      if (RegGetValue(key, u"", kValue, flags, nullptr, buffer.data(), &got) == ERROR_SUCCESS && got > needed)
        __builtin_trap();
    }
    vek::Variant value;
    vek::RegistryReadAnyValue(0, vek::MBString("Software\\Vek\\Fuzz"), vek::MBString("LastActive"), value);
    vek::MBString text;
    vek::RegistryReadVariant(0, vek::MBString("Software\\Vek\\Fuzz"), vek::MBString("LastActive"), text, true);
  }
  RegCloseKey(key);
  return 0;
}
