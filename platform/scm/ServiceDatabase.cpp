#include "platform/scm/ServiceDatabase.h"

#include "platform/registry/Registry.h"
#include "platform/registry/ScopedKey.h"

namespace platform::scm {

namespace reg = platform::registry;

namespace {

bool ReadDword(reg::HKEY inKey, std::u16string_view inName, DWORD& outValue) {
  uint32_t type = 0, size = 4, value = 0;
  if (reg::RegQueryValueEx(inKey, inName, &type, &value, &size) != ERROR_SUCCESS) return false;
  if (type != reg::REG_DWORD || size != 4) return false;
  outValue = value;
  return true;
}

bool ReadBytes(reg::HKEY inKey, std::u16string_view inName, uint32_t& outType, std::vector<uint8_t>& outData) {
  uint32_t size = 0;
  if (reg::RegQueryValueEx(inKey, inName, &outType, nullptr, &size) != ERROR_SUCCESS) return false;
  outData.resize(size);
  if (reg::RegQueryValueEx(inKey, inName, &outType, outData.data(), &size) != ERROR_SUCCESS) return false;
  outData.resize(size);
  return true;
}

// The texts of a string or multi-string value, without terminators; raw, never expanded.
std::vector<std::u16string> ReadTexts(reg::HKEY inKey, std::u16string_view inName) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  std::vector<std::u16string> texts;
  if (!ReadBytes(inKey, inName, type, data)) return texts;
  if (type != reg::REG_SZ && type != reg::REG_EXPAND_SZ && type != reg::REG_MULTI_SZ) return texts;
  std::u16string current;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) {
      if (type != reg::REG_MULTI_SZ) break;
      if (current.empty()) break;
      texts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(unit);
    }
  }
  if (!current.empty() || (type != reg::REG_MULTI_SZ && texts.empty())) texts.push_back(std::move(current));
  return texts;
}

std::u16string ReadText(reg::HKEY inKey, std::u16string_view inName) {
  auto texts = ReadTexts(inKey, inName);
  return texts.empty() ? std::u16string() : texts.front();
}

DWORD WriteText(reg::HKEY inKey, std::u16string_view inName, std::u16string_view inText,
                uint32_t inType = reg::REG_SZ) {
  std::u16string data(inText);
  return reg::RegSetValueEx(inKey, inName, inType, data.c_str(), static_cast<uint32_t>((data.size() + 1) * 2));
}

DWORD WriteDword(reg::HKEY inKey, std::u16string_view inName, DWORD inValue) {
  return reg::RegSetValueEx(inKey, inName, reg::REG_DWORD, &inValue, 4);
}

// Sets a text value, or removes it when the text is empty.
DWORD WriteOptionalText(reg::HKEY inKey, std::u16string_view inName, std::u16string_view inText) {
  if (!inText.empty()) return WriteText(inKey, inName, inText);
  const DWORD rc = reg::RegDeleteValue(inKey, inName);
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

}  // namespace

std::vector<uint8_t> ServiceDatabase::EncodeFailureActions(const FailureActions& inActions) {
  std::vector<DWORD> words = {inActions.mResetPeriod, 0, 0, static_cast<DWORD>(inActions.mActions.size()),
                              inActions.mActions.empty() ? 0u : 1u};
  for (const SC_ACTION& action : inActions.mActions) {
    words.push_back(action.Type);
    words.push_back(action.Delay);
  }
  std::vector<uint8_t> data;
  for (DWORD word : words) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(word >> (8 * i)));
  }
  return data;
}

bool ServiceDatabase::DecodeFailureActions(const std::vector<uint8_t>& inData, FailureActions& outActions) {
  auto word = [&inData](size_t inIndex) {
    DWORD value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<DWORD>(inData[inIndex * 4 + i]) << (8 * i);
    return value;
  };
  if (inData.size() < 20 || inData.size() % 4 != 0) return false;
  const DWORD count = word(3);
  if (count > (inData.size() - 20) / 8 || inData.size() != 20 + size_t{count} * 8) return false;
  outActions.mResetPeriod = word(0);
  outActions.mActions.clear();
  for (DWORD i = 0; i < count; ++i) outActions.mActions.push_back({word(5 + 2 * i), word(6 + 2 * i)});
  return true;
}

