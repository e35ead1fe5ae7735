// Helpers of the codec library's suites: files as byte vectors, small pictures with a pattern, an
// independent walk over JPEG segments and PNG chunks, and running the command-line oracles.
#pragma once

#include "unit_webcam_service/io/ImageCodec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vek::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFileBytes(const std::string& inPath) {
  std::ifstream in(inPath, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& inPath, const Bytes& inBytes) {
  std::ofstream out(inPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(inBytes.data()), std::streamsize(inBytes.size()));
}

inline ByteBuffer ToBuffer(const Bytes& inBytes) { return ByteBuffer(inBytes.data(), unsigned(inBytes.size())); }
inline Bytes ToBytes(const ByteBuffer& inBuffer) {
  return Bytes(inBuffer.GetData(), inBuffer.GetData() + inBuffer.GetSize());
}

inline image::RawImageData Raw(const Bytes& inBytes, int inFormat) {
  return image::RawImageData(ToBuffer(inBytes), inFormat);
}

// Extra data of a given length whose bytes depend on their position.
inline ByteBuffer PatternData(uint32_t inLength, uint32_t inSeed = 7) {
  ByteBuffer data(inLength);
  for (uint32_t i = 0; i < inLength; ++i) data.GetData()[i] = uint8_t((i * 31 + inSeed + (i >> 8)) & 0xFF);
  return data;
}

// Pictures with a smooth pattern (JPEG keeps them close) and an alpha ramp.
inline image::RGBImage PatternRGB(uint32_t inWidth, uint32_t inHeight) {
  image::RGBImage image(inWidth, inHeight);
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x)
      image.At(x, y) = {uint8_t(x * 255 / (inWidth > 1 ? inWidth - 1 : 1)), uint8_t(y * 255 / (inHeight > 1 ? inHeight - 1 : 1)),
                        uint8_t((x + y) * 4)};
  return image;
}

inline image::GreyImage PatternGrey(uint32_t inWidth, uint32_t inHeight) {
  image::GreyImage image(inWidth, inHeight);
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x) image.At(x, y) = uint8_t((x * 7 + y * 13) & 0xFF);
  return image;
}

inline image::RGBAImage PatternRGBA(uint32_t inWidth, uint32_t inHeight) {
  image::RGBAImage image(inWidth, inHeight);
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x)
      image.At(x, y) = {uint8_t(x * 9), uint8_t(y * 11), uint8_t(x + y), uint8_t((x * 40 + y) & 0xFF)};
  return image;
}

// One JPEG segment: its marker code, where its length field starts and its data (after the length).
struct Segment {
  uint8_t mMarker;
  size_t mOffset;
  Bytes mData;
};

// The segments from SOI up to and including SOS.
inline std::vector<Segment> JPEGSegments(const Bytes& inFile) {
  std::vector<Segment> segments;
  size_t at = 2;
  while (at + 4 <= inFile.size() && inFile[at] == 0xFF) {
    const uint8_t marker = inFile[at + 1];
    const size_t length = size_t(inFile[at + 2]) << 8 | inFile[at + 3];
    if (length < 2 || at + 2 + length > inFile.size()) break;
    segments.push_back({marker, at + 2, Bytes(inFile.begin() + long(at + 4), inFile.begin() + long(at + 2 + length))});
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return segments;
}

inline std::vector<Segment> SegmentsOf(const std::vector<Segment>& inSegments, uint8_t inMarker) {
  std::vector<Segment> found;
  for (const Segment& segment : inSegments)
    if (segment.mMarker == inMarker) found.push_back(segment);
  return found;
}

// PNG chunk types in file order.
inline std::vector<std::string> PNGChunkTypes(const Bytes& inFile) {
  std::vector<std::string> types;
  size_t at = 8;
  while (at + 12 <= inFile.size()) {
    const size_t length = size_t(inFile[at]) << 24 | size_t(inFile[at + 1]) << 16 | size_t(inFile[at + 2]) << 8 | inFile[at + 3];
    types.emplace_back(reinterpret_cast<const char*>(inFile.data() + at + 4), 4);
    at += length + 12;
  }
  return types;
}

// A command's exit status and what it printed; -1 when it could not run.
inline int RunCommand(const std::string& inCommand, std::string* outOutput = nullptr) {
  FILE* pipe = popen((inCommand + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string output;
  char buffer[4096];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  const int status = pclose(pipe);
  if (outOutput != nullptr) *outOutput = output;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HaveProgram(const std::string& inName) { return RunCommand("command -v " + inName + " >/dev/null") == 0; }

}  // namespace vek::testing
