#include "unit_webcam_service/playtime/core/ThreadedMinMax.h"

#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <algorithm>

namespace vek::gfx {
namespace {

// The running minimum and maximum of the window [i - R, i + R], clipped to 0 .. n - 1, for every
// i. Each extreme keeps how many window samples equal it, so the window is rescanned only when the
// last of them leaves. Written for any n: with n >= 2R it runs exactly the three phases of
// filling, sliding and draining.
template <int R, class Low, class High, class Put>
inline void RunningExtremes(int32_t inCount, Low inLow, High inHigh, Put inPut) {
  int32_t low = 255, lowCount = 0, high = 0, highCount = 0;
  auto add = [&](int32_t inIndex) {
    const int32_t v = inLow(inIndex);
    if (v < low) {
      low = v;
      lowCount = 1;
    } else if (v == low) {
      ++lowCount;
    }
    const int32_t w = inHigh(inIndex);
    if (w > high) {
      high = w;
      highCount = 1;
    } else if (w == high) {
      ++highCount;
    }
  };
  const int32_t first = std::min<int32_t>(R, inCount);
  for (int32_t j = 0; j < first; ++j) add(j);
  for (int32_t i = 0; i < inCount; ++i) {
    if (i + R < inCount) add(i + R);
    inPut(i, low, high);
    const int32_t gone = i - R;
    if (gone < 0 || i + 1 == inCount) continue;
    const int32_t from = gone + 1;
    const int32_t to = std::min<int32_t>(i + R, inCount - 1);
    if (inLow(gone) == low && --lowCount == 0) {
      low = 255;
      for (int32_t j = from; j <= to; ++j) {
        const int32_t v = inLow(j);
        if (v < low) {
          low = v;
          lowCount = 1;
        } else if (v == low) {
          ++lowCount;
        }
      }
    }
    if (inHigh(gone) == high && --highCount == 0) {
      high = 0;
      for (int32_t j = from; j <= to; ++j) {
        const int32_t w = inHigh(j);
        if (w > high) {
          high = w;
          highCount = 1;
        } else if (w == high) {
          ++highCount;
        }
      }
    }
  }
}

}  // namespace

template <int Radius>
ThreadedMinMax<Radius>::ThreadedMinMax(const ImageView<vekA>& inSource, const ImageView<vekAA>& inDestination)
    : mWidth(inSource.GetWidth()), mHeight(inSource.GetHeight()), mSource(inSource), mDestination(inDestination) {
  mIntermediate = Image(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_GreyAlpah8);
  if (mIntermediate.GetWritablePixels() == nullptr) return;
  mIntermediateView = ImageView<vekAA>::Writable(mIntermediate);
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
  for (int32_t y = mNextIndex.fetch_add(1); y < mHeight; y = mNextIndex.fetch_add(1)) {
    const uint8_t* in = mSource.GetRow(y);
    uint8_t* out = mIntermediateView.GetRow(y);
    auto sample = [in](int32_t inX) { return int32_t(in[inX]); };
    RunningExtremes<Radius>(mWidth, sample, sample, [out](int32_t inX, int32_t inLow, int32_t inHigh) {
      out[2 * inX] = uint8_t(inLow);
      out[2 * inX + 1] = uint8_t(inHigh);
    });
  }
}

template <int Radius>
void ThreadedMinMax<Radius>::FilterColumns(int) {
  const int64_t inStride = mIntermediateView.GetStride();
  const int64_t outStride = int64_t(mWidth) * 2;
  for (int32_t x = mNextIndex.fetch_add(1); x < mWidth; x = mNextIndex.fetch_add(1)) {
    const uint8_t* in = mIntermediateView.GetPixels() + 2 * int64_t(x);
    uint8_t* out = mDestination.GetPixels() + 2 * int64_t(x);
    RunningExtremes<Radius>(
        mHeight, [in, inStride](int32_t inY) { return int32_t(in[inY * inStride]); },
        [in, inStride](int32_t inY) { return int32_t(in[inY * inStride + 1]); },
        [out, outStride](int32_t inY, int32_t inLow, int32_t inHigh) {
          out[inY * outStride] = uint8_t(inLow);
          out[inY * outStride + 1] = uint8_t(inHigh);
        });
  }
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
