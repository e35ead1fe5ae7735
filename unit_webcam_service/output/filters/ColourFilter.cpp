#include "unit_webcam_service/output/filters/ColourFilter.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"

#include <algorithm>

namespace vek::gfx {

template <class P>
void ColourFilter<P>::Apply(Image& ioImage) {
  mView = ImageView<P>::Writable(ioImage);
  if (mView.GetPixels() == nullptr) return;
  mNextRow = 0;
  // Three table rows added a pixel: a light row, counted one a pixel.
  RunJobOnPool(*this, &ColourFilter<P>::ProcessRows, nullptr, int64_t(mView.GetWidth()) * mView.GetHeight());
  mView = ImageView<P>();
}

template <class P>
void ColourFilter<P>::ProcessRows(int inWorker) {
  const uint8_t* fromRed = mTable;
  const uint8_t* fromGreen = mTable + 768;
  const uint8_t* fromBlue = mTable + 1536;
  const int32_t width = mView.GetWidth(), height = mView.GetHeight();
  const int32_t step = RowsPerClaim(width);
  ForEachClaimedRow(mNextRow, height, step, [&](int32_t y) {
    uint8_t* p = mView.GetRow(y);
    for (int32_t x = 0; x < width; ++x, p += sizeof(P)) {
      const uint8_t* r = fromRed + 3 * p[2];
      const uint8_t* g = fromGreen + 3 * p[1];
      const uint8_t* b = fromBlue + 3 * p[0];
      const unsigned red = unsigned(r[0]) + g[0] + b[0];
      const unsigned green = unsigned(r[1]) + g[1] + b[1];
      const unsigned blue = unsigned(r[2]) + g[2] + b[2];
      p[2] = uint8_t(red > 255 ? 255 : red);
      p[1] = uint8_t(green > 255 ? 255 : green);
      p[0] = uint8_t(blue > 255 ? 255 : blue);
    }
  });
}

template class ColourFilter<vekBGR>;
template class ColourFilter<vekBGRA>;

}  // namespace vek::gfx
