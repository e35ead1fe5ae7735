// The shell's file operations: copying and deleting through SHFileOperationW, translated names of
// files and folders (SHSetLocalizedName), and copies of resource libraries.
//
// A translated name is an indirect string ("@<library>,-<id>") kept with the file: in its extended
// attribute "user.vek.localizedname", or, where the file system keeps none, in a hidden file beside
// it (".<name>.localized"). A shortcut (a desktop entry, ShellLink.h) also gets its Name[<lang>]
// keys from the library's strings, so desktops show the translated name.
#pragma once

#include "platform/wintypes/HResult.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::shell {

inline constexpr uint32_t FO_MOVE = 1;
inline constexpr uint32_t FO_COPY = 2;
inline constexpr uint32_t FO_DELETE = 3;
inline constexpr uint16_t FOF_SILENT = 0x0004;
inline constexpr uint16_t FOF_NOCONFIRMATION = 0x0010;
inline constexpr uint16_t FOF_ALLOWUNDO = 0x0040;
inline constexpr uint16_t FOF_NOCONFIRMMKDIR = 0x0200;
inline constexpr uint16_t FOF_NOERRORUI = 0x0400;

// pFrom is a list of paths, each terminated, the list ending with an empty one; pTo one path.
struct SHFILEOPSTRUCTW {
  void* hwnd = nullptr;
  uint32_t wFunc = 0;
  const char16_t* pFrom = nullptr;
  const char16_t* pTo = nullptr;
  uint16_t fFlags = 0;
  bool fAnyOperationsAborted = false;
  void* hNameMappings = nullptr;
  const char16_t* lpszProgressTitle = nullptr;
};

// FO_COPY copies each source (a file, or a folder with everything in it) into pTo when that is a
// folder, else to pTo itself, making missing folders; FO_DELETE deletes each source (folders with
// their contents; there is no recycle bin, so FOF_ALLOWUNDO deletes too). Nothing is ever asked:
// the flags that suppress questions and progress change nothing. 0 on success, else the Win32
// code of the first failure (the operation stops there). Wildcards are not expanded.
int SHFileOperationW(SHFILEOPSTRUCTW* ioOperation);

// Gives a file or folder the translated name "@<inLibrary>,-<inId>". S_OK; the failure of
// resolving that string (the library's strings must hold it); HRESULT_FROM_WIN32 of the file
// system's error otherwise.
com::HRESULT SHSetLocalizedName(const char16_t* inPath, const char16_t* inLibrary, int inId);

// The translated name's source kept with a file, empty when none.
std::u16string LocalizedNameSource(std::u16string_view inPath);

// CopyFileW of a resource library "<folder>\<name>.dll": its shared object lib<name>.so and its
// strings file <name>.strings beside it (when the source has one). The result is the shared
// object's copy; with inFailIfExists an existing destination is kept and the copy fails.
bool CopyResourceLibrary(std::u16string_view inSource, std::u16string_view inDestination, bool inFailIfExists);

}  // namespace platform::shell
