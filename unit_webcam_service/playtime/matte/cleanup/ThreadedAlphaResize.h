// The guided up-scaling of a matte with an N x N neighbourhood of cells (N = 3, 5, 7 or 9). The
// constructor (or Run) does all the work; row jobs run on the worker pool.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/CpuFeatures.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vek::gfx {

// One row of the smoothing's summed-area table: the running sum of clamp(2v - 128, 0, 255) over
// the row from column inFrom on, plus the table's row above. The plain row and its AVX2 twin, which
// takes whole vectors from column 0 and answers how many columns it did.
void StretchedSumRow(const uint8_t* inRow, const uint32_t* inAbove, int32_t inFrom, int32_t inTo, uint32_t& ioRunning,
                     uint32_t* outSums);
int32_t StretchedSumRowAVX2(const uint8_t* inRow, const uint32_t* inAbove, int32_t inWidth, uint32_t& ioRunning,
                            uint32_t* outSums);

// One row of the edge marks: each cell's class (0 at or below inLow, else 1 below inHigh, else 2)
// into outClasses, and 1 into outEdge where the class is 1 or differs from the class left of it or
// (inAbove, the classes of the row above, when given) above it. The plain row for columns inFrom to
// inTo, and its AVX2 twin, which needs inFrom of at least 1 and answers where it stopped.
void MatteEdgeRow(const uint8_t* inRow, const uint8_t* inAbove, uint8_t inLow, uint8_t inHigh, int32_t inFrom,
                  int32_t inTo, uint8_t* outClasses, uint8_t* outEdge);
int32_t MatteEdgeRowAVX2(const uint8_t* inRow, const uint8_t* inAbove, uint8_t inLow, uint8_t inHigh, int32_t inFrom,
                         int32_t inTo, uint8_t* outClasses, uint8_t* outEdge);
// ioRow[x] |= inRow[x]: the plain row for columns inFrom to inTo, its AVX2 twin from column 0
// (answers how many it did), and the two together over a whole row.
void OrRowPlain(const uint8_t* inRow, uint8_t* ioRow, int32_t inFrom, int32_t inTo);
int32_t OrRowAVX2(const uint8_t* inRow, uint8_t* ioRow, int32_t inWidth);
void OrRowInto(const uint8_t* inRow, uint8_t* ioRow, int32_t inWidth);

// The padded cells of one matte row: colour (3 bytes a pixel) and matte as four bytes a cell. The
// plain row for columns inFrom to inTo, and its AVX2 twin from column 0, which answers how many it did.
void PadCellsRow(const uint8_t* inColour, const uint8_t* inMatte, int32_t inFrom, int32_t inTo, uint8_t* outCells);
int32_t PadCellsRowAVX2(const uint8_t* inColour, const uint8_t* inMatte, int32_t inWidth, uint8_t* outCells);

template <int N>
class ThreadedAlphaResize {
public:
  static constexpr int R = (N - 1) / 2;
  // 1568 / N^2 as a 32-bit real, and its integer part.
  static constexpr float kRampFactor = 1568.0f / float(N * N);
  static constexpr int32_t kFullWeight = int32_t(kRampFactor);

  // The images are checked by the caller: guide and colour 3 bytes a pixel, matte and output one,
  // the colour the matte's size, the output the guide's, the matte smaller in both dimensions.
  ThreadedAlphaResize(const Image& inGuide, const Image& inColour, const Image& inMatte, uint8_t inLowThreshold,
                      uint8_t inHighThreshold, int inSmoothingRadius, Image& ioOutput);
  // An object kept from frame to frame: each Run does the constructor's work again in the buffers
  // of the runs before it, so a frame of the same size allocates nothing.
  ThreadedAlphaResize() = default;
  void Run(const Image& inGuide, const Image& inColour, const Image& inMatte, uint8_t inLowThreshold,
           uint8_t inHighThreshold, int inSmoothingRadius, Image& ioOutput);

  // Non-zero for the cells near a matte transition.
  static void MarkEdgeCells(const Image& inMatte, std::vector<uint8_t>& outMarks, uint8_t inLowThreshold,
                            uint8_t inHighThreshold);

  // The N x N cells padded to whole vectors of eight; padding lanes weigh 0, so they add nothing.
  static constexpr int kLanes = (N * N + 7) / 8 * 8;

  // One block pixel: its spatial weights towards the N x N cells, their sum and its offset inside
  // the block.
  struct ShapeEntry {
    int32_t mWeights[kLanes];
    int32_t mWeightSum;
    int32_t mOffset;
  };
  // The N x N cells around one cell, channel by channel, for loops over the lanes.
  struct Cells {
    int32_t mColour[3][kLanes];
    int32_t mAlpha[kLanes];
  };

  // The guided pixels of one cell's block of J x K output pixels (shapes row by row), from the
  // guide's block: the plain kernel and its AVX2 twin, which give the same bytes (declared here
  // for a test that compares them).
  static void GuidedBlock(const Cells& inCells, const ShapeEntry* inShape, int32_t inJ, int32_t inK,
                          const uint8_t* inGuide, int64_t inGuideStride, uint8_t* outBlock, int64_t inOutputStride);
  static void GuidedBlockAVX2(const Cells& inCells, const ShapeEntry* inShape, int32_t inJ, int32_t inK,
                              const uint8_t* inGuide, int64_t inGuideStride, uint8_t* outBlock,
                              int64_t inOutputStride);

private:
  struct Window {
    int32_t mFirst;
    int32_t mEnd;
    int32_t mCount;
  };

  void ResizeRows(int inWorker);
  void SmoothRows(int inWorker);
  void ResizeRow(int32_t inY);
  void SmoothRow(int32_t inY);

  std::atomic<int32_t> mRowCounter{0};
  int32_t mRowStep = 1;  // matte rows a claim takes
  int32_t mWidth = 0, mHeight = 0, mMatteWidth = 0, mMatteHeight = 0;
  int32_t mScaleX = 0, mScaleY = 0;
  int32_t mPaddedWidth = 0;
  std::vector<ShapeEntry> mShapes[4];
  int32_t mNeighbourOffsets[N * N] = {};
  const uint8_t* mGuide = nullptr;
  int32_t mGuideStride = 0;
  const uint8_t* mMatte = nullptr;
  int32_t mMatteStride = 0;
  uint8_t* mOutput = nullptr;
  int32_t mOutputStride = 0;
  std::vector<uint8_t> mMarks;
  std::vector<uint8_t> mPadded;
  std::vector<int32_t> mColumnStart, mColumnCount, mRowStart, mRowCount;
  // Smoothing: a summed-area table of the stretched copy of the guided result and the windows.
  uint32_t* mSums = nullptr;  // the calling thread's table, (width + 1) x (height + 1)
  std::vector<Window> mColumnWindows, mRowWindows;
};

extern template class ThreadedAlphaResize<3>;
extern template class ThreadedAlphaResize<5>;
extern template class ThreadedAlphaResize<7>;
extern template class ThreadedAlphaResize<9>;

}  // namespace vek::gfx
