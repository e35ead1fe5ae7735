// Any text as a layout tag and a view tag; a parsed layout must print, measure and cut views safely.
#include "unit_webcam_service/io/StereoLayout.h"
#include "unit_webcam_service/io/ViewSpec.h"
#include "vek/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  const std::string text(reinterpret_cast<const char*>(inData), inSize);
  using vek::gfx::StereoLayout;
  StereoLayout layout;
  const StereoLayout before = layout;
  const bool parsed = StereoLayout::Parse(layout, text, (inSize & 1) != 0);
  if (!parsed && !(layout == before)) __builtin_trap();
  if (parsed) {
    if (!layout.IsValid()) __builtin_trap();
    const std::string printed = StereoLayout::ToString(layout);
    StereoLayout again;
    if (!StereoLayout::Parse(again, printed, false)) __builtin_trap();
    StereoLayout::GetAspectScale(layout);
    for (uint32_t size : {0u, 1u, 7u, 640u}) vek::gfx::ComputeViewRects(size, size / 2 + 1, layout);
    vek::gfx::Image frame(8, 6, vek::gfx::PixelFormat_RGBA);
    vek::gfx::SplitIntoViews(frame, layout, true);
    vek::gfx::SplitIntoViews(frame, layout, false);
  }
  vek::gfx::ViewSpec spec;
  if (vek::gfx::ParseViewSpec(spec, text)) vek::gfx::ViewSpec::ToString(spec);
  return 0;
}
