#include "vek/Diagnostics.h"

#include "vek/TextConversion.h"

#include "platform/debug/DebugOutput.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace vek {

namespace {

// The release tag the program carries.
constexpr const char kReleaseTag[] = "gm";

constexpr unsigned StageOfTag(const char* inTag) { return inTag[0] == 'd' ? 3u : 5u; }

constexpr size_t kDebugPrintBuffer = 2056;

}  // namespace

// Constant-initialised, so it holds its value before any other start-up code runs.
constinit const unsigned ProcessReleaseStage = StageOfTag(kReleaseTag);

unsigned GetReleaseStage() { return StageOfTag(kReleaseTag); }

void DebugPrint(const char* inFormat, ...) {
  char buffer[kDebugPrintBuffer];
  va_list args;
  va_start(args, inFormat);
  const int written = std::vsnprintf(buffer, sizeof buffer, inFormat, args);
  va_end(args);
  if (written <= 0) return;
  const size_t length = std::min(size_t(written), sizeof buffer - 1);
  // A cut through a multi-byte character leaves a replacement character, as the UTF-8 reading does.
  platform::debug::OutputDebugString(std::u16string_view(Utf8ToUtf16(std::string_view(buffer, length))));
}

}  // namespace vek

const char* AssertionFailure(bool inCondition, const char* inFile, int inLine, const char* inText, bool inShowBox) {
  if (inCondition) return inText;
  char message[2048];
  std::snprintf(message, sizeof message, "%s\n%s, Line %d", inText ? inText : "", inFile ? inFile : "", inLine);
  const std::string line = std::string("Assertion Failure: ") + message + "\n";
  platform::debug::OutputDebugString(std::string_view(line));
  // A failed assertion ends the program, so it always reaches standard error, whether or not the
  // debug channel is on; once only when the channel is standard error itself.
  if (platform::debug::CurrentDestination() != platform::debug::Destination::kStandardError) {
    const ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  }
  std::_Exit(vek::kAssertionExitCode);
}

bool VerifyCondition(bool inCondition, const char*, int, const char*) { return inCondition; }

bool DebugTrace(const char*, ...) { return false; }
