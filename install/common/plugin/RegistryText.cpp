#include "RegistryText.h"

#include "platform/registry/Registry.h"

namespace vek::installer {

using namespace platform::registry;

bool ReadText(HKEY inRoot, const std::u16string& inKey, const std::u16string& inName, std::u16string& outText) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(inRoot, inKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return false;
  uint32_t type = 0;
  uint32_t size = 0;
  bool read = RegQueryValueEx(key, inName, &type, nullptr, &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ);
  std::u16string text;
  if (read) {
    text.assign(size / 2 + 1, u'\0');
    read = RegQueryValueEx(key, inName, &type, text.data(), &size) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  if (!read) return false;
  text.resize(std::min<size_t>(size / 2, text.size()));
  const size_t end = text.find(u'\0');
  if (end != std::u16string::npos) text.resize(end);
  outText = text;
  return true;
}

}  // namespace vek::installer
