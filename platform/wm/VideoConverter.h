// Turns decoded video frames into an output's format in a buffer laid out the bitmap way (libswscale;
// bottom-up RGB through a negative row step). Frames of another size are scaled to the output's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wm/VideoFormats.h"

struct AVFrame;
struct SwsContext;

namespace platform::wm {

class VideoConverter {
public:
  VideoConverter() = default;
  ~VideoConverter();
  VideoConverter(const VideoConverter&) = delete;
  VideoConverter& operator=(const VideoConverter&) = delete;

  // Writes the frame as inFormat at inWidth x inHeight into outBuffer, which holds inCapacity bytes.
  // False when the buffer is too small or the frame cannot be converted.
  bool Convert(const AVFrame& inFrame, const VideoFormatEntry& inFormat, int inWidth, int inHeight, bool inBottomUp,
               uint8_t* outBuffer, size_t inCapacity);

private:
  SwsContext* mContext = nullptr;
};

}  // namespace platform::wm
