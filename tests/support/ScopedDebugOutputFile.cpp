#include "tests/support/ScopedDebugOutputFile.h"

#include "platform/debug/DebugOutput.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace vek::testing {

ScopedDebugOutputFile::ScopedDebugOutputFile() {
  char pattern[] = "/tmp/vkdbgXXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("cannot create a debug output file");
  close(fd);
  mPath = pattern;
  setenv(platform::debug::kOutputVariable, mPath.c_str(), 1);
}

ScopedDebugOutputFile::~ScopedDebugOutputFile() {
  unsetenv(platform::debug::kOutputVariable);
  unlink(mPath.c_str());
}

std::string ScopedDebugOutputFile::Read() const {
  std::ifstream in(mPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vek::testing
