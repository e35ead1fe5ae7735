// The fader on an injected clock: delays, the linear fade and its fixed end, the presence states
// from the person valid flag and the face, and the resets on a mode change.
#include "unit_webcam_service/playtime/engine/post/FaderProcess.h"

#include "tests/unit_webcam_service/playtime/engine/StageFrames.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lumora {
namespace {

using testing::Filled;

PlayTimeParams Params(const std::string& inMode, const char* inKey = nullptr, const vek::Variant& inValue = {}) {
  PlayTimeParams params;
  params.mCustom = vek::Variant(vek::Variant::kStringMap);
  params.mCustom["fadeMode"] = inMode;
  if (inKey) params.mCustom[inKey] = inValue;
  return params;
}

// A video-mode frame with no face detector; the clock reads mNow.
struct Fading {
  explicit Fading(const PlayTimeParams& inParams)
      : frame(inParams, Filled(8, 8, vek::gfx::PixelFormat_RGB, 90)),
        fader(inParams, [this] { return mNow; }) {
    frame.context.mVideoMode = true;
  }
  // One frame at time inTime; the face, when given, is this frame's face record.
  const uint8_t* At(double inTime, bool inPerson = false, const PlayTimeRect* inFace = nullptr, bool inFound = false) {
    mNow = inTime;
    PlayTimeContext& c = frame.context;
    c.mPersonValid = inPerson;
    c.mFaceState.NewFrame();
    if (inFace) {
      c.mFaceState.mFace = *inFace;
      c.mFaceState.mFound = inFound;
      c.mFaceState.mDone = true;
    }
    fader.Process(c);
    return c.mFadeTable;
  }
  double mNow = 0.0;
  testing::Frame frame;
  FaderProcess fader;
};

// Every entry against v -> trunc(v x f) (to off) or trunc(255 - (255 - v) x f) (to on).
void ExpectFadeTable(const uint8_t* inTable, bool inToOff, double inF) {
  ASSERT_NE(inTable, nullptr);
  for (int v = 0; v < 256; ++v) {
    const int expected = inToOff ? int(v * inF) : int(255.0 - (255 - v) * inF);
    ASSERT_EQ(inTable[v], expected) << "value " << v << " f " << inF;
  }
}

TEST(Fader, ToOffWaitsThreeSecondsThenFadesOverOneAndHoldsZero) {
  Fading f(Params("to off"));
  EXPECT_EQ(f.At(0.0), nullptr);
  EXPECT_EQ(f.fader.GetState(), FaderProcess::kNobody);
  EXPECT_EQ(f.At(1.5), nullptr);
  EXPECT_EQ(f.At(3.0), nullptr);
  ExpectFadeTable(f.At(3.25), true, 0.75);
  const uint8_t* half = f.At(3.5);
  ExpectFadeTable(half, true, 0.5);
  EXPECT_EQ(half[255], 127);
  EXPECT_EQ(half[1], 0);
  for (double t : {4.0, 9.0}) {
    const uint8_t* table = f.At(t);
    ASSERT_NE(table, nullptr);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(table[v], 0) << v;
  }
}

TEST(Fader, ToOnRaisesTheMatteToFullAndHoldsIt) {
  Fading f(Params("to on"));
  f.At(10.0);
  // A quarter of the way, then half, then three quarters: the matte rises, it does not fall.
  const uint8_t* quarter = f.At(13.25);
  ExpectFadeTable(quarter, false, 0.75);
  EXPECT_EQ(quarter[0], 63);
  const uint8_t* half = f.At(13.5);
  ExpectFadeTable(half, false, 0.5);
  EXPECT_EQ(half[0], 127);
  EXPECT_EQ(half[255], 255);
  const uint8_t* most = f.At(13.75);
  ExpectFadeTable(most, false, 0.25);
  EXPECT_EQ(most[0], 191);
  const uint8_t* end = f.At(14.0);
  ASSERT_NE(end, nullptr);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(end[v], 255) << v;
}

TEST(Fader, SettingsOfTheCustomMap) {
  struct Case {
    const char* key;
    vek::Variant value;
    int mode;
    double absent, remembered, duration;
  } cases[] = {
      {nullptr, {}, FaderProcess::kToOff, 3.0, 6.0, 1.0},
      {"fadeDelay", vek::Variant(50), FaderProcess::kToOff, 5.0, 5.0, 1.0},
      {"fadeDuration", vek::Variant(25), FaderProcess::kToOff, 3.0, 6.0, 2.5},
      {"fadeDelay", vek::Variant("12"), FaderProcess::kToOff, 1.2, 1.2, 1.0},
  };
  for (const Case& c : cases) {
    FaderProcess fader(Params("to off", c.key, c.value), [] { return 0.0; });
    EXPECT_EQ(fader.GetFadeMode(), c.mode);
    EXPECT_DOUBLE_EQ(fader.GetAbsentDelay(), c.absent) << (c.key ? c.key : "defaults");
    EXPECT_DOUBLE_EQ(fader.GetRememberedDelay(), c.remembered);
    EXPECT_DOUBLE_EQ(fader.GetDuration(), c.duration);
  }
  const struct {
    const char* text;
    int mode;
  } modes[] = {{"none", 0}, {"just check", 1}, {"to off", 2}, {"to on", 3}, {"To Off", 0}, {"", 0}};
  for (const auto& m : modes) EXPECT_EQ(FaderProcess(Params(m.text), [] { return 0.0; }).GetFadeMode(), m.mode) << m.text;

  // Detection from the flag: "has valid", or the torso process's own choice.
  EXPECT_TRUE(FaderProcess(Params("to off", "fadeDetection", vek::Variant("has valid"))).GetDetectionFromFlag());
  EXPECT_FALSE(FaderProcess(Params("to off", "fadeDetection", vek::Variant("face"))).GetDetectionFromFlag());
  EXPECT_FALSE(FaderProcess(Params("to off")).GetDetectionFromFlag());
  EXPECT_TRUE(FaderProcess(Params("to off", "torsoProcess", vek::Variant("Valid from template"))).GetDetectionFromFlag());
}

TEST(Fader, FadeDelayFiftyWaitsFiveSeconds) {
  Fading f(Params("to off", "fadeDelay", vek::Variant(50)));
  f.At(0.0);
  EXPECT_EQ(f.At(5.0), nullptr);
  ExpectFadeTable(f.At(5.5), true, 0.5);
}

TEST(Fader, PresenceFromFlagAndFace) {
  const PlayTimeRect face{10, 10, 40, 50};
  {
    // A detected face keeps the person present and says so to later stages.
    Fading f(Params("to off"));
    f.At(0.0, false, &face, true);
    EXPECT_EQ(f.fader.GetState(), FaderProcess::kPresent);
    EXPECT_TRUE(f.frame.context.mPersonValid);
    EXPECT_EQ(f.At(20.0, false, &face, true), nullptr);
  }
  {
    // A face remembered but not detected waits the longer delay.
    Fading f(Params("to off"));
    f.At(0.0, false, &face, false);
    EXPECT_EQ(f.fader.GetState(), FaderProcess::kRemembered);
    EXPECT_TRUE(f.frame.context.mPersonValid);
    EXPECT_EQ(f.At(6.0, false, &face, false), nullptr);
    ExpectFadeTable(f.At(6.5, false, &face, false), true, 0.5);
  }
  {
    // "has valid": faces do not count, only the flag.
    Fading f(Params("to off", "fadeDetection", vek::Variant("has valid")));
    for (double t : {0.0, 1.0, 2.0}) {
      f.At(t, false, &face, true);
      EXPECT_EQ(f.fader.GetState(), FaderProcess::kNobody);
      EXPECT_FALSE(f.frame.context.mPersonValid);
    }
    EXPECT_NE(f.At(3.5, false, &face, true), nullptr);
    f.At(3.6, true);
    EXPECT_EQ(f.fader.GetState(), FaderProcess::kPresent);
  }
}

TEST(Fader, ComingBackRestartsTheDelay) {
  Fading f(Params("to off"));
  f.At(0.0);
  EXPECT_NE(f.At(3.5), nullptr);
  EXPECT_EQ(f.At(3.6, true), nullptr);
  f.At(4.0);
  EXPECT_EQ(f.At(6.9), nullptr);
  ExpectFadeTable(f.At(7.5), true, 0.5);
}

TEST(Fader, ModeChangeStartsANewAbsentPeriod) {
  Fading f(Params("to off"));
  f.At(0.0);
  EXPECT_NE(f.At(3.5), nullptr);
  EXPECT_EQ(f.fader.Reconfigure(Params("to on"), 8, 8), &f.fader);
  EXPECT_EQ(f.fader.GetState(), FaderProcess::kPresent);
  EXPECT_EQ(f.At(5.0), nullptr);
  EXPECT_EQ(f.At(8.0), nullptr);
  ExpectFadeTable(f.At(8.5), false, 0.5);
  // The same mode again keeps the state and its timer.
  f.fader.Reconfigure(Params("to on"), 8, 8);
  EXPECT_EQ(f.fader.GetState(), FaderProcess::kNobody);
  ASSERT_NE(f.At(9.0), nullptr);
}

TEST(Fader, NoTableWithoutFadeModeVideoOrWhileOnlyChecking) {
  {
    Fading f(Params("none"));
    f.At(0.0);
    EXPECT_EQ(f.At(100.0), nullptr);
    EXPECT_EQ(f.fader.GetState(), FaderProcess::kPresent);
  }
  {
    Fading f(Params("to off"));
    f.frame.context.mVideoMode = false;
    f.At(0.0);
    EXPECT_EQ(f.At(100.0), nullptr);
    EXPECT_EQ(f.fader.GetState(), FaderProcess::kPresent);
  }
  {
    Fading f(Params("just check"));
    const PlayTimeRect face{1, 1, 5, 5};
    f.At(0.0);
    EXPECT_EQ(f.fader.GetState(), FaderProcess::kNobody);
    EXPECT_EQ(f.At(100.0), nullptr);
    f.At(101.0, false, &face, false);
    EXPECT_EQ(f.fader.GetState(), FaderProcess::kRemembered);
    EXPECT_TRUE(f.frame.context.mPersonValid);
  }
}

TEST(Fader, ZeroDurationJumpsToTheEnd) {
  Fading f(Params("to off", "fadeDuration", vek::Variant(0)));
  f.At(0.0);
  EXPECT_EQ(f.At(3.0), nullptr);
  const uint8_t* table = f.At(3.001);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[255], 0);
}

TEST(Fader, FactoryStageRunsOnTheProcessClock) {
  std::unique_ptr<PlayTimeProcess> stage(CreateFaderProcess(Params("to off"), 0, 0));
  ASSERT_NE(dynamic_cast<FaderProcess*>(stage.get()), nullptr);
  testing::Frame frame(Params("to off"), Filled(4, 4, vek::gfx::PixelFormat_RGB, 1));
  frame.context.mVideoMode = true;
  stage->Process(frame.context);
  EXPECT_EQ(frame.context.mFadeTable, nullptr);
  EXPECT_EQ(static_cast<FaderProcess*>(stage.get())->GetState(), FaderProcess::kNobody);
}

}  // namespace
}  // namespace lumora
