#include "platform/dshow/SystemDeviceEnumImpl.h"

#include "platform/devices/DeviceRecords.h"
#include "platform/dshow/DeviceMonikerImpl.h"
#include "platform/dshow/DevicePropertyPages.h"
#include "platform/dshow/EnumMonikerImpl.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"

#include <memory>

namespace platform::dshow {

namespace {

using registry::ToUtf16;

DeviceEntry EntryOf(const devices::DeviceRecord& inRecord) {
  DeviceEntry entry;
  auto add = [&](const char16_t* inName, const std::string& inText) {
    if (!inText.empty()) entry.mValues.emplace_back(inName, ToUtf16(inText));
  };
  add(u"FriendlyName", inRecord.mFriendlyName);
  add(u"DevicePath", inRecord.mDevicePath);
  add(u"Description", inRecord.mDescription);
  if (inRecord.mClsid) {
    entry.mValues.emplace_back(u"CLSID", GuidToWideString(*inRecord.mClsid));
    entry.mClsid = inRecord.mClsid;
  }
  const char16_t* transport = inRecord.mTransport == devices::Transport::KernelStreaming ? u"ks"
                              : inRecord.mTransport == devices::Transport::V4l2          ? u"v4l2"
                              : inRecord.mTransport == devices::Transport::TestPattern   ? u"testpattern"
                                                                                         : u"";
  entry.mBindValues.emplace_back(u"Transport", transport);
  entry.mBindValues.emplace_back(u"Endpoint", ToUtf16(inRecord.mEndpoint));
  if (!inRecord.mPropertyPages.empty()) entry.mBindValues.emplace_back(u"PropertyPages", PageListText(inRecord.mPropertyPages));
  if (inRecord.mTransport == devices::Transport::TestPattern) {
    entry.mBindValues.emplace_back(u"Pattern", ToUtf16(inRecord.mPattern));
    entry.mBindValues.emplace_back(u"Formats", ToUtf16(devices::FormatListText(inRecord.mFormats)));
  }
  entry.mDisplayName = u"@device:pnp:" + ToUtf16(inRecord.mDevicePath.empty() ? inRecord.mId : inRecord.mDevicePath);
  return entry;
}

// The text values of one registered instance; its "CLSID" names the class to create.
DeviceEntry EntryOf(registry::HKEY inKey, const std::u16string& inCategory, const std::u16string& inName) {
  DeviceEntry entry;
  entry.mDisplayName = u"@device:sw:" + inCategory + u"\\" + inName;
  for (uint32_t i = 0;; ++i) {
    char16_t name[registry::kMaxValueNameLength + 1];
    uint32_t length = registry::kMaxValueNameLength + 1;
    uint32_t type = 0;
    uint32_t size = 0;
    registry::LSTATUS rc = registry::RegEnumValue(inKey, i, name, &length, &type, nullptr, &size);
    if (rc == registry::ERROR_NO_MORE_ITEMS) break;
    if (rc != registry::ERROR_SUCCESS) continue;
    if (type != registry::REG_SZ && type != registry::REG_EXPAND_SZ) continue;
    std::u16string text(size / 2 + 1, u'\0');
    uint32_t bytes = static_cast<uint32_t>(text.size() * 2);
    if (registry::RegQueryValueEx(inKey, std::u16string_view(name, length), nullptr, text.data(), &bytes))
      continue;
    text.resize(bytes / 2);
    if (const size_t end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
    const std::u16string valueName(name, length);
    if (valueName == u"CLSID") {
      CLSID clsid{};
      if (ParseGuid(std::u16string_view(text), clsid)) entry.mClsid = clsid;
    }
    entry.mValues.emplace_back(valueName, std::move(text));
  }
  return entry;
}

void AddInstances(REFCLSID inCategory, EnumMonikerImpl::List& ioMonikers) {
  const std::u16string category = GuidToWideString(inCategory);
  registry::HKEY instances = nullptr;
  if (registry::RegOpenKeyEx(registry::HKEY_CLASSES_ROOT, u"CLSID\\" + category + u"\\Instance", 0,
                             registry::KEY_READ, &instances) != registry::ERROR_SUCCESS)
    return;
  for (uint32_t i = 0;; ++i) {
    char16_t name[registry::kMaxKeyNameLength + 1];
    uint32_t length = registry::kMaxKeyNameLength + 1;
    if (registry::RegEnumKeyEx(instances, i, name, &length) != registry::ERROR_SUCCESS) break;
    registry::HKEY instance = nullptr;
    const std::u16string instanceName(name, length);
    if (registry::RegOpenKeyEx(instances, instanceName, 0, registry::KEY_READ, &instance)) continue;
    ioMonikers.push_back(ComPtr<IMoniker>::Adopt(new DeviceMonikerImpl(EntryOf(instance, category, instanceName))));
    registry::RegCloseKey(instance);
  }
  registry::RegCloseKey(instances);
}

}  // namespace

bool IsDeviceInCategory(const devices::DeviceRecord& inRecord, REFCLSID inCategory) {
  if (inRecord.InCategory(inCategory)) return true;
  // Kernel-streaming video capture devices are DirectShow's video input devices.
  return inCategory == CLSID_VideoInputDeviceCategory && inRecord.InCategory(ks::KSCATEGORY_CAPTURE) &&
         inRecord.InCategory(ks::KSCATEGORY_VIDEO);
}

HRESULT SystemDeviceEnumImpl::CreateClassEnumerator(REFCLSID inCategory, IEnumMoniker** outEnum, DWORD) {
  if (outEnum == nullptr) return E_POINTER;
  *outEnum = nullptr;
  auto monikers = std::make_shared<EnumMonikerImpl::List>();
  for (const auto& record : devices::ListDeviceRecords())
    if (IsDeviceInCategory(record, inCategory))
      monikers->push_back(ComPtr<IMoniker>::Adopt(new DeviceMonikerImpl(EntryOf(record))));
  AddInstances(inCategory, *monikers);
  if (monikers->empty()) return S_FALSE;
  *outEnum = new EnumMonikerImpl(std::move(monikers));
  return S_OK;
}

void RegisterSystemDeviceEnum() {
  RegisterClass(CLSID_SystemDeviceEnum, [](REFIID inIid, void** outObject) -> HRESULT {
    auto enumerator = ComPtr<SystemDeviceEnumImpl>::Adopt(new SystemDeviceEnumImpl);
    return enumerator->QueryInterface(inIid, outObject);
  });
}

}  // namespace platform::dshow
