// The inner span of a sub-pixel interleaved row between 4-byte pixels at one view column per target
// pixel, laid out as every kernel with vector twins is (vek/CpuFeatures.h): the plain row function and
// beside it its AVX2 twin, which covers the start of the span and says how far it got.
#pragma once

#include <cstdint>

namespace lumora {

// Channel c (0 red, 1 green, 2 blue) of target pixel i takes that channel of pixel i of view
// ((phase + (3i + c) x mStep) >> 8 & 0xFF) x mViewCount >> 8, phase being the phase of pixel 0. The
// target's fourth byte keeps its value.
struct SubpixelSpan {
  const uint8_t* const* mViewRows = nullptr;  // per view, its pixel under the span's first pixel
  int mViewCount = 0;
  uint32_t mStep = 0;
  int mSourceChannels[3] = {0, 1, 2};  // bytes of red, green and blue in a view pixel
  int mTargetChannels[3] = {0, 1, 2};  // and in a target pixel
};

// Pixels inFrom up to inTo of the span.
void InterleaveSubpixelsPlain(const SubpixelSpan& inSpan, uint32_t inPhase, int inFrom, int inTo, uint8_t* outRow);

#if defined(__x86_64__)
// Views the twin takes: it reads every view for every 8 pixels.
inline constexpr int kMaxVectorSubpixelViews = 16;
// InterleaveSubpixelsPlain from pixel 0 in groups of 8 within inCount; returns the pixels done (none
// for more than kMaxVectorSubpixelViews views).
int InterleaveSubpixelsAVX2(const SubpixelSpan& inSpan, uint32_t inPhase, int inCount, uint8_t* outRow);
#endif

}  // namespace lumora
