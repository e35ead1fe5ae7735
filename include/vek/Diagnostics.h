// Process-wide diagnostics: the debugger trace, the fatal assertion and the release stage.
#pragma once

namespace vek {

// printf-formatted text (UTF-8) to the debugger output, cut to 2055 bytes; no line end is added.
void DebugPrint(const char* inFormat, ...) __attribute__((format(printf, 1, 2)));

// 3 for a development tag (starting with "d"), otherwise 5.
unsigned GetReleaseStage();

// Set once at start-up from GetReleaseStage.
extern const unsigned ProcessReleaseStage;

// The exit code of a process ended by a failed assertion. It is not 0, so a supervisor sees a
// failure and restarts the service.
inline constexpr int kAssertionExitCode = 3;

}  // namespace vek

// Returns inText when inCondition holds. Otherwise writes "Assertion Failure: " and
// "<text>\n<file>, Line <line>" to the debugger output and standard error (inShowBox asks for the
// message to be shown to a user; there is no window here, so it changes nothing) and ends the
// process with kAssertionExitCode.
const char* AssertionFailure(bool inCondition, const char* inFile, int inLine, const char* inText,
                             bool inShowBox = false);

// Returns the condition; nothing else happens.
bool VerifyCondition(bool inCondition, const char* inFile, int inLine, const char* inText);

// Returns false and produces no output.
bool DebugTrace(const char* inFormat, ...);

// The fatal assertion with this source file's name and the condition as written.
#define VEK_ASSERT(inCondition) ((void)AssertionFailure(static_cast<bool>(inCondition), __FILE__, __LINE__, #inCondition))
