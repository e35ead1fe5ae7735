#include "vek/Registry.h"

#include "RegistryImpersonatorImpl.h"
#include "platform/registry/Registry.h"

#include <cstring>
#include <vector>

namespace vek {

namespace reg = platform::registry;

namespace {

enum class Root { CurrentUser, Machine, Classes, Users };

// The class text that keys created here carry; it has no meaning beyond being stored.
constexpr char16_t kKeyClass[] = u"Dioramix";
// Names are read into areas of this many characters.
constexpr uint32_t kMaxNameLength = 1024;
// A value changed by another process between sizing and reading is read again this often.
constexpr int kReadAttempts = 3;

std::vector<Root> RootsOf(int inScope) {
  switch (inScope) {
    case 0: return {Root::CurrentUser};
    case 1:
    case 3: return {Root::Machine};
    case 2: return {Root::CurrentUser, Root::Machine};
    case 4: return {Root::Classes};
    case 5:
    case 6: return {Root::Users};
    default: return {};
  }
}

reg::HKEY PredefinedKey(Root inRoot) {
  switch (inRoot) {
    case Root::Machine: return reg::HKEY_LOCAL_MACHINE;
    case Root::Classes: return reg::HKEY_CLASSES_ROOT;
    case Root::Users: return reg::HKEY_USERS;
    case Root::CurrentUser: break;
  }
  return reg::HKEY_CURRENT_USER;
}

reg::LSTATUS OpenUnder(Root inRoot, const MBString& inKey, reg::REGSAM inAccess, bool inCreate, reg::HKEY& outKey) {
  outKey = nullptr;
  auto open = [&](reg::HKEY inBase) {
    if (inCreate)
      return reg::RegCreateKeyEx(inBase, inKey.GetWide(), kKeyClass, reg::REG_OPTION_NON_VOLATILE, inAccess,
                                 &outKey, nullptr);
    return reg::RegOpenKeyEx(inBase, inKey.GetWide(), 0, inAccess, &outKey);
  };
  if (inRoot == Root::CurrentUser) return RegistryImpersonatorImpl::WithCurrentUserRoot(open);
  return open(PredefinedKey(inRoot));
}

// Root iteration of the reads: the first root where the key opens and the operation succeeds.
template <typename Operation>
bool ForEachRoot(int inScope, const MBString& inKey, int inView, Operation&& inOperation) {
  for (Root root : RootsOf(inScope)) {
    reg::HKEY key = nullptr;
    if (OpenUnder(root, inKey, reg::KEY_READ | RegistryAccessFlags(inView), false, key) != reg::ERROR_SUCCESS)
      continue;
    const bool done = inOperation(key);
    reg::RegCloseKey(key);
    if (done) return true;
  }
  return false;
}

bool SplitPath(const MBString& inPath, MBString& outKey, MBString& outName) {
  const int slash = inPath.ReverseFind(MBString(u'\\'));
  if (slash < 0) return false;
  outKey = inPath.Mid(0, size_t(slash));
  outName = inPath.Mid(size_t(slash) + 1);
  return true;
}

bool IsText(uint32_t inType) {
  return inType == reg::REG_SZ || inType == reg::REG_EXPAND_SZ || inType == reg::REG_MULTI_SZ;
}

// Reads a value of an open key whole; false when it is missing or keeps changing size.
bool ReadWhole(reg::HKEY inKey, const MBString& inName, uint32_t& outType, std::vector<uint8_t>& outData) {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    uint32_t size = 0;
    if (reg::RegQueryValueEx(inKey, inName.GetWide(), &outType, nullptr, &size) != reg::ERROR_SUCCESS) return false;
    outData.assign(size ? size : 1, 0);
    uint32_t read = size;
    const reg::LSTATUS rc = reg::RegQueryValueEx(inKey, inName.GetWide(), &outType, outData.data(), &read);
    if (rc == reg::ERROR_SUCCESS) {
      outData.resize(read);
      return true;
    }
    if (rc != reg::ERROR_MORE_DATA) return false;
  }
  return false;
}

// The text of string data: up to the first terminator or the end (a multi-string's first string).
std::u16string TextOf(const std::vector<uint8_t>& inData) {
  std::u16string text(inData.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), inData.data(), text.size() * 2);
  if (const size_t end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
  return text;
}

std::vector<MBString> EnumerateNames(reg::HKEY inKey, bool inSubKeys) {
  std::vector<MBString> names;
  char16_t name[kMaxNameLength + 1];
  for (uint32_t index = 0;; ++index) {
    uint32_t length = kMaxNameLength + 1;
    const reg::LSTATUS rc = inSubKeys ? reg::RegEnumKeyEx(inKey, index, name, &length)
                                      : reg::RegEnumValue(inKey, index, name, &length, nullptr, nullptr, nullptr);
    if (rc == reg::ERROR_MORE_DATA) continue;  // a name too long to read is passed over
    if (rc != reg::ERROR_SUCCESS) break;
    names.emplace_back(length ? MBString(name, length) : MBString());
  }
  return names;
}

// An array index read from a key or value name: decimal digits only, below the number of entries
// the key has, so a stray name cannot make the array huge.
bool ArrayIndexOf(const MBString& inName, int inEntries, int& outIndex) {
  if (inName.IsEmpty() || inName.GetLength() > 9) return false;
  int index = 0;
  for (char16_t c : inName.GetWide()) {
    if (c < u'0' || c > u'9') return false;
    index = index * 10 + (c - u'0');
  }
  if (index >= inEntries) return false;
  outIndex = index;
  return true;
}

bool ReadTree(int inScope, const MBString& inKey, Variant& outValue, int inView) {
  int type = Variant::kStringMap;
  Variant marker;
  if (RegistryReadAnyValue(inScope, inKey, MBString(kRegistryTypeMarker), marker, inView) &&
      marker.GetType() == Variant::kInt) {
    const int stored = marker.AsInt();
    if (stored == Variant::kIntMap || stored == Variant::kStringMap || stored == Variant::kArray) type = stored;
  }
  outValue = Variant(Variant::Type(type));

  std::vector<MBString> subKeys;
  std::vector<MBString> values;
  const bool opened = ForEachRoot(inScope, inKey, inView, [&](reg::HKEY inOpened) {
    subKeys = EnumerateNames(inOpened, true);
    values = EnumerateNames(inOpened, false);
    return true;
  });
  if (!opened) return false;

  const MBString marked(kRegistryTypeMarker);
  const int entries = int(subKeys.size() + values.size());
  auto childOf = [&](const MBString& inName) -> Variant* {
    if (type == Variant::kArray) {
      int index = 0;
      if (!ArrayIndexOf(inName, entries, index)) return nullptr;
      return &outValue[index];
    }
    return &outValue.Child(inName.GetUTF8());
  };
  for (const MBString& name : subKeys) {
    if (Variant* child = childOf(name)) RegistryReadValue(inScope, inKey + u"\\" + name + u"\\", *child, inView);
  }
  for (const MBString& name : values) {
    if (name.IsEqual(marked, true)) continue;
    if (name.IsEmpty() && type != Variant::kStringMap) continue;
    if (Variant* child = childOf(name)) RegistryReadAnyValue(inScope, inKey, name, *child, inView);
  }
  return true;
}

bool WriteTree(int inScope, const MBString& inKey, const Variant& inValue, int inDepth, bool inMarker, int inView) {
  if (!inValue.IsMapOrArray()) return false;
  if (inMarker) {
    const int32_t type = inValue.GetType();
    if (!RegistryWriteData(inKey, MBString(kRegistryTypeMarker), inScope, &type, sizeof type, false, true, inView))
      return false;
  }
  std::vector<std::string> names;
  inValue.GetKeysAsText(names);
  const int next = inDepth == 0 ? 0 : inDepth - 1;
  for (const std::string& name : names) {
    const Variant& child = inValue.Child(name);
    const bool written = child.IsMapOrArray() && next != 0
                             ? WriteTree(inScope, inKey + u"\\" + MBString(name), child, next, inMarker, inView)
                             : RegistryWriteValue(inScope, inKey, MBString(name), child, false, inView);
    if (!written) return false;
  }
  return true;
}

}  // namespace

