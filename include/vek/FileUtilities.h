// File-system utilities of the base library: folder and file tests, folder creation with parents,
// folder listing with sorting and extension filters, module paths, the shell's special folders and
// the resource folders in which a program finds the images that ship with it. No function throws:
// failures are false, 0, an empty text or a null handle.
#pragma once

#include "platform/fs/Modules.h"
#include "vek/MBString.h"
#include "vek/Path.h"

#include <string>
#include <vector>

namespace vek {

// Listing flags.
enum ListFlags : int {
  kListFiles = 0x1,
  kListFolders = 0x2,
  kListBareNames = 0x4,
  kListSorted = 0x8,
};

// Appends "\" when the text names an existing folder and ends with no "\" and holds no wildcard.
void AppendSeparatorIfFolder(MBString& ioText);
// A trailing separator is ignored and a bare drive "X:" is tested as its root.
bool DirectoryExists(const MBString& inText);
// The file would open for reading; asked without opening it (a FIFO is no file).
bool FileExists(const MBString& inText);
bool MakeDirectory(const MBString& inText, bool inCreateParents);
// The text before the last "/" or "\"; "C:" becomes "C:\", nothing becomes "\" after a drive and
// "." otherwise.
std::string ParentFolderOf(const std::string& inUtf8);
bool DeleteFile(const MBString& inText);
bool SetFileHidden(const MBString& inText);
// Sets the extension (given without its dot) of the last path element; with inOnlyWhenNone an
// existing extension stays and the result is false.
bool ReplaceFileExtension(MBString& ioText, const MBString& inExtension, bool inOnlyWhenNone);

// Appends the entries of folder + pattern (Windows wildcards) and returns how many were kept.
int ListFolder(const MBString& inFolder, const MBString& inPattern, std::vector<Path>& outPaths, int inFlags);
// The entries whose lower-cased extension is one of a ":"-separated list; sorted ignoring case.
int ListFolderByExtension(const MBString& inFolder, const MBString& inExtensions, std::vector<Path>& outPaths,
                          int inFlags);
// Lower-cased ordinal order.
bool LessIgnoringCase(const MBString& inA, const MBString& inB);

// The path of a shell folder (CSIDL number, platform/fs/SpecialFolders.h) followed by "\"; just
// "\" when there is none. The owner window is not used.
MBString GetSpecialFolder(int inCsidl, void* inOwnerWindow = nullptr);
// The module that holds the base library.
platform::fs::HMODULE GetThisModule();
// The lower-cased full file name of a loaded module (the empty name: the executable); empty when
// no such module is loaded.
MBString GetModuleFileName(const MBString& inModuleName);

// The executable's folder + "/resource", the base library's module folder + "/resource" when that
// module is not the executable, and $VEKBIN + "/resource" when it is set. Built once.
const std::vector<MBString>& GetDefaultResourceFolders();
// The process's extra resource folders followed by the defaults. Built once.
const std::vector<MBString>& GetResourceFolders();

}  // namespace vek
