#include "unit_webcam_service/playtime/depth/cleanup/DepthSmoothing.h"

#include "vek/Diagnostics.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cstdlib>

namespace vek::gfx {

namespace {

bool IsRGB(const Image& inImage) { return inImage.IsValid() && inImage.GetFormat() == PixelFormat_RGB; }

uint8_t Strength(const uint8_t* inA, const uint8_t* inB) {
  const int sum = std::abs(inA[0] - inB[0]) + std::abs(inA[1] - inB[1]) + std::abs(inA[2] - inB[2]);
  return uint8_t(std::min(255, sum));
}

// The smoother's working images. They are only ever used from the processing thread.
Image& SmoothEdgeMap() {
  static Image* map = new Image();
  return *map;
}
Image& SmoothWorkImage() {
  static Image* work = new Image();
  return *work;
}

// The boundary strengths of one frame row into the edge row, columns 1 to W - 1: byte 0 against
// the pixel on the left, byte 1 against the pixel above. The rows are declared apart so the loops
// run in vector lanes.
void LeftStrengths(const uint8_t* __restrict inRow, uint8_t* __restrict outEdges, int inWidth) {
  for (int j = 1; j < inWidth; ++j) {
    const uint8_t* a = inRow + 3 * (j - 1);
    const int sum = std::abs(a[0] - a[3]) + std::abs(a[1] - a[4]) + std::abs(a[2] - a[5]);
    outEdges[2 * j] = uint8_t(std::min(255, sum));
  }
}

void UpperStrengths(const uint8_t* __restrict inAbove, const uint8_t* __restrict inRow, uint8_t* __restrict outEdges,
                    int inWidth) {
  for (int j = 1; j < inWidth; ++j) {
    const uint8_t* a = inAbove + 3 * j;
    const uint8_t* b = inRow + 3 * j;
    const int sum = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    outEdges[2 * j + 1] = uint8_t(std::min(255, sum));
  }
}

// One step of the smoother, written without branches and with the rows declared apart from the
// edge bytes so the loops run in vector lanes.
void VerticalPairs(const uint8_t* __restrict inEdges, uint16_t* __restrict ioUp, uint16_t* __restrict ioRow,
                   int inWidth) {
  for (int x = 0; x < inWidth; ++x) {
    const uint16_t mean = uint16_t((ioUp[x] + ioRow[x] + 1) >> 1);
    const bool open = inEdges[2 * x + 1] <= kRefineDepthEdgeLimit;
    ioUp[x] = open ? mean : ioUp[x];
    ioRow[x] = open ? mean : ioRow[x];
  }
}

void HorizontalPairs(const uint8_t* __restrict inEdges, uint16_t* __restrict ioRow, int inFirst, int inWidth) {
  for (int x = inFirst; x + 1 <= inWidth - 1; x += 2) {
    const uint16_t mean = uint16_t((ioRow[x] + ioRow[x + 1] + 1) >> 1);
    const bool open = inEdges[2 * (x + 1)] <= kRefineDepthEdgeLimit;
    ioRow[x] = open ? mean : ioRow[x];
    ioRow[x + 1] = open ? mean : ioRow[x + 1];
  }
}

}  // namespace

bool ProcessRamp(Image& ioImage, uint8_t inA, uint8_t inB) {
  ProfileScope scope("ProcessRamp");
  const uint32_t w = ioImage.GetWidth(), h = ioImage.GetHeight();
  ioImage.Allocate(w, h, PixelFormat_UInt8);
  if (!ioImage.IsValid()) return true;
  for (uint32_t y = 0; y < h; ++y) {
    // One row has no span to divide: it holds the start value.
    const int value = h > 1 ? inA + int(y) * (inB - inA) / int(h - 1) : inA;
    std::fill_n(ioImage.GetWritableRow(int(y)), w, uint8_t(value));
  }
  return true;
}

bool ProcessRedBlue(const Image& inFrame, Image& ioOut) {
  ProfileScope scope("ProcessRedBlue");
  const uint32_t w = inFrame.GetWidth(), h = inFrame.GetHeight();
  if (w == 0 || h == 0) return false;
  if (ioOut.Allocate(w, h, PixelFormat_UInt8) || !ioOut.IsValid()) ioOut.Clear();
  if (!IsRGB(inFrame) || !ioOut.IsValid()) return false;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = inFrame.GetRow(int(y));
    uint8_t* out = ioOut.GetWritableRow(int(y));
    for (uint32_t x = 0; x < w; ++x, in += 3) out[x] = uint8_t(std::clamp(out[x] + in[0] - in[2], 0, 255));
  }
  return true;
}

