// Any bytes as an INF file: read or refused, and every line of what reads can be looked up by its
// section and key.
#include "platform/setupapi/InfFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  using namespace platform::setupapi;
  InfFile inf;
  DWORD error = 0;
  uint32_t line = 0;
  if (!inf.Parse(std::vector<uint8_t>(inData, inData + inSize), error, line)) return 0;
  for (uint32_t s = 0; s < inf.Sections().size(); ++s) {
    const auto& section = inf.Sections()[s];
    if (inf.FindSection(section.mName) != s) __builtin_trap();
    for (const auto& entry : section.mLines) {
      if (!entry.mKey) continue;
      const std::u16string_view key(*entry.mKey);
      if (!inf.FindLine(s, &key)) __builtin_trap();
    }
  }
  return 0;
}
