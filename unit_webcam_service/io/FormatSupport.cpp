#include "unit_webcam_service/io/FormatSupport.h"

#include "platform/registry/Registry.h"
#include "vek/MBString.h"
#include "vek/Variant.h"

#include <atomic>
#include <vector>

namespace vek {

namespace {

namespace reg = platform::registry;

// Texts (expandable ones come back expanded, as REG_SZ) and DWORDs.
constexpr uint32_t kAcceptedTypes = reg::RRF_RT_REG_DWORD | reg::RRF_RT_REG_SZ;

// 0 not read yet, 1 false, 2 true.
std::atomic<int> sOEMFullFormatSupport{0};

bool ReadUnder(reg::HKEY inRoot, std::u16string_view inKey, std::u16string_view inName, bool inDefault,
               bool& outValue) {
  uint32_t type = 0;
  uint32_t size = 0;
  if (reg::RegGetValue(inRoot, inKey, inName, kAcceptedTypes,
                       &type, nullptr, &size) != reg::ERROR_SUCCESS) {
    return false;
  }
  std::vector<uint8_t> data(size + 2, 0);
  if (reg::RegGetValue(inRoot, inKey, inName, kAcceptedTypes,
                       &type, data.data(), &size) != reg::ERROR_SUCCESS) {
    return false;
  }
  if (type == reg::REG_DWORD) {
    uint32_t number = 0;
    for (int i = 0; i < 4 && i < int(size); ++i) number |= uint32_t(data[size_t(i)]) << (8 * i);
    outValue = number != 0;
  } else {
    std::u16string text(reinterpret_cast<const char16_t*>(data.data()), size / 2);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    Variant value;
    value = MBString(text);
    outValue = value.AsBool(inDefault);
  }
  return true;
}

}  // namespace

bool ReadRegistryBoolean(std::u16string_view inKey, std::u16string_view inName, bool inDefault) {
  bool value = inDefault;
  if (ReadUnder(reg::HKEY_CURRENT_USER, inKey, inName, inDefault, value)) return value;
  if (ReadUnder(reg::HKEY_LOCAL_MACHINE, inKey, inName, inDefault, value)) return value;
  return inDefault;
}

bool GetOEMFullFormatSupport() {
  int state = sOEMFullFormatSupport.load(std::memory_order_acquire);
  if (state == 0) {
    state = ReadRegistryBoolean(u"Software\\Vek", u"OEMFullFormatSupport", true) ? 2 : 1;
    sOEMFullFormatSupport.store(state, std::memory_order_release);
  }
  return state == 2;
}

void ResetOEMFullFormatSupportForTesting() { sOEMFullFormatSupport.store(0, std::memory_order_release); }

}  // namespace vek
