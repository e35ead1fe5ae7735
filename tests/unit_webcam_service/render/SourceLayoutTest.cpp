#include "unit_webcam_service/render/SceneGraph.h"
#include "unit_webcam_service/render/SourceLayout.h"
#include "unit_webcam_service/render/SourceViewContent.h"

#include "SceneTestDoubles.h"

#include <gtest/gtest.h>

#include <functional>

using vek::Rect;
using vek::gfx::SourceLayout;
using namespace scenetest;

TEST(SourceLayoutTest, FitScale) {
  struct Case {
    Rect source, dest;
    double aspect, divisor, maxCrop, maxZoom, expected;
  };
  const Case cases[] = {
      {{0, 0, 200, 100}, {0, 0, 100, 100}, 1, 1, 0, 10, 0.5},
      // The width may be cut by half.
      {{0, 0, 200, 100}, {0, 0, 100, 100}, 1, 1, 0.5, 10, 1.0},
      // Width 125, height trunc(125 / 2) = 62.
      {{0, 0, 200, 100}, {0, 0, 100, 100}, 1, 1, 0.2, 10, 0.62},
      // A tall source: height trunc(100 / 0.8) = 125 of 200.
      {{0, 0, 100, 200}, {0, 0, 100, 100}, 1, 1, 0.2, 10, 0.625},
      {{0, 0, 100, 200}, {0, 0, 100, 100}, 1, 1, 0.6, 10, 1.0},
      // Never above the zoom limit; at the limit the crop is not tried.
      {{0, 0, 200, 100}, {0, 0, 100, 100}, 1, 1, 0.5, 0.3, 0.3},
      {{0, 0, 200, 100}, {0, 0, 100, 100}, 1, 1, 0.5, 0.5, 0.5},
      // Pixel aspect and divisor scale the width: 200 x 2 / 4 = 100 wide.
      {{0, 0, 200, 100}, {0, 0, 100, 100}, 2, 4, 0, 10, 1.0},
      // Crops of 1 or more count as 0.9999.
      {{0, 0, 200, 100}, {0, 0, 100, 100}, 1, 1, 1.5, 10, 1.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(vek::gfx::FitScale(c.source, c.dest, c.aspect, c.divisor, c.maxCrop, c.maxZoom), c.expected)
        << c.source.Width() << "x" << c.source.Height() << " crop " << c.maxCrop << " zoom " << c.maxZoom;
}

TEST(SourceLayoutTest, CropToAspect) {
  struct Case {
    uint32_t w, h;
    double aspect;
    int percent;
    int x, y;
    uint32_t outW, outH;
  };
  const Case cases[] = {
      {200, 100, 1, 100, 50, 0, 100, 100},  {200, 100, 1, 20, 20, 0, 160, 100},
      {200, 100, 1, 0, 0, 0, 200, 100},     {100, 200, 1, 100, 0, 50, 100, 100},
      {100, 100, 2, 100, 25, 0, 50, 100},   {100, 100, 1, 100, 0, 0, 100, 100},
  };
  for (const Case& c : cases) {
    int x = 0, y = 0;
    uint32_t w = c.w, h = c.h;
    vek::gfx::CropToAspect(&x, &y, &w, &h, c.aspect, 1.0, c.percent, 100, 100);
    EXPECT_EQ(x, c.x) << c.w << "x" << c.h << " " << c.percent;
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w, c.outW);
    EXPECT_EQ(h, c.outH);
  }
  // Nothing to measure by: left alone.
  int x = 3, y = 4;
  uint32_t w = 0, h = 0;
  vek::gfx::CropToAspect(&x, &y, &w, &h, 1.0, 1.0, 100, 100, 0);
  EXPECT_EQ(x, 3);
}

// A 200 x 100 source laid out into 100 x 100 unless a case says otherwise.
TEST(SourceLayoutTest, LayoutCases) {
  struct Case {
    const char* name;
    std::function<void(SourceLayout&, TestTask&)> setup;
    int layouts;
    Rect source, dest;
    int maxShift, minShift;
  };
  const auto stereo = [](SourceLayout& ioLayout, TestTask& ioTask, int inMode) {
    ioLayout.mMode = inMode;
    ioLayout.mStereo = true;
    ioLayout.mStereoA = 1.0;
    ioLayout.mStereoB = 0.5;
    ioTask.SetUsesDepthStrength(true);
    ioTask.SetUsesConvergence(true);
  };
  const Case cases[] = {
      {"whole source", [](SourceLayout& l, TestTask&) { l.mMode = 0, l.mDestRect = {10, 20, 110, 70}; }, 1,
       {0, 0, 200, 100}, {10, 20, 110, 70}, 0, 0},
      {"whole source mirrored", [](SourceLayout& l, TestTask&) { l.mMode = 0, l.mDestRect = {110, 20, 10, 70}; }, 1,
       {0, 0, 200, 100}, {110, 20, 10, 70}, 0, 0},
      {"fit", [](SourceLayout&, TestTask&) {}, 1, {0, 0, 200, 100}, {0, 25, 100, 75}, 0, 0},
      {"fit mirrored", [](SourceLayout& l, TestTask&) { l.mDestRect = {100, 0, 0, 100}; }, 1, {0, 0, 200, 100},
       {100, 25, 0, 75}, 0, 0},
      {"fill by cropping", [](SourceLayout& l, TestTask&) { l.mMaxCrop = 0.5; }, 1, {50, 0, 150, 100},
       {0, 0, 100, 100}, 0, 0},
      {"centre clamped into the source", [](SourceLayout& l, TestTask&) { l.mMaxCrop = 0.5, l.mCentreX = 0.0; }, 1,
       {0, 0, 100, 100}, {0, 0, 100, 100}, 0, 0},
      {"kept centre moves the destination",
       [](SourceLayout& l, TestTask&) { l.mMaxCrop = 0.5, l.mCentreX = 0.0, l.mKeepCentre = true; }, 1,
       {0, 0, 100, 100}, {50, 0, 150, 100}, 0, 0},
      {"pixel aspect 2", [](SourceLayout&, TestTask& t) { t.SetPixelAspect(2.0); }, 1, {0, 0, 200, 100},
       {0, 38, 100, 63}, 0, 0},
      {"pixel aspect 2 with axes swapped",
       [](SourceLayout& l, TestTask& t) { t.SetPixelAspect(2.0), l.mSwapAxes = true; }, 1, {0, 0, 200, 100},
       {0, 38, 100, 63}, 0, 0},
      // The margin comes from the windows of the layout before: none on the first.
      {"mode 4 first layout", [&](SourceLayout& l, TestTask& t) { stereo(l, t, 4); }, 1, {0, 0, 200, 100},
       {0, 25, 100, 75}, 5, -5},
      // Margin 5 (window 200 x 1 x 0.05 = 10, convergence 0.5); the right side moves twice as far.
      {"mode 4 narrows", [&](SourceLayout& l, TestTask& t) { stereo(l, t, 4); }, 2, {5, 0, 190, 100},
       {2, 25, 96, 75}, 4, -4},
      {"mode 5 widens", [&](SourceLayout& l, TestTask& t) { stereo(l, t, 5); }, 2, {-5, 0, 205, 100},
       {-2, 25, 102, 75}, 5, -5},
      {"mode 2 margins from the sides", [&](SourceLayout& l, TestTask& t) { stereo(l, t, 2); }, 2, {5, 0, 195, 100},
       {3, 25, 98, 75}, 4, -4},
      // View separation 0.1 of the 200-pixel bounds: both shifts -10, margin 10, 5 from top and bottom.
      {"mode 3 with view separation",
       [](SourceLayout& l, TestTask& t) {
         l.mMode = 3, l.mStereo = true, l.mStereoC = 0.1;
         t.SetUsesViewSeparation(true);
       },
       1, {10, 5, 190, 95}, {0, 25, 100, 75}, -10, -10},
      {"stereo off", [&](SourceLayout& l, TestTask& t) { stereo(l, t, 4), l.mStereo = false; }, 2, {0, 0, 200, 100},
       {0, 25, 100, 75}, 0, 0},
      // Reset: the crop to 1:1 keeps half the width, fill 0 shows its left end, fill 1 its right.
      {"reset fill 0", [](SourceLayout& l, TestTask&) { l.mReset = true, l.mFill = 0.0; }, 1, {0, 0, 100, 100},
       {0, 0, 100, 100}, 0, 0},
      {"reset fill 1", [](SourceLayout& l, TestTask&) { l.mReset = true, l.mFill = 1.0; }, 1, {100, 0, 200, 100},
       {0, 0, 100, 100}, 0, 0},
      // Zoom halfway between the crop (1) and the fit (0.5): 0.75, 150 wide cut to 100.
      {"reset fill 1.5", [](SourceLayout& l, TestTask&) { l.mReset = true, l.mFill = 1.5; }, 1, {67, 0, 200, 100},
       {0, 13, 100, 88}, 0, 0},
      {"reset fill 3 fits", [](SourceLayout& l, TestTask&) { l.mReset = true, l.mFill = 3.0; }, 1, {0, 0, 200, 100},
       {0, 25, 100, 75}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTask task;
    SourceLayout layout;
    layout.mDestRect = {0, 0, 100, 100};
    c.setup(layout, task);
    for (int i = 0; i < c.layouts; ++i) ASSERT_TRUE(layout.Layout(&task));
    EXPECT_EQ(Str(layout.mSourceWindow), Str(c.source));
    EXPECT_EQ(Str(layout.mDestWindow), Str(c.dest));
    const vek::gfx::IntRect taskSource = task.GetSourceRect(), taskTarget = task.GetTargetRect();
    EXPECT_EQ(Str(Rect{taskSource.left, taskSource.top, taskSource.right, taskSource.bottom}), Str(c.source));
    EXPECT_EQ(Str(Rect{taskTarget.left, taskTarget.top, taskTarget.right, taskTarget.bottom}), Str(c.dest));
    EXPECT_EQ(task.GetMaxShift(), c.maxShift);
    EXPECT_EQ(task.GetMinShift(), c.minShift);
    EXPECT_FALSE(layout.mReset);
    // The whole source needs no zoom.
    if (layout.mMode != 0) EXPECT_FALSE(layout.mRecompute);
  }
}

TEST(SourceLayoutTest, StereoParametersGoThroughTheTaskMaps) {
  TestTask task;
  task.SetUsesDepthStrength(true);
  task.SetUsesConvergence(true);
  task.SetDepthStrengthMap(2.0, 0.0);
  task.SetConvergenceMap(1.0, 0.25);
  SourceLayout layout;
  layout.mStereo = true;
  layout.mStereoA = 0.5;  // mapped to 1.0
  layout.mStereoB = 0.75;  // 1 - 0.75 mapped to 0.5
  layout.mSourceWindow = {0, 0, 400, 100};
  // m = 400 x 1.0 x 0.05 = 20: shifts 10 and -10, margin 10.
  EXPECT_EQ(layout.ApplyStereo(&task), 10);
  EXPECT_EQ(task.GetDepthStrength(), 1.0);
  EXPECT_EQ(task.GetConvergence(), 0.5);
  EXPECT_EQ(task.GetViewSeparation(), 0.0);
  EXPECT_EQ(task.GetMaxShift(), 10);
  EXPECT_EQ(task.GetMinShift(), -10);
  layout.mStereo = false;
  EXPECT_EQ(layout.ApplyStereo(&task), 0);
  EXPECT_EQ(task.GetDepthStrength(), 0.0);
  EXPECT_EQ(task.GetMaxShift(), 0);
  EXPECT_FALSE(layout.Layout(nullptr));
}

TEST(SourceLayoutTest, UpdatePublishesTheTasks) {
  TestTask main, second;
  TaskProvider mainProvider(&main), secondProvider(&second);
  vek::gfx::SourceViewProvider* primary = nullptr;
  vek::gfx::SecondaryViewProvider* secondary = nullptr;
  SourceLayout layout;
  layout.mDestRect = {0, 0, 100, 100};
  vek::gfx::SourceViewContent view;
  view.primary = &primary;
  view.secondary = &secondary;
  view.layout = &layout;
  vek::gfx::SceneGraph node;
  node.SetSourceView(&view, false);

  // No primary provider: no tasks.
  view.currentMain = &main;
  view.currentSecondary = &second;
  node.UpdateSourceView(nullptr, 0, 0);
  EXPECT_EQ(node.GetPrimaryObject(), nullptr);
  EXPECT_EQ(node.GetSecondaryTask(), nullptr);

  // Hidden: laid out but not published.
  primary = &mainProvider;
  view.hidden = true;
  node.UpdateSourceView(nullptr, 0, 0);
  EXPECT_EQ(node.GetPrimaryObject(), nullptr);
  EXPECT_EQ(main.GetTargetRect(), (vek::gfx::IntRect{0, 25, 100, 75}));

  view.hidden = false;
  secondary = &secondProvider;
  view.secondaryParamA = 0.3;
  view.secondaryParamB = 0.2;
  node.UpdateSourceView(nullptr, 0, 0);
  EXPECT_EQ(node.GetPrimaryObject(), static_cast<lumora::RenderTask*>(&main));
  EXPECT_EQ(node.GetSecondaryTask(), &second);
  EXPECT_DOUBLE_EQ(second.MapDepthStrength(123.0), 0.3);
  EXPECT_DOUBLE_EQ(second.MapConvergence(123.0), 0.8);
  // The secondary task gets the main one's windows (no bounds).
  EXPECT_EQ(second.GetSourceRect(), main.GetSourceRect());
  EXPECT_EQ(second.GetTargetRect(), main.GetTargetRect());

  // A provider without a task leaves the secondary alone but publishes nothing.
  mainProvider.task = nullptr;
  node.UpdateSourceView(nullptr, 0, 0);
  EXPECT_EQ(node.GetPrimaryObject(), nullptr);
  EXPECT_EQ(node.GetSecondaryTask(), &second);
}
