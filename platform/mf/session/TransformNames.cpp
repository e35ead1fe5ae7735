#include "platform/mf/session/TransformNames.h"

#include <cstring>

#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"

namespace platform::mf {

namespace {

// Names a derived id is made from start with this, so they meet no other name-derived id.
constexpr const char* kIdNamespace = "vek-media-transform:";

}  // namespace

GUID ClassIdOfFactory(const std::string& inFactoryName) {
  const std::string name = kIdNamespace + inFactoryName;
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(name.data()), static_cast<gssize>(name.size()));
  guint8 digest[20];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  // A name-based id (version 5, RFC 4122 variant) from the first 16 bytes of the digest.
  digest[6] = static_cast<guint8>((digest[6] & 0x0F) | 0x50);
  digest[8] = static_cast<guint8>((digest[8] & 0x3F) | 0x80);
  GUID id{};
  id.Data1 = static_cast<uint32_t>(digest[0]) << 24 | static_cast<uint32_t>(digest[1]) << 16 |
             static_cast<uint32_t>(digest[2]) << 8 | digest[3];
  id.Data2 = static_cast<uint16_t>(digest[4] << 8 | digest[5]);
  id.Data3 = static_cast<uint16_t>(digest[6] << 8 | digest[7]);
  std::memcpy(id.Data4, digest + 8, 8);
  return id;
}

bool RegisterTransformName(const GUID& inClassId, const std::string& inName) {
  using namespace registry;
  const std::u16string key = u"Software\\Classes\\CLSID\\" + com::GuidToWideString(inClassId);
  const std::u16string name = ToUtf16(inName);
  std::u16string current(name.size() + 1, u'\0');
  uint32_t size = static_cast<uint32_t>(current.size() * sizeof(char16_t));
  uint32_t type = 0;
  if (RegGetValue(HKEY_LOCAL_MACHINE, key, u"", RRF_RT_REG_SZ, &type, current.data(), &size) == ERROR_SUCCESS &&
      size == (name.size() + 1) * sizeof(char16_t) && current.compare(0, name.size(), name) == 0)
    return true;
  HKEY handle = nullptr;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, key, u"", REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, &handle, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const LSTATUS written = RegSetValueEx(handle, u"", REG_SZ, name.c_str(),
                                        static_cast<uint32_t>((name.size() + 1) * sizeof(char16_t)));
  RegCloseKey(handle);
  return written == ERROR_SUCCESS;
}

}  // namespace platform::mf
