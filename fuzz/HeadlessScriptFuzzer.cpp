// Any bytes as a headless dialog script: every line is either read or reported once, with the
// numbers of lines in order, and every step read has a kind and a value within its range.
#include "platform/dialog/HeadlessScript.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  using namespace platform::dialog;
  const std::string_view text(reinterpret_cast<const char*>(inData), inSize);
  std::vector<std::pair<int, std::string>> errors;
  const auto lines = ParseScript(text, errors);
  int previous = 0;
  for (const auto& line : lines) {
    if (line.mLineNumber <= previous || line.mKind.empty()) __builtin_trap();
    previous = line.mLineNumber;
    for (const auto& step : line.mSteps) {
      switch (step.mKind) {
        case ScriptStep::Kind::Press:
        case ScriptStep::Kind::Check:
        case ScriptStep::Kind::Progress:
          if (step.mNumber < 0 || step.mNumber > 0xFFFF) __builtin_trap();
          break;
        case ScriptStep::Kind::Wait:
          if (step.mNumber < 0) __builtin_trap();
          break;
        case ScriptStep::Kind::Key:
          if (step.mKey <= 0) __builtin_trap();
          break;
        case ScriptStep::Kind::Path:
          if (step.mText.empty()) __builtin_trap();
          break;
        default: break;
      }
    }
  }
  previous = 0;
  for (const auto& [number, why] : errors) {
    if (number <= previous || why.empty()) __builtin_trap();
    previous = number;
  }
  return 0;
}
