// The common frame of the occlusion methods: the checks, the output, the coarse-to-fine run of the
// multi-phase methods on their pyramids, and method 17 on the worker pool.
#include "unit_webcam_service/playtime/depth/occlusion/Occlusion.h"
#include "unit_webcam_service/playtime/depth/occlusion/OcclusionMethods.h"
#include "unit_webcam_service/playtime/depth/occlusion/OcclusionPyramid.h"
#include "unit_webcam_service/playtime/depth/occlusion/TriangleInequality.h"

#include "unit_webcam_service/gfx/draw/ImageDrawing.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <array>

namespace vek::gfx {

namespace {

// Coarse levels are drawn over the next finer output by nearest pixel.
constexpr uint32_t kLevelBlitFlags = 1;
constexpr int kPyramidMethods = 6;

// One pyramid per multi-phase method, kept between calls; processing thread only.
OcclusionPyramid& PyramidOf(int inMethod) {
  static std::array<OcclusionPyramid, kPyramidMethods>* pyramids = new std::array<OcclusionPyramid, kPyramidMethods>();
  return (*pyramids)[size_t(inMethod)];
}

void RunOnPyramid(const OcclusionMethod& inMethod, int inNumber, const Image& inImage, Image& ioOutput) {
  OcclusionPyramid& pyramid = PyramidOf(inNumber);
  if (!pyramid.Build(inImage)) {
    ioOutput.FillRect(0, float(inMethod.mStart) / 255.0f, 0, 1);
    return;
  }
  const int width = int(inImage.GetWidth());
  bool started = false;
  for (int level = OcclusionPyramid::kLevels - 1; level >= 0; --level) {
    const Image& colour = level == 0 ? inImage : pyramid.GetColour(level);
    Image& output = level == 0 ? ioOutput : pyramid.GetOutput(level);
    // Too small an image has no coarsest levels: the coarsest level it has starts the run.
    if (!output.IsValid()) continue;
    if (!started) {
      for (uint32_t y = 0; y < output.GetHeight(); ++y)
        std::fill_n(output.GetWritableRow(int(y)), output.GetWidth(), inMethod.mStart);
      started = true;
    }
    inMethod.mPass({&colour, &output, level, width / int(colour.GetWidth())});
    if (level > 0) BlitImage(output, level == 1 ? ioOutput : pyramid.GetOutput(level - 1), kLevelBlitFlags);
  }
}

}  // namespace

const char* GetOcclusionMethodName(int inMethod) {
  if (inMethod == kOcclusionWorkerMethod) return "ProcessOcclusionWorker";
  if (inMethod < 0 || inMethod >= kOcclusionTableSize) return nullptr;
  return kOcclusionMethods[inMethod].mName;
}

bool ProcessOcclusion(const Image& inImage, Image& ioOutput, int inMethod) {
  if (inMethod < 0 || inMethod >= kOcclusionMethodCount) return false;
  if (!inImage.IsValid() || inImage.GetFormat() != PixelFormat_RGB) return false;
  const uint32_t w = inImage.GetWidth(), h = inImage.GetHeight();
  ioOutput.Allocate(w, h, PixelFormat_UInt8);
  if (!ioOutput.IsValid() || ioOutput.GetWritablePixels() == nullptr) return false;
  ProfileScope scope(GetOcclusionMethodName(inMethod));
  if (inMethod == kOcclusionWorkerMethod) {
    TriangleInequality worker;
    worker.Run(inImage, ioOutput);
    return true;
  }
  const OcclusionMethod& method = kOcclusionMethods[inMethod];
  if (method.mPyramid) {
    RunOnPyramid(method, inMethod, inImage, ioOutput);
    return true;
  }
  for (uint32_t y = 0; y < h; ++y) std::fill_n(ioOutput.GetWritableRow(int(y)), w, method.mStart);
  method.mPass({&inImage, &ioOutput, 0, 1});
  return true;
}

}  // namespace vek::gfx
