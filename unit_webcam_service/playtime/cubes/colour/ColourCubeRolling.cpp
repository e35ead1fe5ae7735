#include "unit_webcam_service/playtime/cubes/colour/ColourCubeRolling.h"

#include "unit_webcam_service/playtime/cubes/colour/ColourCubeCells.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vek::gfx {

ColourCubeRolling::ColourCubeRolling(int32_t inColumns, int32_t inRows)
    : mColumns(std::max(inColumns, 0)), mRows(std::max(inRows, 0)) {}

ColourCubeRolling::~ColourCubeRolling() = default;

bool ColourCubeRolling::Process(const Image& inColour, const Image& inGrey, Image& ioOutput) {
  ProfileScope scope("ColourCubeRolling::Process");
  if (!ColourCubeImagesFit(inColour, inGrey) || !ColourCubeImagesFit(inColour, ioOutput)) return false;
  const int32_t width = int32_t(inColour.GetWidth()), height = int32_t(inColour.GetHeight());
  mIndices.Allocate(uint32_t(width), uint32_t(height), PixelFormat_Int32);
  if (!mIndices.IsValid() || !mIndices.GetDescriptor().Matches(uint32_t(width), uint32_t(height), PixelFormat_Int32))
    return false;
  const ColourCubeChannel* ch = kColourCubeChannels.data();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* colour = inColour.GetRow(y);
    int32_t* index = reinterpret_cast<int32_t*>(mIndices.GetWritableRow(y));
    for (int32_t x = 0; x < width; ++x, colour += 3)
      index[x] = ColourCubeCell(ch[colour[0]].mNearest, ch[colour[1]].mNearest, ch[colour[2]].mNearest);
  }

  // Written rows are read again as the window moves down: when the output holds the grey input's
  // pixels, the input is read from a copy taken before the first write.
  uint8_t* out0 = ioOutput.GetWritablePixels();
  const uint8_t* grey0 = inGrey.GetPixels();
  const int64_t outBytes = int64_t(ioOutput.GetStride()) * height;
  const int64_t greyBytes = int64_t(inGrey.GetStride()) * height;
  Image greyCopy;
  const Image* grey = &inGrey;
  if (grey0 < out0 + outBytes && out0 < grey0 + greyBytes) {
    greyCopy = Image(inGrey, Rect{0, 0, width, height}, true);
    if (!greyCopy.IsValid()) return false;
    grey = &greyCopy;
  }

  // 64-bit sums: a window may hold more than 2^32 / 255 pixels.
  std::vector<uint64_t> sums(kColourCubeCells);
  std::vector<uint32_t> counts(kColourCubeCells);
  std::vector<const uint8_t*> greyRows(static_cast<size_t>(height));
  std::vector<const int32_t*> indexRows(static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    greyRows[size_t(y)] = grey->GetRow(y);
    indexRows[size_t(y)] = reinterpret_cast<const int32_t*>(mIndices.GetRow(y));
  }
  for (int32_t y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), uint64_t(0));
    std::fill(counts.begin(), counts.end(), 0u);
    const int32_t top = std::max(y - mRows, 0);
    const int32_t bottom = y + 1;
    auto addColumn = [&](int32_t inX) {
      for (int32_t r = top; r < bottom; ++r) {
        const int32_t i = indexRows[size_t(r)][inX];
        sums[size_t(i)] += greyRows[size_t(r)][inX];
        counts[size_t(i)] += 1;
      }
    };
    auto removeColumn = [&](int32_t inX) {
      for (int32_t r = top; r < bottom; ++r) {
        const int32_t i = indexRows[size_t(r)][inX];
        sums[size_t(i)] -= greyRows[size_t(r)][inX];
        counts[size_t(i)] -= 1;
      }
    };
    addColumn(0);
    const int32_t* index = indexRows[size_t(y)];
    uint8_t* out = ioOutput.GetWritableRow(y);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t i = index[x];
      out[x] = uint8_t(sums[size_t(i)] / counts[size_t(i)]);
      if (x - mColumns >= 0) removeColumn(x - mColumns);
      if (x + 1 < width) addColumn(x + 1);
    }
  }
  return true;
}

}  // namespace vek::gfx
