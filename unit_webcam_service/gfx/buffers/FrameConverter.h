// The conversion thread's work for one stream buffer: the newest master frame converted and fitted
// into the stream's format and size. It keeps its scratch images from frame to frame, and shares
// what several streams of one frame have in common (the frame flattened onto the checkerboard, its
// fit to a size, its packed YUV form), so each of those is made once per frame and not per stream.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vek::gfx {

class FrameConverter {
public:
  // The checkerboard for a size (the empty image when none can be made).
  using CheckerSource = std::function<Image(uint32_t inWidth, uint32_t inHeight)>;

  explicit FrameConverter(CheckerSource inChecker) : mChecker(std::move(inChecker)) {}

  // Fills inTarget (which keeps its size and format) from inSource: at equal size a conversion; in
  // one format a fit; otherwise downscaling before the conversion and upscaling after it. The fit
  // keeps the aspect and crops the excess; only downscaling smooths. False when nothing was made.
  // inFrame names the source's pixels: calls with the same non-negative number promise the same
  // pixels, and reuse the steps made from them by an earlier call; a negative number reuses nothing.
  bool Convert(const Image& inSource, Image& ioTarget, int64_t inFrame = -1);

  // The source at the target's size and format. A source with valid alpha going into a target
  // without it is first merged onto the checkerboard (into new pixels: the source is not written).
  bool ConvertSameSize(const Image& inSource, Image& ioTarget, int64_t inFrame = -1);

  // For inspection: how many shared steps (flattening, fitting, packing into YUV, converting
  // before an upscale) were made, and how many were reused.
  uint64_t GetStepsMade() const { return mStepsMade; }
  uint64_t GetStepsReused() const { return mStepsReused; }

private:
  enum class Step { Fitted, Flattened, PackedYUV, Converted };
  // One step's result for the current frame; its image is kept as scratch for later frames.
  struct Derived {
    Step mStep = Step::Fitted;
    const uint8_t* mFrom = nullptr;  // the pixels it was made from
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    int32_t mFormat = 0;
    double mAspect = 0.0;
    bool mAlphaInvalid = false;
    bool mCurrent = false;  // made for the current frame
    bool mMade = false;     // and successfully
    Image mImage;
  };

  // ConvertSameSize within the current frame.
  bool ConvertShared(const Image& inSource, Image& ioTarget);
  bool CopyConverted(const Image& inSource, Image& ioTarget);
  // The entry for a step of the current frame. outFresh is true when the step is still to be made
  // into the entry's image (sized and formatted as asked); false when it was made before.
  Derived& Lookup(Step inStep, const Image& inFrom, uint32_t inWidth, uint32_t inHeight, int32_t inFormat,
                  double inAspect, bool inAlphaInvalid, bool& outFresh);
  void StartFrame(int64_t inFrame);

  CheckerSource mChecker;
  std::vector<std::unique_ptr<Derived>> mDerived;
  int64_t mFrame = -1;
  uint64_t mStepsMade = 0;
  uint64_t mStepsReused = 0;
};

}  // namespace vek::gfx
