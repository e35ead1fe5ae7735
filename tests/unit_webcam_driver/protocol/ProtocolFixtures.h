// Wire bytes of the private property payloads, written out by hand field by field from the
// layout (little-endian, packed), and the hex reader the tests use.
#pragma once

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora::testing {

// "0A 0b" and "0a0b" alike; anything but hex digits is skipped.
inline std::vector<uint8_t> Hex(const std::string& inText) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : inText) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(uint8_t(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return bytes;
}

// GUIDs: Data1 (4 bytes), Data2, Data3 (2 each) low byte first, then Data4 in order.
inline const std::string kVideoMajorHex = "76696473 0000 1000 800000AA00389B71";    // {73646976-0000-0010-8000-00AA00389B71}
inline const std::string kRgb24SubHex = "7DEB36E4 4F52 CE11 9F530020AF0BA770";      // {E436EB7D-524F-11CE-9F53-0020AF0BA770}
inline const std::string kI420SubHex = "49343230 0000 1000 800000AA00389B71";       // {30323449-0000-0010-8000-00AA00389B71}
inline const std::string kVideoInfoSpecHex = "809F5805 56C3 CE11 BF0100AA0055595A"; // {05589F80-C356-11CE-BF01-00AA0055595A}

// A client pin connected with 640 x 480 RGB24 at 30 fps: pin 3, process 4242 (172 bytes).
inline const std::string kClientEntryHex =
    "03000000"                    // pin instance id 3
    // KSDATAFORMAT
    "98000000 00000000"           // FormatSize 152, Flags 0
    "00100E00 00000000"           // SampleSize 921600, Reserved
    + kVideoMajorHex + kRgb24SubHex + kVideoInfoSpecHex +
    "98000000 00000000"           // the alignment int64: FormatSize and Flags again
    // KS_VIDEOINFOHEADER
    "00000000 00000000 00000000 00000000"  // rcSource
    "00000000 00000000 80020000 E0010000"  // rcTarget 0, 0, 640, 480
    "00E0A501 00000000"           // dwBitRate 27,648,000, dwBitErrorRate 0
    "15160500 00000000"           // AvgTimePerFrame 333,333
    "28000000 80020000 E0010000"  // biSize 40, biWidth 640, biHeight 480
    "0100 1800"                   // biPlanes 1, biBitCount 24
    "00000000 00100E00"           // biCompression BI_RGB, biSizeImage 921,600
    "00000000 00000000 00000000 00000000"
    "92100000 00000000";          // process id 4242

// The 640 x 480 I420 range of an application at 30 fps within 10 to 30 fps (300 bytes).
inline const std::string kI420RangeHex =
    // KSDATAFORMAT
    "28010000 00000000"           // FormatSize 296, Flags 0
    "00080700 00000000"           // SampleSize 460,800, Reserved
    + kVideoMajorHex + kI420SubHex + kVideoInfoSpecHex +
    "28010000 00000000"           // the alignment int64
    "01000000 01000000 00000000 00000000"  // fixed-size samples, temporal compression, flags
    // KS_VIDEO_STREAM_CONFIG_CAPS (124 bytes: no gap before MinFrameInterval)
    + kVideoInfoSpecHex +
    "00000000"                    // VideoStandard
    "80020000 E0010000"           // InputSize
    "80020000 E0010000"           // MinCroppingSize
    "80020000 E0010000"           // MaxCroppingSize
    "01000000 01000000 01000000 01000000"  // crop granularity and alignment
    "80020000 E0010000"           // MinOutputSize
    "80020000 E0010000"           // MaxOutputSize
    "01000000 01000000"           // output granularity
    "00000000 00000000 00000000 00000000"  // stretch and shrink taps
    "15160500 00000000"           // MinFrameInterval 333,333 (30 fps)
    "40420F00 00000000"           // MaxFrameInterval 1,000,000 (10 fps)
    "00504600 00F0D200"           // bits per second 4,608,000 and 13,824,000 (bytes x rate)
    // KS_VIDEOINFOHEADER
    "00000000 00000000 00000000 00000000"
    "00000000 00000000 00000000 00000000"
    "00F0D200 00000000"           // dwBitRate 13,824,000
    "15160500 00000000"           // AvgTimePerFrame 333,333
    "28000000 80020000 E0010000"
    "0100 0C00"                   // 1 plane, 12 bits
    "49343230 00080700"           // "I420", biSizeImage 460,800
    "00000000 00000000 00000000 00000000";

}  // namespace lumora::testing
