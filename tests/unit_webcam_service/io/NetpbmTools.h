// The outside tools the image file tests use as makers and oracles: netpbm (pngtopnm, ppmtobmp,
// pamtotga, pnmtotiff, bmptopnm, tifftopnm, ...) and libtiff's tools (tiffcp), run through the
// shell; and an independent reader of the binary portable maps they write (P4, P5, P6).
#pragma once

#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestData.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace vek::testing {

inline bool ToolsPresent(std::initializer_list<const char*> inTools) {
  for (const char* tool : inTools)
    if (access((std::string("/usr/bin/") + tool).c_str(), X_OK) != 0) return false;
  return true;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& inPath) {
  std::ifstream file(inPath, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& inPath, const std::vector<uint8_t>& inBytes) {
  std::ofstream file(inPath, std::ios::binary);
  file.write(reinterpret_cast<const char*>(inBytes.data()), std::streamsize(inBytes.size()));
}

// Runs a shell command line; true when it exits with 0 within a minute.
inline bool Shell(const std::string& inCommand) {
  return RunProgram("/bin/sh", {"-c", inCommand}, 60000) == 0;
}

// Quotes a path for the shell.
inline std::string Quoted(const std::string& inPath) {
  std::string quoted = "'";
  for (char c : inPath) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A binary portable map: P4 as grey 0 (black, bit 1) and 255, P5 grey, P6 RGB; samples of up to
// 16 bits (big-endian in the file).
struct PortableMap {
  int mWidth = 0;
  int mHeight = 0;
  int mChannels = 0;
  int mMaxValue = 0;
  std::vector<uint16_t> mSamples;  // row by row from the top, channels interleaved
  uint16_t At(int inX, int inY, int inChannel) const {
    return mSamples[(size_t(inY) * mWidth + inX) * mChannels + inChannel];
  }
};

inline std::optional<PortableMap> ParsePortableMap(const std::vector<uint8_t>& inBytes) {
  size_t at = 0;
  auto token = [&]() -> std::string {
    std::string text;
    while (at < inBytes.size()) {
      const char c = char(inBytes[at]);
      if (c == '#') {
        while (at < inBytes.size() && inBytes[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++at;
        if (!text.empty()) return text;
      } else {
        text += c;
        ++at;
      }
    }
    return text;
  };
  PortableMap map;
  const std::string magic = token();
  if (magic != "P4" && magic != "P5" && magic != "P6") return std::nullopt;
  map.mWidth = std::stoi(token());
  map.mHeight = std::stoi(token());
  map.mChannels = magic == "P6" ? 3 : 1;
  map.mMaxValue = magic == "P4" ? 1 : std::stoi(token());
  const size_t count = size_t(map.mWidth) * map.mHeight * map.mChannels;
  map.mSamples.resize(count);
  if (magic == "P4") {
    const size_t rowBytes = (size_t(map.mWidth) + 7) / 8;
    if (at + rowBytes * map.mHeight > inBytes.size()) return std::nullopt;
    for (int y = 0; y < map.mHeight; ++y)
      for (int x = 0; x < map.mWidth; ++x)
        map.mSamples[size_t(y) * map.mWidth + x] = (inBytes[at + y * rowBytes + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    return map;
  }
  const size_t sampleBytes = map.mMaxValue > 255 ? 2 : 1;
  if (at + count * sampleBytes > inBytes.size()) return std::nullopt;
  for (size_t i = 0; i < count; ++i)
    map.mSamples[i] = sampleBytes == 2 ? uint16_t(inBytes[at + 2 * i] << 8 | inBytes[at + 2 * i + 1]) : inBytes[at + i];
  return map;
}

}  // namespace vek::testing

// In a test: skips it unless the tools are installed.
#define VEK_REQUIRE_TOOLS(...)                                                                  \
  if (!::vek::testing::ToolsPresent({__VA_ARGS__}))                                             \
  GTEST_SKIP() << "netpbm or libtiff-tools missing (run scripts/install-deps): needs " << #__VA_ARGS__
