// Frame-sequence files written by the sequence writer for the tests of the sources that play and
// record them, and small pictures whose pixels tell which frame they belong to.
#pragma once

#include "unit_webcam_service/sources/FrameSequence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace lumora::testing {

// An "RGB" picture whose bytes depend on the frame number.
inline vek::gfx::Image FramePicture(uint32_t inWidth, uint32_t inHeight, int inFrame) {
  vek::gfx::Image image(inWidth, inHeight, vek::gfx::PixelFormat_RGB);
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (uint32_t x = 0; x < inWidth * 3; ++x) row[x] = uint8_t(x * 5 + y * 3 + uint32_t(inFrame) * 7);
  }
  return image;
}

// A 16-bit depth picture whose values depend on the frame number.
inline vek::gfx::Image DepthPicture(uint32_t inWidth, uint32_t inHeight, int inFrame) {
  vek::gfx::Image image(inWidth, inHeight, vek::gfx::PixelFormat_UInt16);
  for (uint32_t y = 0; y < inHeight; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(image.GetWritableRow(int(y)));
    for (uint32_t x = 0; x < inWidth; ++x) row[x] = uint16_t(x * 257 + y * 1009 + uint32_t(inFrame) * 4099);
  }
  return image;
}

inline bool SamePixels(const vek::gfx::Image& inA, const vek::gfx::Image& inB) {
  if (!inA.IsValid() || !inB.IsValid() || inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight() ||
      inA.GetFormat() != inB.GetFormat())
    return false;
  const size_t rowBytes = size_t(inA.GetWidth()) * size_t(inA.GetBytesPerPixel());
  for (uint32_t y = 0; y < inA.GetHeight(); ++y)
    if (std::memcmp(inA.GetRow(int(y)), inB.GetRow(int(y)), rowBytes) != 0) return false;
  return true;
}

struct SequenceSpec {
  int mFirst = 0;
  int mFrames = 10;  // written with the numbers first .. first + frames - 1
  double mRate = 25.0;
  std::vector<int> mKinds{0};  // one stream per kind: kind 0 colour pictures, any other depth
  vek::Variant mCustom;
  std::string mLayout = "1x1";
  uint32_t mWidth = 8;
  uint32_t mHeight = 6;
};

// Writes a sequence file inside the file (and waits for the writer).
inline void WriteSequence(const std::string& inPath, const SequenceSpec& inSpec) {
  auto sequence = CreateFrameSequence(vek::Path(vek::MBString(inPath)));
  ASSERT_NE(sequence, nullptr);
  sequence->SetFirst(inSpec.mFirst);
  sequence->SetFrameRate(inSpec.mRate);
  sequence->SetLayout(vek::gfx::StereoLayout::FromLocator(vek::MBString(inSpec.mLayout), false, false));
  for (int kind : inSpec.mKinds) sequence->AddStream(kind, vek::MBString());
  if (!inSpec.mCustom.IsNull()) sequence->SetCustomData(inSpec.mCustom);
  for (int i = 0; i < inSpec.mFrames; ++i) {
    const int number = inSpec.mFirst + i;
    std::vector<vek::gfx::Image> views;
    for (int kind : inSpec.mKinds)
      views.push_back(kind == 0 ? FramePicture(inSpec.mWidth, inSpec.mHeight, number)
                                : DepthPicture(inSpec.mWidth, inSpec.mHeight, number));
    ASSERT_TRUE(sequence->WriteFrame(number, views, i / inSpec.mRate));
  }
  ASSERT_TRUE(sequence->WaitForQueue(60.0));
  sequence->Close();
}

// Polls until the condition holds, at most the given seconds.
inline bool WaitUntil(const std::function<bool()>& inCondition, double inSeconds = 10.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(inSeconds);
  while (!inCondition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace lumora::testing
