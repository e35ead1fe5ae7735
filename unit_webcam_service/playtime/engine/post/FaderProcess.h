// The fader stage: fades the matte in and out as the person comes and goes. It never touches
// pixels: it hands the engine a 256-entry table through the context, which the engine maps the
// final matte through.
#pragma once

#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

#include <cstdint>
#include <functional>

namespace lumora {

class PlayTimeParams;

class FaderProcess : public PlayTimeProcess {
public:
  // Fade modes of "fadeMode".
  static constexpr int kNone = 0;
  static constexpr int kJustCheck = 1;
  static constexpr int kToOff = 2;
  static constexpr int kToOn = 3;
  // Presence states.
  static constexpr int kNobody = 0;
  static constexpr int kRemembered = 1;
  static constexpr int kPresent = 2;

  using Clock = std::function<double()>;

  // inClock gives the time in seconds; the process clock when empty.
  explicit FaderProcess(const PlayTimeParams& inParams, Clock inClock = Clock());

  // Reads "fadeMode", "fadeDetection", "fadeDelay" and "fadeDuration"; a change of the fade mode
  // makes the person present again.
  void ApplySettings(const PlayTimeParams& inParams);
  // Takes the new settings; the fader is never replaced.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;

  int GetFadeMode() const { return mFadeMode; }
  int GetState() const { return mState; }
  double GetAbsentDelay() const { return mAbsentDelay; }
  double GetRememberedDelay() const { return mRememberedDelay; }
  double GetDuration() const { return mDuration; }
  bool GetDetectionFromFlag() const { return mDetectionFromFlag; }

private:
  int mFadeMode = kNone;
  uint8_t mFixedTable[256];
  uint8_t mFadeTable[256];
  double mAbsentDelay = 3.0;
  double mRememberedDelay = 6.0;
  double mDuration = 1.0;
  double mAbsentSince = 0.0;
  double mRememberedSince = 0.0;
  bool mDetectionFromFlag = false;
  int mState = kPresent;
  Clock mClock;
};

// A new stage owned by the caller, on the process clock; the size is not used.
PlayTimeProcess* CreateFaderProcess(const PlayTimeParams& inParams, int inWidth, int inHeight);

}  // namespace lumora
