// The magic that starts every network file form.
#pragma once

#include <cstdio>
#include <cstring>

namespace vek::learning {

inline bool ReadNNetMagic(FILE* inStream) {
  char magic[5] = {' ', ' ', ' ', ' ', '\0'};
  if (std::fread(magic, 1, 4, inStream) != 4) return false;
  return std::memcmp(magic, "NNET", 5) == 0;
}

inline bool WriteNNetMagic(FILE* inStream) {
  return std::fwrite("NNET", 1, 4, inStream) == 4;
}

}  // namespace vek::learning
