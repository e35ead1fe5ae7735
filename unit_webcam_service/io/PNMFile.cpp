#include "unit_webcam_service/io/PNMFile.h"

#include "unit_webcam_service/io/ImageSizeLimit.h"

#include "vek/IByteStream.h"
#include "vek/PixelFormat.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vek::gfx {

namespace {

bool IsWhitespace(int inChar) {
  return inChar == ' ' || inChar == '\t' || inChar == '\n' || inChar == '\v' || inChar == '\f' || inChar == '\r';
}

// The next byte, or -1 at the end.
int Next(IStream& ioStream) {
  uint8_t byte = 0;
  return ioStream.Read(&byte, 1) == 1 ? byte : -1;
}

// A decimal dimension as atoi reads it; anything beyond int's range counts as not positive.
int Dimension(const char* inToken) {
  errno = 0;
  const long long value = std::strtoll(inToken, nullptr, 10);
  if (errno != 0 || value > INT_MAX || value < INT_MIN) return 0;
  return int(value);
}

}  // namespace

bool ReadPNMToken(IStream& ioStream, char* outToken) {
  int c = Next(ioStream);
  for (;;) {
    if (c < 0) return false;
    if (c == '#') {
      while (c >= 0 && c != '\n') c = Next(ioStream);
      if (c < 0) return false;
      c = Next(ioStream);
    } else if (IsWhitespace(c)) {
      c = Next(ioStream);
    } else {
      break;
    }
  }
  int length = 0;
  while (!IsWhitespace(c)) {
    if (c < 0 || length == kPNMTokenMax) return false;
    outToken[length++] = char(c);
    c = Next(ioStream);
  }
  outToken[length] = 0;
  return true;
}

Image DecodePNM(const ByteBuffer& inBytes) {
  IByteStream stream(&inBytes);
  char token[kPNMTokenMax + 1];
  if (!ReadPNMToken(stream, token) || std::strcmp(token, "P6") != 0) return Image();
  if (!ReadPNMToken(stream, token)) return Image();
  const int width = Dimension(token);
  if (!ReadPNMToken(stream, token)) return Image();
  const int height = Dimension(token);
  if (width <= 0 || height <= 0 || !ReadPNMToken(stream, token)) return Image();  // the maximum value

  const uint64_t bytes = uint64_t(width) * uint64_t(height) * 3;
  uint64_t left = kUnknownInputBytes;
  GetBytesLeft(stream, left);
  if (!IsPlausibleImageSize(uint64_t(width), uint64_t(height), bytes, left)) return Image();
  Image image(uint32_t(width), uint32_t(height), PixelFormat_RGB);
  uint8_t* pixels = image.IsValid() ? image.GetWritablePixels() : nullptr;
  if (pixels == nullptr || stream.Read(pixels, uint32_t(bytes)) != bytes) return Image();
  return image;
}

}  // namespace vek::gfx
