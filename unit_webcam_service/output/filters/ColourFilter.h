// A per-pixel channel mixer driven by a table of three 256-entry sub-tables of 3 bytes: sub-table 0
// is indexed by the input red, 1 by the input green, 2 by the input blue; an entry holds that
// input's contribution to the output red, green and blue. Each output channel is the sum of its
// three contributions, cut to 255. Pixels are bytes B, G, R (and alpha, left as it is) in memory.
// The named colour looks of the effect filter are such tables.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/draw/ImageView.h"

#include <atomic>
#include <cstdint>

namespace vek::gfx {

template <class P>
class ColourFilter {
public:
  static constexpr int kTableSize = 3 * 256 * 3;

  // The table the caller fills before Apply: entry v of sub-table k starts at k * 768 + v * 3.
  uint8_t* GetTable() { return mTable; }
  const uint8_t* GetTable() const { return mTable; }

  // Recolours every pixel of the image in place (on the pool when it is free); an invalid image
  // is left alone, an image of another pixel size is a programming error.
  void Apply(Image& ioImage);
  // The worker routine: takes rows from the shared counter until none are left.
  void ProcessRows(int inWorker);

private:
  uint8_t mTable[kTableSize] = {};
  std::atomic<int32_t> mNextRow{0};
  ImageView<P> mView;
};

extern template class ColourFilter<vekBGR>;
extern template class ColourFilter<vekBGRA>;

}  // namespace vek::gfx
