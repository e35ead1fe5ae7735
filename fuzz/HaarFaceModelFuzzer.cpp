// Any bytes as a face model block: the reader either refuses them, leaving the model as it was, or
// gives records inside the window; a detector made of them scans small frames without reading
// outside its images.
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaarImpl.h"
#include "unit_webcam_service/playtime/torso/faces/HaarFaceModel.h"
#include "vek/PixelFormat.h"

#include <cstdint>
#include <vector>

namespace {

vek::gfx::Image Frame(uint32_t inWidth, uint32_t inHeight, int32_t inFormat) {
  vek::gfx::Image frame(inWidth, inHeight, inFormat);
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = frame.GetWritableRow(int(y));
    for (uint32_t x = 0; x < inWidth * 3; ++x) row[x] = uint8_t((x * 29 + y * 71) ^ (x >> 2));
  }
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  using namespace vek::gfx::fdetector;
  HaarFaceModel model;
  model.mVersion = 7;
  const HaarModelFault fault = ReadHaarFaceModel(inData, inSize, model);
  if (fault != HaarModelFault::kNone) {
    if (model.mVersion != 7 || !model.mFeatures.empty()) __builtin_trap();
    return 0;
  }
  if (model.mFeatures.empty() || model.mColourTable.size() != kHaarColourTableSize) __builtin_trap();
  for (const HaarFeature& f : model.mFeatures) {
    int across = 0, down = 0;
    HaarKindCells(f.mKind, across, down);
    if (f.mKind >= kHaarKindCount || f.mCellWidth < 1 || f.mCellHeight < 1 || f.mX < 0 || f.mY < 0 ||
        int64_t(f.mX) + int64_t(across) * f.mCellWidth > kHaarWindowSize ||
        int64_t(f.mY) + int64_t(down) * f.mCellHeight > kHaarWindowSize)
      __builtin_trap();
  }
  FaceDetectorHaarImpl detector(inData, inSize);
  std::vector<vek::gfx::FaceCandidate> found;
  const vek::gfx::Image frames[] = {Frame(47, 41, vek::gfx::PixelFormat_RGB), Frame(64, 30, vek::gfx::PixelFormat_YUV)};
  for (int flags : {0, 1, 1, 5})
    for (const vek::gfx::Image& frame : frames)
      if (!detector.GetFaceCandidates(frame, found, flags, 0.0f)) __builtin_trap();
  return 0;
}
