// FFmpeg's own messages (a decoder's complaint about a damaged picture, say) go to standard error
// as the service's events do; each line then starts with the local date and time to the
// millisecond, as every other line of the log it ends up in.
#pragma once

namespace platform::wm {

// From now on, for the whole process (the media layers that decode with FFmpeg included); FFmpeg's
// log level still decides which messages are written.
void TimeFFmpegLogLines();

}  // namespace platform::wm
