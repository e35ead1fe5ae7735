#include "unit_webcam_service/playtime/depth/DepthSmoothing.h"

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
    for (int j = 1; j < w; ++j) {
      e[2 * j] = Strength(row + 3 * (j - 1), row + 3 * j);
      e[2 * j + 1] = outer ? inBorder : Strength(above + 3 * j, row + 3 * j);
    }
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
      if (y > 0 && y % 2 != q) {
        uint16_t* up = row - workStride;
        for (int x = 0; x < w; ++x) {
          if (e[2 * x + 1] <= kRefineDepthEdgeLimit) {
            const uint16_t mean = uint16_t((up[x] + row[x] + 1) >> 1);
            up[x] = mean;
            row[x] = mean;
          }
        }
      }
      for (int x = q; x + 1 <= w - 1; x += 2) {
        if (e[2 * (x + 1)] <= kRefineDepthEdgeLimit) {
          const uint16_t mean = uint16_t((row[x] + row[x + 1] + 1) >> 1);
          row[x] = mean;
          row[x + 1] = mean;
        }
      }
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