bool CreateEdgeMap(const Image& inFrame, Image& ioEdges, uint8_t inBorder) {
  ProfileScope scope("CreateEdgeMap");
  const int w = int(inFrame.GetWidth()), h = int(inFrame.GetHeight());
  ioEdges.Allocate(uint32_t(w + 1), uint32_t(h + 1), PixelFormat_GreyAlpah8);
  if (!IsRGB(inFrame) || !ioEdges.IsValid()) {
    if (ioEdges.IsValid()) ioEdges.Clear();
    return false;
  }
  for (int i = 0; i <= h; ++i) {
    uint8_t* e = ioEdges.GetWritableRow(i);
    const bool outer = i == 0 || i == h;
    const uint8_t* row = inFrame.GetRow(i == h ? h - 1 : i);
    const uint8_t* above = outer ? nullptr : inFrame.GetRow(i - 1);
    e[0] = inBorder;
    // The boundary above column 0 is measured as in every other column (the smoother reads it).
    e[1] = outer ? inBorder : Strength(above, row);
    LeftStrengths(row, e, w);
    if (outer)
      for (int j = 1; j < w; ++j) e[2 * j + 1] = inBorder;
    else
      UpperStrengths(above, row, e, w);
    e[2 * w] = inBorder;
    e[2 * w + 1] = inBorder;
  }
  return true;
}

bool RefineDepth(const Image& inEdges, Image& ioWork, int inPasses) {
  ProfileScope scope("RefineDepth");
  const int w = int(ioWork.GetWidth()), h = int(ioWork.GetHeight());
  if (inPasses <= 0 || !ioWork.IsValid() || ioWork.GetFormat() != PixelFormat_UInt16 || !inEdges.IsValid() ||
      inEdges.GetFormat() != PixelFormat_GreyAlpah8 || int(inEdges.GetWidth()) != w + 1 ||
      int(inEdges.GetHeight()) != h + 1) {
    DebugPrint("RefineDepth param check failed\n");
    return false;
  }
  DebugPrint("RefineDepth at %dx%d res for %d passes\n", w, h, inPasses);
  uint16_t* const work = reinterpret_cast<uint16_t*>(ioWork.GetWritablePixels());
  const int workStride = ioWork.GetStride() / 2;
  for (int p = 0; p < inPasses; ++p) {
    const int q = p % 2;
    for (int y = 0; y < h; ++y) {
      const uint8_t* e = inEdges.GetRow(y);
      uint16_t* row = work + ptrdiff_t(y) * workStride;
      // A row's vertical pairs come before its horizontal ones.
      if (y > 0 && y % 2 != q) VerticalPairs(e, row - workStride, row, w);
      HorizontalPairs(e, row, q, w);
    }
  }
  return true;
}

bool ProcessUltraSmoothHQ(const Image& inFrame, Image& ioDepth, bool inRamp, int inPasses) {
  ProfileScope scope("ProcessUltraSmoothHQ");
  const uint32_t w = inFrame.GetWidth(), h = inFrame.GetHeight();
  if (!IsRGB(inFrame) || !ioDepth.IsValid() || ioDepth.GetFormat() != PixelFormat_UInt8 ||
      ioDepth.GetWidth() != w || ioDepth.GetHeight() != h)
    return false;
  Image& edges = SmoothEdgeMap();
  Image& work = SmoothWorkImage();
  CreateEdgeMap(inFrame, edges, 0);
  work.Allocate(w, h, PixelFormat_UInt16);
  if (!edges.IsValid() || !work.IsValid()) return false;
  for (uint32_t y = 0; y < h; ++y) {
    uint16_t* out = reinterpret_cast<uint16_t*>(work.GetWritableRow(int(y)));
    if (inRamp) {
      // A single row has no span: it starts at 0 as the ramp's first row does.
      const uint16_t value = h > 1 ? uint16_t(y * 65535u / (h - 1)) : 0;
      std::fill_n(out, w, value);
    } else {
      const uint8_t* in = ioDepth.GetRow(int(y));
      for (uint32_t x = 0; x < w; ++x) out[x] = uint16_t(in[x] << 8);
    }
  }
  RefineDepth(edges, work, inPasses);
  for (uint32_t y = 0; y < h; ++y) {
    const uint16_t* in = reinterpret_cast<const uint16_t*>(work.GetRow(int(y)));
    uint8_t* out = ioDepth.GetWritableRow(int(y));
    for (uint32_t x = 0; x < w; ++x) out[x] = uint8_t(in[x] >> 8);
  }
  return true;
}

}  // namespace vek::gfx
