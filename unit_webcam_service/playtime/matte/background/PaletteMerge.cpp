#include "unit_webcam_service/playtime/matte/background/PaletteMerge.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace vek::gfx {

namespace {

// Buckets of 8 x 8 x 8 colour values: 32 along each axis.
constexpr int kBucketShift = 3;
constexpr int kBucketSize = 1 << kBucketShift;
constexpr int kSide = 256 >> kBucketShift;

int BucketIndex(int inX, int inY, int inZ) { return (inZ * kSide + inY) * kSide + inX; }

int BucketOf(const uint8_t* inColour) {
  return BucketIndex(inColour[0] >> kBucketShift, inColour[1] >> kBucketShift, inColour[2] >> kBucketShift);
}

int Distance(const uint8_t* inA, const uint8_t* inB) {
  return std::abs(inA[0] - inB[0]) + std::abs(inA[1] - inB[1]) + std::abs(inA[2] - inB[2]);
}

// Entries filed by colour bucket in doubly linked lists threaded through per-entry links.
class BucketGrid {
public:
  explicit BucketGrid(const std::vector<PaletteEntry>& inEntries)
      : mEntries(inEntries),
        mHead(size_t(kSide) * kSide * kSide, -1),
        mNext(inEntries.size(), -1),
        mPrevious(inEntries.size(), -1) {
    for (size_t i = inEntries.size(); i-- > 0;) Insert(int32_t(i));
  }

  void Insert(int32_t inEntry) {
    int32_t& head = mHead[size_t(BucketOf(mEntries[size_t(inEntry)].mColour))];
    mNext[size_t(inEntry)] = head;
    mPrevious[size_t(inEntry)] = -1;
    if (head >= 0) mPrevious[size_t(head)] = inEntry;
    head = inEntry;
  }

  // Removes the entry from the bucket of inColour (where it was filed).
  void Remove(int32_t inEntry, const uint8_t* inColour) {
    const int32_t next = mNext[size_t(inEntry)], previous = mPrevious[size_t(inEntry)];
    if (previous >= 0)
      mNext[size_t(previous)] = next;
    else
      mHead[size_t(BucketOf(inColour))] = next;
    if (next >= 0) mPrevious[size_t(next)] = previous;
  }

  // The filed entry nearest to inColour, the lowest position among equals; -1 when none is filed.
  int32_t Nearest(const uint8_t* inColour) const {
    const int qx = inColour[0] >> kBucketShift, qy = inColour[1] >> kBucketShift, qz = inColour[2] >> kBucketShift;
    int best = std::numeric_limits<int>::max();
    int32_t bestEntry = -1;
    auto visit = [&](int inX, int inY, int inZ) {
      for (int32_t e = mHead[size_t(BucketIndex(inX, inY, inZ))]; e >= 0; e = mNext[size_t(e)]) {
        const int d = Distance(mEntries[size_t(e)].mColour, inColour);
        if (d < best || (d == best && e < bestEntry)) {
          best = d;
          bestEntry = e;
        }
      }
    };
    for (int r = 0; r < kSide; ++r) {
      // The shell of buckets r steps away (Chebyshev) from the query's bucket.
      for (int dz = -r; dz <= r; ++dz) {
        const int z = qz + dz;
        if (z < 0 || z >= kSide) continue;
        for (int dy = -r; dy <= r; ++dy) {
          const int y = qy + dy;
          if (y < 0 || y >= kSide) continue;
          if (dz == -r || dz == r || dy == -r || dy == r) {
            for (int x = std::max(0, qx - r); x <= std::min(kSide - 1, qx + r); ++x) visit(x, y, z);
          } else {
            if (qx - r >= 0) visit(qx - r, y, z);
            if (qx + r < kSide) visit(qx + r, y, z);
          }
        }
      }
      // Every bucket not yet visited lies at least r x size + 1 away along one axis.
      if (bestEntry >= 0 && best <= r * kBucketSize) break;
    }
    return bestEntry;
  }

private:
  const std::vector<PaletteEntry>& mEntries;
  std::vector<int32_t> mHead;
  std::vector<int32_t> mNext;
  std::vector<int32_t> mPrevious;
};

}  // namespace

void PaletteMerge::Reduce(std::vector<PaletteEntry>& ioEntries, size_t inLimit) {
  if (inLimit < 1) inLimit = 1;
  if (ioEntries.size() <= inLimit) return;
  BucketGrid grid(ioEntries);
  std::vector<uint8_t> alive(ioEntries.size(), 1);
  using Key = std::pair<int64_t, int32_t>;  // (count, position): the smallest first
  // Room for every merge's new key from the start, so the queue never moves its keys.
  std::vector<Key> keys;
  keys.reserve(2 * ioEntries.size());
  for (size_t i = 0; i < ioEntries.size(); ++i) keys.emplace_back(ioEntries[i].mCount, int32_t(i));
  std::priority_queue<Key, std::vector<Key>, std::greater<Key>> queue(std::greater<Key>(), std::move(keys));

  size_t remaining = ioEntries.size();
  while (remaining > inLimit) {
    const Key top = queue.top();
    queue.pop();
    const int32_t smallest = top.second;
    // Counts only grow, so a key whose count is not the entry's own is stale.
    if (!alive[size_t(smallest)] || ioEntries[size_t(smallest)].mCount != top.first) continue;
    PaletteEntry& gone = ioEntries[size_t(smallest)];
    grid.Remove(smallest, gone.mColour);
    alive[size_t(smallest)] = 0;
    --remaining;

    const int32_t target = grid.Nearest(gone.mColour);
    PaletteEntry& into = ioEntries[size_t(target)];
    uint8_t merged[3];
    const int64_t n = gone.mCount, m = into.mCount;
    for (int c = 0; c < 3; ++c)
      merged[c] = uint8_t((int64_t(gone.mColour[c]) * n + int64_t(into.mColour[c]) * m) / (n + m));
    grid.Remove(target, into.mColour);
    for (int c = 0; c < 3; ++c) into.mColour[c] = merged[c];
    into.mCount = n + m;
    grid.Insert(target);
    queue.emplace(into.mCount, target);
  }

  size_t kept = 0;
  for (size_t i = 0; i < ioEntries.size(); ++i)
    if (alive[i]) ioEntries[kept++] = ioEntries[i];
  ioEntries.resize(kept);
}

}  // namespace vek::gfx