RegistryKey CurrentUserRoot() { return RegistryImpersonatorImpl::CurrentUserRoot(); }

uint32_t RegistryAccessFlags(int inView) {
  if (inView == 1) return reg::KEY_WOW64_32KEY;
  if (inView == 2) return reg::KEY_WOW64_64KEY;
  return 0;
}

bool RegistryQueryValue(const MBString& inKey, const MBString& inValueName, int inScope, void* outBuffer,
                        uint32_t& ioSize, bool inBinaryOnly, bool inDwordOnly, int inView) {
  const uint32_t capacity = outBuffer ? ioSize : 0;
  ioSize = 0;
  return ForEachRoot(inScope, inKey, inView, [&](reg::HKEY inOpened) {
    uint32_t type = reg::REG_NONE;
    uint32_t size = capacity;
    const reg::LSTATUS rc = reg::RegQueryValueEx(inOpened, inValueName.GetWide(), &type, outBuffer, &size);
    if (rc != reg::ERROR_SUCCESS && rc != reg::ERROR_MORE_DATA) return false;
    const bool accepted = inBinaryOnly ? type == reg::REG_BINARY
                          : inDwordOnly ? type == reg::REG_DWORD
                                        : IsText(type);
    if (!accepted) return false;
    ioSize = size;
    return rc == reg::ERROR_SUCCESS;
  });
}

