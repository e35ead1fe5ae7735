#include "unit_webcam_service/playtime/cubes/colour/ColourCubeModes.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/cubes/colour/ColourCubeCells.h"
#include "unit_webcam_service/playtime/cubes/colour/CubeJob.h"

#include "vek/ProfileScope.h"

#include <algorithm>
#include <vector>

namespace vek::gfx {

namespace {

const ColourCubeChannel* Channels() { return kColourCubeChannels.data(); }

// One cell's sum and count while a pass runs: both side by side, 32-bit, so that the cube's
// accumulators of a pass fit the first-level cache.
struct PassCell {
  uint32_t mSum;
  uint32_t mCount;
};

// Calls inLearn(colour pixel, grey value, pass cells) for every pixel, rows top to bottom, and
// adds the pass cells into the 64-bit accumulators before any of them can pass 32 bits: at the
// latest after every 2^32 / inMostPerPixel pixels, inMostPerPixel being the largest sum one pixel
// can add to one cell.
template <class F>
void LearnPixels(const Image& inColour, const Image& inGrey, uint64_t* ioSums, uint64_t* ioCounts,
                 int64_t inMostPerPixel, F&& inLearn) {
  const int32_t width = int32_t(inColour.GetWidth()), height = int32_t(inColour.GetHeight());
  const int64_t flushAfter = (int64_t(1) << 32) / inMostPerPixel - 1;
  std::vector<PassCell> cells(kColourCubeCells, PassCell{0, 0});
  auto flush = [&] {
    for (int32_t i = 0; i < kColourCubeCells; ++i) {
      ioSums[i] += cells[size_t(i)].mSum;
      ioCounts[i] += cells[size_t(i)].mCount;
    }
    std::fill(cells.begin(), cells.end(), PassCell{0, 0});
  };
  int64_t pending = 0;
  for (int32_t y = 0; y < height; ++y) {
    if (pending + width > flushAfter) {
      flush();
      pending = 0;
    }
    const uint8_t* colour = inColour.GetRow(y);
    const uint8_t* grey = inGrey.GetRow(y);
    for (int32_t x = 0; x < width; ++x, colour += 3) inLearn(colour, uint32_t(grey[x]), cells.data());
    pending += width;
  }
  flush();
}

// Writes inPaint(colour pixel) to every grey pixel, row by row.
template <class F>
void PaintPixels(const Image& inColour, Image& ioGrey, F&& inPaint) {
  const int32_t width = int32_t(inColour.GetWidth()), height = int32_t(inColour.GetHeight());
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* colour = inColour.GetRow(y);
    uint8_t* grey = ioGrey.GetWritableRow(y);
    for (int32_t x = 0; x < width; ++x, colour += 3) grey[x] = inPaint(colour);
  }
}

}  // namespace

bool ProcessCubeLQ(const Image& inColour, const Image& inGrey, uint64_t* ioSums, uint64_t* ioCounts) {
  ProfileScope scope("ProcessCubeLQ");
  if (!ColourCubeImagesFit(inColour, inGrey)) return false;
  const ColourCubeChannel* ch = Channels();
  LearnPixels(inColour, inGrey, ioSums, ioCounts, 255, [&](const uint8_t* inPixel, uint32_t inValue, PassCell* ioCells) {
    PassCell& cell = ioCells[ColourCubeCell(ch[inPixel[0]].mNearest, ch[inPixel[1]].mNearest, ch[inPixel[2]].mNearest)];
    cell.mSum += inValue;
    cell.mCount += 1;
  });
  return true;
}

bool ProcessCubeMQ(const Image& inColour, const Image& inGrey, uint64_t* ioSums, uint64_t* ioCounts) {
  ProfileScope scope("ProcessCubeMQ");
  if (!ColourCubeImagesFit(inColour, inGrey)) return false;
  const ColourCubeChannel* ch = Channels();
  // All eight corners may coincide.
  LearnPixels(inColour, inGrey, ioSums, ioCounts, 8 * 255, [&](const uint8_t* inPixel, uint32_t inValue, PassCell* ioCells) {
    const ColourCubeChannel& r = ch[inPixel[0]];
    const ColourCubeChannel& g = ch[inPixel[1]];
    const ColourCubeChannel& b = ch[inPixel[2]];
    const int32_t rs[2] = {r.mLower, r.mMedium}, gs[2] = {g.mLower, g.mMedium}, bs[2] = {b.mLower, b.mMedium};
    // Coinciding corners (a channel on a multiple of 16) each add again to the same cell.
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k) {
          PassCell& cell = ioCells[ColourCubeCell(rs[i], gs[j], bs[k])];
          cell.mSum += inValue;
          cell.mCount += 1;
        }
  });
  return true;
}

bool ProcessCubeHQ(const Image& inColour, const Image& inGrey, uint64_t* ioSums, uint64_t* ioCounts) {
  ProfileScope scope("ProcessCubeHQ");
  if (!ColourCubeImagesFit(inColour, inGrey)) return false;
  const ColourCubeChannel* ch = Channels();
  // A pixel's weights total at most 256 (one cell when the corners coincide at 240 and above).
  LearnPixels(inColour, inGrey, ioSums, ioCounts, 256 * 255, [&](const uint8_t* inPixel, uint32_t inValue, PassCell* ioCells) {
    const ColourCubeChannel& r = ch[inPixel[0]];
    const ColourCubeChannel& g = ch[inPixel[1]];
    const ColourCubeChannel& b = ch[inPixel[2]];
    const int32_t rs[2] = {r.mLower, r.mHigh}, gs[2] = {g.mLower, g.mHigh}, bs[2] = {b.mLower, b.mHigh};
    const int32_t rw[2] = {16 - r.mFraction, r.mFraction};
    const int32_t gw[2] = {16 - g.mFraction, g.mFraction};
    const int32_t bw[2] = {16 - b.mFraction, b.mFraction};
    // Corners of weight 0 add nothing; adding them anyway spares the unpredictable branch.
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        const int32_t rg = rw[i] * gw[j];
        for (int k = 0; k < 2; ++k) {
          // Each corner's weight is truncated on its own.
          const uint32_t w = uint32_t(rg * bw[k]) >> 4;
          PassCell& cell = ioCells[ColourCubeCell(rs[i], gs[j], bs[k])];
          cell.mSum += w * inValue;
          cell.mCount += w;
        }
      }
  });
  return true;
}

