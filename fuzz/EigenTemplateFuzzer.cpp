// Any bytes as an eigen torso model (the first byte says whether landmarks are asked for): a model
// that reads draws its template on a small frame without reading or writing outside it.
#include "unit_webcam_service/playtime/torso/templates/EigenTemplate.h"

#include "vek/PixelFormat.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize < 1) return 0;
  vek::gfx::EigenTemplate model(inData + 1, inSize - 1, (inData[0] & 1) != 0);
  if (!model.IsValid()) return 0;
  vek::gfx::Image frame(48, 36, vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < 36; ++y) std::memset(frame.GetWritableRow(y), y * 7, 48 * 3);
  const vek::gfx::ImageView<vek::gfx::vekBGR> view(frame);
  vek::gfx::Image out;
  for (const int kind : {5, 6, 7}) {
    model.Apply(view, lumora::PlayTimeRect{12, 8, 28, 24}, out, kind);
    if (out.GetWidth() != 48 || out.GetHeight() != 36) __builtin_trap();
  }
  return 0;
}
