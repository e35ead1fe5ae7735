#include "unit_webcam_service/output/EngineDriver.h"

#include "tests/unit_webcam_service/output/ScriptedEngine.h"

#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumora {
namespace {

// The fade from the face state of the frames and their times: it waits 1000 ms after its reference
// and ramps over the next 500; the reference is the moment no person was seen, or else 15 s after
// no face was seen (at least 5 s after none was confirmed; no wait with the smart blur). Negative
// once a face was confirmed; never positive with the smart blur.
TEST(EngineDriver, TheFadeFollowsTheFaceStateOfTheFrames) {
  struct Step {
    double now;
    int faceTracked, faceValid;
    bool person;
  };
  struct Case {
    const char* name;
    bool smartBlur;
    std::vector<Step> steps;
    double fade;
  };
  const Step noFace{1000, 0, 0, true}, nobody{1000, 0, 0, false}, confirmed{1000, 1, 1, true};
  const auto at = [](Step inStep, double inNow) {
    inStep.now = inNow;
    return inStep;
  };
  const Case cases[] = {
      // No face from the first frame, a person seen: 5 s to the face's reference, 15 s wait, 1 s delay.
      {"person without a face, at 21 s", false, {noFace, at(noFace, 22000)}, 0.0},
      {"person without a face, at 21.25 s", false, {noFace, at(noFace, 22250)}, 0.5},
      {"person without a face, at 21.5 s", false, {noFace, at(noFace, 22500)}, 1.0},
      // Nobody at all: the plain camera frame 1.5 s on.
      {"nobody, at 1 s", false, {nobody, at(nobody, 2000)}, 0.0},
      {"nobody, at 1.25 s", false, {nobody, at(nobody, 2250)}, 0.5},
      {"nobody, at 1.5 s", false, {nobody, at(nobody, 2500)}, 1.0},
      // A face was confirmed, then everybody left: the background alone 1.5 s on.
      {"face, then nobody, at 1.25 s", false, {confirmed, at(nobody, 2000), at(nobody, 3250)}, -0.5},
      {"face, then nobody, at 1.5 s", false, {confirmed, at(nobody, 2000), at(nobody, 3500)}, -1.0},
      // A face found, even not yet confirmed, ends the fade.
      {"nobody, then a face not confirmed", false, {nobody, at(nobody, 2500), {2600, 0, 1, false}}, 0.0},
      {"face, nobody, face again", false, {confirmed, at(nobody, 2000), at(nobody, 3500), at(confirmed, 3600)}, 0.0},
      // The smart blur: no positive fade, and no 15 s wait for the face.
      {"smart blur, nobody", true, {nobody, at(nobody, 2500)}, 0.0},
      {"smart blur, face then none, at 6.25 s", true, {confirmed, at(noFace, 2000), at(noFace, 8250)}, -0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedEngine::Script script;
    EngineDriver driver([&] { return new testing::ScriptedEngine(script); });
    ASSERT_TRUE(driver.Create(vek::gfx::ImageDescriptor(64, 48, vek::gfx::PixelFormat_BGR)));
    const vek::gfx::Image frame(64, 48, vek::gfx::PixelFormat_BGR);
    for (const Step& step : c.steps) {
      script.mState.mFaceTracked = step.faceTracked;
      script.mState.mFaceValid = step.faceValid;
      script.mState.mPersonValid = step.person;
      driver.Run(frame, step.now, c.smartBlur);
    }
    EXPECT_DOUBLE_EQ(driver.GetFade(), c.fade);
  }
}

}  // namespace
}  // namespace lumora
