#include "unit_webcam_service/playtime/motion/blocks/BlockCandidates.h"

#include <algorithm>
#include <cmath>

namespace vek::gfx {

namespace {

MotionCandidate FirstCandidate(const MacroBlock& inBlock) {
  return inBlock.candidates.empty() ? MotionCandidate{} : inBlock.candidates.front();
}

// Writes x and y of entry n (the list grows when it is full) and counts it.
void AddEntry(MacroBlock& ioBlock, int32_t& ioCount, double inX, double inY) {
  if (size_t(ioCount) >= ioBlock.candidates.size()) ioBlock.candidates.resize(size_t(ioCount) + 1);
  ioBlock.candidates[size_t(ioCount)].x = inX;
  ioBlock.candidates[size_t(ioCount)].y = inY;
  ++ioCount;
}

void AddIfNew(MacroBlock& ioBlock, int32_t& ioCount, const MotionCandidate& inCandidate) {
  if (!CandidateListHas(ioCount, ioBlock.candidates, inCandidate)) AddEntry(ioBlock, ioCount, inCandidate.x, inCandidate.y);
}

// The old rows (or columns) a new one maps onto: a = trunc(v), b = a + inStep when v has a
// fractional part, both clamped to the old grid.
void MapIndex(double inPosition, int32_t inStep, int32_t inLimit, int32_t& outA, int32_t& outB) {
  const double whole = std::trunc(inPosition);
  const int32_t a = int32_t(whole);
  const int32_t b = inPosition != whole ? a + inStep : a;
  outA = std::clamp(a, 0, inLimit - 1);
  outB = std::clamp(b, 0, inLimit - 1);
}

}  // namespace

bool CandidateListHas(int32_t inCount, const std::vector<MotionCandidate>& inList, const MotionCandidate& inCandidate) {
  if (!IsValidMotion(inCandidate)) return true;
  if (inCount > int32_t(std::min<size_t>(inList.size(), INT32_MAX))) return true;
  const IntPair rounded = RoundCandidate(inCandidate);
  for (int32_t i = 0; i < inCount; ++i)
    if (RoundCandidate(inList[size_t(i)]) == rounded) return true;
  return false;
}

void PropagateBlockCandidates(const MacroBlock* inOldBlocks, IntPair inOldGrid, MacroBlock* ioNewBlocks,
                              IntPair inNewGrid, double inGlobalX, double inGlobalY) {
  if (inOldBlocks == nullptr || ioNewBlocks == nullptr) return;
  if (inOldGrid.mX <= 0 || inOldGrid.mY <= 0 || inNewGrid.mX <= 0 || inNewGrid.mY <= 0) return;
  const double sx = double(inNewGrid.mX) / inOldGrid.mX, sy = double(inNewGrid.mY) / inOldGrid.mY;
  const MotionCandidate global{inGlobalX, inGlobalY, 0.0};
  const auto old = [&](int32_t inRow, int32_t inColumn) {
    return FirstCandidate(inOldBlocks[int64_t(inRow) * inOldGrid.mX + inColumn]);
  };
  for (int32_t r = 0; r < inNewGrid.mY; ++r) {
    int32_t rowA = 0, rowB = 0;
    // The row above, not the one below.
    MapIndex(r / sy, -1, inOldGrid.mY, rowA, rowB);
    for (int32_t c = 0; c < inNewGrid.mX; ++c) {
      int32_t columnA = 0, columnB = 0;
      MapIndex(c / sx, 1, inOldGrid.mX, columnA, columnB);
      MacroBlock& block = ioNewBlocks[int64_t(r) * inNewGrid.mX + c];
      int32_t count = 0;
      const MotionCandidate first = old(rowA, columnA);
      AddEntry(block, count, first.x, first.y);
      if (columnB != columnA) AddIfNew(block, count, old(rowA, columnB));
      if (rowB != rowA) {
        AddIfNew(block, count, old(rowB, columnA));
        if (columnB != columnA) AddIfNew(block, count, old(rowB, columnB));
      }
      if (r == 0 || r == inNewGrid.mY - 1 || c == 0 || c == inNewGrid.mX - 1) AddIfNew(block, count, global);
      block.candidateCount = count;
      block.state = MacroBlockState_Candidates;
    }
  }
}

}  // namespace vek::gfx
