// Sends the debugger output to a fresh file while the object lives, so a test can read back exactly
// what was written; the file is removed afterwards.
#pragma once

#include <string>

namespace vek::testing {

class ScopedDebugOutputFile {
public:
  ScopedDebugOutputFile();
  ~ScopedDebugOutputFile();
  ScopedDebugOutputFile(const ScopedDebugOutputFile&) = delete;
  ScopedDebugOutputFile& operator=(const ScopedDebugOutputFile&) = delete;

  const std::string& Path() const { return mPath; }
  // Everything written so far.
  std::string Read() const;

private:
  std::string mPath;
};

}  // namespace vek::testing
