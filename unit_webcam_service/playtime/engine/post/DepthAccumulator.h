// The temporal filter of the matte: every frame the new matte is merged into the accumulation of
// the frames before, kept in the context's previous matte, so the matte or depth does not flicker.
// The mode comes from "iirMode" or else "AccumulateMode": integer blends of 1:1 to 1:15, a blend
// driven by the change of colour, a colour-weighted 5 x 5 vote run on the worker pool, a filter
// over the last 8 frames, or the weighted alpha accumulation; any other mode keeps the matte.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace lumora {

class DepthAccumulator : public PlayTimeProcess {
public:
  static constexpr int kHistoryFrames = 8;
  // Modes.
  static constexpr int kBlend1To3 = 2;
  static constexpr int kBlend1To7 = 3;
  static constexpr int kBlend1To15 = 4;
  static constexpr int kBlend1To1 = 5;
  static constexpr int kSmart = 6;
  static constexpr int kWeighted = 7;
  static constexpr int kHistory = 8;
  static constexpr int kWeightedAlpha = 9;
  static constexpr int kNone = 10;

  explicit DepthAccumulator(const PlayTimeParams& inParams);

  // Modes 6 to 9 want 3-byte colour: "BGR" and "YUV" stay, anything else becomes "RGB". Other
  // modes keep the source's type.
  int GetInputType(int inPixelType) override;
  // New parameters and mode; the history starts again.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;
  // The previous full-resolution colour frame, for the colour-guided modes with output scaling.
  bool NeedsHistory(int inIndex) override;

  // The mode for the copied parameters.
  void ReadSettings();
  // Empties the 8-frame history.
  void ResetHistory();

  // A := (k A + R + r) >> s in place on the accumulation A for the blend modes 2 to 5 (weights
  // 1:3, 1:7, 1:15, 1:1), on 8-bit or (inWide) 16-bit pixels. Both images of one size and of the
  // element's size; false, nothing changed, otherwise.
  static bool BlendIIR(int inMode, const vek::gfx::Image& inMatte, vek::gfx::Image& ioAccumulation, bool inWide);
  // The blend by colour change: m = the sum of the channel differences + 4; A := R when m > 63,
  // else (m R + (64 - m) A) >> 6. 8-bit matte and accumulation, 3-byte colours, one size.
  static bool BlendSmart(const vek::gfx::Image& inMatte, vek::gfx::Image& ioAccumulation,
                         const vek::gfx::Image& inPreviousColour, const vek::gfx::Image& inCurrentColour);
  // The weighted accumulation's passes over the rows claimed from the shared counter: the colour
  // frames split into planes and the mattes into distance and side from the middle level, then the
  // vote.
  void PrepareRows(int inWorker);
  void WeightedAccumulateRows(int inWorker);

  int GetMode() const { return mMode; }
  int GetHistoryCount() const { return mHistoryCount; }
  // Workers of the last weighted accumulation (1 when it ran on the calling thread).
  int GetWorkerCount() const { return mWorkerCount; }

private:
  void WeightedAccumulate(PlayTimeContext& ioContext, const vek::gfx::Image& inPrevious, const vek::gfx::Image& inCurrent);
  void HistoryFilter(PlayTimeContext& ioContext, const vek::gfx::Image& inCurrent);
  void PrepareRow(int32_t inY);

  int mWorkerCount = 1;
  std::atomic<int32_t> mNextRow{0};
  vek::gfx::ImageView<vek::gfx::vekA> mOutputView;
  vek::gfx::ImageView<vek::gfx::vekA> mPreviousMatteView;
  vek::gfx::ImageView<vek::gfx::vekA> mMatteView;
  vek::gfx::ImageView<vek::gfx::vekBGR> mPreviousColourView;
  vek::gfx::ImageView<vek::gfx::vekBGR> mCurrentColourView;
  // The prepared rows of the weighted accumulation, width x height each: the colour planes of the
  // previous and current frames, then |v - 128| and (v >= 128) of the old accumulation and of the
  // matte.
  std::vector<uint8_t> mPlanes[10];
  int mTemplatePixelType;
  int mMode = 1;
  PlayTimeParams mParams;
  vek::gfx::Image mColourHistory[kHistoryFrames];
  vek::gfx::Image mMatteHistory[kHistoryFrames];
  int mHistoryCount = 0;
};

// The name the stage goes by elsewhere, with its own spelling.
using DepthAcculmlator = DepthAccumulator;

// A new stage owned by the caller, or null when it cannot be allocated; the size is not used.
PlayTimeProcess* CreateDepthAccumulator(const PlayTimeParams& inParams, int inWidth, int inHeight);

}  // namespace lumora