bool ApplyCubeLQ(const Image& inColour, Image& ioGrey, const uint8_t* inTable) {
  ProfileScope scope("ApplyCubeLQ");
  if (!ColourCubeImagesFit(inColour, ioGrey)) return false;
  const ColourCubeChannel* ch = Channels();
  PaintPixels(inColour, ioGrey, [&](const uint8_t* inPixel) {
    return inTable[ColourCubeCell(ch[inPixel[0]].mNearest, ch[inPixel[1]].mNearest, ch[inPixel[2]].mNearest)];
  });
  return true;
}

bool ApplyCubeMQ(const Image& inColour, Image& ioGrey, const uint8_t* inTable) {
  ProfileScope scope("ApplyCubeMQ");
  if (!ColourCubeImagesFit(inColour, ioGrey)) return false;
  const ColourCubeChannel* ch = Channels();
  PaintPixels(inColour, ioGrey, [&](const uint8_t* inPixel) {
    const ColourCubeChannel& r = ch[inPixel[0]];
    const ColourCubeChannel& g = ch[inPixel[1]];
    const ColourCubeChannel& b = ch[inPixel[2]];
    const int32_t r0 = r.mLower << 8, r1 = r.mMedium << 8, g0 = g.mLower << 4, g1 = g.mMedium << 4;
    const int32_t b0 = b.mLower, b1 = b.mMedium;
    const int32_t sum = inTable[r0 | g0 | b0] + inTable[r0 | g0 | b1] + inTable[r0 | g1 | b0] + inTable[r0 | g1 | b1] +
                        inTable[r1 | g0 | b0] + inTable[r1 | g0 | b1] + inTable[r1 | g1 | b0] + inTable[r1 | g1 | b1];
    return uint8_t(sum >> 3);
  });
  return true;
}

namespace {

// Per axis and channel value: the lower and upper HQ cells already placed on the axis, and their
// weights.
struct HQAxisEntry {
  int32_t mLow;
  int32_t mHigh;
  int32_t mLowWeight;
  int32_t mHighWeight;
};

struct HQAxes {
  HQAxisEntry mAxes[3][256];
};

constexpr HQAxes MakeHQAxes() {
  HQAxes axes{};
  for (int axis = 0; axis < 3; ++axis)
    for (int v = 0; v < 256; ++v) {
      const ColourCubeChannel& c = kColourCubeChannels[size_t(v)];
      const int shift = 8 - 4 * axis;
      axes.mAxes[axis][v] = {int32_t(c.mLower) << shift, int32_t(c.mHigh) << shift, 16 - int32_t(c.mFraction),
                             int32_t(c.mFraction)};
    }
  return axes;
}

constexpr HQAxes kHQAxes = MakeHQAxes();

}  // namespace

void InterpolateColourTableRow(const uint8_t* inPixels, uint8_t* outValues, int32_t inCount, const uint8_t* inTable) {
  const HQAxisEntry* axisR = kHQAxes.mAxes[0];
  const HQAxisEntry* axisG = kHQAxes.mAxes[1];
  const HQAxisEntry* axisB = kHQAxes.mAxes[2];
  for (int32_t x = 0; x < inCount; ++x, inPixels += 3) {
    const HQAxisEntry r = axisR[inPixels[0]];
    const HQAxisEntry g = axisG[inPixels[1]];
    const HQAxisEntry b = axisB[inPixels[2]];
    const uint8_t* t00 = inTable + (r.mLow | g.mLow);
    const uint8_t* t01 = inTable + (r.mLow | g.mHigh);
    const uint8_t* t10 = inTable + (r.mHigh | g.mLow);
    const uint8_t* t11 = inTable + (r.mHigh | g.mHigh);
    // The eight products table x wR x wG x wB summed exactly, one axis at a time.
    const int32_t low = (t00[b.mLow] * b.mLowWeight + t00[b.mHigh] * b.mHighWeight) * g.mLowWeight +
                        (t01[b.mLow] * b.mLowWeight + t01[b.mHigh] * b.mHighWeight) * g.mHighWeight;
    const int32_t high = (t10[b.mLow] * b.mLowWeight + t10[b.mHigh] * b.mHighWeight) * g.mLowWeight +
                         (t11[b.mLow] * b.mLowWeight + t11[b.mHigh] * b.mHighWeight) * g.mHighWeight;
    outValues[x] = uint8_t((low * r.mLowWeight + high * r.mHighWeight) >> 12);
  }
}

bool ApplyCubeHQ(const Image& inColour, Image& ioGrey, const uint8_t* inTable) {
  ProfileScope scope("ApplyCubeHQ");
  if (!ColourCubeImagesFit(inColour, ioGrey)) return false;
  CubeJob job;
  job.mColour = ImageView<vekBGR>(inColour);
  job.mGrey = ImageView<vekA>::Writable(ioGrey);
  job.mTable = inTable;
  // Eight table reads a pixel: about four light pixels' work.
  RunJobOnPool(job, &CubeJob::ApplyRows, nullptr, 4 * int64_t(inColour.GetWidth()) * inColour.GetHeight());
  return true;
}

}  // namespace vek::gfx
