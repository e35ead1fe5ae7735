// Pieces shared by the renderer tests: an observer that counts what the renderer tells it, video
// media types made to order, and samples over the test's own bytes.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/dshow/CMediaSample.h"
#include "platform/dshow/MediaType.h"
#include "platform/ks/KsMedia.h"
#include "unit_webcam_service/win/DSSVideoRendererObserver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace lumora::test {

class FakeObserver : public DSSVideoRendererObserver {
public:
  void OnNewFrame() override;
  bool MayDropField() override { return mMayDropField.load(); }
  void OnPinPropertySet() override { ++mPropertySets; }

  int NewFrames() const { return mNewFrames.load(); }
  // Waits (generously) until at least inCount frames were published.
  bool WaitForNewFrames(int inCount, std::chrono::milliseconds inTimeout = std::chrono::seconds(30));

  std::atomic<bool> mMayDropField{false};
  std::atomic<int> mPropertySets{0};

private:
  std::atomic<int> mNewFrames{0};
  std::mutex mMutex;
  std::condition_variable mChanged;
};

struct TypeSpec {
  platform::com::GUID mSubtype = platform::ks::MEDIASUBTYPE_YUY2;
  int32_t mWidth = 64;
  int32_t mHeight = 48;           // negative: top-down bitmap rows
  uint16_t mBitCount = 16;
  uint32_t mCompression = 0;      // the FourCC; 0 for plain RGB
  int64_t mPerFrame = 400000;     // 25 frames a second
  bool mSecondForm = false;       // VIDEOINFOHEADER2
  uint32_t mAspectX = 0;
  uint32_t mAspectY = 0;
  uint32_t mInterlaceFlags = 0;
  int32_t mSourceBottom = 0;      // rcSource (0, 0, width, bottom) when above 0
  uint32_t mImageSize = 0;
};

platform::dshow::CMediaType MakeType(const TypeSpec& inSpec);
TypeSpec Yuy2(int32_t inWidth, int32_t inHeight);
TypeSpec Nv12(int32_t inWidth, int32_t inHeight);
TypeSpec Rgb24(int32_t inWidth, int32_t inHeight);
TypeSpec Mjpg(int32_t inWidth, int32_t inHeight);

// A sample over bytes the test owns (no allocator: it is deleted with its last reference).
class TestSample {
public:
  explicit TestSample(size_t inSize, uint8_t inFill = 0);
  TestSample(const TestSample&) = delete;
  TestSample& operator=(const TestSample&) = delete;
  ~TestSample();

  platform::dshow::CMediaSample* Get() const { return mSample; }
  uint8_t* Data() { return mBytes.data(); }
  // Times in 100-ns units; a negative end leaves the sample without times.
  void SetTime(int64_t inStart, int64_t inEnd);

private:
  std::vector<uint8_t> mBytes;
  platform::dshow::CMediaSample* mSample = nullptr;
};

// A small JPEG of a solid colour, as an MJPG camera sends it.
std::vector<uint8_t> MakeJpeg(int inWidth, int inHeight, uint8_t inGrey);

}  // namespace lumora::test