int RegistryGetValueSize(const MBString& inKey, const MBString& inValueName, int inScope, int inView) {
  int size = -1;
  ForEachRoot(inScope, inKey, inView, [&](reg::HKEY inOpened) {
    uint32_t bytes = 0;
    if (reg::RegQueryValueEx(inOpened, inValueName.GetWide(), nullptr, nullptr, &bytes) != reg::ERROR_SUCCESS)
      return false;
    size = int(bytes);
    return true;
  });
  return size;
}

int RegistryGetValueKind(const MBString& inKey, const MBString& inValueName, int inScope, int inView) {
  uint32_t type = reg::REG_NONE;
  const bool found = ForEachRoot(inScope, inKey, inView, [&](reg::HKEY inOpened) {
    return reg::RegQueryValueEx(inOpened, inValueName.GetWide(), &type, nullptr, nullptr) == reg::ERROR_SUCCESS;
  });
  if (!found) return kRegistryMissing;
  switch (type) {
    case reg::REG_BINARY: return kRegistryBinary;
    case reg::REG_DWORD: return kRegistryDword;
    case reg::REG_SZ: return kRegistryString;
    case reg::REG_MULTI_SZ: return kRegistryMultiString;
    case reg::REG_EXPAND_SZ: return kRegistryExpandString;
    default: return kRegistryMissing;
  }
}

int RegistryCountEntries(const MBString& inKey, int inScope, bool inSubKeys, int inView) {
  int count = 0;
  ForEachRoot(inScope, inKey, inView, [&](reg::HKEY inOpened) {
    reg::KeyInfo info;
    if (reg::RegQueryInfoKey(inOpened, &info) == reg::ERROR_SUCCESS)
      count = int(inSubKeys ? info.mSubKeys : info.mValues);
    return true;
  });
  return count;
}

MBString RegistryEnumName(const MBString& inKey, int inScope, int inIndex, bool inSubKeys, int inView) {
  MBString result;
  if (inIndex < 0) return result;
  ForEachRoot(inScope, inKey, inView, [&](reg::HKEY inOpened) {
    char16_t name[kMaxNameLength + 1];
    uint32_t length = kMaxNameLength + 1;
    const reg::LSTATUS rc =
        inSubKeys ? reg::RegEnumKeyEx(inOpened, uint32_t(inIndex), name, &length)
                  : reg::RegEnumValue(inOpened, uint32_t(inIndex), name, &length, nullptr, nullptr, nullptr);
    if (rc != reg::ERROR_SUCCESS) return false;
    result = length ? MBString(name, length) : MBString();
    return true;
  });
  return result;
}

bool RegistryKeyExists(int inScope, const MBString& inKey, int inView) {
  return ForEachRoot(inScope, inKey, inView, [](reg::HKEY) { return true; });
}

