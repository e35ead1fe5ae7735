// The per-cell features of an 80 x 50 grid on a 640 x 400 frame: the cell's colour and the texture
// of its block at two scales.
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageQuarterer.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"
#include "unit_webcam_service/playtime/depth/estimation/ImageFeatures.h"

#include "vek/VirtualCallback.h"
#include <algorithm>
#include <cmath>

namespace vek::gfx {

namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 400;
constexpr int kColumns = 80;
constexpr int kRows = 50;

Image Grey(const Image& inImage) {
  Image grey(inImage.GetWidth(), inImage.GetHeight(), PixelFormat_UInt8);
  if (!grey.IsValid() || !inImage.CopyRegion(grey, 0, 0, PixelFormat_UInt8, 1)) return Image();
  return grey;
}

Image Quarter(const Image& inImage) {
  if (!inImage.IsValid()) return Image();
  return RenderToImage(MakeSmoothQuartererSource(MakeImageSource(inImage)), false);
}

// sqrt(sum of squares - square of sum / n) over the n = size x size block at (x, y).
double BlockSpread(const Image& inGrey, int inX, int inY, int inSize) {
  double sum = 0.0, squares = 0.0;
  for (int y = inY; y < inY + inSize; ++y) {
    const uint8_t* row = inGrey.GetRow(y);
    for (int x = inX; x < inX + inSize; ++x) {
      sum += row[x];
      squares += double(row[x]) * row[x];
    }
  }
  return std::sqrt(std::max(0.0, squares - sum * sum / double(inSize * inSize)));
}

}  // namespace

bool ExtractRGBV1V2Cells(const Image& inImage, std::vector<std::vector<double>>& outCells) {
  outCells.resize(size_t(kColumns) * kRows);
  for (std::vector<double>& cell : outCells) cell.assign(5, 0.0);
  Image frame = inImage;
  if (!(inImage.GetWidth() == kFrameWidth && inImage.GetHeight() == kFrameHeight &&
        inImage.GetFormat() == PixelFormat_RGB)) {
    frame = RenderToImage(
        MakeResizeSource(MakeFormatSource(MakeImageSource(inImage), PixelFormat_RGB), kFrameWidth, kFrameHeight, 2),
        false);
  }
  if (!frame.IsValid() || frame.GetFormat() != PixelFormat_RGB) return true;
  const Image g1 = Grey(frame);
  const Image q = Quarter(Quarter(frame));
  const Image g2 = Grey(q);
  const Image t = Quarter(q);
  if (!g1.IsValid() || !g2.IsValid() || !t.IsValid() || t.GetWidth() != kColumns || t.GetHeight() != kRows) return true;
  for (int r = 0; r < kRows; ++r) {
    const uint8_t* colours = t.GetRow(r);
    for (int c = 0; c < kColumns; ++c) {
      std::vector<double>& cell = outCells[size_t(r) * kColumns + size_t(c)];
      cell[0] = colours[3 * c];
      cell[1] = colours[3 * c + 1];
      cell[2] = colours[3 * c + 2];
      cell[3] = BlockSpread(g1, 8 * c, 8 * r, 8);
      cell[4] = BlockSpread(g2, 2 * c, 2 * r, 2);
    }
  }
  return true;
}

}  // namespace vek::gfx
