// Registry access of the base library. Every call names a scope, the root keys tried in order:
//   0 the current user; 1 and 3 HKEY_LOCAL_MACHINE; 2 the current user, then HKEY_LOCAL_MACHINE;
//   4 HKEY_CLASSES_ROOT; 5 HKEY_USERS; 6 HKEY_USERS, and for RegistryReadValue every user in it.
// The current user is the console user's hive while a RegistryImpersonator is active in the
// process (on every thread), else HKEY_CURRENT_USER. A view of 1 is the 32-bit registry view, 2 the
// 64-bit one, anything else the process's own.
//
// Reads take the first root that has an acceptable value; a value of another type counts as
// missing there. Writes go to every root of the scope and report the last one. A path "key\value"
// names a value by its key and the name after the last backslash; "key\" names the whole key.
// Trees keep each key's Variant type in its value "__vekvartype". Nothing throws: failures are
// false, -1, an empty text or an invalid Variant.
#pragma once

#include "platform/registry/RegistryTypes.h"
#include "vek/MBString.h"
#include "vek/Variant.h"

#include <cstdint>
#include <string>

namespace vek {

using RegistryKey = platform::registry::HKEY;

// The scopes and views above by name.
inline constexpr int kRegistryCurrentUser = 0;
inline constexpr int kRegistryLocalMachine = 1;
inline constexpr int kRegistryUserThenMachine = 2;
inline constexpr int kRegistryMachine = 3;
inline constexpr int kRegistryClasses = 4;
inline constexpr int kRegistryUsers = 5;
inline constexpr int kRegistryEveryUser = 6;
inline constexpr int kRegistryView32 = 1;
inline constexpr int kRegistryView64 = 2;

// The name of the value that keeps the Variant type of a key written as a tree.
inline constexpr const char* kRegistryTypeMarker = "__vekvartype";

// The kinds of RegistryGetValueKind.
enum RegistryValueKind : int {
  kRegistryMissing = 0,
  kRegistryBinary = 1,
  kRegistryDword = 2,
  kRegistryString = 3,
  kRegistryMultiString = 4,
  kRegistryExpandString = 5,
};

// The root of the current-user scopes: the active impersonator's hive, else HKEY_CURRENT_USER.
RegistryKey CurrentUserRoot();
// The view's access flags: KEY_WOW64_32KEY for 1, KEY_WOW64_64KEY for 2, else none.
uint32_t RegistryAccessFlags(int inView);

// Low level. ioSize is the buffer's size in bytes on the way in and the value's size on the way
// out (0 when no root has it). Accepted types: REG_BINARY alone with inBinaryOnly, REG_DWORD alone
// with inDwordOnly, else the three string types.
bool RegistryQueryValue(const MBString& inKey, const MBString& inValueName, int inScope, void* outBuffer,
                        uint32_t& ioSize, bool inBinaryOnly, bool inDwordOnly, int inView = 0);
// The value's size in bytes, or -1 when missing.
int RegistryGetValueSize(const MBString& inKey, const MBString& inValueName, int inScope, int inView = 0);
int RegistryGetValueKind(const MBString& inKey, const MBString& inValueName, int inScope, int inView = 0);
// The number of sub-keys (or values) of the first root where the key opens, else 0.
int RegistryCountEntries(const MBString& inKey, int inScope, bool inSubKeys, int inView = 0);
// The name of the index-th sub-key (or value), at most 1024 characters; empty when none.
MBString RegistryEnumName(const MBString& inKey, int inScope, int inIndex, bool inSubKeys, int inView = 0);
bool RegistryKeyExists(int inScope, const MBString& inKey, int inView = 0);
// The last-write time of the key in the first root where it opens (100-ns ticks since 1601), 0 when
// it opens nowhere. It moves whenever one of the key's values is set or deleted, so a caller can
// tell that nothing was written without reading the values.
uint64_t RegistryKeyWriteTime(int inScope, const MBString& inKey, int inView = 0);

// Reads. A text value is taken up to its first terminator; a multi-string gives its first string.
bool RegistryReadVariant(int inScope, const MBString& inKey, const MBString& inValueName, MBString& outText,
                         bool inExpand, int inView = 0);
// UTF-8; empty when missing or when the path has no backslash.
std::string RegistryGetString(int inScope, const MBString& inPath, bool inExpand = false, int inView = 0);
// Any value: REG_DWORD as int, texts as string, REG_BINARY as the Variant serialised in it (or the
// bytes as a binary value when they do not decode).
bool RegistryReadAnyValue(int inScope, const MBString& inKey, const MBString& inValueName, Variant& outValue,
                          int inView = 0);
// The same for a value of a key already open.
bool RegistryReadAnyValue(RegistryKey inKey, const MBString& inValueName, Variant& outValue);
bool RegistryReadPath(int inScope, const MBString& inPath, Variant& outValue, int inView = 0);
// The value, or the invalid Variant.
Variant RegistryRead(int inScope, const MBString& inKey, const MBString& inValueName, int inView = 0);
Variant RegistryRead(int inScope, const MBString& inPath, int inView = 0);
// One value, or a whole key tree when the path ends with a backslash. Scope 6 gives a map of every
// user's value, keyed by the user's key name (undefined where that user has none).
bool RegistryReadValue(int inScope, const MBString& inPath, Variant& outValue, int inView = 0);
// A plain string read under a given root, whatever the value's type.
bool RegistryReadString(RegistryKey inRoot, const MBString& inSubKey, const MBString& inValueName,
                        std::u16string& outText, uint32_t inExtraAccess = 0);

// Writes and deletion. Keys are created as needed.
bool RegistryWriteData(const MBString& inKey, const MBString& inValueName, int inScope, const void* inData,
                       uint32_t inSize, bool inBinary, bool inDword, int inView = 0);
bool RegistryWriteString(int inScope, const MBString& inPath, const MBString& inText, int inView = 0);
// int and bool as REG_DWORD, string as REG_SZ, a double as its 8 raw bytes when asked, every other
// storable value (undefined, containers, binary, doubles) as its binary serialisation.
bool RegistryWriteValue(int inScope, const MBString& inKey, const MBString& inValueName, const Variant& inValue,
                        bool inDoubleAsRawBytes = false, int inView = 0);
bool RegistryWriteValueAt(int inScope, const MBString& inPath, const Variant& inValue, int inView = 0);
// Writes a value, or with a path ending in a backslash a map or array as a key tree. The depth
// counts key levels: 0 or 1 writes child containers as serialised values, 2 one level of sub-keys,
// a negative depth any number. With inDeleteFirst the key is deleted beforehand.
bool RegistryWriteTree(int inScope, const MBString& inPath, const Variant& inValue, int inDepth,
                       bool inDeleteFirst, bool inWriteTypeMarker, int inView = 0);
// Deletes a key with everything in it. Scope 0 is this process's own HKEY_CURRENT_USER, never the
// impersonated hive; scopes 2 and 6 are refused. outExisted (when given) is set when the key opened.
bool RegistryDeleteTree(int inScope, const MBString& inKey, bool* outExisted = nullptr, int inView = 0);
// The same with the rule of the installers' logs: scopes 0, 1, 3, 4 and 5 only, and a key that does
// not open (or a scope refused) counts as existing, so outExisted is cleared only when the deletion
// itself reported the key missing.
bool RegistryDeleteKeyTree(int inScope, const MBString& inKey, int inView, bool* outExisted = nullptr);
// Deletes a value under each root of the scope in turn (the current user, then the machine, for
// scope 2); only scopes 0 to 5 are accepted. The result is that of the last deletion made: false
// when the key opened under no root.
bool RegistryDeleteValue(const MBString& inKey, const MBString& inValueName, int inScope, int inView = 0);

}  // namespace vek
