// Gist descriptors: mean absolute neighbour differences in four orientations over a 12 x 7 grid,
// at four scales, of a grey frame or of a colour frame shrunk to 192 x 112.
#include "unit_webcam_service/gfx/filters/GaussianBlurRowSource.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageQuarterer.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/RenderLayerList.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "unit_webcam_service/playtime/depth/estimation/ImageFeatures.h"

#include "vek/VirtualCallback.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vek::gfx {

namespace {

constexpr int kCells = kGistColumns * kGistRows;
constexpr int kGistWidth = 192;
constexpr int kGistHeight = 112;

struct CellSums {
  double sums[kCells][4] = {};
  int64_t counts[kCells] = {};
};

void CellMeans(const CellSums& inSums, double* outValues) {
  for (int c = 0; c < kCells; ++c) {
    for (int o = 0; o < 4; ++o)
      outValues[4 * c + o] = inSums.counts[c] > 0 ? inSums.sums[c][o] / double(inSums.counts[c]) : 0.0;
  }
}

void FloatCells(const Image& inImage, const std::vector<int>& inColumn, const std::vector<int>& inRow,
                CellSums& ioSums) {
  const int width = int(inImage.GetWidth()), height = int(inImage.GetHeight());
  for (int y = 1; y + 1 < height; ++y) {
    const float* up = reinterpret_cast<const float*>(inImage.GetRow(y - 1));
    const float* row = reinterpret_cast<const float*>(inImage.GetRow(y));
    const float* down = reinterpret_cast<const float*>(inImage.GetRow(y + 1));
    const int cellRow = kGistColumns * inRow[size_t(y)];
    for (int x = 1; x + 1 < width; ++x) {
      const int cell = cellRow + inColumn[size_t(x)];
      double* sums = ioSums.sums[cell];
      sums[0] += std::fabs(row[x + 1] - row[x - 1]);
      sums[1] += std::fabs(up[x + 1] - down[x - 1]);
      sums[2] += std::fabs(up[x] - down[x]);
      sums[3] += std::fabs(down[x + 1] - up[x - 1]);
      ++ioSums.counts[cell];
    }
  }
}

inline int PixelDifference(const uint8_t* inA, const uint8_t* inB) {
  return std::abs(int(inA[0]) - int(inB[0])) + std::abs(int(inA[1]) - int(inB[1])) +
         std::abs(int(inA[2]) - int(inB[2]));
}

void ByteCells(const Image& inImage, const std::vector<int>& inColumn, const std::vector<int>& inRow,
               CellSums& ioSums) {
  const int width = int(inImage.GetWidth()), height = int(inImage.GetHeight());
  for (int y = 0; y < height; ++y) {
    const uint8_t* up = y > 0 ? inImage.GetRow(y - 1) : nullptr;
    const uint8_t* row = inImage.GetRow(y);
    const uint8_t* down = y + 1 < height ? inImage.GetRow(y + 1) : nullptr;
    const int cellRow = kGistColumns * inRow[size_t(y)];
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = row + 3 * x;
      const bool left = x > 0, right = x + 1 < width;
      int d0 = 0, d1 = 0, d2 = 0, d3 = 0;
      if (left) d0 += PixelDifference(p, p - 3);
      if (right) d0 += PixelDifference(p, p + 3);
      if (down && left) d1 += PixelDifference(p, down + 3 * (x - 1));
      if (up && right) d1 += PixelDifference(p, up + 3 * (x + 1));
      if (up) d2 += PixelDifference(p, up + 3 * x);
      if (down) d2 += PixelDifference(p, down + 3 * x);
      if (up && left) d3 += PixelDifference(p, up + 3 * (x - 1));
      if (down && right) d3 += PixelDifference(p, down + 3 * (x + 1));
      const int cell = cellRow + inColumn[size_t(x)];
      double* sums = ioSums.sums[cell];
      sums[0] += d0;
      sums[1] += d1;
      sums[2] += d2;
      sums[3] += d3;
      ++ioSums.counts[cell];
    }
  }
}

Image Render(ImageSourcePtr inSource) { return inSource ? RenderToImage(std::move(inSource), false) : Image(); }

// The frame as "RGB" of a manageable size: converted when it is not "RGB", halved when tall.
Image PrepareColourFrame(const Image& inImage) {
  const int width = int(inImage.GetWidth()), height = int(inImage.GetHeight());
  if (height < 384 && inImage.GetFormat() == PixelFormat_RGB) return inImage;
  ProfileScope scope("Initial convert");
  const int step = height < 384 ? 1 : 2;
  Image rgb(uint32_t(width / step), uint32_t(height / step), PixelFormat_RGB);
  if (!rgb.IsValid() || !inImage.CopyRegion(rgb, 0, 0, PixelFormat_RGB, step)) return Image();
  return rgb;
}

Image ResizeForGist(const Image& inImage) {
  if (!inImage.IsValid()) return Image();
  return Render(MakeResizeSource(MakeImageSource(inImage), kGistWidth, kGistHeight, 2));
}

