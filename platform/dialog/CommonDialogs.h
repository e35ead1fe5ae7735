// The common save dialog (GetSaveFileNameW) over the layer's save request: the filter list, the
// proposed name and folder, the overwrite prompt, and the chosen path back in the caller's buffer.
// Folders given in Windows form are mapped to the machine's (platform/fs); the chosen path comes
// back as the machine names it.
#pragma once

#include "platform/dialog/Dialog.h"

namespace platform::dialog {

// The structure sizes callers pass, as the 32-bit programs measure them: the full structure and
// the earlier one without the trailing members. Both are accepted.
inline constexpr DWORD kOpenFileNameSize = 88;
inline constexpr DWORD kOpenFileNameSize400 = 76;

inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_ENABLESIZING = 0x00800000;

// CommDlgExtendedError codes.
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

struct OPENFILENAMEW {
  DWORD lStructSize = 0;
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  // Pairs of description and pattern, each ended by a zero, the list by a second zero.
  const char16_t* lpstrFilter = nullptr;
  char16_t* lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;  // 1-based; 0 for none
  // In: the proposed name (or path); out: the chosen path. nMaxFile counts characters.
  char16_t* lpstrFile = nullptr;
  DWORD nMaxFile = 0;
  char16_t* lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  const char16_t* lpstrInitialDir = nullptr;
  const char16_t* lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;
  WORD nFileExtension = 0;
  const char16_t* lpstrDefExt = nullptr;
  LPARAM lCustData = 0;
  void* lpfnHook = nullptr;
  const char16_t* lpTemplateName = nullptr;
  void* pvReserved = nullptr;
  DWORD dwReserved = 0;
  DWORD FlagsEx = 0;
};

// TRUE with the chosen path in lpstrFile (its name's offset in nFileOffset, the offset after the
// extension's dot in nFileExtension, 0 without one); FALSE when cancelled (CommDlgExtendedError 0)
// or on an error: a wrong size, no buffer, or a path longer than the buffer (FNERR_BUFFERTOOSMALL,
// the size needed in the buffer's first character).
BOOL GetSaveFileNameW(OPENFILENAMEW* ioRequest);
DWORD CommDlgExtendedError();

}  // namespace platform::dialog
