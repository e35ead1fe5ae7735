// The skin-colour prior over the 32 x 32 x 32 RGB cube (index R level x 1024 + G level x 32 +
// B level), already damped by R level. One table for the process, built on first use.
#pragma once

#include <cstdint>

namespace vek::gfx {

inline constexpr int kSkinCubeLevels = 32;
inline constexpr int kSkinCubeCells = kSkinCubeLevels * kSkinCubeLevels * kSkinCubeLevels;

// The damped prior (kSkinCubeCells values).
const uint8_t* GetSkinPrior();

// The undamped model the prior is made from: a smooth blob along the skin locus of the cube.
void MakeSkinPriorModel(uint8_t* outCells);

// Multiplies every cell by the factor of its R level, truncating toward zero.
void DampSkinPrior(uint8_t* ioCells);

}  // namespace vek::gfx