uint64_t RegistryKeyWriteTime(int inScope, const MBString& inKey, int inView) {
  uint64_t time = 0;
  ForEachRoot(inScope, inKey, inView, [&](reg::HKEY inOpened) {
    reg::KeyInfo info;
    if (reg::RegQueryInfoKey(inOpened, &info) == reg::ERROR_SUCCESS) time = info.mLastWriteTime;
    return true;
  });
  return time;
}

bool RegistryReadVariant(int inScope, const MBString& inKey, const MBString& inValueName, MBString& outText,
                         bool inExpand, int inView) {
  // Sized and read within one root, so a value of another type or size elsewhere cannot get in
  // the way.
  return ForEachRoot(inScope, inKey, inView, [&](reg::HKEY inOpened) {
    uint32_t type = reg::REG_NONE;
    std::vector<uint8_t> data;
    if (!ReadWhole(inOpened, inValueName, type, data) || data.empty() || !IsText(type)) return false;
    std::u16string text = TextOf(data);
    if (inExpand && type == reg::REG_EXPAND_SZ) text = reg::ExpandEnvironmentStrings(text);
    outText = MBString(std::move(text));
    return true;
  });
}

std::string RegistryGetString(int inScope, const MBString& inPath, bool inExpand, int inView) {
  MBString key;
  MBString name;
  MBString text;
  if (!SplitPath(inPath, key, name) || !RegistryReadVariant(inScope, key, name, text, inExpand, inView)) return {};
  return text.ToUTF8();
}

bool RegistryReadAnyValue(int inScope, const MBString& inKey, const MBString& inValueName, Variant& outValue,
                          int inView) {
  switch (RegistryGetValueKind(inKey, inValueName, inScope, inView)) {
    case kRegistryBinary: {
      const int size = RegistryGetValueSize(inKey, inValueName, inScope, inView);
      if (size < 0) return false;
      std::vector<uint8_t> data(size_t(size > 0 ? size : 1));
      uint32_t read = uint32_t(data.size());
      if (!RegistryQueryValue(inKey, inValueName, inScope, data.data(), read, true, false, inView)) return false;
      Variant decoded;
      const int used = decoded.Deserialize(data.data(), int(read));
      if (used < 0 || (decoded.IsNull() && used != int(read))) {
        outValue = ByteBuffer(data.data(), read);
      } else {
        outValue = std::move(decoded);
      }
      return true;
    }
    case kRegistryString:
    case kRegistryMultiString:
    case kRegistryExpandString: {
      MBString text;
      if (!RegistryReadVariant(inScope, inKey, inValueName, text, true, inView)) {
        outValue = std::string();
        return false;
      }
      outValue = text;
      return true;
    }
    case kRegistryDword: {
      int32_t number = 0;
      uint32_t size = sizeof number;
      if (!RegistryQueryValue(inKey, inValueName, inScope, &number, size, false, true, inView) ||
          size != sizeof number)
        return false;
      outValue = int(number);
      return true;
    }
    default: return false;
  }
}

bool RegistryReadAnyValue(RegistryKey inKey, const MBString& inValueName, Variant& outValue) {
  uint32_t type = reg::REG_NONE;
  std::vector<uint8_t> data;
  if (!ReadWhole(inKey, inValueName, type, data)) return false;
  switch (type) {
    case reg::REG_BINARY: {
      static const uint8_t kNothing = 0;
      const uint8_t* bytes = data.empty() ? &kNothing : data.data();
      Variant decoded;
      const int used = decoded.Deserialize(bytes, int(data.size()));
      if (used < 0 || (decoded.IsNull() && used != int(data.size()))) {
        outValue = ByteBuffer(bytes, uint32_t(data.size()));
      } else {
        outValue = std::move(decoded);
      }
      return true;
    }
    case reg::REG_SZ:
    case reg::REG_MULTI_SZ:
    case reg::REG_EXPAND_SZ: {
      if (data.empty()) {
        outValue = std::string();
        return false;
      }
      std::u16string text = TextOf(data);
      if (type == reg::REG_EXPAND_SZ) text = reg::ExpandEnvironmentStrings(text);
      outValue = MBString(std::move(text));
      return true;
    }
    case reg::REG_DWORD: {
      int32_t number = 0;
      if (data.size() != sizeof number) return false;
      std::memcpy(&number, data.data(), sizeof number);
      outValue = int(number);
      return true;
    }
    default: return false;
  }
}

