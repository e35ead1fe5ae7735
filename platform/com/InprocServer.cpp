#include "platform/com/InprocServer.h"

#include "platform/dl/DynamicLibrary.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"

#include <map>
#include <mutex>
#include <string>

namespace platform::com {

namespace {

// Servers loaded so far by path, with their export (null when the library had none); a library
// that failed to load is asked again next time, as it may have been installed meanwhile.
struct Servers {
  std::mutex mutex;
  std::map<std::string, DllGetClassObjectFunction> loaded;
};

Servers& TheServers() {
  static Servers* servers = new Servers;  // never destroyed: the libraries stay loaded
  return *servers;
}

bool ReadServerPath(REFCLSID inClsid, std::string& outPath) {
  using namespace platform::registry;
  const std::u16string key = u"CLSID\\" + GuidToWideString(inClsid) + u"\\InprocServer32";
  uint32_t size = 0;
  if (RegGetValue(HKEY_CLASSES_ROOT, key, u"", RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS ||
      size < sizeof(char16_t)) {
    return false;
  }
  std::u16string text(size / sizeof(char16_t), u'\0');
  if (RegGetValue(HKEY_CLASSES_ROOT, key, u"", RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) {
    return false;
  }
  text.resize(size / sizeof(char16_t));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  if (text.empty()) return false;
  outPath = ToUtf8(text);
  return true;
}

}  // namespace

HRESULT GetInprocServerClassObject(REFCLSID inClsid, REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  std::string path;
  if (!ReadServerPath(inClsid, path)) return REGDB_E_CLASSNOTREG;
  DllGetClassObjectFunction entry = nullptr;
  {
    Servers& servers = TheServers();
    std::lock_guard lock(servers.mutex);
    auto it = servers.loaded.find(path);
    if (it != servers.loaded.end()) {
      entry = it->second;
    } else {
      platform::dl::DynamicLibrary library;
      if (!library.Open(path))
        return library.LastErrorCode() == platform::dl::DynamicLibrary::kAccessDenied ? E_ACCESSDENIED
                                                                                      : CO_E_DLLNOTFOUND;
      entry = library.Function<DllGetClassObjectFunction>(kDllGetClassObjectName);
      library.Release();
      servers.loaded.emplace(path, entry);
    }
  }
  if (entry == nullptr) return CO_E_ERRORINDLL;
  const HRESULT result = entry(inClsid, inIid, outObject);
  if (FAILED(result)) *outObject = nullptr;
  return result;
}

}  // namespace platform::com