DWORD ServiceDatabase::Load(std::vector<ServiceRecord>& outRecords) {
  outRecords.clear();
  reg::ScopedKey services;
  const DWORD rc = reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, kServicesKey, 0, reg::KEY_READ, services.Out());
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  for (uint32_t index = 0;; ++index) {
    char16_t name[reg::kMaxKeyNameLength + 1];
    uint32_t length = reg::kMaxKeyNameLength + 1;
    const DWORD enumerated = reg::RegEnumKeyEx(services, index, name, &length);
    if (enumerated == com::ERROR_NO_MORE_ITEMS) break;
    if (enumerated != ERROR_SUCCESS) return enumerated;
    reg::ScopedKey key;
    if (reg::RegOpenKeyEx(services, std::u16string_view(name, length), 0, reg::KEY_READ, key.Out()) != ERROR_SUCCESS) {
      continue;
    }
    ServiceRecord record;
    record.mName.assign(name, length);
    ServiceConfig& config = record.mConfig;
    if (!ReadDword(key, u"Type", config.mServiceType) ||
        ((config.mServiceType & ~SERVICE_INTERACTIVE_PROCESS) < SERVICE_WIN32_OWN_PROCESS &&
         config.mServiceType != SERVICE_KERNEL_DRIVER)) {
      continue;
    }
    config.mBinaryPathName = ReadText(key, u"ImagePath");
    if (config.mBinaryPathName.empty()) continue;
    if (!ReadDword(key, u"Start", config.mStartType)) config.mStartType = SERVICE_DEMAND_START;
    if (!ReadDword(key, u"ErrorControl", config.mErrorControl)) config.mErrorControl = SERVICE_ERROR_NORMAL;
    config.mDisplayName = ReadText(key, u"DisplayName");
    config.mLoadOrderGroup = ReadText(key, u"Group");
    config.mDependencies = ReadTexts(key, u"DependOnService");
    config.mServiceStartName = ReadText(key, u"ObjectName");
    record.mDescription = ReadText(key, u"Description");
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (ReadBytes(key, u"FailureActions", type, data) && type == reg::REG_BINARY) {
      DecodeFailureActions(data, record.mFailureActions);
    }
    record.mFailureActions.mRebootMessage = ReadText(key, u"RebootMessage");
    record.mFailureActions.mCommand = ReadText(key, u"FailureCommand");
    DWORD flag = 0;
    record.mFailureActionsOnNonCrashFailures = ReadDword(key, u"FailureActionsOnNonCrashFailures", flag) && flag;
    record.mDeleteFlag = ReadDword(key, u"DeleteFlag", flag) && flag;
    outRecords.push_back(std::move(record));
  }
  return ERROR_SUCCESS;
}

DWORD ServiceDatabase::Save(const ServiceRecord& inRecord) {
  reg::ScopedKey key;
  const std::u16string path = std::u16string(kServicesKey) + u"\\" + inRecord.mName;
  if (DWORD rc = reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, path, {}, 0, reg::KEY_ALL_ACCESS, key.Out(), nullptr)) {
    return rc;
  }
  const ServiceConfig& config = inRecord.mConfig;
  std::u16string dependencies;
  for (const auto& dependency : config.mDependencies) {
    dependencies += dependency;
    dependencies.push_back(u'\0');
  }
  dependencies.push_back(u'\0');
  const std::vector<uint8_t> actions = EncodeFailureActions(inRecord.mFailureActions);
  DWORD rc = ERROR_SUCCESS;
  auto step = [&rc](DWORD inResult) {
    if (rc == ERROR_SUCCESS) rc = inResult;
  };
  step(WriteDword(key, u"Type", config.mServiceType));
  step(WriteDword(key, u"Start", config.mStartType));
  step(WriteDword(key, u"ErrorControl", config.mErrorControl));
  step(WriteText(key, u"ImagePath", config.mBinaryPathName, reg::REG_EXPAND_SZ));
  step(WriteText(key, u"DisplayName", config.mDisplayName));
  step(WriteText(key, u"ObjectName", config.mServiceStartName.empty() ? u"LocalSystem" : config.mServiceStartName));
  step(WriteOptionalText(key, u"Group", config.mLoadOrderGroup));
  step(reg::RegSetValueEx(key, u"DependOnService", reg::REG_MULTI_SZ, dependencies.data(),
                          static_cast<uint32_t>(dependencies.size() * 2)));
  step(WriteOptionalText(key, u"Description", inRecord.mDescription));
  step(reg::RegSetValueEx(key, u"FailureActions", reg::REG_BINARY, actions.data(),
                          static_cast<uint32_t>(actions.size())));
  step(WriteOptionalText(key, u"RebootMessage", inRecord.mFailureActions.mRebootMessage));
  step(WriteOptionalText(key, u"FailureCommand", inRecord.mFailureActions.mCommand));
  step(WriteDword(key, u"FailureActionsOnNonCrashFailures", inRecord.mFailureActionsOnNonCrashFailures ? 1 : 0));
  step(WriteDword(key, u"DeleteFlag", inRecord.mDeleteFlag ? 1 : 0));
  return rc;
}

DWORD ServiceDatabase::Remove(std::u16string_view inName) {
  const std::u16string path = std::u16string(kServicesKey) + u"\\" + std::u16string(inName);
  const DWORD rc = reg::SHDeleteKey(reg::HKEY_LOCAL_MACHINE, path);
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

}  // namespace platform::scm