bool RegistryReadPath(int inScope, const MBString& inPath, Variant& outValue, int inView) {
  MBString key;
  MBString name;
  return SplitPath(inPath, key, name) && RegistryReadAnyValue(inScope, key, name, outValue, inView);
}

Variant RegistryRead(int inScope, const MBString& inKey, const MBString& inValueName, int inView) {
  Variant value;
  if (!RegistryReadAnyValue(inScope, inKey, inValueName, value, inView)) return Variant::GetInvalid();
  return value;
}

Variant RegistryRead(int inScope, const MBString& inPath, int inView) {
  Variant value;
  if (!RegistryReadPath(inScope, inPath, value, inView)) return Variant::GetInvalid();
  return value;
}

bool RegistryReadValue(int inScope, const MBString& inPath, Variant& outValue, int inView) {
  if (inScope == 6) {
    reg::HKEY users = nullptr;
    std::vector<MBString> names;
    if (reg::RegOpenKeyEx(reg::HKEY_USERS, u"", 0, reg::KEY_READ, &users) == reg::ERROR_SUCCESS) {
      names = EnumerateNames(users, true);
      reg::RegCloseKey(users);
    }
    outValue = Variant(Variant::kStringMap);
    for (const MBString& name : names) {
      Variant value;
      RegistryReadValue(5, name + u"\\" + inPath, value, inView);
      outValue[name.GetUTF8()] = value;
    }
    return true;
  }
  MBString key;
  MBString name;
  if (!SplitPath(inPath, key, name)) return false;
  if (!name.IsEmpty()) return RegistryReadAnyValue(inScope, key, name, outValue, inView);
  return ReadTree(inScope, key, outValue, inView);
}

bool RegistryReadString(RegistryKey inRoot, const MBString& inSubKey, const MBString& inValueName,
                        std::u16string& outText, uint32_t inExtraAccess) {
  reg::HKEY key = nullptr;
  if (reg::RegOpenKeyEx(inRoot, inSubKey.GetWide(), 0, reg::KEY_READ | inExtraAccess, &key) != reg::ERROR_SUCCESS)
    return false;
  uint32_t type = reg::REG_NONE;
  std::vector<uint8_t> data;
  const bool read = ReadWhole(key, inValueName, type, data);
  reg::RegCloseKey(key);
  if (!read) return false;
  outText = TextOf(data);
  return true;
}

bool RegistryWriteData(const MBString& inKey, const MBString& inValueName, int inScope, const void* inData,
                       uint32_t inSize, bool inBinary, bool inDword, int inView) {
  const uint32_t type = inBinary ? reg::REG_BINARY : inDword ? reg::REG_DWORD : reg::REG_SZ;
  bool result = false;
  for (Root root : RootsOf(inScope)) {
    reg::HKEY key = nullptr;
    if (OpenUnder(root, inKey, reg::KEY_ALL_ACCESS | RegistryAccessFlags(inView), true, key) != reg::ERROR_SUCCESS) {
      result = false;
      continue;
    }
    result = reg::RegSetValueEx(key, inValueName.GetWide(), type, inData, inSize) == reg::ERROR_SUCCESS;
    reg::RegCloseKey(key);
  }
  return result;
}

bool RegistryWriteString(int inScope, const MBString& inPath, const MBString& inText, int inView) {
  MBString key;
  MBString name;
  if (!SplitPath(inPath, key, name)) return false;
  return RegistryWriteData(key, name, inScope, inText.c_str(), uint32_t(inText.GetLength() * 2 + 2), false, false,
                           inView);
}

