// The shell's special folders, by their CSIDL numbers. A user's folders are the XDG folders
// (user-dirs.dirs, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and their defaults) as POSIX
// paths; folders shared by the machine are on its system drive ("C:\ProgramData") or, for
// start menus and start-up entries, the first system-wide XDG folders.
#pragma once

#include <string>

namespace platform::fs {

inline constexpr int CSIDL_DESKTOP = 0x0000;
inline constexpr int CSIDL_PROGRAMS = 0x0002;
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_STARTUP = 0x0007;
inline constexpr int CSIDL_STARTMENU = 0x000b;
inline constexpr int CSIDL_MYMUSIC = 0x000d;
inline constexpr int CSIDL_MYVIDEO = 0x000e;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int CSIDL_FONTS = 0x0014;
inline constexpr int CSIDL_TEMPLATES = 0x0015;
inline constexpr int CSIDL_COMMON_STARTMENU = 0x0016;
inline constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
inline constexpr int CSIDL_COMMON_STARTUP = 0x0018;
inline constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
inline constexpr int CSIDL_APPDATA = 0x001a;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
inline constexpr int CSIDL_INTERNET_CACHE = 0x0020;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
inline constexpr int CSIDL_WINDOWS = 0x0024;
inline constexpr int CSIDL_SYSTEM = 0x0025;
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;
inline constexpr int CSIDL_MYPICTURES = 0x0027;
inline constexpr int CSIDL_PROFILE = 0x0028;
inline constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x002b;
inline constexpr int CSIDL_COMMON_DOCUMENTS = 0x002e;
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;
inline constexpr int CSIDL_FLAG_MASK = 0xFF00;

// The folder's path without a trailing separator (UTF-8). False for an unknown number or when the
// user's home folder cannot be found. Flag bits are ignored; the folder need not exist.
bool SpecialFolderPath(int inCsidl, std::string& outPath);

// A user folder (desktop, documents, music, videos, pictures, templates) of the user whose home is
// given: from that home's .config/user-dirs.dirs, else home + the default name. False for other
// numbers or an empty home.
bool UserSpecialFolderPath(int inCsidl, const std::string& inHome, std::string& outPath);

// The Windows system folder, "C:\Windows\System32" on the machine's system drive. Fails (empty,
// ERROR_INSUFFICIENT_BUFFER) when it takes inMaxUnits UTF-16 code units or more with its terminator.
std::string SystemDirectory(size_t inMaxUnits);

// The Windows folder, "C:\Windows", with the same rule.
std::string WindowsDirectory(size_t inMaxUnits);

}  // namespace platform::fs
