#include "vek/RegistrySearch.h"

#include "RegistryImpersonatorImpl.h"
#include "platform/registry/Registry.h"

namespace vek {

namespace reg = platform::registry;

namespace {

// Names are read into areas of this many characters; longer ones are passed over.
constexpr uint32_t kMaxSearchNameLength = 1024;

int ScopeOfRoot(RegistryKey inRoot) {
  if (inRoot == reg::HKEY_LOCAL_MACHINE) return 1;
  if (inRoot == reg::HKEY_CURRENT_USER || inRoot == CurrentUserRoot()) return 0;
  if (inRoot == reg::HKEY_CLASSES_ROOT) return 4;
  if (inRoot == reg::HKEY_USERS) return 5;
  return 1;
}

bool IsEmptyFilter(const Variant& inFilter) {
  return inFilter.IsNull() || (inFilter.GetType() == Variant::kString && inFilter.AsString().empty());
}

bool PassesFilter(const Variant& inValue, const Variant& inFilter) {
  // An undefined filter sets no condition, as an empty text does.
  if (inFilter.IsNull()) return true;
  if (inFilter.GetType() != Variant::kString) return inValue == inFilter;
  const std::string& pattern = inFilter.AsString();
  if (pattern.empty() || pattern == "*") return true;
  return inValue.GetType() == Variant::kString && MatchWildcard(MBString(inValue.AsString()), MBString(pattern), false);
}

uint32_t CountOf(reg::HKEY inKey, bool inSubKeys) {
  reg::KeyInfo info;
  if (reg::RegQueryInfoKey(inKey, &info) != reg::ERROR_SUCCESS) return 0;
  return inSubKeys ? info.mSubKeys : info.mValues;
}

bool NameAt(reg::HKEY inKey, uint32_t inIndex, bool inSubKey, MBString& outName) {
  char16_t name[kMaxSearchNameLength + 1];
  uint32_t length = kMaxSearchNameLength + 1;
  const reg::LSTATUS rc = inSubKey ? reg::RegEnumKeyEx(inKey, inIndex, name, &length)
                                   : reg::RegEnumValue(inKey, inIndex, name, &length, nullptr, nullptr, nullptr);
  if (rc != reg::ERROR_SUCCESS) return false;
  outName = length ? MBString(name, length) : MBString();
  return true;
}

struct Search {
  const MBString& keyPattern;
  const MBString& namePattern;
  const Variant& filter;
  std::vector<ScanRecord>& results;
  int view;
};

void ScanTree(RegistryKey inRoot, int inScope, const MBString& inKeyPath, int inDepth, const Search& inSearch) {
  reg::HKEY key = nullptr;
  if (reg::RegOpenKeyEx(inRoot, inKeyPath.GetWide(), 0, reg::KEY_READ | RegistryAccessFlags(inSearch.view), &key) !=
      reg::ERROR_SUCCESS)
    return;

  if (MatchWildcard(inKeyPath, inSearch.keyPattern, true)) {
    if (!inSearch.keyPattern.IsEmpty() && inSearch.namePattern.IsEmpty() && IsEmptyFilter(inSearch.filter)) {
      inSearch.results.push_back({inScope, inKeyPath.ToUTF8(), std::string(), Variant(std::string())});
    } else {
      const uint32_t values = CountOf(key, false);
      for (uint32_t index = 0; index < values; ++index) {
        MBString name;
        if (!NameAt(key, index, false, name) || !MatchWildcard(name, inSearch.namePattern, false)) continue;
        Variant value;
        if (!RegistryReadAnyValue(key, name, value) || !PassesFilter(value, inSearch.filter)) continue;
        inSearch.results.push_back({inScope, inKeyPath.ToUTF8(), name.ToUTF8(), std::move(value)});
      }
    }
  }

  if (inDepth != 0) {
    const uint32_t subKeys = CountOf(key, true);
    for (uint32_t index = 0; index < subKeys; ++index) {
      MBString name;
      if (!NameAt(key, index, true, name)) continue;
      // The root itself is searched with an empty path; its sub-keys take no leading "\".
      const MBString path = inKeyPath.IsEmpty() ? name : inKeyPath + MBString(u'\\') + name;
      ScanTree(inRoot, inScope, path, inDepth - 1, inSearch);
    }
  }
  reg::RegCloseKey(key);
}

}  // namespace

bool MatchWildcard(const MBString& inText, const MBString& inPattern, bool inPathMode) {
  if (inPattern.IsEmpty()) return true;
  const std::u16string text = inText.ToLower().GetWide();
  std::u16string pattern = inPattern.ToLower().GetWide();
  bool anchoredStart = true;
  bool anchoredEnd = true;
  if (pattern.front() == u'*') {
    pattern.erase(0, 1);
    anchoredStart = false;
  }
  if (!pattern.empty() && pattern.back() == u'*') {
    pattern.pop_back();
    anchoredEnd = false;
  }
  if (pattern.empty()) return true;

  for (size_t from = 0;;) {
    const size_t at = text.find(pattern, from);
    if (at == std::u16string::npos) return false;
    const size_t end = at + pattern.size();
    const bool startOk = !anchoredStart || at == 0 || (inPathMode && text[at - 1] == u'\\');
    const bool endOk = !anchoredEnd || end == text.size() || (inPathMode && text[end] == u'\\');
    if (startOk && endOk) return true;
    from = end;
  }
}

bool ScanRegistryTree(RegistryKey inRoot, const MBString& inKeyPath, const MBString& inKeyPattern,
                      const MBString& inNamePattern, const Variant& inFilter, std::vector<ScanRecord>& ioResults,
                      int inDepth, int inView) {
  const Search search{inKeyPattern, inNamePattern, inFilter, ioResults, inView};
  ScanTree(inRoot, ScopeOfRoot(inRoot), inKeyPath, inDepth, search);
  return !ioResults.empty();
}

bool ScanRegistryKey(int inScope, const MBString& inKeyPath, const MBString& inKeyPattern,
                     const MBString& inNamePattern, const Variant& inFilter, std::vector<ScanRecord>& ioResults,
                     int inDepth, int inView) {
  const Search search{inKeyPattern, inNamePattern, inFilter, ioResults, inView};
  auto currentUser = [&] {
    // Held for the whole search, so an impersonator ending meanwhile cannot close the hive under it.
    RegistryImpersonatorImpl::WithCurrentUserRoot([&](reg::HKEY inRoot) {
      ScanTree(inRoot, 0, inKeyPath, inDepth, search);
      return reg::LSTATUS(reg::ERROR_SUCCESS);
    });
  };
  switch (inScope) {
    case 0: currentUser(); break;
    case 1:
    case 3: ScanTree(reg::HKEY_LOCAL_MACHINE, 1, inKeyPath, inDepth, search); break;
    case 2:
      currentUser();
      ScanTree(reg::HKEY_LOCAL_MACHINE, 1, inKeyPath, inDepth, search);
      break;
    case 4: ScanTree(reg::HKEY_CLASSES_ROOT, 4, inKeyPath, inDepth, search); break;
    case 5: ScanTree(reg::HKEY_USERS, 5, inKeyPath, inDepth, search); break;
    case 6: {
      const int users = RegistryCountEntries(MBString(), 5, true);
      for (int index = 0; index < users; ++index) {
        const MBString user = RegistryEnumName(MBString(), 5, index, true);
        if (user.IsEmpty()) continue;
        ScanTree(reg::HKEY_USERS, 5, inKeyPath.IsEmpty() ? user : user + MBString(u'\\') + inKeyPath, inDepth, search);
      }
      break;
    }
    default: break;
  }
  return !ioResults.empty();
}

}  // namespace vek
