// The motion stage of "just me" and "bg detect": instead of comparing two frames it drives a
// per-pixel background model that learns the empty scene once a face has been seen, and updates
// the frame's grey result and background image every frame. A tone tracker follows the camera's
// colour gain between frames so that the model does not take a gain change for a new scene.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"
#include "unit_webcam_service/playtime/core/PlayTimeRect.h"

#include <cstdint>
#include <memory>

namespace vek::gfx {
class BackgroundInfo;
class HistoTracker;
}  // namespace vek::gfx

namespace lumora {

class BackgroundProcess : public PlayTimeProcess {
public:
  // Background kinds of "motionProcess".
  enum BackgroundMode : int32_t { kNoModel = 0, kBgDetect = 1, kJustMe = 2 };
  // Gain tracking of "rgbTrack": none, per channel on a smoothed frame, one joint table on a
  // smoothed frame, per channel on the raw frame, joint on the raw frame, per channel averaged.
  enum GainMode : int32_t { kGainOff = 0, kGainRGB = 1, kGainLuma = 2, kGainRawRGB = 3, kGainRawLuma = 4,
                            kGainAveragedRGB = 5 };

  using ModelFactory = std::unique_ptr<vek::gfx::BackgroundInfo> (*)(int inWidth, int inHeight, int inMode);
  using TrackerFactory = std::unique_ptr<vek::gfx::HistoTracker> (*)();

  // The factories make the model and the tracker (the matte family's by default).
  BackgroundProcess(const PlayTimeParams& inParams, int inWidth, int inHeight, ModelFactory inModels = nullptr,
                    TrackerFactory inTrackers = nullptr);
  ~BackgroundProcess() override;

  // Kept for the same size and motion mode 20 (settings re-read, the next face restarts the model);
  // otherwise replaced through the motion factory.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;

  void ReadSettings(const PlayTimeParams& inParams);

  int32_t GetBackgroundMode() const { return mBackgroundMode; }
  int32_t GetGainMode() const { return mGainMode; }
  bool GetSmoothCells() const { return mSmoothCells; }
  const vek::gfx::BackgroundInfo* GetModel() const { return mBackgroundInfo.get(); }
  const vek::gfx::HistoTracker* GetTracker() const { return mGainTracker.get(); }
  const vek::gfx::Image& GetPreviousFrame() const { return mPreviousFrame; }

private:
  void UpdateModel(PlayTimeContext& ioContext, bool inFirstFace, const PlayTimeRect& inFace);
  void TrackGain(const vek::gfx::Image& inFrame);

  int32_t mWidth;
  int32_t mHeight;
  // The frame the tracker saw last (smoothed unless raw tracking).
  vek::gfx::Image mPreviousFrame;
  int32_t mBackgroundMode = kNoModel;
  std::unique_ptr<vek::gfx::BackgroundInfo> mBackgroundInfo;
  int32_t mGainMode = kGainOff;
  std::unique_ptr<vek::gfx::HistoTracker> mGainTracker;
  // A face was seen since creation or the last reconfiguration.
  bool mFaceSeen = false;
  bool mSmoothCells = true;
  ModelFactory mModels;
  TrackerFactory mTrackers;
};

}  // namespace lumora
