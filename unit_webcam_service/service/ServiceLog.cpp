#include "unit_webcam_service/service/ServiceLog.h"

#include "platform/debug/DebugOutput.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <unistd.h>

namespace lumora {

void LogServiceEvent(const char* inFormat, ...) {
  char buffer[2056];
  va_list args;
  va_start(args, inFormat);
  const int written = std::vsnprintf(buffer, sizeof buffer, inFormat, args);
  va_end(args);
  if (written <= 0) return;
  const std::string_view line(buffer, std::min(size_t(written), sizeof buffer - 1));
  platform::debug::OutputDebugString(line);
  // Once only when the debug channel is standard error itself.
  if (platform::debug::CurrentDestination() == platform::debug::Destination::kStandardError) return;
  for (size_t done = 0; done < line.size();) {
    const ssize_t put = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (put <= 0) return;
    done += size_t(put);
  }
}

}  // namespace lumora
