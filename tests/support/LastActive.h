// The "LastActive" stamp the settings program writes into the current user's hive when it starts.
#pragma once

#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"

#include <string>

namespace vek::testing {

// The stamp's text, or "<no hive>" / "<missing>" so that a failing comparison says which.
inline std::string ReadLastActive() {
  using namespace platform::registry;
  HKEY user = nullptr;
  if (RegOpenCurrentUser(KEY_READ, &user) != ERROR_SUCCESS) return "<no hive>";
  char16_t text[64] = {};
  uint32_t size = sizeof text;
  const LSTATUS status = RegGetValue(user, u"Software\\Vek\\LumoraVistaro", u"LastActive", RRF_RT_REG_SZ, nullptr, text, &size);
  RegCloseKey(user);
  return status == ERROR_SUCCESS ? ToUtf8(text) : "<missing>";
}

}  // namespace vek::testing
