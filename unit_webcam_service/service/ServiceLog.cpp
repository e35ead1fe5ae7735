#include "unit_webcam_service/service/ServiceLog.h"

#include "platform/debug/DebugOutput.h"
#include "platform/debug/LogTime.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace lumora {

void LogServiceEvent(const char* inFormat, ...) {
  char buffer[2056];
  // Each line starts with its time, as the supervisor's and the host's lines in the same log do.
  const std::string time = platform::debug::LogLineTime();
  const size_t start = std::min(time.size(), size_t(64));
  std::memcpy(buffer, time.data(), start);
  va_list args;
  va_start(args, inFormat);
  const int written = std::vsnprintf(buffer + start, sizeof buffer - start, inFormat, args);
  va_end(args);
  if (written <= 0) return;
  const std::string_view line(buffer, start + std::min(size_t(written), sizeof buffer - start - 1));
  // A cut line still ends its line, or the next one would run on after it.
  if (size_t(written) >= sizeof buffer - start) buffer[line.size() - 1] = '\n';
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
