// Any bytes as a value's text form: the read ends with a value or a message, never past the text,
// and a value read writes as text that reads back.
#include "vek/Variant.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > INT_MAX) return 0;
  // A copy of exactly that length (no terminator), so a read past it is caught.
  const std::vector<char> text(inData, inData + inSize);
  vek::Variant value;
  std::string error;
  if (!value.FromText(text.data(), static_cast<int>(text.size()), &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  // What the writer makes of the value reads back.
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  if (file == nullptr) return 0;
  const bool written = value.WriteToFile(file);
  std::fclose(file);
  const std::string printed(buffer, size);
  std::free(buffer);
  vek::Variant again;
  if (written && !again.FromText(printed, &error)) __builtin_trap();
  return 0;
}
