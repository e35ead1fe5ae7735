// Recording stand-ins for the operations the refinement, global-filter and cube stages call: each
// call is logged with its arguments, images named by what they are in the frame's context.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/refine/RefinementNeighbours.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace lumora::testing {

struct Recorder {
  const PlayTimeContext* context = nullptr;
  std::vector<std::string> log;
  // Copies of the grey images the virtual cube learned from, and the pattern its painting writes
  // (one byte per pixel, written over the painted image from the top-left).
  std::vector<vek::gfx::Image> learnedGrey;
  std::vector<vek::gfx::Image> learnedColour;
  std::vector<uint8_t> paint;

  std::string Name(const vek::gfx::Image& inImage) const {
    if (!inImage.IsValid()) return "empty";
    if (context) {
      if (&inImage == &context->mMatte) return "matte";
      const uint8_t* pixels = inImage.GetPixels();
      if (pixels == context->mMatte.GetPixels()) return "matte";
      if (pixels == context->mCurrentImage.GetPixels()) return "current";
      if (context->mFullRGB.IsValid() && pixels == context->mFullRGB.GetPixels()) return "fullRGB";
    }
    return "other" + std::to_string(inImage.GetWidth()) + "x" + std::to_string(inImage.GetHeight());
  }

  template <class... Args>
  void Add(const char* inWhat, const Args&... inArgs) {
    std::ostringstream line;
    line << inWhat;
    ((line << ' ' << Text(inArgs)), ...);
    log.push_back(line.str());
  }

  std::string Text(const vek::gfx::Image& inImage) const { return Name(inImage); }
  std::string Text(bool inFlag) const { return inFlag ? "1" : "0"; }
  std::string Text(const char* inText) const { return inText; }
  template <class T>
  std::string Text(const T& inValue) const {
    std::ostringstream s;
    s << inValue;
    return s.str();
  }

  void Paint(vek::gfx::Image& ioGrey) const {
    if (paint.empty() || !ioGrey.IsValid()) return;
    const uint32_t w = ioGrey.GetWidth();
    for (uint32_t y = 0; y < ioGrey.GetHeight(); ++y) {
      uint8_t* row = ioGrey.GetWritableRow(int(y));
      for (uint32_t x = 0; x < w; ++x) row[x] = paint[(size_t(y) * w + x) % paint.size()];
    }
  }
};

class RecordingVirtualCube : public vek::gfx::VirtualCube {
public:
  explicit RecordingVirtualCube(Recorder& ioRecorder) : mRecorder(ioRecorder) {}
  void Update(const vek::gfx::Image& inColour, const vek::gfx::Image& inGrey, float inReset) override {
    mRecorder.Add("cube.Update", inColour, inGrey, inReset);
    mRecorder.learnedColour.emplace_back(inColour, vek::Rect{0, 0, int(inColour.GetWidth()), int(inColour.GetHeight())}, true);
    mRecorder.learnedGrey.emplace_back(inGrey, vek::Rect{0, 0, int(inGrey.GetWidth()), int(inGrey.GetHeight())}, true);
  }
  void Apply(const vek::gfx::Image& inColour, vek::gfx::Image& ioGrey) override {
    mRecorder.Add("cube.Apply", inColour, ioGrey, std::to_string(ioGrey.GetWidth()) + "x" + std::to_string(ioGrey.GetHeight()));
    mRecorder.Paint(ioGrey);
  }

private:
  Recorder& mRecorder;
};

class RecordingFastColourCube : public vek::gfx::FastColourCube {
public:
  explicit RecordingFastColourCube(Recorder& ioRecorder) : mRecorder(ioRecorder) {}
  void GetValues(const vek::gfx::Image& inColour, const vek::gfx::Image& inMask, vek::gfx::Image& ioOutput,
                 int32_t inMaskValue) override {
    mRecorder.Add("fast.GetValues", inColour, inMask, ioOutput, inMaskValue);
  }
  void SetSize(int32_t inWidth, int32_t inHeight) override { mRecorder.Add("fast.SetSize", inWidth, inHeight); }
  void Interpolate(const vek::gfx::Image& inColour, vek::gfx::Image& ioOutput) override {
    mRecorder.Add("fast.Interpolate", inColour, ioOutput);
  }
  void Add(const vek::gfx::Image& inColour, const vek::gfx::Image& inGrey, const vek::gfx::Image& inWeight) override {
    mRecorder.Add("fast.Add", inColour, inGrey, inWeight);
  }
  void Add2x2(const vek::gfx::Image& inColour, const vek::gfx::Image& inGrey, const vek::gfx::Image& inWeight) override {
    mRecorder.Add("fast.Add2x2", inColour, inGrey, inWeight);
  }
  void Reset() override { mRecorder.Add("fast.Reset"); }

private:
  Recorder& mRecorder;
};

class RecordingFasterColourCube : public vek::gfx::FasterColourCube {
public:
  explicit RecordingFasterColourCube(Recorder& ioRecorder) : mRecorder(ioRecorder) {}
  void SetSize(int32_t inWidth, int32_t inHeight) override { mRecorder.Add("faster.SetSize", inWidth, inHeight); }
  void Reset() override { mRecorder.Add("faster.Reset"); }
  void UpdateValues(const vek::gfx::Image& inColour, const vek::gfx::Image& inValues) override {
    mRecorder.Add("faster.UpdateValues", inColour, inValues);
  }
  void OutputValues(const vek::gfx::Image& inColour, vek::gfx::Image& ioOutput) override {
    mRecorder.Add("faster.OutputValues", inColour, ioOutput);
  }

private:
  Recorder& mRecorder;
};

