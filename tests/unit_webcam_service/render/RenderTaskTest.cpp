#include "unit_webcam_service/render/RenderTask.h"

#include <gtest/gtest.h>

namespace {

// The smallest task: the base plus one kind interface.
class TestTask : public lumora::RenderTaskBase, public lumora::SrcDepthRenderTask {
public:
  bool RenderRows(int) override { return true; }
  bool RenderView(int, int, double) override { return true; }
  bool RenderDirect(double) override { return true; }
  bool IsReady() override { return true; }
  bool SetSource(lumora::GfxSurface*) override { return true; }
  bool SetDepth(lumora::GfxSurface*) override { return true; }
};

}  // namespace

TEST(RenderTaskTest, StateAccessorsMapsAndCasts) {
  auto* task = new TestTask();
  lumora::RenderTask* base = task;
  EXPECT_EQ(base->AsSrcDepthRenderTask(), static_cast<lumora::SrcDepthRenderTask*>(task));
  EXPECT_EQ(base->AsMultiViewRenderTask(), nullptr);
  EXPECT_EQ(base->AsTiledImageRenderTask(), nullptr);
  EXPECT_EQ(base->AsSceneGraphRenderTask(), nullptr);
  EXPECT_STREQ(base->GetModeName(), "Normal");
  EXPECT_TRUE(base->IsReadyWith());
  EXPECT_EQ(base->MapConvergence(0.5), 0.5);
  base->SetConvergenceMap(2.0, -0.25);
  EXPECT_DOUBLE_EQ(base->MapConvergence(0.5), 0.75);
  base->SetMaxShift(7);
  base->SetMinShift(-3);
  base->SetUsesViewSeparation(true);
  EXPECT_EQ(task->GetMaxShift(), 7);
  EXPECT_EQ(task->GetMinShift(), -3);
  EXPECT_TRUE(base->UsesViewSeparation());
  const vek::gfx::IntRect bounds{0, 0, 400, 200};
  base->SetRects(vek::gfx::IntRect{0, 0, 400, 200}, vek::gfx::IntRect{0, 0, 400, 200}, &bounds);
  EXPECT_EQ(base->GetSourceBounds(), bounds);
  const double point[2] = {100, 50};
  auto mapped = base->GetViewMapping(point);
  EXPECT_DOUBLE_EQ(mapped.first, 0.25);
  EXPECT_DOUBLE_EQ(mapped.second, 0.25);
  // Source rectangle (100, 50, 300, 150) drawn into (0, 0, 100, 50): the centre maps to (0.5, 0.5).
  base->SetRects(vek::gfx::IntRect{100, 50, 300, 150}, vek::gfx::IntRect{0, 0, 100, 50}, nullptr);
  const double centre[2] = {50, 25};
  mapped = base->GetViewMapping(centre);
  EXPECT_DOUBLE_EQ(mapped.first, 0.5);
  EXPECT_DOUBLE_EQ(mapped.second, 0.5);
  // Degenerate target: 0 along that axis.
  base->SetRects(vek::gfx::IntRect{100, 50, 300, 150}, vek::gfx::IntRect{5, 0, 5, 50}, nullptr);
  EXPECT_EQ(base->GetViewMapping(centre).first, 0.0);
  static_cast<lumora::RendererResource*>(task)->Release();
}

TEST(RenderTaskTest, SourceViewIndexCropsAndStretches) {
  EXPECT_EQ(lumora::GetSourceViewIndex(3, 4, 10), 0u);
  EXPECT_EQ(lumora::GetSourceViewIndex(1, 8, 2), 5u);
  EXPECT_EQ(lumora::GetSourceViewIndex(2, 5, 5), 2u);
  EXPECT_EQ(lumora::GetSourceViewIndex(9, 4, 10), 3u);
}
