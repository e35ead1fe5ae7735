// The registry: hives of keys and typed values under the machine root.
//
// HKEY_LOCAL_MACHINE is one hive of the machine; HKEY_USERS holds one hive per user, named by the
// user's id in decimal (UserKeyName); HKEY_CURRENT_USER is the hive of this process's user;
// HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\Software\Classes. Names compare without regard to case.
// In the 32-bit view HKEY_LOCAL_MACHINE\Software lives under "Software\Wow6432Node" (and the
// class registrations under "Software\Classes\Wow6432Node"); the user hives have one view.
//
// The calls behave like their Windows namesakes: names and texts are UTF-16, data are bytes,
// results are the Windows codes of RegistryTypes.h. Every call is safe from several threads and
// several processes at once; nothing throws.
#pragma once

#include "platform/registry/RegistryTypes.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::registry {

// Keys.
LSTATUS RegOpenKeyEx(HKEY inKey, std::u16string_view inSubKey, uint32_t inOptions, REGSAM inAccess,
                     HKEY* outKey);
LSTATUS RegCreateKeyEx(HKEY inKey, std::u16string_view inSubKey, std::u16string_view inClass,
                       uint32_t inOptions, REGSAM inAccess, HKEY* outKey,
                       uint32_t* outDisposition);
LSTATUS RegCloseKey(HKEY inKey);

// Deletes a sub-key that has no sub-keys of its own (ERROR_ACCESS_DENIED otherwise). The view
// flags of inAccess choose the view of HKEY_LOCAL_MACHINE\Software.
LSTATUS RegDeleteKeyEx(HKEY inKey, std::u16string_view inSubKey, REGSAM inAccess);
LSTATUS RegDeleteKey(HKEY inKey, std::u16string_view inSubKey);

// Deletes a sub-key with all its sub-keys and values; the empty sub-key deletes inKey itself.
LSTATUS SHDeleteKey(HKEY inKey, std::u16string_view inSubKey);

// Deletes the sub-keys and values of a sub-key (of inKey itself for the empty name); a named
// sub-key is deleted as well.
LSTATUS RegDeleteTree(HKEY inKey, std::u16string_view inSubKey);

// Enumeration: sub-keys in the order of their names, compared without regard to case; values in
// the order they were first set. ioNameLength: in, the buffer's size in UTF-16 units with the
// terminator; out, the name's length without it (the length needed with ERROR_MORE_DATA).
// ERROR_NO_MORE_ITEMS past the last entry.
LSTATUS RegEnumKeyEx(HKEY inKey, uint32_t inIndex, char16_t* outName, uint32_t* ioNameLength);
LSTATUS RegEnumValue(HKEY inKey, uint32_t inIndex, char16_t* outName, uint32_t* ioNameLength,
                     uint32_t* outType, void* outData, uint32_t* ioDataSize);
LSTATUS RegQueryInfoKey(HKEY inKey, KeyInfo* outInfo);

// Values. The empty name is the key's default value. A query without a buffer reports the size;
// a buffer that is too small gives ERROR_MORE_DATA with the size needed in ioSize.
LSTATUS RegQueryValueEx(HKEY inKey, std::u16string_view inName, uint32_t* outType, void* outData,
                        uint32_t* ioSize);
// REG_DWORD data must be 4 bytes and REG_QWORD data 8 (ERROR_INVALID_PARAMETER otherwise).
LSTATUS RegSetValueEx(HKEY inKey, std::u16string_view inName, uint32_t inType, const void* inData,
                      uint32_t inSize);
LSTATUS RegDeleteValue(HKEY inKey, std::u16string_view inName);

// Reads a value of a sub-key with type rules: a type outside the RRF_RT_ flags gives
// ERROR_UNSUPPORTED_TYPE, a REG_DWORD or REG_QWORD of the wrong size ERROR_DATATYPE_MISMATCH.
// Strings come back terminated; REG_EXPAND_SZ is expanded (and reported as REG_SZ) unless
// RRF_NOEXPAND is given, and asking for RRF_RT_REG_EXPAND_SZ needs RRF_NOEXPAND.
LSTATUS RegGetValue(HKEY inKey, std::u16string_view inSubKey, std::u16string_view inName,
                    uint32_t inFlags, uint32_t* outType, void* outData, uint32_t* ioSize);

// The hive of the user the calling thread stands in for (SetThreadUser), else of the process's
// user.
LSTATUS RegOpenCurrentUser(REGSAM inAccess, HKEY* outKey);

// Another user's hive. Only the superuser may open a hive other than its own (and ".default").
LSTATUS OpenUserHive(uid_t inUser, REGSAM inAccess, HKEY* outKey);

// The name of a user's hive under HKEY_USERS.
std::u16string UserKeyName(uid_t inUser);

// The calling thread's stand-in user for RegOpenCurrentUser, set while it impersonates someone.
void SetThreadUser(uid_t inUser);
void ClearThreadUser();

// The view used when a call names neither KEY_WOW64_32KEY nor KEY_WOW64_64KEY. A program that is
// 32-bit by design sets View::Bits32 at start; the default is View::Bits64.
void SetDefaultView(View inView);
View DefaultView();

// Replaces every %NAME% whose variable is set by its value; unset names, a lone "%" and "%%"
// stay as written. Names match the environment exactly first, then without regard to case.
std::u16string ExpandEnvironmentStrings(std::u16string_view inText);

// The buffer form: returns the length of the result in UTF-16 units with its terminator and
// copies the result when it fits into inSize units.
uint32_t ExpandEnvironmentStrings(std::u16string_view inText, char16_t* outBuffer, uint32_t inSize);

}  // namespace platform::registry
