#include "platform/setupapi/DeviceNodes.h"

#include "platform/registry/Registry.h"
#include "platform/registry/ScopedKey.h"
#include "platform/registry/WideText.h"

#include <algorithm>

namespace platform::setupapi {

namespace reg = platform::registry;

namespace {

std::u16string NodePath(std::u16string_view inInstanceId) { return std::u16string(kEnumKey) + u"\\" + std::u16string(inInstanceId); }

// An instance id is three names joined by "\": no empty part, no "/" (the key layer would split it).
bool IsValidInstanceId(std::u16string_view inInstanceId) {
  if (inInstanceId.empty() || inInstanceId.size() > 200 || inInstanceId.find(u'/') != std::u16string_view::npos) return false;
  size_t parts = 1;
  for (size_t i = 0; i < inInstanceId.size(); ++i) {
    if (inInstanceId[i] != u'\\') continue;
    if (i == 0 || i + 1 == inInstanceId.size() || inInstanceId[i - 1] == u'\\') return false;
    ++parts;
  }
  return parts == 3;
}

DWORD SubKeys(reg::HKEY inKey, std::vector<std::u16string>& outNames) {
  for (uint32_t index = 0;; ++index) {
    char16_t name[reg::kMaxKeyNameLength + 1];
    uint32_t length = reg::kMaxKeyNameLength + 1;
    const DWORD rc = reg::RegEnumKeyEx(inKey, index, name, &length);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    outNames.emplace_back(name, length);
  }
}

DWORD OpenNode(std::u16string_view inInstanceId, reg::REGSAM inAccess, reg::ScopedKey& outKey) {
  if (!IsValidInstanceId(inInstanceId)) return ERROR_NO_SUCH_DEVINST;
  const DWORD rc = reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, NodePath(inInstanceId), 0, inAccess, outKey.Out());
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_NO_SUCH_DEVINST : rc;
}

}  // namespace

std::vector<uint8_t> MultiStringBytes(const std::vector<std::u16string>& inTexts) {
  std::vector<uint8_t> data;
  auto unit = [&data](char16_t inUnit) {
    data.push_back(static_cast<uint8_t>(inUnit & 0xFF));
    data.push_back(static_cast<uint8_t>(inUnit >> 8));
  };
  for (const auto& text : inTexts) {
    for (char16_t c : text) unit(c);
    unit(0);
  }
  unit(0);
  return data;
}

std::vector<std::u16string> SplitMultiString(const uint8_t* inData, size_t inSize) {
  std::vector<std::u16string> texts;
  std::u16string current;
  for (size_t i = 0; i + 1 < inSize; i += 2) {
    const char16_t unit = static_cast<char16_t>(inData[i] | (inData[i + 1] << 8));
    if (unit != 0) {
      current.push_back(unit);
      continue;
    }
    if (current.empty()) return texts;
    texts.push_back(std::move(current));
    current.clear();
  }
  if (!current.empty()) texts.push_back(std::move(current));
  return texts;
}

DWORD ListDeviceNodes(std::vector<std::u16string>& outInstanceIds) {
  outInstanceIds.clear();
  reg::ScopedKey root;
  DWORD rc = reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, kEnumKey, 0, reg::KEY_READ, root.Out());
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<std::u16string> enumerators;
  if ((rc = SubKeys(root, enumerators))) return rc;
  for (const auto& enumerator : enumerators) {
    reg::ScopedKey enumeratorKey;
    if (reg::RegOpenKeyEx(root, enumerator, 0, reg::KEY_READ, enumeratorKey.Out()) != ERROR_SUCCESS) continue;
    std::vector<std::u16string> devices;
    if (SubKeys(enumeratorKey, devices) != ERROR_SUCCESS) continue;
    for (const auto& device : devices) {
      reg::ScopedKey deviceKey;
      if (reg::RegOpenKeyEx(enumeratorKey, device, 0, reg::KEY_READ, deviceKey.Out()) != ERROR_SUCCESS) continue;
      std::vector<std::u16string> instances;
      if (SubKeys(deviceKey, instances) != ERROR_SUCCESS) continue;
      for (const auto& instance : instances) outInstanceIds.push_back(enumerator + u"\\" + device + u"\\" + instance);
    }
  }
  return ERROR_SUCCESS;
}

bool DeviceNodeExists(std::u16string_view inInstanceId) {
  reg::ScopedKey key;
  return OpenNode(inInstanceId, reg::KEY_READ, key) == ERROR_SUCCESS;
}

