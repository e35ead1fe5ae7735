// Handles, result codes, access rights, value types and flags of the registry layer. Values are
// those the callers test for, so code written against the Windows registry keeps its constants.
#pragma once

#include "platform/wintypes/HResult.h"

#include <cstdint>

namespace platform::registry {

// Result of every registry call: ERROR_SUCCESS or one of the Win32 codes below.
using LSTATUS = com::DWORD;

using com::ERROR_ACCESS_DENIED;
using com::ERROR_BAD_PATHNAME;
using com::ERROR_BADDB;
using com::ERROR_BUSY;
using com::ERROR_CANTOPEN;
using com::ERROR_DATATYPE_MISMATCH;
using com::ERROR_FILE_NOT_FOUND;
using com::ERROR_INVALID_DATA;
using com::ERROR_INVALID_HANDLE;
using com::ERROR_INVALID_PARAMETER;
using com::ERROR_KEY_DELETED;
using com::ERROR_MORE_DATA;
using com::ERROR_NO_MORE_ITEMS;
using com::ERROR_NOT_ENOUGH_MEMORY;
using com::ERROR_REGISTRY_CORRUPT;
using com::ERROR_REGISTRY_IO_FAILED;
using com::ERROR_SUCCESS;
using com::ERROR_UNSUPPORTED_TYPE;

// An open key. The predefined roots are fixed values; every other handle comes from an open or
// create call and is released with RegCloseKey.
struct KeyObject;
using HKEY = KeyObject*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000u});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002u});
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t{0x80000003u});

// Access rights (REGSAM).
using REGSAM = uint32_t;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM DELETE = 0x00010000;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM WRITE_DAC = 0x00040000;
inline constexpr REGSAM WRITE_OWNER = 0x00080000;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;
inline constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;
inline constexpr REGSAM GENERIC_ALL = 0x10000000;
inline constexpr REGSAM GENERIC_EXECUTE = 0x20000000;
inline constexpr REGSAM GENERIC_WRITE = 0x40000000;
inline constexpr REGSAM GENERIC_READ = 0x80000000;

// Value types.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr uint32_t REG_LINK = 6;
inline constexpr uint32_t REG_MULTI_SZ = 7;
inline constexpr uint32_t REG_QWORD = 11;

// Create options and dispositions. Volatile keys are kept like any other (they outlive a reboot
// of the stand-in machine, which never happens while a caller could notice).
inline constexpr uint32_t REG_OPTION_NON_VOLATILE = 0x0;
inline constexpr uint32_t REG_OPTION_VOLATILE = 0x1;
inline constexpr uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// RegGetValue flags: accepted types, expansion and views.
inline constexpr uint32_t RRF_RT_REG_NONE = 0x00000001;
inline constexpr uint32_t RRF_RT_REG_SZ = 0x00000002;
inline constexpr uint32_t RRF_RT_REG_EXPAND_SZ = 0x00000004;
inline constexpr uint32_t RRF_RT_REG_BINARY = 0x00000008;
inline constexpr uint32_t RRF_RT_REG_DWORD = 0x00000010;
inline constexpr uint32_t RRF_RT_REG_MULTI_SZ = 0x00000020;
inline constexpr uint32_t RRF_RT_REG_QWORD = 0x00000040;
inline constexpr uint32_t RRF_RT_DWORD = RRF_RT_REG_BINARY | RRF_RT_REG_DWORD;
inline constexpr uint32_t RRF_RT_QWORD = RRF_RT_REG_BINARY | RRF_RT_REG_QWORD;
inline constexpr uint32_t RRF_RT_ANY = 0x0000FFFF;
inline constexpr uint32_t RRF_SUBKEY_WOW6464KEY = 0x00010000;
inline constexpr uint32_t RRF_SUBKEY_WOW6432KEY = 0x00020000;
inline constexpr uint32_t RRF_NOEXPAND = 0x10000000;
inline constexpr uint32_t RRF_ZEROONFAILURE = 0x20000000;

// Limits, in UTF-16 units.
inline constexpr uint32_t kMaxKeyNameLength = 255;
inline constexpr uint32_t kMaxValueNameLength = 16383;
inline constexpr uint32_t kMaxKeyDepth = 512;
inline constexpr uint32_t kMaxValueSize = 64u * 1024u * 1024u;
// The most a value of each type may hold, read or written: numbers their own size, texts and
// everything else well above the longest the system stores (paths, locators and command lines;
// serialised settings trees). A stored value beyond it (only a hive changed by other means holds
// one) keeps its name in the listing, but reading it is refused with ERROR_INVALID_DATA.
inline constexpr uint32_t kMaxTextValueSize = 256u * 1024u;
inline constexpr uint32_t kMaxOtherValueSize = 4u * 1024u * 1024u;
uint32_t MaxValueSizeOf(uint32_t inType);

// The registry view a key is opened in when the caller names none.
enum class View { Bits64, Bits32 };

// What RegQueryInfoKey reports. Lengths are in UTF-16 units without a terminator, the longest
// value in bytes; the write time counts 100-nanosecond ticks since 1601-01-01 UTC.
struct KeyInfo {
  uint32_t mSubKeys = 0;
  uint32_t mMaxSubKeyLength = 0;
  uint32_t mMaxClassLength = 0;
  uint32_t mValues = 0;
  uint32_t mMaxValueNameLength = 0;
  uint32_t mMaxValueLength = 0;
  uint64_t mLastWriteTime = 0;
};

}  // namespace platform::registry
