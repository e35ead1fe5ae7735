// Loads a library of the family and reports the outcome as a status. Family libraries are found by
// name: each records its own full path under HKEY_LOCAL_MACHINE\Software\Vek\Dlls (32-bit view)
// when it is loaded, and the installation records them there first.
//
// Only absolute paths are loaded: there is no search of the system's library path or of the
// current folder, and a file that anyone but its owner (root or this process's user) may write is
// refused, since a loaded library runs with the rights of the process.
// A name "X" stands for the file "libX.so" (the "X.dll" of the family's other platform).
#pragma once

#include "platform/dl/DynamicLibrary.h"
#include "vek/MBString.h"
#include "vek/Status.h"

#include <vector>

namespace vek {

class LibraryLoader {
public:
  // Loads inName at once when it is not empty.
  explicit LibraryLoader(const MBString& inName = MBString(), bool inFreeOnDestruction = true);
  ~LibraryLoader();
  LibraryLoader(const LibraryLoader&) = delete;
  LibraryLoader& operator=(const LibraryLoader&) = delete;

  // Loads a library file; true when it loaded. The status holds 0x100200 with the file name in
  // "FILE" otherwise.
  bool Load(const MBString& inFileName);
  // Loads the path recorded for a name; an absent value gives an empty path, which fails.
  bool LoadFromRegistry(const MBString& inName);
  // The search folders first, then the recorded path.
  bool LoadFromSearchPath(const MBString& inName);

  bool IsLoaded() const { return mModule.IsOpen(); }
  const platform::dl::DynamicLibrary& GetModule() const { return mModule; }
  const Status& GetStatus() const { return mStatus; }
  Status& GetStatus() { return mStatus; }

  // An export by name, or null.
  void* GetFunction(const char* inName) const { return mModule.IsOpen() ? mModule.Symbol(inName) : nullptr; }
  template <typename F>
  F GetFunction(const char* inName) const {
    return reinterpret_cast<F>(GetFunction(inName));
  }

  // Folders tried first by LoadFromSearchPath, in order; empty unless a program adds to it.
  static std::vector<MBString>& SearchFolders();

  // The file of a family library's name ("VekResource" -> "libVekResource.so").
  static MBString LibraryFileName(const MBString& inName);

private:
  void Drop();

  Status mStatus;
  platform::dl::DynamicLibrary mModule;
  bool mFreeOnDestruction;
};

// Records the file of the library that holds inAddressInLibrary as its family entry: the value
// named by the file name without "lib" and ".so" under HKEY_LOCAL_MACHINE\Software\Vek\Dlls in
// the 32-bit view. False when the path is unknown or cannot be written.
bool RecordLibraryPath(const void* inAddressInLibrary);

// The value name a library file is recorded under ("/x/libVekResource.so" -> "VekResource").
MBString RecordedLibraryName(const std::string& inFilePath);

}  // namespace vek

// Placed once in a family library: records the library's path when it is loaded.
#define VEK_RECORD_LIBRARY_PATH_ON_LOAD()                                             \
  __attribute__((constructor)) static void VekRecordLibraryPathOnLoad() {           \
    vek::RecordLibraryPath(reinterpret_cast<const void*>(&VekRecordLibraryPathOnLoad)); \
  }
