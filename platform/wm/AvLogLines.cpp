#include "platform/wm/AvLogLines.h"

#include "platform/debug/LogTime.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace platform::wm {

namespace {

std::mutex gLineLock;
// Whether the next piece starts a line: FFmpeg hands over lines in pieces.
int gLineStart = 1;
// A demuxer skipping junk says the same for every block it skips: a whole line that repeats the
// one before is counted, and the count written before the next other line, as FFmpeg's own
// writer does.
std::string gLastLine;
int gRepeats = 0;

void WriteTimedLine(void* inContext, int inLevel, const char* inFormat, va_list inArguments) {
  if (inLevel > av_log_get_level()) return;
  std::lock_guard<std::mutex> lock(gLineLock);
  const bool starts = gLineStart != 0;
  char piece[1024];
  av_log_format_line2(inContext, inLevel, inFormat, inArguments, piece, sizeof piece, &gLineStart);
  if (piece[0] == '\0') return;
  const bool whole = starts && gLineStart != 0;
  if (whole && gLastLine == piece) {
    ++gRepeats;
    return;
  }
  if (starts && gRepeats > 0) {
    std::fputs((debug::LogLineTime() + "    Last message repeated " + std::to_string(gRepeats) + " times\n").c_str(),
               stderr);
    gRepeats = 0;
  }
  gLastLine = whole ? piece : "";
  const std::string text = (starts ? debug::LogLineTime() : std::string()) + piece;
  std::fputs(text.c_str(), stderr);
}

}  // namespace

void TimeFFmpegLogLines() { av_log_set_callback(&WriteTimedLine); }

}  // namespace platform::wm