bool IsDarkRow(const uint8_t* inRow, int inWidth) {
  for (int i = 0; i < 3 * inWidth; ++i) {
    if (inRow[i] > 8) return false;
  }
  return true;
}

// The frame without the black bars above and below it, each cut at most up to a third.
Image CutBlackBars(const Image& inImage) {
  const int width = int(inImage.GetWidth()), height = int(inImage.GetHeight());
  int top = 0;
  while (top < height / 3 && IsDarkRow(inImage.GetRow(top), width)) ++top;
  int bottom = height;
  while (bottom > (2 * height) / 3 && IsDarkRow(inImage.GetRow(bottom - 1), width)) --bottom;
  if (top == 0 && bottom == height) return inImage;
  return Image(inImage, Rect{0, top, width, bottom}, true);
}

bool ColourGistNoBars(const Image& inImage, bool inWithThumbnail, std::vector<double>& outValues) {
  ProfileScope scope("BlackBar");
  Image frame = PrepareColourFrame(inImage);
  if (frame.IsValid()) frame = CutBlackBars(frame);
  GistScales(ResizeForGist(frame), inWithThumbnail, outValues);
  return true;
}

}  // namespace

void GistCells(const Image& inImage, double* outValues) {
  std::fill(outValues, outValues + kGistCellValues, 0.0);
  const int format = inImage.GetFormat();
  if (!inImage.IsValid() || !inImage.GetPixels() || (format != PixelFormat_Float32 && format != PixelFormat_RGB)) return;
  const int width = int(inImage.GetWidth()), height = int(inImage.GetHeight());
  std::vector<int> column(static_cast<size_t>(width)), row(static_cast<size_t>(height));
  for (int x = 0; x < width; ++x) column[size_t(x)] = int(int64_t(kGistColumns) * x / width);
  for (int y = 0; y < height; ++y) row[size_t(y)] = int(int64_t(kGistRows) * y / height);
  CellSums sums;
  if (format == PixelFormat_Float32) FloatCells(inImage, column, row, sums);
  else ByteCells(inImage, column, row, sums);
  CellMeans(sums, outValues);
}

void GistScales(const Image& inImage, bool inWithThumbnail, std::vector<double>& outValues) {
  ProfileScope scope("Scales");
  outValues.assign(size_t(inWithThumbnail ? kGistValues + kGistThumbnailValues : kGistValues), 0.0);
  Image level = inImage;
  GistCells(level, outValues.data());
  for (int scale = 1; scale < 4 + (inWithThumbnail ? 1 : 0); ++scale) {
    level = level.IsValid() ? Render(MakeSmoothQuartererSource(MakeImageSource(level))) : Image();
    if (scale < 4) {
      GistCells(level, outValues.data() + kGistCellValues * scale);
    } else if (level.IsValid() && level.GetFormat() == PixelFormat_RGB) {
      const int rows = std::min<int>(kGistRows, int(level.GetHeight()));
      const int bytes = 3 * std::min<int>(kGistColumns, int(level.GetWidth()));
      for (int y = 0; y < rows; ++y) {
        const uint8_t* source = level.GetRow(y);
        for (int i = 0; i < bytes; ++i) outValues[size_t(kGistValues + 3 * kGistColumns * y + i)] = source[i];
      }
    }
  }
}

bool ExtractGreyGist(const Image& inImage, std::vector<double>& outValues) {
  outValues.assign(size_t(kGistValues), 0.0);
  const int width = int(inImage.GetWidth()), height = int(inImage.GetHeight());
  Image level(uint32_t(width / 2), uint32_t(height / 2), PixelFormat_Float32);
  if (!level.IsValid() || !inImage.CopyRegion(level, 0, 0, PixelFormat_Float32, 2)) return true;
  level = Render(CreateGaussianBlurSource(MakeImageSource(level), 0.5, 0.5));
  GistCells(level, outValues.data());
  int w = width, h = height;
  for (int scale = 1; scale < 4; ++scale) {
    w /= 2;
    h /= 2;
    if (!level.IsValid() || w < 1 || h < 1) break;
    level = Render(MakeResizeSource(CreateGaussianBlurSource(MakeImageSource(level), 1.0, 1.0), w, h, 0));
    GistCells(level, outValues.data() + kGistCellValues * scale);
  }
  return true;
}

bool ExtractColourGist(const Image& inImage, std::vector<double>& outValues) {
  ProfileScope scope("Features");
  GistScales(ResizeForGist(PrepareColourFrame(inImage)), false, outValues);
  return true;
}

bool ExtractColourGistNoBars(const Image& inImage, std::vector<double>& outValues) {
  return ColourGistNoBars(inImage, false, outValues);
}

bool ExtractColourGistNoBarsPlusRGB(const Image& inImage, std::vector<double>& outValues) {
  return ColourGistNoBars(inImage, true, outValues);
}

}  // namespace vek::gfx