class RecordingBlobber : public vek::gfx::SegmentBlobber {
public:
  explicit RecordingBlobber(Recorder& ioRecorder) : mRecorder(ioRecorder) {}
  bool GetSegments(const vek::gfx::Image& inFrame, float inChange) override {
    mRecorder.Add("blobber.GetSegments", inFrame, inChange);
    return true;
  }
  bool UpdateSegmentDepths(const vek::gfx::Image& inDepth) override {
    mRecorder.Add("blobber.UpdateSegmentDepths", inDepth);
    return true;
  }
  bool UltraSmoothDepths() override {
    mRecorder.Add("blobber.UltraSmoothDepths");
    return true;
  }
  bool GetHardDepthImage(const vek::gfx::Image& inFrame, vek::gfx::Image& ioOut) override {
    mRecorder.Add("blobber.GetHardDepthImage", inFrame, ioOut);
    return true;
  }
  bool GetSoftDepthImage(const vek::gfx::Image& inFrame, vek::gfx::Image& ioOut) override {
    mRecorder.Add("blobber.GetSoftDepthImage", inFrame, ioOut);
    return true;
  }

private:
  Recorder& mRecorder;
};

// Every operation logs into the recorder, which must outlive the stages made with the table.
inline RefinementNeighboursPtr RecordingNeighbours(Recorder& ioRecorder) {
  using vek::gfx::Image;
  Recorder& r = ioRecorder;
  auto table = std::make_shared<RefinementNeighbours>();
  table->mRunDiffusionAlgorithm = [&r](const Image& inGuide, Image& ioOutput, const Image& inInput, const Image& inMask,
                                       int32_t inFirst, int32_t inEnd, int32_t inThreshold, int32_t inDownsample,
                                       bool inStrong, bool inCoarse, bool inAdd, int32_t inUnused, int32_t inStrength,
                                       int32_t inPreset, bool inPercentile) {
    r.Add("diffusion", inGuide, ioOutput, inInput, inMask, inFirst, inEnd, inThreshold, inDownsample, inStrong, inCoarse,
          inAdd, inUnused, inStrength, inPreset, inPercentile);
  };
  table->mSmoothByAffinity = [&r](const Image& inGuide, Image& ioValue, const Image& inSource, const Image& inMask,
                                  int32_t inFirst, int32_t inEnd, int32_t inInt, bool inFlag, bool inTwoPass,
                                  int32_t inMode) {
    r.Add("affinity", inGuide, ioValue, inSource, inMask, inFirst, inEnd, inInt, inFlag, inTwoPass, inMode);
  };
  table->mBoxBlurBuffer = [&r](int inLayout, uint32_t inWidth, uint32_t inHeight, uint32_t inSourceStride,
                               uint32_t inDestinationStride, uint32_t inRadius, const uint8_t* inSource,
                               uint8_t* outDestination, uint8_t*) {
    const uint8_t* matte = r.context ? r.context->mMatte.GetPixels() : nullptr;
    r.Add("boxBlur", inLayout, inWidth, inHeight, inSourceStride, inDestinationStride, inRadius,
          inSource == matte ? "matte" : "other", outDestination == matte ? "matte" : "other");
    return true;
  };
  table->mProcessUltraSmoothHQ = [&r](const Image& inFrame, Image& ioDepth, bool inRamp, int inPasses) {
    r.Add("ultraSmooth", inFrame, ioDepth, inRamp, inPasses);
    return true;
  };
  table->mCreateSegmentBlobber = [&r]() -> vek::gfx::SegmentBlobber* {
    r.Add("make.blobber");
    return new RecordingBlobber(r);
  };
  table->mCreateFasterColourCube = [&r](int32_t inWidth, int32_t inHeight, int32_t inBits) {
    r.Add("make.faster", inWidth, inHeight, inBits);
    return std::unique_ptr<vek::gfx::FasterColourCube>(new RecordingFasterColourCube(r));
  };
  table->mCreateFastColourCube = [&r](int32_t inWidth, int32_t inHeight, int32_t inBits) {
    r.Add("make.fast", inWidth, inHeight, inBits);
    return std::unique_ptr<vek::gfx::FastColourCube>(new RecordingFastColourCube(r));
  };
  table->mCreateRGBComponentCube = [&r](const PlayTimeParams&, const vek::gfx::ImageDescriptor& inDescriptor,
                                        int32_t inWidth, int32_t inHeight) {
    r.Add("make.component", inDescriptor.mWidth, inDescriptor.mHeight, inWidth, inHeight);
    return std::unique_ptr<vek::gfx::VirtualCube>(new RecordingVirtualCube(r));
  };
  table->mCreateRGBXYCube = [&r](const PlayTimeParams& inParams, const vek::gfx::ImageDescriptor& inDescriptor,
                                 int32_t inWidth, int32_t inHeight) {
    const int a = inParams.mAlgorithm;
    const int cellKind = a >= 0 && a < PlayTimeParams::kAlgorithmRows ? inParams.mAlgorithmFlag[a][4] : 0;
    r.Add("make.rgbxy", inDescriptor.mWidth, inDescriptor.mHeight, inWidth, inHeight, cellKind);
    return std::unique_ptr<vek::gfx::VirtualCube>(new RecordingVirtualCube(r));
  };
  return table;
}

}  // namespace lumora::testing