bool RegistryWriteValue(int inScope, const MBString& inKey, const MBString& inValueName, const Variant& inValue,
                        bool inDoubleAsRawBytes, int inView) {
  switch (inValue.GetType()) {
    case Variant::kInt:
    case Variant::kBool: {
      const int32_t number = inValue.AsInt();
      return RegistryWriteData(inKey, inValueName, inScope, &number, sizeof number, false, true, inView);
    }
    case Variant::kString: {
      const MBString text(inValue.AsString());
      return RegistryWriteData(inKey, inValueName, inScope, text.c_str(), uint32_t(text.GetLength() * 2 + 2), false,
                               false, inView);
    }
    case Variant::kDouble:
      if (inDoubleAsRawBytes) {
        const double number = inValue.AsDouble();
        return RegistryWriteData(inKey, inValueName, inScope, &number, sizeof number, true, false, inView);
      }
      [[fallthrough]];
    case Variant::kUndefined:
    case Variant::kIntMap:
    case Variant::kStringMap:
    case Variant::kArray:
    case Variant::kBinary: {
      if (inValue.GetBinarySubtype() == Variant::kScrambledSubtype) return false;
      int size = 0;
      uint8_t* data = inValue.SerializeToArray(&size);
      const bool written = data && size > 0 &&
                           RegistryWriteData(inKey, inValueName, inScope, data, uint32_t(size), true, false, inView);
      delete[] data;
      return written;
    }
    default: return false;
  }
}

bool RegistryWriteValueAt(int inScope, const MBString& inPath, const Variant& inValue, int inView) {
  MBString key;
  MBString name;
  return SplitPath(inPath, key, name) && RegistryWriteValue(inScope, key, name, inValue, false, inView);
}

bool RegistryWriteTree(int inScope, const MBString& inPath, const Variant& inValue, int inDepth, bool inDeleteFirst,
                       bool inWriteTypeMarker, int inView) {
  MBString key;
  MBString name;
  const bool split = SplitPath(inPath, key, name);
  // Deleted in the view that is written, so the other view's copy is never lost.
  if (inDeleteFirst && split) RegistryDeleteTree(inScope, key, nullptr, inView);
  if (!split) return true;
  if (!name.IsEmpty()) return RegistryWriteValue(inScope, key, name, inValue, false, inView);
  return WriteTree(inScope, key, inValue, inDepth, inWriteTypeMarker, inView);
}

bool RegistryDeleteTree(int inScope, const MBString& inKey, bool* outExisted, int inView) {
  reg::HKEY root = nullptr;
  switch (inScope) {
    case 0: root = reg::HKEY_CURRENT_USER; break;
    case 1:
    case 3: root = reg::HKEY_LOCAL_MACHINE; break;
    case 4: root = reg::HKEY_CLASSES_ROOT; break;
    case 5: root = reg::HKEY_USERS; break;
    default: return false;
  }
  reg::HKEY key = nullptr;
  if (reg::RegOpenKeyEx(root, inKey.GetWide(), 0, reg::KEY_ALL_ACCESS | RegistryAccessFlags(inView), &key) !=
      reg::ERROR_SUCCESS)
    return false;
  const reg::LSTATUS rc = reg::SHDeleteKey(key, u"");
  if (outExisted) *outExisted = rc != reg::ERROR_FILE_NOT_FOUND;
  reg::RegCloseKey(key);
  return rc == reg::ERROR_SUCCESS;
}

bool RegistryDeleteKeyTree(int inScope, const MBString& inKey, int inView, bool* outExisted) {
  bool existed = true;
  const bool deleted = RegistryDeleteTree(inScope, inKey, &existed, inView);
  if (outExisted) *outExisted = existed;
  return deleted;
}

bool RegistryDeleteValue(const MBString& inKey, const MBString& inValueName, int inScope, int inView) {
  if (inScope < 0 || inScope > 5) return false;
  bool result = false;
  for (Root root : RootsOf(inScope)) {
    reg::HKEY key = nullptr;
    if (OpenUnder(root, inKey, reg::KEY_ALL_ACCESS | RegistryAccessFlags(inView), false, key) != reg::ERROR_SUCCESS)
      continue;
    result = reg::RegDeleteValue(key, inValueName.GetWide()) == reg::ERROR_SUCCESS;
    reg::RegCloseKey(key);
  }
  return result;
}

}  // namespace vek
