// A whole file's bytes, for tests that compare what a program wrote with what they expect.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace vek::testing {

// Empty when the file cannot be read; a test compares it with its expectation anyway.
inline std::string ReadFileContents(const std::string& inPath) {
  std::ifstream file(inPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace vek::testing
