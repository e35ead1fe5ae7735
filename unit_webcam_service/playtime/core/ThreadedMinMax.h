// The minimum and maximum of the square window of radius R around every pixel of an 8-bit image,
// computed separably (rows, then columns) on the worker pool. One object per filtering call: its
// constructor does all the work. The intermediate and the workers' row buffers are kept per thread
// from call to call, so a filter of the same size or smaller allocates nothing.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/VirtualCallback.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vek::gfx {

using vekAA = PixelBytes<2>;  // byte 0 the minimum, byte 1 the maximum

template <int Radius>
class ThreadedMinMax {
public:
  // The destination has the source's size and 2 bytes per pixel; its rows are read as packed, 2 x
  // width bytes apart, whatever its stride says.
  ThreadedMinMax(const ImageView<vekA>& inSource, const ImageView<vekAA>& inDestination);
  ThreadedMinMax(const ThreadedMinMax&) = delete;
  ThreadedMinMax& operator=(const ThreadedMinMax&) = delete;

  void FilterRows(int inWorker);
  // Hands out strips of columns, each filtered down its whole height.
  void FilterColumns(int inWorker);
  std::unique_ptr<VirtualCallback1Arg<int, void>> MakeJob(void (ThreadedMinMax::*inMember)(int));

private:
  void RunPass(void (ThreadedMinMax::*inMember)(int));

  std::atomic<int32_t> mNextIndex{0};
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  ImageView<vekA> mSource;
  ImageView<vekAA> mDestination;
  int32_t mStripCount = 0;
  uint8_t* mIntermediate = nullptr;  // rows 2 x width bytes apart

};

extern template class ThreadedMinMax<1>;
extern template class ThreadedMinMax<2>;
extern template class ThreadedMinMax<3>;
extern template class ThreadedMinMax<4>;
extern template class ThreadedMinMax<5>;
extern template class ThreadedMinMax<6>;
extern template class ThreadedMinMax<7>;
extern template class ThreadedMinMax<8>;
extern template class ThreadedMinMax<9>;
extern template class ThreadedMinMax<10>;
extern template class ThreadedMinMax<11>;
extern template class ThreadedMinMax<12>;
extern template class ThreadedMinMax<13>;
extern template class ThreadedMinMax<14>;
extern template class ThreadedMinMax<15>;
extern template class ThreadedMinMax<16>;

}  // namespace vek::gfx
