#include "unit_webcam_service/playtime/cubes/colour/ColourCubeGrid.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCubeCells.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>

namespace vek::gfx {

ColourCubeGrid::ColourCubeGrid(int32_t inCellWidth, int32_t inCellHeight)
    : mCellWidth(std::max(inCellWidth, 1)), mCellHeight(std::max(inCellHeight, 1)) {}

ColourCubeGrid::~ColourCubeGrid() = default;

bool ColourCubeGrid::Process(const Image& inColour, const Image& inGrey, float inReset) {
  ProfileScope scope("ColourCubeGrid::Process");
  if (!ColourCubeImagesFit(inColour, inGrey)) return false;
  const int32_t width = int32_t(inColour.GetWidth()), height = int32_t(inColour.GetHeight());
  const int32_t cw = mCellWidth, ch = mCellHeight;
  if (width != mWidth || height != mHeight || mCubes.empty()) {
    mWidth = width;
    mHeight = height;
    mColumns = (width + cw - 1) / cw;
    mRows = (height + ch - 1) / ch;
    // The grid overhangs the image equally on both sides.
    mOriginX = (width - cw * mColumns) / 2;
    mOriginY = (height - ch * mRows) / 2;
    mCubes.clear();
    mCubes.reserve(size_t(mRows) * size_t(mColumns));
    for (int32_t i = 0; i < mRows * mColumns; ++i) mCubes.emplace_back(uint8_t(128));
  }
  for (int32_t i = 0; i < mRows; ++i)
    for (int32_t j = 0; j < mColumns; ++j) {
      // The four cells meeting at node (i, j).
      const int32_t x0 = std::clamp(mOriginX + cw * (j - 1), 0, width);
      const int32_t x1 = std::clamp(mOriginX + cw * (j + 1), 0, width);
      const int32_t y0 = std::clamp(mOriginY + ch * (i - 1), 0, height);
      const int32_t y1 = std::clamp(mOriginY + ch * (i - 1) + 2 * ch, 0, height);
      if (x0 >= x1 || y0 >= y1) continue;
      const Rect rect{x0, y0, x1, y1};
      const Image colour(inColour, rect);
      const Image grey(inGrey, rect);
      GetCube(i, j).ProcessColourDepths(colour, grey, inReset);
    }
  return true;
}

void ColourCubeGrid::Apply(const Image& inColour, Image& ioOutput) {
  ProfileScope scope("ColourCubeGrid::Apply");
  if (!ColourCubeImagesFit(inColour, ioOutput)) return;
  const int32_t width = int32_t(inColour.GetWidth()), height = int32_t(inColour.GetHeight());
  // Cubes laid out for another size (or none yet) have nothing to paint here.
  if (mCubes.empty() || width != mWidth || height != mHeight) return;
  const int32_t cw = mCellWidth, ch = mCellHeight;
  Image painted[4];
  for (int32_t i = 0; i < mRows; ++i)
    for (int32_t j = 0; j < mColumns; ++j) {
      const int32_t x0 = std::clamp(mOriginX + cw * j, 0, width);
      const int32_t x1 = std::clamp(mOriginX + cw * (j + 1), 0, width);
      const int32_t y0 = std::clamp(mOriginY + ch * i, 0, height);
      const int32_t y1 = std::clamp(mOriginY + ch * (i + 1), 0, height);
      const int32_t len = x1 - x0, hgt = y1 - y0;
      if (len <= 0 || hgt <= 0) continue;
      const Image colour(inColour, Rect{x0, y0, x1, y1});
      const int32_t right = std::min(j + 1, mColumns - 1), below = std::min(i + 1, mRows - 1);
      ColourCube* cubes[4] = {&GetCube(i, j), &GetCube(i, right), &GetCube(below, j), &GetCube(below, right)};
      for (int c = 0; c < 4; ++c) {
        painted[c].Allocate(uint32_t(len), uint32_t(hgt), PixelFormat_UInt8);
        if (!painted[c].IsValid()) return;
        cubes[c]->Apply(colour, painted[c]);
      }
      const uint32_t area = uint32_t(len) * uint32_t(hgt);
      for (int32_t k = 0; k < hgt; ++k) {
        const uint8_t* p = painted[0].GetRow(k);
        const uint8_t* q = painted[1].GetRow(k);
        const uint8_t* s = painted[2].GetRow(k);
        const uint8_t* t = painted[3].GetRow(k);
        uint8_t* out = ioOutput.GetWritableRow(y0 + k) + x0;
        const uint32_t down = uint32_t(k), up = uint32_t(hgt - k);
        for (int32_t l = 0; l < len; ++l) {
          const uint32_t left = uint32_t(len - l), across = uint32_t(l);
          out[l] = uint8_t((p[l] * left * up + s[l] * left * down + q[l] * up * across + t[l] * across * down) / area);
        }
      }
    }
}

}  // namespace vek::gfx
