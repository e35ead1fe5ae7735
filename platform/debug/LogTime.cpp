#include "platform/debug/LogTime.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace platform::debug {

std::string LogLineTime(const char* inSeparator) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d%s", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000),
                inSeparator ? inSeparator : "");
  return text;
}

}  // namespace platform::debug
