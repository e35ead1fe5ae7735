// Shortcuts with translated names, made in a build folder and copied to the common desktop or a
// folder of the common Start-menu programs.
#pragma once

#include <string>

namespace vek::installer {

struct ShortcutRequest {
  std::u16string mName;
  std::u16string mNameId;
  std::u16string mLocation;  // "Desktop", else a folder under the common programs
  std::u16string mDescriptionId;
  std::u16string mCommand;  // target relative to the target folder, then optionally " " and arguments
  std::u16string mTargetFolder;
  std::u16string mWorkingFolder;
  std::u16string mIconFolder;
  std::u16string mIconFile;
  std::u16string mIconIndex;
  std::u16string mHotKey;
  std::u16string mPinFlag;
  std::u16string mLibrary;  // resource library path without ".dll"
  std::u16string mBuildFolder;
};

// True when the shortcut was made and its copy reached the destination.
bool CreateLocalizedShortcut(const ShortcutRequest& inRequest);

// Marks a shortcut not to be pinned at installation; nothing happens when the shell cannot.
void SetNoPinOnInstall(const std::u16string& inFile);

}  // namespace vek::installer