DWORD CreateDeviceNode(std::u16string_view inInstanceId) {
  if (!IsValidInstanceId(inInstanceId)) return ERROR_INVALID_PARAMETER;
  reg::ScopedKey key;
  uint32_t disposition = 0;
  DWORD rc = reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, NodePath(inInstanceId), {}, 0, reg::KEY_ALL_ACCESS, key.Out(), &disposition);
  if (rc != ERROR_SUCCESS) return rc;
  return disposition == reg::REG_CREATED_NEW_KEY ? ERROR_SUCCESS : ERROR_DEVINST_ALREADY_EXISTS;
}

DWORD RemoveDeviceNode(std::u16string_view inInstanceId) {
  if (!IsValidInstanceId(inInstanceId)) return ERROR_NO_SUCH_DEVINST;
  const DWORD rc = reg::SHDeleteKey(reg::HKEY_LOCAL_MACHINE, NodePath(inInstanceId));
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_NO_SUCH_DEVINST : rc;
}

DWORD ReadNodeValue(std::u16string_view inInstanceId, std::u16string_view inName, DWORD& outType,
                    std::vector<uint8_t>& outData) {
  reg::ScopedKey key;
  if (DWORD rc = OpenNode(inInstanceId, reg::KEY_READ, key)) return rc;
  uint32_t type = 0, size = 0;
  DWORD rc = reg::RegQueryValueEx(key, inName, &type, nullptr, &size);
  if (rc != ERROR_SUCCESS) return rc;
  outData.resize(size);
  rc = reg::RegQueryValueEx(key, inName, &type, outData.data(), &size);
  if (rc != ERROR_SUCCESS) return rc;
  outData.resize(size);
  outType = type;
  return ERROR_SUCCESS;
}

DWORD WriteNodeValue(std::u16string_view inInstanceId, std::u16string_view inName, DWORD inType,
                     const void* inData, uint32_t inSize) {
  reg::ScopedKey key;
  if (DWORD rc = OpenNode(inInstanceId, reg::KEY_ALL_ACCESS, key)) return rc;
  return reg::RegSetValueEx(key, inName, inType, inData, inSize);
}

std::u16string ReadNodeText(std::u16string_view inInstanceId, std::u16string_view inName) {
  DWORD type = 0;
  std::vector<uint8_t> data;
  if (ReadNodeValue(inInstanceId, inName, type, data) != ERROR_SUCCESS || type != REG_SZ) return {};
  auto texts = SplitMultiString(data.data(), data.size());
  return texts.empty() ? std::u16string() : texts.front();
}

std::vector<std::u16string> ReadNodeTexts(std::u16string_view inInstanceId, std::u16string_view inName) {
  DWORD type = 0;
  std::vector<uint8_t> data;
  if (ReadNodeValue(inInstanceId, inName, type, data) != ERROR_SUCCESS || type != REG_MULTI_SZ) return {};
  return SplitMultiString(data.data(), data.size());
}

DWORD ReadNodeNumber(std::u16string_view inInstanceId, std::u16string_view inName) {
  DWORD type = 0;
  std::vector<uint8_t> data;
  if (ReadNodeValue(inInstanceId, inName, type, data) != ERROR_SUCCESS || type != REG_DWORD || data.size() != 4) return 0;
  return data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<DWORD>(data[3]) << 24);
}

DWORD WriteNodeText(std::u16string_view inInstanceId, std::u16string_view inName, std::u16string_view inText) {
  const std::u16string text(inText);
  return WriteNodeValue(inInstanceId, inName, REG_SZ, text.c_str(), static_cast<uint32_t>((text.size() + 1) * 2));
}

DWORD WriteNodeTexts(std::u16string_view inInstanceId, std::u16string_view inName,
                     const std::vector<std::u16string>& inTexts) {
  const std::vector<uint8_t> data = MultiStringBytes(inTexts);
  return WriteNodeValue(inInstanceId, inName, REG_MULTI_SZ, data.data(), static_cast<uint32_t>(data.size()));
}

DWORD WriteNodeNumber(std::u16string_view inInstanceId, std::u16string_view inName, DWORD inValue) {
  return WriteNodeValue(inInstanceId, inName, REG_DWORD, &inValue, 4);
}

bool IsNodeEnabled(std::u16string_view inInstanceId) {
  return (ReadNodeNumber(inInstanceId, kConfigFlagsValue) & CONFIGFLAG_DISABLED) == 0;
}

std::vector<std::u16string> ServicesOfEnabledNodes() {
  std::vector<std::u16string> ids, services, folded;
  if (ListDeviceNodes(ids) != ERROR_SUCCESS) return services;
  for (const auto& id : ids) {
    if (!IsNodeEnabled(id)) continue;
    std::u16string service = ReadNodeText(id, kServiceValue);
    if (service.empty()) continue;
    const std::u16string key = reg::Fold(service);
    if (std::find(folded.begin(), folded.end(), key) != folded.end()) continue;
    folded.push_back(key);
    services.push_back(std::move(service));
  }
  return services;
}

}  // namespace platform::setupapi
