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
// The four numbers of the file's "FileVersion" string. All four are set to 0 first; false unless all
// four were found (those found before the first missing one stay set).
bool GetFileVersionNumbers(const MBString& inFile, int& outMajor, int& outMinor, int& outBuild, int& outRevision);
// The n-th (from 1) maximal run of the digits 0 to 9 in the text, read in decimal (values past the
// int range are held at its largest); false when there are fewer runs.
bool GetNthNumber(const MBString& inText, int inN, int& outValue);
// The system folder + "\" + the name.
std::u16string GetSystemFilePath(const MBString& inName);
// True for the system's "FrameServer.dll" of version 10.0.14393 up to revision 320.
bool IsEarly14393FrameServer();

}  // namespace vek
