// A colour cube of floating-point cells that merges the table of each new frame's cube into a
// decaying memory whose total weight (the sum of the merged cell values) stays within a bound, and
// paints it normalised to 0..255 in HQ.
#pragma once

#include <cstdint>
#include <vector>

namespace vek::gfx {

class ColourCube;
class Image;

class ColourCubeMemory {
public:
  explicit ColourCubeMemory(double inMemoryWeight);
  ~ColourCubeMemory();

  // Adds the cube's table, scaling the old cells down first as far as the bound needs. Always true.
  bool Merge(const ColourCube& inCube);
  // Learns the frame in a fresh LQ cube (cells start at 128) and merges it; false when the images
  // do not fit.
  bool Update(const Image& inColour, const Image& inGrey);
  // Rebuilds the table from the cells, scaled so that the largest is 255, and paints it in HQ.
  bool Apply(const Image& inColour, Image& ioGrey);

  const uint8_t* GetTable() const { return mTable.data(); }
  const float* GetCells() const { return mCells.data(); }
  double GetMaximum() const { return mMaximum; }
  double GetTotalWeight() const { return mTotalWeight; }
  // The bound of later merges; the cells keep what they hold.
  void SetMemoryWeight(double inWeight) { mMemoryWeight = inWeight; }
  double GetMemoryWeight() const { return mMemoryWeight; }

private:
  std::vector<uint8_t> mTable;
  std::vector<float> mCells;
  double mMaximum = 1.0;
  double mMemoryWeight;
  double mTotalWeight = 0.0;
};

}  // namespace vek::gfx
