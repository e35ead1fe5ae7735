// Redrawing a status card's three lines of text into a 1080p BGRA frame with a warm font: the
// glyphs come from the font's pages, so no FreeType call is made (counted).
#include "unit_webcam_service/render/Gfx3D.h"
#include "unit_webcam_service/render/GUIRenderer.h"
#include "unit_webcam_service/render/GfxFont.h"

#include "platform/gdi/Gdi.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

static void BM_WarmThreeLineTextAt1080p(benchmark::State& state) {
  vek::gfx::Image frame(1920, 1080, vek::gfx::PixelFormat_BGRA);
  std::unique_ptr<lumora::CPU3D> device(lumora::CPU3D::Create(vek::gfx::PixelFormat_BGRA));
  device->SetTarget(&frame);
  device->GetGUIRenderer()->Begin(2, vek::Rect{0, 0, 1920, 1080}, &frame);
  device->FillRect(0xffffffff, vek::gfx::IntRect{0, 0, 1920, 1080}, true);
  lumora::GfxFont* font = lumora::GfxFont::Get(vek::MBString("Segoe UI"), 36, 1);
  if (!font) {
    state.SkipWithError("no font available");
    return;
  }
  const std::vector<vek::MBString> lines = {vek::MBString("Webcam busy"),
                                            vek::MBString("Another application is using the camera"),
                                            vek::MBString("Close it to continue")};
  const vek::gfx::IntRect rect{160, 300, 1760, 780};
  const vek::Colour ink(0.1f, 0.1f, 0.1f);
  font->DrawText(device.get(), lines, rect, 15, &ink);  // warm: glyphs rendered, pages uploaded
  const uint64_t before = platform::gdi::GetRasteriserCallCount();
  for (auto _ : state) {
    font->DrawText(device.get(), lines, rect, 15, &ink);
    benchmark::ClobberMemory();
  }
  state.counters["freetype_calls"] = double(platform::gdi::GetRasteriserCallCount() - before);
  font->Release();
}
BENCHMARK(BM_WarmThreeLineTextAt1080p)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
