// Shortcuts, as the shell's link object makes them (IShellLinkW with IPersistFile::Save). A saved
// shortcut is an XDG desktop entry, whatever its file name: the target and its arguments (Exec),
// the working folder (Path), the icon (Icon, and its index), the description (Comment; an indirect
// string "@<library>,-<id>" is shown in every language of the library), the show command and hot
// key. SetNoPin marks an entry that must not be pinned at installation.
#pragma once

#include "platform/wintypes/HResult.h"

#include <string>
#include <string_view>

namespace platform::shell {

class ShellLink {
public:
  com::HRESULT SetPath(std::u16string_view inPath);
  com::HRESULT SetArguments(std::u16string_view inArguments);
  com::HRESULT SetWorkingDirectory(std::u16string_view inFolder);
  com::HRESULT SetShowCmd(int inShow);
  com::HRESULT SetIconLocation(std::u16string_view inPath, int inIndex);
  com::HRESULT SetDescription(std::u16string_view inDescription);
  com::HRESULT SetHotkey(uint16_t inHotkey);

  // Writes the entry (owner-writable, readable by all, as shortcuts are). E_INVALIDARG without a
  // target path; HRESULT_FROM_WIN32 of the file system's error.
  com::HRESULT Save(std::u16string_view inFile) const;

private:
  std::u16string mPath;
  std::u16string mArguments;
  std::u16string mFolder;
  std::u16string mIcon;
  int mIconIndex = 0;
  std::u16string mDescription;
  int mShow = 1;
  uint16_t mHotkey = 0;
};

// The start-pin option of an entry: "X-Vek-NoPin=true". S_OK, or the file's failure.
com::HRESULT SetNoPin(std::u16string_view inFile);

}  // namespace platform::shell
