#include "platform/registry/Registry.h"

#include "platform/machine/MachineRoot.h"
#include "platform/registry/Hive.h"
#include "platform/registry/KeySecurity.h"
#include "platform/registry/WideText.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

extern char** environ;

namespace platform::registry {

uint32_t MaxValueSizeOf(uint32_t inType) {
  switch (inType) {
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: return 4;
    case REG_QWORD: return 8;
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_LINK:
    case REG_MULTI_SZ: return kMaxTextValueSize;
    default: return kMaxOtherValueSize;
  }
}

namespace {

enum class Where { Machine, User, UsersRoot };

struct KeyState {
  Where mWhere = Where::Machine;
  std::string mHive;                   // a user hive's name (folded, ASCII)
  std::vector<std::u16string> mParts;  // the key's path inside its hive
  int64_t mId = 0;                     // 0: find it by its path on every call
  REGSAM mAccess = KEY_ALL_ACCESS;
  bool mPredefined = false;
};

}  // namespace

struct KeyObject {
  KeyState mState;
};

namespace {

constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
constexpr const char* kMachineHive = "HKLM";

std::mutex gHandleMutex;
// Built on first use: a library's load-time code may open keys before this file's static objects
// are constructed.
std::unordered_set<KeyObject*>& Handles() {
  static std::unordered_set<KeyObject*> handles;
  return handles;
}
std::atomic<View> gDefaultView{View::Bits64};
thread_local std::optional<uid_t> tThreadUser;

std::string OwnHiveName() { return std::to_string(geteuid()); }

bool InSystemRoot() { return machine::Kind() == machine::RootKind::System; }

std::string UsersFolder() { return machine::RootPath() + "/registry/users"; }

// Whose a user hive is: a numeric name is that user's, any other (".default") the machine's.
uid_t HiveUser(const std::string& inHive) {
  if (inHive.empty() || inHive.size() > 10 || inHive.find_first_not_of("0123456789") != std::string::npos)
    return machine::RootOwner();
  const unsigned long long id = std::stoull(inHive);
  return id >= static_cast<unsigned long long>(static_cast<uid_t>(-1)) ? machine::RootOwner() : static_cast<uid_t>(id);
}

// In a system root each user hive sits in a folder of its user's own, where SQLite also keeps the
// hive's log, so no other member can plant or read either; in a per-user root beside the others.
// A member may have taken a user's folder name first: the user's own folder beside it counts.
std::string HivePath(const KeyState& inState) {
  if (inState.mWhere == Where::Machine)
    return machine::RootPath() + "/registry/" + kMachineHive + ".db";
  if (InSystemRoot()) {
    std::string folder;
    if (machine::FindOwnFolder("registry/users/" + inState.mHive, HiveUser(inState.mHive), false, folder) != 0)
      folder = "registry/users/" + inState.mHive;
    return machine::RootPath() + "/" + folder + "/hive.db";
  }
  return machine::RootPath() + "/registry/users/" + inState.mHive + ".db";
}

// The connection to the hive of a key. In a system root a user hive's folder must be its user's
// (made for them on first need); one that anyone else made is refused, never read.
LSTATUS GetHive(const KeyState& inState, bool inCreate, std::shared_ptr<Hive>& outHive) {
  const bool machineHive = inState.mWhere == Where::Machine;
  if (!machineHive && InSystemRoot()) {
    const std::string relative = "registry/users/" + inState.mHive;
    std::string folder;
    if (const int err = machine::FindOwnFolder(relative, HiveUser(inState.mHive), inCreate, folder))
      return err == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  }
  return Hive::Get(HivePath(inState), inCreate, outHive,
                   machineHive ? machine::Sharing::GroupReads : machine::Sharing::OwnerOnly);
}

HKEY Register(const KeyState& inState) {
  auto* key = new KeyObject{inState};
  key->mState.mPredefined = false;
  std::lock_guard<std::mutex> lock(gHandleMutex);
  Handles().insert(key);
  return key;
}

LSTATUS Lookup(HKEY inKey, KeyState& outState) {
  outState = KeyState{};
  outState.mPredefined = true;
  if (inKey == HKEY_LOCAL_MACHINE) {
    outState.mWhere = Where::Machine;
    outState.mId = Hive::kRootId;
    return ERROR_SUCCESS;
  }
  if (inKey == HKEY_CURRENT_USER) {
    outState.mWhere = Where::User;
    outState.mHive = OwnHiveName();
    outState.mId = Hive::kRootId;
    return ERROR_SUCCESS;
  }
  if (inKey == HKEY_CLASSES_ROOT) {
    outState.mWhere = Where::Machine;
    outState.mParts = {u"Software", u"Classes"};
    outState.mId = 0;
    return ERROR_SUCCESS;
  }
  if (inKey == HKEY_USERS) {
    outState.mWhere = Where::UsersRoot;
    return ERROR_SUCCESS;
  }
  std::lock_guard<std::mutex> lock(gHandleMutex);
  if (!inKey || !Handles().count(inKey)) return ERROR_INVALID_HANDLE;
  outState = inKey->mState;
  return ERROR_SUCCESS;
}

LSTATUS CheckValueName(std::u16string_view inName) {
  if (inName.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  if (inName.find(u'\0') != std::u16string_view::npos) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

// Splits a sub-key path at its backslashes. One trailing backslash is allowed; a leading one or an
// empty component is a bad path; a component over 255 units or holding a control character is
// refused.
LSTATUS SplitPath(std::u16string_view inPath, std::vector<std::u16string>& outParts) {
  outParts.clear();
  if (!inPath.empty() && inPath.back() == u'\\') inPath.remove_suffix(1);
  if (inPath.empty()) return ERROR_SUCCESS;
  size_t start = 0;
  while (true) {
    const size_t end = std::min(inPath.find(u'\\', start), inPath.size());
    const std::u16string_view part = inPath.substr(start, end - start);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    if (part.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    for (char16_t c : part)
      if (c < 0x20 || c == 0x7F) return ERROR_INVALID_PARAMETER;
    outParts.emplace_back(part);
    if (end == inPath.size()) break;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// A user hive's name as a file name: ASCII letters (folded to lower case), digits, '.', '-', '_'.
LSTATUS HiveName(std::u16string_view inName, std::string& outName) {
  outName.clear();
  if (inName.empty() || inName.size() > 64 || inName == u"." || inName == u"..")
    return ERROR_INVALID_PARAMETER;
  for (char16_t c : inName) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' ||
                    c == u'-' || c == u'_';
    if (!ok) return ERROR_FILE_NOT_FOUND;  // no hive can carry such a name
    outName += static_cast<char>(c);
  }
  return ERROR_SUCCESS;
}

bool SameName(std::u16string_view inA, std::u16string_view inB) {
  if (inA.size() != inB.size()) return false;
  for (size_t i = 0; i < inA.size(); ++i)
    if (FoldUnit(inA[i]) != FoldUnit(inB[i])) return false;
  return true;
}

bool Is32BitView(REGSAM inAccess) {
  if (inAccess & KEY_WOW64_32KEY) return true;
  if (inAccess & KEY_WOW64_64KEY) return false;
  return gDefaultView.load() == View::Bits32;
}

// The 32-bit view of the machine hive: Software\X lives in Software\Wow6432Node\X, and the class
// registrations that differ between the views in Software\Classes\Wow6432Node.
void ApplyView(std::vector<std::u16string>& ioParts, bool in32Bit) {
  if (!in32Bit || ioParts.empty() || !SameName(ioParts[0], u"Software")) return;
  if (ioParts.size() == 1) {
    ioParts.emplace_back(u"Wow6432Node");
    return;
  }
  if (SameName(ioParts[1], u"Wow6432Node")) return;
  if (SameName(ioParts[1], u"Classes")) {
    static const std::u16string_view kRedirected[] = {u"CLSID", u"DirectShow", u"Interface",
                                                      u"Media Type", u"MediaFoundation"};
    if (ioParts.size() >= 3 && std::any_of(std::begin(kRedirected), std::end(kRedirected),
                                           [&](auto name) { return SameName(ioParts[2], name); }))
      ioParts.insert(ioParts.begin() + 2, u"Wow6432Node");
    return;
  }
  ioParts.insert(ioParts.begin() + 1, u"Wow6432Node");
}

// Only the superuser reaches another user's hive; anyone may read ".default".
LSTATUS CheckHiveAccess(const KeyState& inState, REGSAM inAccess) {
  if (inState.mWhere != Where::User || geteuid() == 0) return ERROR_SUCCESS;
  if (inState.mHive == OwnHiveName()) return ERROR_SUCCESS;
  if (inState.mHive == ".default" && !(inAccess & kWriteRights)) return ERROR_SUCCESS;
  return ERROR_ACCESS_DENIED;
}

REGSAM NormaliseAccess(REGSAM inAccess) {
  REGSAM out = inAccess & ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE |
                            MAXIMUM_ALLOWED);
  if (inAccess & (GENERIC_READ | GENERIC_EXECUTE)) out |= KEY_READ;
  if (inAccess & GENERIC_WRITE) out |= KEY_WRITE;
  if (inAccess & (GENERIC_ALL | MAXIMUM_ALLOWED)) out |= KEY_ALL_ACCESS;
  return out;
}

// Where an operation on inSubKey of inBase lands: the target's state, and where to start walking
// (the base's own key when the target lies below it, else the hive's root).
struct Target {
  KeyState mState;
  int64_t mStartId = Hive::kRootId;
  size_t mStartIndex = 0;
  bool mCheckBase = false;  // the start is an opened key that may have been deleted meanwhile
};

LSTATUS MakeTarget(const KeyState& inBase, std::u16string_view inSubKey, REGSAM inAccess,
                   Target& outTarget) {
  std::vector<std::u16string> parts;
  if (LSTATUS rc = SplitPath(inSubKey, parts)) return rc;
  outTarget = Target{};
  KeyState& state = outTarget.mState;
  state = inBase;
  state.mPredefined = false;
  if (inBase.mWhere == Where::UsersRoot) {
    if (parts.empty()) return ERROR_SUCCESS;
    state.mWhere = Where::User;
    if (LSTATUS rc = HiveName(parts.front(), state.mHive)) return rc;
    parts.erase(parts.begin());
    state.mParts = std::move(parts);
    state.mId = 0;
    return state.mParts.size() > kMaxKeyDepth ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  }
  std::vector<std::u16string> full = inBase.mParts;
  full.insert(full.end(), parts.begin(), parts.end());
  // An open key's own path already lies in the view it was opened in; only a path below it is
  // placed again (a 32-bit program deleting a key it opened in the 64-bit view deletes that key).
  if (state.mWhere == Where::Machine && !parts.empty()) ApplyView(full, Is32BitView(inAccess));
  if (full.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  bool below = inBase.mId != 0 && full.size() >= inBase.mParts.size();
  for (size_t i = 0; below && i < inBase.mParts.size(); ++i)
    below = SameName(full[i], inBase.mParts[i]);
  if (below) {
    outTarget.mStartId = inBase.mId;
    outTarget.mStartIndex = inBase.mParts.size();
    outTarget.mCheckBase = !inBase.mPredefined;
  }
  state.mParts = std::move(full);
  state.mId = 0;
  return ERROR_SUCCESS;
}

// Walks the target's path inside a transaction. With inCreate missing keys are made (the class
// goes to the last one); outCreated tells whether the last key was new. ERROR_FILE_NOT_FOUND
// when a key is missing and nothing may be created.
LSTATUS Walk(Hive& inHive, const Target& inTarget, bool inCreate, const std::u16string& inClass,
             int64_t& outId, bool* outCreated = nullptr) {
  if (outCreated) *outCreated = false;
  int64_t id = inTarget.mStartId;
  if (inTarget.mCheckBase) {
    bool exists = false;
    if (LSTATUS rc = inHive.KeyExists(id, exists)) return rc;
    if (!exists) return ERROR_KEY_DELETED;
  }
  const auto& parts = inTarget.mState.mParts;
  for (size_t i = inTarget.mStartIndex; i < parts.size(); ++i) {
    const std::string folded = ToUtf8(Fold(parts[i]));
    int64_t child = 0;
    if (LSTATUS rc = inHive.FindChild(id, folded, child)) return rc;
    if (child == 0) {
      if (!inCreate) return ERROR_FILE_NOT_FOUND;
      const bool last = i + 1 == parts.size();
      if (LSTATUS rc = inHive.CreateChild(id, ToUtf8(parts[i]), folded,
                                          static_cast<uint32_t>(parts[i].size()),
                                          last ? ToUtf8(inClass) : std::string(), child))
        return rc;
      if (last && outCreated) *outCreated = true;
    }
    id = child;
  }
  outId = id;
  return ERROR_SUCCESS;
}

// The id of an opened or predefined key inside a transaction of its hive.
LSTATUS ResolveKey(Hive& inHive, const KeyState& inState, bool inCreate, int64_t& outId) {
  if (inState.mId == 0) {
    Target target;
    target.mState = inState;
    return Walk(inHive, target, inCreate, {}, outId);
  }
  if (inState.mId != Hive::kRootId) {
    bool exists = false;
    if (LSTATUS rc = inHive.KeyExists(inState.mId, exists)) return rc;
    if (!exists) return ERROR_KEY_DELETED;
  }
  outId = inState.mId;
  return ERROR_SUCCESS;
}

// Runs inOp(hive, key id) on a key inside one transaction. A read of a key whose hive or path does
// not exist yet (a predefined root) gives inMissing; a write creates them.
template <class Op>
LSTATUS OnKey(const KeyState& inState, bool inWrite, LSTATUS inMissing, Op&& inOp) {
  std::shared_ptr<Hive> hive;
  LSTATUS rc = GetHive(inState, inWrite, hive);
  if (rc == ERROR_FILE_NOT_FOUND && !inWrite)
    return inState.mId == 0 || inState.mId == Hive::kRootId ? inMissing : ERROR_KEY_DELETED;
  if (rc) return rc;
  Hive::Transaction transaction(*hive, inWrite);
  if (LSTATUS begun = transaction.Status()) return begun;
  int64_t id = 0;
  rc = ResolveKey(*hive, inState, inWrite, id);
  if (rc == ERROR_FILE_NOT_FOUND && !inWrite && inState.mId == 0) return inMissing;
  if (rc) return rc;
  rc = inOp(*hive, id);
  if (rc || !inWrite) return rc;
  return transaction.Commit();
}

// The user hives present under the root, by name.
std::vector<std::string> ListHives() {
  std::vector<std::string> names;
  if (DIR* folder = opendir(UsersFolder().c_str())) {
    while (const dirent* entry = readdir(folder)) {
      std::string name = entry->d_name;
      if (InSystemRoot()) {
        // A folder per hive (another user's cannot be looked into, only root may open it).
        struct stat st {};
        const bool folder = lstat((UsersFolder() + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!folder || name == "." || name == "..") continue;
        // A user's folder beside one another member took first stands for the same hive.
        const std::string base(machine::OwnFolderBaseName(name));
        if (base != name) {
          if (st.st_uid != HiveUser(base)) continue;
          name = base;
        }
        name += ".db";
      }
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0) {
        name.resize(name.size() - 3);
        std::string checked;
        if (HiveName(ToUtf16(name), checked) == ERROR_SUCCESS && checked == name)
          names.push_back(name);
      }
    }
    closedir(folder);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

LSTATUS CopyName(const std::u16string& inName, char16_t* outName, uint32_t* ioLength) {
  if (!outName || !ioLength) return ERROR_INVALID_PARAMETER;
  if (inName.size() + 1 > *ioLength) {
    *ioLength = static_cast<uint32_t>(inName.size());
    return ERROR_MORE_DATA;
  }
  std::copy(inName.begin(), inName.end(), outName);
  outName[inName.size()] = u'\0';
  *ioLength = static_cast<uint32_t>(inName.size());
  return ERROR_SUCCESS;
}

LSTATUS CopyData(const std::string& inData, void* outData, uint32_t* ioSize) {
  if (outData && !ioSize) return ERROR_INVALID_PARAMETER;
  if (!ioSize) return ERROR_SUCCESS;
  const auto size = static_cast<uint32_t>(inData.size());
  if (outData && size > *ioSize) {
    *ioSize = size;
    return ERROR_MORE_DATA;
  }
  if (outData && size) std::memcpy(outData, inData.data(), size);
  *ioSize = size;
  return ERROR_SUCCESS;
}

// Root and the machine root's owner stand for the machine's administrators: lists never limit them.
bool ExemptFromKeyLists() {
  const uid_t user = geteuid();
  return user == 0 || user == machine::RootOwner();
}

// Applies a key's own access list to the rights asked for: refused when the list lacks one of
// them, or with inMaximum cut down to what it grants.
LSTATUS CheckKeyList(Hive& inHive, int64_t inId, bool inMaximum, REGSAM& ioAccess) {
  if (ExemptFromKeyLists()) return ERROR_SUCCESS;
  Hive::Security security;
  if (LSTATUS rc = inHive.GetSecurity(inId, security)) return rc;
  if (!security.mHasList || security.mNullList) return ERROR_SUCCESS;
  constexpr REGSAM kViews = KEY_WOW64_32KEY | KEY_WOW64_64KEY;
  const REGSAM granted = RightsGrantedBy(security.mList, geteuid());
  const REGSAM wanted = ioAccess & ~kViews;
  if ((wanted & ~granted) == 0) return ERROR_SUCCESS;
  if (!inMaximum) return ERROR_ACCESS_DENIED;
  ioAccess = (ioAccess & kViews) | (wanted & granted);
  return ERROR_SUCCESS;
}

LSTATUS OpenTarget(HKEY inKey, std::u16string_view inSubKey, REGSAM inAccess, bool inCreate,
                   std::u16string_view inClass, bool inAllowMissingHive, HKEY* outKey,
                   uint32_t* outDisposition) {
  if (!outKey) return ERROR_INVALID_PARAMETER;
  *outKey = nullptr;
  if ((inAccess & KEY_WOW64_32KEY) && (inAccess & KEY_WOW64_64KEY)) return ERROR_INVALID_PARAMETER;
  KeyState base;
  if (LSTATUS rc = Lookup(inKey, base)) return rc;
  Target target;
  if (LSTATUS rc = MakeTarget(base, inSubKey, inAccess, target)) return rc;
  KeyState& state = target.mState;
  const bool maximum = inAccess & (MAXIMUM_ALLOWED | GENERIC_ALL);
  state.mAccess = NormaliseAccess(inAccess);
  if (LSTATUS rc = CheckHiveAccess(state, state.mAccess)) {
    if (!maximum || inCreate) return rc;
    state.mAccess &= ~kWriteRights;
    if (CheckHiveAccess(state, state.mAccess)) return rc;
  }
  if (outDisposition) *outDisposition = REG_OPENED_EXISTING_KEY;
  if (state.mWhere == Where::UsersRoot) {
    *outKey = Register(state);
    return ERROR_SUCCESS;
  }

  const std::string path = HivePath(state);
  if ((state.mAccess & kWriteRights) && access(path.c_str(), F_OK) == 0 &&
      access(path.c_str(), W_OK) != 0) {
    if (!maximum || inCreate) return ERROR_ACCESS_DENIED;
    state.mAccess &= ~kWriteRights;
  }
  std::shared_ptr<Hive> hive;
  LSTATUS rc = GetHive(state, false, hive);
  if (rc == ERROR_FILE_NOT_FOUND) {
    const bool hiveRoot = state.mParts.empty();
    if (!inCreate) {
      if (!hiveRoot || !(state.mWhere == Where::Machine || inAllowMissingHive)) return rc;
      state.mId = Hive::kRootId;
      *outKey = Register(state);
      return ERROR_SUCCESS;
    }
    if (base.mWhere == Where::UsersRoot && !(base.mAccess & KEY_CREATE_SUB_KEY))
      return ERROR_ACCESS_DENIED;
    rc = GetHive(state, true, hive);
  }
  if (rc) return rc;

  Hive::Transaction transaction(*hive, inCreate);
  if (LSTATUS begun = transaction.Status()) return begun;
  int64_t id = 0;
  bool created = false;
  rc = Walk(*hive, target, false, {}, id);
  if (rc == ERROR_FILE_NOT_FOUND && inCreate) {
    if (!base.mPredefined && !(base.mAccess & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    rc = Walk(*hive, target, true, std::u16string(inClass), id, &created);
  }
  if (rc) return rc;
  if (!created) {
    if (LSTATUS checked = CheckKeyList(*hive, id, maximum && !inCreate, state.mAccess)) return checked;
  }
  if (inCreate) {
    if (LSTATUS committed = transaction.Commit()) return committed;
  }
  state.mId = id;
  if (outDisposition && created) *outDisposition = REG_CREATED_NEW_KEY;
  *outKey = Register(state);
  return ERROR_SUCCESS;
}

// Deletes the target key: alone (it must have no sub-keys) or with its whole tree.
LSTATUS DeleteTarget(HKEY inKey, std::u16string_view inSubKey, REGSAM inAccess, bool inTree,
                     bool inKeepSelf) {
  if ((inAccess & KEY_WOW64_32KEY) && (inAccess & KEY_WOW64_64KEY)) return ERROR_INVALID_PARAMETER;
  KeyState base;
  if (LSTATUS rc = Lookup(inKey, base)) return rc;
  Target target;
  if (LSTATUS rc = MakeTarget(base, inSubKey, inAccess, target)) return rc;
  const KeyState& state = target.mState;
  if (state.mWhere == Where::UsersRoot) return ERROR_ACCESS_DENIED;
  if (state.mParts.empty() && !inKeepSelf) return ERROR_ACCESS_DENIED;  // a hive's root stays
  if (LSTATUS rc = CheckHiveAccess(state, KEY_ALL_ACCESS)) return rc;
  if (inKeepSelf && inSubKey.empty() && !base.mPredefined && !(base.mAccess & KEY_SET_VALUE))
    return ERROR_ACCESS_DENIED;
  std::shared_ptr<Hive> hive;
  if (LSTATUS rc = GetHive(state, false, hive)) {
    if (rc == ERROR_FILE_NOT_FOUND && state.mParts.empty()) return ERROR_SUCCESS;  // nothing to clear
    return rc;
  }
  Hive::Transaction transaction(*hive, true);
  if (LSTATUS begun = transaction.Status()) return begun;
  int64_t id = 0;
  if (LSTATUS rc = Walk(*hive, target, false, {}, id)) return rc;
  LSTATUS rc = ERROR_SUCCESS;
  if (inTree) {
    rc = hive->DeleteTree(id, !inKeepSelf);
  } else {
    int64_t children = 0;
    rc = hive->CountChildren(id, children);
    if (!rc && children) rc = ERROR_ACCESS_DENIED;
    if (!rc) rc = hive->DeleteKey(id);
  }
  if (rc) return rc;
  return transaction.Commit();
}

uint32_t TypeFlag(uint32_t inType) {
  switch (inType) {
    case REG_NONE: return RRF_RT_REG_NONE;
    case REG_SZ: return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY: return RRF_RT_REG_BINARY;
    case REG_DWORD: return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD: return RRF_RT_REG_QWORD;
    default: return 0;
  }
}

LSTATUS QueryRaw(HKEY inKey, std::u16string_view inName, Hive::Entry& outEntry) {
  if (LSTATUS rc = CheckValueName(inName)) return rc;
  KeyState state;
  if (LSTATUS rc = Lookup(inKey, state)) return rc;
  if (!(state.mAccess & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (state.mWhere == Where::UsersRoot) return ERROR_FILE_NOT_FOUND;
  const std::string folded = ToUtf8(Fold(inName));
  return OnKey(state, false, ERROR_FILE_NOT_FOUND, [&](Hive& inHive, int64_t inId) -> LSTATUS {
    bool found = false;
    if (LSTATUS rc = inHive.GetValue(inId, folded, outEntry, found)) return rc;
    if (found && outEntry.mOversized) return ERROR_INVALID_DATA;
    return found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

std::u16string FromBytes(const std::string& inData) {
  std::u16string text(inData.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), inData.data(), text.size() * 2);
  return text;
}

std::string ToBytes(const std::u16string& inText) {
  return std::string(reinterpret_cast<const char*>(inText.data()), inText.size() * 2);
}

std::optional<std::string> LookupVariable(const std::string& inName) {
  if (inName.find('=') != std::string::npos) return std::nullopt;
  if (const char* value = std::getenv(inName.c_str())) return std::string(value);
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* text = *entry;
    const char* equals = std::strchr(text, '=');
    if (!equals || static_cast<size_t>(equals - text) != inName.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < inName.size(); ++i) {
      char a = text[i], b = inName[i];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      same = a == b;
    }
    if (same) return std::string(equals + 1);
  }
  return std::nullopt;
}

}  // namespace

LSTATUS RegOpenKeyEx(HKEY inKey, std::u16string_view inSubKey, uint32_t inOptions, REGSAM inAccess,
                     HKEY* outKey) {
  return OpenTarget(inKey, inSubKey, inAccess, false, {}, false, outKey, nullptr);
}

LSTATUS RegCreateKeyEx(HKEY inKey, std::u16string_view inSubKey, std::u16string_view inClass,
                       uint32_t inOptions, REGSAM inAccess, HKEY* outKey,
                       uint32_t* outDisposition) {
  if (inOptions & ~REG_OPTION_VOLATILE) return ERROR_INVALID_PARAMETER;
  if (inClass.size() > kMaxValueNameLength || inClass.find(u'\0') != std::u16string_view::npos)
    return ERROR_INVALID_PARAMETER;
  return OpenTarget(inKey, inSubKey, inAccess, true, inClass, false, outKey, outDisposition);
}

LSTATUS RegCloseKey(HKEY inKey) {
  if (inKey == HKEY_LOCAL_MACHINE || inKey == HKEY_CURRENT_USER || inKey == HKEY_CLASSES_ROOT ||
      inKey == HKEY_USERS)
    return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(gHandleMutex);
    if (!inKey || !Handles().erase(inKey)) return ERROR_INVALID_HANDLE;
  }
  delete inKey;
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteKeyEx(HKEY inKey, std::u16string_view inSubKey, REGSAM inAccess) {
  return DeleteTarget(inKey, inSubKey, inAccess, false, false);
}

LSTATUS RegDeleteKey(HKEY inKey, std::u16string_view inSubKey) {
  return DeleteTarget(inKey, inSubKey, 0, false, false);
}

LSTATUS SHDeleteKey(HKEY inKey, std::u16string_view inSubKey) {
  return DeleteTarget(inKey, inSubKey, 0, true, false);
}

LSTATUS RegDeleteTree(HKEY inKey, std::u16string_view inSubKey) {
  return DeleteTarget(inKey, inSubKey, 0, true, inSubKey.empty());
}

LSTATUS RegEnumKeyEx(HKEY inKey, uint32_t inIndex, char16_t* outName, uint32_t* ioNameLength) {
  if (!outName || !ioNameLength) return ERROR_INVALID_PARAMETER;
  KeyState state;
  if (LSTATUS rc = Lookup(inKey, state)) return rc;
  if (!(state.mAccess & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  if (state.mWhere == Where::UsersRoot) {
    const auto hives = ListHives();
    if (inIndex >= hives.size()) return ERROR_NO_MORE_ITEMS;
    return CopyName(ToUtf16(hives[inIndex]), outName, ioNameLength);
  }
  std::string name;
  const LSTATUS rc = OnKey(state, false, ERROR_NO_MORE_ITEMS, [&](Hive& inHive, int64_t inId) {
    bool found = false;
    if (LSTATUS failed = inHive.ChildAt(inId, inIndex, name, found)) return failed;
    return found ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
  });
  if (rc) return rc;
  return CopyName(ToUtf16(name), outName, ioNameLength);
}

LSTATUS RegEnumValue(HKEY inKey, uint32_t inIndex, char16_t* outName, uint32_t* ioNameLength,
                     uint32_t* outType, void* outData, uint32_t* ioDataSize) {
  if (!outName || !ioNameLength || (outData && !ioDataSize)) return ERROR_INVALID_PARAMETER;
  KeyState state;
  if (LSTATUS rc = Lookup(inKey, state)) return rc;
  if (!(state.mAccess & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (state.mWhere == Where::UsersRoot) return ERROR_NO_MORE_ITEMS;
  Hive::Entry entry;
  const LSTATUS rc = OnKey(state, false, ERROR_NO_MORE_ITEMS, [&](Hive& inHive, int64_t inId) {
    bool found = false;
    if (LSTATUS failed = inHive.ValueAt(inId, inIndex, entry, found)) return failed;
    return found ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
  });
  if (rc) return rc;
  if (LSTATUS copied = CopyName(ToUtf16(entry.mName), outName, ioNameLength)) return copied;
  if (outType) *outType = entry.mType;
  // The name of an oversized value is listed; its data is not handed out.
  if (entry.mOversized && ioDataSize) return ERROR_INVALID_DATA;
  return CopyData(entry.mData, outData, ioDataSize);
}

LSTATUS RegQueryInfoKey(HKEY inKey, KeyInfo* outInfo) {
  if (!outInfo) return ERROR_INVALID_PARAMETER;
  *outInfo = KeyInfo{};
  KeyState state;
  if (LSTATUS rc = Lookup(inKey, state)) return rc;
  if (!(state.mAccess & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (state.mWhere == Where::UsersRoot) {
    const auto hives = ListHives();
    outInfo->mSubKeys = static_cast<uint32_t>(hives.size());
    for (const auto& name : hives)
      outInfo->mMaxSubKeyLength = std::max<uint32_t>(outInfo->mMaxSubKeyLength, name.size());
    return ERROR_SUCCESS;
  }
  return OnKey(state, false, ERROR_SUCCESS,
               [&](Hive& inHive, int64_t inId) { return inHive.Info(inId, *outInfo); });
}

LSTATUS RegQueryValueEx(HKEY inKey, std::u16string_view inName, uint32_t* outType, void* outData,
                        uint32_t* ioSize) {
  if (outData && !ioSize) return ERROR_INVALID_PARAMETER;
  Hive::Entry entry;
  if (LSTATUS rc = QueryRaw(inKey, inName, entry)) return rc;
  if (outType) *outType = entry.mType;
  return CopyData(entry.mData, outData, ioSize);
}

LSTATUS RegSetValueEx(HKEY inKey, std::u16string_view inName, uint32_t inType, const void* inData,
                      uint32_t inSize) {
  if (LSTATUS rc = CheckValueName(inName)) return rc;
  if (inSize > kMaxValueSize || inSize > MaxValueSizeOf(inType) || (inSize && !inData)) return ERROR_INVALID_PARAMETER;
  if ((inType == REG_DWORD || inType == REG_DWORD_BIG_ENDIAN) && inSize != 4)
    return ERROR_INVALID_PARAMETER;
  if (inType == REG_QWORD && inSize != 8) return ERROR_INVALID_PARAMETER;
  KeyState state;
  if (LSTATUS rc = Lookup(inKey, state)) return rc;
  if (!(state.mAccess & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (state.mWhere == Where::UsersRoot) return ERROR_ACCESS_DENIED;
  const std::string name = ToUtf8(inName);
  const std::string folded = ToUtf8(Fold(inName));
  return OnKey(state, true, ERROR_SUCCESS, [&](Hive& inHive, int64_t inId) {
    return inHive.SetValue(inId, name, folded, static_cast<uint32_t>(inName.size()), inType,
                           inData, inSize);
  });
}

LSTATUS RegDeleteValue(HKEY inKey, std::u16string_view inName) {
  if (LSTATUS rc = CheckValueName(inName)) return rc;
  KeyState state;
  if (LSTATUS rc = Lookup(inKey, state)) return rc;
  if (!(state.mAccess & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (state.mWhere == Where::UsersRoot) return ERROR_FILE_NOT_FOUND;
  const std::string folded = ToUtf8(Fold(inName));
  std::shared_ptr<Hive> hive;
  LSTATUS rc = GetHive(state, false, hive);
  if (rc == ERROR_FILE_NOT_FOUND && (state.mId == 0 || state.mId == Hive::kRootId)) return rc;
  if (rc) return rc;
  Hive::Transaction transaction(*hive, true);
  if (LSTATUS begun = transaction.Status()) return begun;
  int64_t id = 0;
  if ((rc = ResolveKey(*hive, state, false, id))) return rc;
  bool found = false;
  if ((rc = hive->DeleteValue(id, folded, found))) return rc;
  if (!found) return ERROR_FILE_NOT_FOUND;
  return transaction.Commit();
}

LSTATUS RegGetValue(HKEY inKey, std::u16string_view inSubKey, std::u16string_view inName,
                    uint32_t inFlags, uint32_t* outType, void* outData, uint32_t* ioSize) {
  const uint32_t types = inFlags & RRF_RT_ANY;
  if (!types || (outData && !ioSize)) return ERROR_INVALID_PARAMETER;
  if ((types & RRF_RT_REG_EXPAND_SZ) && types != RRF_RT_ANY && !(inFlags & RRF_NOEXPAND))
    return ERROR_INVALID_PARAMETER;
  if ((inFlags & RRF_SUBKEY_WOW6432KEY) && (inFlags & RRF_SUBKEY_WOW6464KEY))
    return ERROR_INVALID_PARAMETER;
  const uint32_t capacity = ioSize ? *ioSize : 0;
  auto fail = [&](LSTATUS inCode) {
    if ((inFlags & RRF_ZEROONFAILURE) && outData && capacity) std::memset(outData, 0, capacity);
    return inCode;
  };

  Hive::Entry entry;
  LSTATUS rc;
  if (inSubKey.empty()) {
    rc = QueryRaw(inKey, inName, entry);
  } else {
    REGSAM access = KEY_QUERY_VALUE;
    if (inFlags & RRF_SUBKEY_WOW6432KEY) access |= KEY_WOW64_32KEY;
    if (inFlags & RRF_SUBKEY_WOW6464KEY) access |= KEY_WOW64_64KEY;
    HKEY key = nullptr;
    rc = RegOpenKeyEx(inKey, inSubKey, 0, access, &key);
    if (!rc) {
      rc = QueryRaw(key, inName, entry);
      RegCloseKey(key);
    }
  }
  if (rc) return fail(rc);

  uint32_t type = entry.mType;
  if (type == REG_EXPAND_SZ && !(inFlags & RRF_NOEXPAND)) {
    std::u16string text = FromBytes(entry.mData);
    if (const size_t end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
    entry.mData = ToBytes(ExpandEnvironmentStrings(text));
    type = REG_SZ;
  }
  const bool any = types == RRF_RT_ANY;
  if (!any && !(TypeFlag(type) & types)) return fail(ERROR_UNSUPPORTED_TYPE);
  const size_t size = entry.mData.size();
  if ((type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN) && size != 4)
    return fail(ERROR_DATATYPE_MISMATCH);
  if (type == REG_QWORD && size != 8) return fail(ERROR_DATATYPE_MISMATCH);
  if (type == REG_BINARY && types == RRF_RT_DWORD && size != 4) return fail(ERROR_DATATYPE_MISMATCH);
  if (type == REG_BINARY && types == RRF_RT_QWORD && size != 8) return fail(ERROR_DATATYPE_MISMATCH);
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    // Texts come back whole units with their terminators, however they were stored.
    if (entry.mData.size() % 2) entry.mData.push_back('\0');
    const size_t terminators = type == REG_MULTI_SZ ? 2 : 1;
    auto endsWithNul = [&](size_t inUnits) {
      const size_t n = entry.mData.size();
      if (n < inUnits * 2) return false;
      for (size_t i = n - inUnits * 2; i < n; ++i)
        if (entry.mData[i] != '\0') return false;
      return true;
    };
    if (type == REG_MULTI_SZ && entry.mData.empty()) {
      entry.mData.assign(2, '\0');
    } else if (!endsWithNul(1)) {
      entry.mData.append(2, '\0');
    }
    if (terminators == 2 && !endsWithNul(2)) entry.mData.append(2, '\0');
  }
  if (outType) *outType = type;
  rc = CopyData(entry.mData, outData, ioSize);
  return rc ? fail(rc) : rc;
}

LSTATUS RegOpenCurrentUser(REGSAM inAccess, HKEY* outKey) {
  return OpenUserHive(tThreadUser.value_or(geteuid()), inAccess, outKey);
}

LSTATUS OpenUserHive(uid_t inUser, REGSAM inAccess, HKEY* outKey) {
  return OpenTarget(HKEY_USERS, UserKeyName(inUser), inAccess, false, {}, true, outKey, nullptr);
}

std::u16string UserKeyName(uid_t inUser) { return ToUtf16(std::to_string(inUser)); }

void SetThreadUser(uid_t inUser) { tThreadUser = inUser; }

void ClearThreadUser() { tThreadUser.reset(); }

void SetDefaultView(View inView) { gDefaultView.store(inView); }

View DefaultView() { return gDefaultView.load(); }

std::u16string ExpandEnvironmentStrings(std::u16string_view inText) {
  std::u16string out;
  size_t i = 0;
  while (i < inText.size()) {
    const size_t open = inText.find(u'%', i);
    if (open == std::u16string_view::npos) {
      out.append(inText.substr(i));
      break;
    }
    out.append(inText.substr(i, open - i));
    const size_t close = inText.find(u'%', open + 1);
    if (close == std::u16string_view::npos) {
      out.append(inText.substr(open));
      break;
    }
    const std::u16string_view name = inText.substr(open + 1, close - open - 1);
    std::optional<std::string> value;
    if (!name.empty()) value = LookupVariable(ToUtf8(name));
    if (value) {
      out.append(ToUtf16(*value));
      i = close + 1;
    } else {
      // The closing sign may open the next name: "%UNSET%HOME%" still expands HOME.
      out += u'%';
      out.append(name);
      i = close;
    }
  }
  return out;
}

uint32_t ExpandEnvironmentStrings(std::u16string_view inText, char16_t* outBuffer, uint32_t inSize) {
  const std::u16string result = ExpandEnvironmentStrings(inText);
  const auto needed = static_cast<uint32_t>(result.size() + 1);
  if (outBuffer && inSize >= needed) {
    std::copy(result.begin(), result.end(), outBuffer);
    outBuffer[result.size()] = u'\0';
  }
  return needed;
}

LSTATUS RegSetKeySecurity(HKEY inKey, SECURITY_INFORMATION inInformation, const void* inDescriptor) {
  if (inInformation != DACL_SECURITY_INFORMATION || !inDescriptor) return ERROR_INVALID_PARAMETER;
  KeyState state;
  if (LSTATUS rc = Lookup(inKey, state)) return rc;
  if (state.mWhere == Where::UsersRoot || !(state.mAccess & WRITE_DAC)) return ERROR_ACCESS_DENIED;
  if (LSTATUS rc = CheckHiveAccess(state, WRITE_DAC)) return rc;
  bool present = false;
  const ACL* list = nullptr;
  if (!GetSecurityDescriptorDacl(inDescriptor, &present, &list, nullptr)) return ERROR_INVALID_SECURITY_DESCR;
  std::string bytes;
  if (present && list) {
    if (!IsWellFormedList(list, list->AclSize)) return ERROR_INVALID_ACL;
    bytes.assign(reinterpret_cast<const char*>(list), list->AclSize);
  }
  const bool listed = present && list;
  return OnKey(state, true, ERROR_FILE_NOT_FOUND, [&](Hive& inHive, int64_t inId) -> LSTATUS {
    return inHive.SetSecurity(inId, listed ? &bytes : nullptr);
  });
}

LSTATUS RegGetKeySecurity(HKEY inKey, SECURITY_INFORMATION inInformation, void* outDescriptor, uint32_t* ioSize) {
  if (!ioSize || (inInformation & ~DACL_SECURITY_INFORMATION)) return ERROR_INVALID_PARAMETER;
  KeyState state;
  if (LSTATUS rc = Lookup(inKey, state)) return rc;
  if (state.mWhere == Where::UsersRoot || !(state.mAccess & READ_CONTROL)) return ERROR_ACCESS_DENIED;
  Hive::Security security;
  LSTATUS rc = OnKey(state, false, ERROR_SUCCESS, [&](Hive& inHive, int64_t inId) -> LSTATUS {
    return inHive.GetSecurity(inId, security);
  });
  if (rc) return rc;
  constexpr uint32_t kHeader = 20;
  const bool withList = security.mHasList && !security.mNullList;
  const uint32_t size = kHeader + (withList ? uint32_t(security.mList.size()) : 0);
  if (!outDescriptor || *ioSize < size) {
    *ioSize = size;
    return com::ERROR_INSUFFICIENT_BUFFER;
  }
  auto* bytes = static_cast<uint8_t*>(outDescriptor);
  std::memset(bytes, 0, kHeader);
  bytes[0] = SECURITY_DESCRIPTOR_REVISION;
  // A key without a list of its own reads as one with a null list: nothing limits it.
  const uint16_t control = SE_SELF_RELATIVE | SE_DACL_PRESENT;
  std::memcpy(bytes + 2, &control, 2);
  if (withList) {
    const uint32_t offset = kHeader;
    std::memcpy(bytes + 16, &offset, 4);
    std::memcpy(bytes + kHeader, security.mList.data(), security.mList.size());
  }
  *ioSize = size;
  return ERROR_SUCCESS;
}

}  // namespace platform::registry
