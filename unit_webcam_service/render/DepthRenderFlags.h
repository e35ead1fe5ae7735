// The flags of a depth render task and the wrapping integer steps of the CPU renderers, which
// compute in 32 bits as the processor does, overflow included.
#pragma once

#include <cstdint>

namespace lumora::depth_render {

inline int32_t Add(int32_t inA, int32_t inB) { return int32_t(uint32_t(inA) + uint32_t(inB)); }
inline int32_t Sub(int32_t inA, int32_t inB) { return int32_t(uint32_t(inA) - uint32_t(inB)); }
inline int32_t Mul(int32_t inA, int32_t inB) { return int32_t(uint32_t(inA) * uint32_t(inB)); }

// Render flags.
inline constexpr uint32_t kInterpolateShift = 0x01, kBlendDepthRows = 0x02, kHalfPixel = 0x08, kBlendSourceRows = 0x10,
                          kRenderZ = 0x20, kBilinear = 0x40, kSmoothDepth = 0x100;
// Layout flags.
inline constexpr uint32_t kColumns = 0x001, kRows = 0x002, kMultiView = 0x004, kVertical = 0x800;

}  // namespace lumora::depth_render
