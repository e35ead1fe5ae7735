// A fresh folder under /tmp for one test, removed with everything in it afterwards.
#pragma once

#include <string>
#include <string_view>

namespace vek::testing {

class ScopedTempFolder {
public:
  ScopedTempFolder();
  ~ScopedTempFolder();
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

  // The folder's POSIX path, without a trailing "/".
  const std::string& Path() const { return mPath; }
  // Path() + "/" + the relative name.
  std::string File(std::string_view inName) const;
  // Writes the bytes into a file below the folder (creating the folders on the way) and returns
  // its path.
  std::string Write(std::string_view inName, std::string_view inBytes) const;
  // The bytes of a file below the folder; empty when it cannot be read.
  std::string Read(std::string_view inName) const;
  // Creates a folder (with its parents) below the folder and returns its path.
  std::string MakeFolder(std::string_view inName) const;

private:
  std::string mPath;
};

}  // namespace vek::testing
