#include "unit_webcam_service/playtime/cubes/smoothing/DiffusionAlgorithm.h"

#include "unit_webcam_service/playtime/cubes/smoothing/DiffusionRunner.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

namespace vek {

void RunDiffusionAlgorithm(const gfx::Image& inGuide, gfx::Image& ioOutput, const gfx::Image& inInput,
                           const gfx::Image& /*inMask*/, int32_t inFirstRow, int32_t inEndRow, int32_t inThreshold,
                           int32_t inDownsampleMode, bool inStrongWeights, bool inCoarseTruncation,
                           bool inAddDifference, int32_t /*inUnused*/, int32_t inOutputStrength, int32_t inPreset,
                           bool inPercentile) {
  ProfileScope scope("Diffusion Algorithm");
  ioOutput.GetWritablePixels();
  if (!inGuide.IsValid()) return;
  const DiffusionParams params = MakeDiffusionParams(inThreshold, inDownsampleMode, inStrongWeights, inCoarseTruncation,
                                                     inAddDifference, inOutputStrength, inPreset, inPercentile);
  DiffusionRunner runner(params, inFirstRow, inEndRow, 0);
  gfx::Image& values = runner.GetValueImage();
  values.Allocate(inGuide.GetWidth(), inGuide.GetHeight(), gfx::PixelFormat_UInt16);
  if (!values.IsValid() || values.GetWritablePixels() == nullptr) return;
  // An input smaller than the guide leaves the rest at 0 rather than at whatever the store held.
  if (!inInput.GetDescriptor().Matches(inGuide.GetWidth(), inGuide.GetHeight()) ||
      inInput.GetFormat() == gfx::PixelFormat_Unknown)
    values.Clear();
  inInput.CopyRegion(values, 0, 0, 0, 1);
  runner.Run(inGuide);
  const bool copyOut = inPreset == 7;
  if (inOutputStrength != 0 && !copyOut)
    DiffusionRunner::MapToOutput(values, ioOutput, inOutputStrength);
  else
    values.CopyRegion(ioOutput, 0, 0, 0, 1);
}

}  // namespace vek
