#include "unit_webcam_service/playtime/core/ThreadedMinMax.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/core/MinMaxRowKernels.h"

#include "vek/CpuFeatures.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vek::gfx {
namespace {

// Columns per strip of the column pass: 128 bytes of each row, so the strip's block of suffix rows
// stays in the first-level cache while the strip walks down.
constexpr int32_t kStripPixels = 64;

// Buffers of one thread, grown to the largest filter it has run and kept.
struct Scratch {
  std::vector<uint8_t> intermediate;
  std::vector<uint8_t> padded;
  std::vector<uint8_t> levels;
  std::vector<uint8_t> suffixes;
  std::vector<uint8_t> prefix;
};

Scratch& ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

uint8_t* Grown(std::vector<uint8_t>& ioBuffer, size_t inBytes) {
  if (ioBuffer.size() < inBytes) ioBuffer.resize(inBytes);
  return ioBuffer.data();
}

// The kernels of this processor, chosen once.
struct Kernels {
  bool avx2 = false;
};

const Kernels& ChosenKernels() {
#if defined(__x86_64__)
  static const Kernels kernels{CpuHasAVX2()};
#else
  static const Kernels kernels{};
#endif
  return kernels;
}

void FilterRow(const uint8_t* inPadded, int32_t inCount, int32_t inRadius, uint8_t* ioLevels, uint8_t* outPairs) {
  int32_t done = 0;
#if defined(__x86_64__)
  if (ChosenKernels().avx2) done = MinMaxRowAVX2(inPadded, inCount, inRadius, ioLevels, outPairs);
#else
  (void)ioLevels;
#endif
  if (done < inCount) MinMaxRowPlain(inPadded + done, inCount - done, inRadius, outPairs + 2 * done);
}

void Combine(const uint8_t* inA, const uint8_t* inB, uint8_t* outPairs, int32_t inCount) {
  int32_t done = 0;
#if defined(__x86_64__)
  if (ChosenKernels().avx2) done = CombinePairsAVX2(inA, inB, outPairs, inCount);
#endif
  if (done < inCount) CombinePairsPlain(inA + 2 * done, inB + 2 * done, outPairs + 2 * done, inCount - done);
}

}  // namespace

template <int Radius>
ThreadedMinMax<Radius>::ThreadedMinMax(const ImageView<vekA>& inSource, const ImageView<vekAA>& inDestination)
    : mWidth(inSource.GetWidth()), mHeight(inSource.GetHeight()), mSource(inSource), mDestination(inDestination) {
  mStripCount = (mWidth + kStripPixels - 1) / kStripPixels;
  mIntermediate = Grown(ThreadScratch().intermediate, size_t(mWidth) * 2 * size_t(mHeight));
  RunPass(&ThreadedMinMax::FilterRows);
  RunPass(&ThreadedMinMax::FilterColumns);
}

template <int Radius>
std::unique_ptr<VirtualCallback1Arg<int, void>> ThreadedMinMax<Radius>::MakeJob(
    void (ThreadedMinMax::*inMember)(int)) {
  return std::make_unique<MemberCallback1Arg<ThreadedMinMax, int, void>>(this, inMember);
}

template <int Radius>
void ThreadedMinMax<Radius>::RunPass(void (ThreadedMinMax::*inMember)(int)) {
  mNextIndex.store(0);
  if (WorkerPool::Acquire() >= 2) {
    WorkerPool::Run(MakeJob(inMember), true);
  } else {
    (this->*inMember)(0);
  }
}

template <int Radius>
void ThreadedMinMax<Radius>::FilterRows(int) {
  Scratch& scratch = ThreadScratch();
  // The row with its end samples repeated Radius times, and 64 bytes the vector row may read past.
  uint8_t* padded = Grown(scratch.padded, size_t(mWidth) + 2 * Radius + 64);
  uint8_t* levels = nullptr;
#if defined(__x86_64__)
  if (ChosenKernels().avx2) levels = Grown(scratch.levels, size_t(MinMaxRowScratchBytes(mWidth, Radius)));
#endif
  const size_t rowBytes = size_t(mWidth) * 2;
  ForEachClaimedRow(mNextIndex, mHeight, 1, [&](int32_t y) {
    const uint8_t* in = mSource.GetRow(y);
    std::memset(padded, in[0], Radius);
    std::memcpy(padded + Radius, in, size_t(mWidth));
    std::memset(padded + Radius + mWidth, in[mWidth - 1], Radius + 64);
    FilterRow(padded, mWidth, Radius, levels, mIntermediate + rowBytes * size_t(y));
  });
}

template <int Radius>
void ThreadedMinMax<Radius>::FilterColumns(int) {
  constexpr int32_t k = 2 * Radius + 1;
  Scratch& scratch = ThreadScratch();
  const size_t stripBytes = 2 * size_t(kStripPixels);
  uint8_t* suffixes = Grown(scratch.suffixes, stripBytes * k);
  uint8_t* prefix = Grown(scratch.prefix, stripBytes);
  const size_t rowBytes = size_t(mWidth) * 2;
  ForEachClaimedRow(mNextIndex, mStripCount, 1, [&](int32_t strip) {
    const int32_t first = strip * kStripPixels;
    const int32_t count = std::min(kStripPixels, mWidth - first);
    // Row t of the column padded by Radius repeats of its end rows.
    auto row = [&](int32_t inT) {
      return mIntermediate + rowBytes * size_t(std::clamp(inT - Radius, 0, mHeight - 1)) + 2 * size_t(first);
    };
    auto out = [&](int32_t inY) { return mDestination.GetPixels() + rowBytes * size_t(inY) + 2 * size_t(first); };
    const uint8_t* suffix[k];
    for (int32_t j = 0; j < mHeight; j += k) {
      // Output j + i takes the suffix of this block from i and the next block's prefix up to i - 1.
      suffix[k - 1] = row(j + k - 1);
      for (int32_t i = k - 2; i >= 0; --i) {
        uint8_t* into = suffixes + stripBytes * size_t(i);
        Combine(row(j + i), suffix[i + 1], into, count);
        suffix[i] = into;
      }
      std::memcpy(out(j), suffix[0], 2 * size_t(count));
      const int32_t end = std::min(k, mHeight - j);
      const uint8_t* running = nullptr;
      for (int32_t i = 1; i < end; ++i) {
        const uint8_t* next = row(j + k + i - 1);
        if (running == nullptr) {
          running = next;
        } else {
          Combine(running, next, prefix, count);
          running = prefix;
        }
        Combine(suffix[i], running, out(j + i), count);
      }
    }
  });
}

template class ThreadedMinMax<1>;
template class ThreadedMinMax<2>;
template class ThreadedMinMax<3>;
template class ThreadedMinMax<4>;
template class ThreadedMinMax<5>;
template class ThreadedMinMax<6>;
template class ThreadedMinMax<7>;
template class ThreadedMinMax<8>;
template class ThreadedMinMax<9>;
template class ThreadedMinMax<10>;
template class ThreadedMinMax<11>;
template class ThreadedMinMax<12>;
template class ThreadedMinMax<13>;
template class ThreadedMinMax<14>;
template class ThreadedMinMax<15>;
template class ThreadedMinMax<16>;

}  // namespace vek::gfx
