// A grid of colour cubes, one at each node of a grid of cells, each learning from the four cells
// that meet at its node; painting blends the four node cubes around each pixel bilinearly, so the
// same colour may map to different values in different parts of the picture.
#pragma once

#include "unit_webcam_service/playtime/cubes/colour/ColourCube.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vek::gfx {

class Image;

class ColourCubeGrid {
public:
  // Cell sides below 1 are taken as 1.
  ColourCubeGrid(int32_t inCellWidth, int32_t inCellHeight);
  ~ColourCubeGrid();

  // Lays the grid out afresh when the size changes, then lets every cube learn its four cells.
  // False, with nothing changed, unless the colour image is RGB and the grey one UInt8 of its size.
  bool Process(const Image& inColour, const Image& inGrey, float inReset);
  // Paints the output; nothing unless the images fit and a Process at this size came first.
  void Apply(const Image& inColour, Image& ioOutput);

  int32_t GetColumns() const { return mColumns; }
  int32_t GetRows() const { return mRows; }
  int32_t GetOriginX() const { return mOriginX; }
  int32_t GetOriginY() const { return mOriginY; }
  // Cube (inRow, inColumn), the cube of the node at the top-left corner of that cell.
  ColourCube& GetCube(int32_t inRow, int32_t inColumn) { return mCubes[size_t(inRow) * size_t(mColumns) + size_t(inColumn)]; }

private:
  std::vector<ColourCube> mCubes;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mColumns = 0;
  int32_t mRows = 0;
  int32_t mOriginX = 0;
  int32_t mOriginY = 0;
  int32_t mCellWidth;
  int32_t mCellHeight;
};

}  // namespace vek::gfx
