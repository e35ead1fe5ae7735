// Failure injection for the media layer's entry points, so that callers can test their error
// paths. A failure is armed for one entry point by name ("MFCreateEventQueue",
// "IMFMediaBuffer::Lock"): after inSkip calls that run normally, the next inTimes calls (-1: all)
// answer inResult without doing anything, and hand out null objects and zero values. Injecting
// S_OK therefore makes a call succeed without its object. Failures are process-wide.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/wintypes/HResult.h"

namespace platform::mf {

using com::HRESULT;

void InjectFailure(std::string_view inCall, HRESULT inResult, int inTimes = 1, int inSkip = 0);
void ClearInjectedFailure(std::string_view inCall);
void ClearInjectedFailures();

// Arms a failure for its lifetime.
class ScopedInjectedFailure {
public:
  ScopedInjectedFailure(std::string_view inCall, HRESULT inResult, int inTimes = -1, int inSkip = 0);
  ScopedInjectedFailure(const ScopedInjectedFailure&) = delete;
  ScopedInjectedFailure& operator=(const ScopedInjectedFailure&) = delete;
  ~ScopedInjectedFailure();

private:
  std::string mCall;
};

// For the entry points: the result to answer instead of the call, when a failure is armed for it
// (this counts one call). Cheap when nothing is armed.
std::optional<HRESULT> TakeInjectedFailure(std::string_view inCall);

}  // namespace platform::mf
