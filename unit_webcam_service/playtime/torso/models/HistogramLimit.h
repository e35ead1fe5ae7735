// Keeps a foreground and a background histogram that only ever grow within 32-bit range: both are
// halved together, so their ratios stay, before a total could pass the limit.
#pragma once

#include <cstdint>

namespace vek::gfx {

class TorsoHistogram;

inline constexpr int32_t kHistogramTotalLimit = int32_t(1) << 30;

// Halves every count of both histograms (each total becomes the sum of its halved counts) until
// neither total plus inAdding passes inLimit.
void KeepHistogramsInRange(TorsoHistogram& ioForeground, TorsoHistogram& ioBackground, int64_t inAdding,
                           int32_t inLimit = kHistogramTotalLimit);

}  // namespace vek::gfx
