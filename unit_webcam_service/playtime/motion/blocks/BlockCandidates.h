// Seeding a finer block grid from the grid before it: each new block starts from the best vectors
// of the nearest old blocks (and the global motion along the border), before it is searched.
#pragma once

#include "unit_webcam_service/playtime/motion/blocks/IntPair.h"
#include "unit_webcam_service/playtime/motion/blocks/MacroBlock.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

// Every new block gets the first candidate of the old block it maps onto, then those of the old
// blocks to its right and above, and on the grid's border the global motion; an entry equal to an
// earlier one (in whole pixels) or without valid values is not added again. State 1; only x and y
// of the entries are written. Nothing without blocks or with an empty grid.
void PropagateBlockCandidates(const MacroBlock* inOldBlocks, IntPair inOldGrid, MacroBlock* ioNewBlocks,
                              IntPair inNewGrid, double inGlobalX, double inGlobalY);

// True when the candidate is not valid, when n passes the list's end, or when one of the first n
// entries rounds to the same whole pixels.
bool CandidateListHas(int32_t inCount, const std::vector<MotionCandidate>& inList, const MotionCandidate& inCandidate);

}  // namespace vek::gfx
