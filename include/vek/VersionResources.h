// Version resources of files: version strings and the four version numbers, and the check for an
// early frame-server build. Missing files, files without version information and missing names
// give the empty text or zero numbers.
#pragma once

#include "vek/MBString.h"

#include <string>

namespace vek {

struct FileVersion {
  int major = 0;
  int minor = 0;
  int build = 0;
  int revision = 0;
};

// A version string such as "FileVersion" in the file's first listed language, else in 040904e4.
std::string GetVersionInfoString(const MBString& inFile, const MBString& inName);
FileVersion GetFileVersion(const MBString& inFile);
// The system folder + "\" + the name.
std::u16string GetSystemFilePath(const MBString& inName);
// True for the system's "FrameServer.dll" of version 10.0.14393 up to revision 320.
bool IsEarly14393FrameServer();

}  // namespace vek
