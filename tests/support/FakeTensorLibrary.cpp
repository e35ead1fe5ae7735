// A stand-in for the outside tensor library: its network marks as person every pixel whose luma
// (77 R + 150 G + 29 B) >> 8 is above 128, and accepts only the model text the installing helper writes.
// Extra exports let a test see the last frame it was given and count its live objects; the
// environment variable VEK_FAKE_TENSOR_BEHAVIOUR makes it fail on purpose (1: the factory gives no
// object, 2: Run gives no answer).
#include "unit_webcam_service/playtime/core/TensorNetwork.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vek::gfx::ITensorflowData;
using vek::gfx::TensorImageRecord;
using vek::gfx::TensorResultRecord;

constexpr char kModelText[] = "fake tensor model: luma above 128";

int Behaviour() {
  const char* value = std::getenv("VEK_FAKE_TENSOR_BEHAVIOUR");
  return value ? std::atoi(value) : 0;
}

int gLive = 0;
int gRuns = 0;
TensorImageRecord gLastRecord;
std::vector<uint8_t> gLastPixels;

class FakeNetwork : public vek::gfx::TensorNetwork {
public:
  bool Load(ITensorflowData* inData) override {
    std::string model;
    const void* chunk = nullptr;
    int length = 0;
    while (inData->NextChunk(&chunk, &length)) model.append(static_cast<const char*>(chunk), size_t(length));
    return model == kModelText;
  }

  const TensorResultRecord* Run(const TensorImageRecord* inImage) override {
    ++gRuns;
    gLastRecord = *inImage;
    gLastPixels.resize(size_t(inImage->mHeight) * size_t(inImage->mWidth) * 3);
    for (int y = 0; y < inImage->mHeight; ++y) {
      std::memcpy(gLastPixels.data() + size_t(y) * size_t(inImage->mWidth) * 3,
                  inImage->mPixels + std::ptrdiff_t(y) * inImage->mStride, size_t(inImage->mWidth) * 3);
    }
    if (Behaviour() == 2) return nullptr;
    // Rows padded by 8 bytes: the caller must use the stride.
    const int stride = inImage->mWidth + 8;
    mOutput.assign(size_t(stride) * size_t(inImage->mHeight), 7);
    for (int y = 0; y < inImage->mHeight; ++y) {
      const uint8_t* in = inImage->mPixels + std::ptrdiff_t(y) * inImage->mStride;
      uint8_t* out = mOutput.data() + size_t(y) * size_t(stride);
      for (int x = 0; x < inImage->mWidth; ++x) {
        const int luma = (77 * in[3 * x] + 150 * in[3 * x + 1] + 29 * in[3 * x + 2]) >> 8;
        out[x] = luma > 128 ? 255 : 0;
      }
    }
    mResult = {mOutput.data(), stride};
    return &mResult;
  }

  void Release() override {
    --gLive;
    delete this;
  }

private:
  std::vector<uint8_t> mOutput;
  TensorResultRecord mResult;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) vek::gfx::TensorNetwork* LumoraCreateTf() {
  if (Behaviour() == 1) return nullptr;
  ++gLive;
  return new FakeNetwork();
}

__attribute__((visibility("default"))) int LumoraFakeTfLiveObjects() { return gLive; }
__attribute__((visibility("default"))) int LumoraFakeTfRuns() { return gRuns; }
// The last frame: its record, and a copy of its pixels in rows of 3 x width bytes.
__attribute__((visibility("default"))) const TensorImageRecord* LumoraFakeTfLastRecord() { return &gLastRecord; }
__attribute__((visibility("default"))) const uint8_t* LumoraFakeTfLastPixels() { return gLastPixels.data(); }
}
