// Named image features: the process-wide registry from the names that model files carry to the
// extractors that turn a frame into a fixed-length vector of doubles, and the extractors.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vek::gfx {

// Resizes and fills the vector from the image; true on success.
using ImageFeatureFunc = bool (*)(const Image& inImage, std::vector<double>& outValues);

struct ImageFeatureInfo {
  ImageFeatureFunc mFunction = nullptr;
  int32_t mCount = 0;
  // The extractor wants the stage's input frame at its own size and format.
  bool mFullFrame = false;
};

// Fills a sequence of per-cell vectors, one per grid cell in row-major order.
using CellFeatureFunc = bool (*)(const Image& inImage, std::vector<std::vector<double>>& outCells);

struct CellFeatureInfo {
  CellFeatureFunc mFunction = nullptr;
  int32_t mValuesPerCell = 0;
  int32_t mColumns = 0;
  int32_t mRows = 0;
};

// Fills both registries on the first call; later calls do nothing. Not locked: called from the
// thread that builds the processing stages.
void RegisterImageFeatures();

// The extractor registered under the name, its count and flag; null, 0 and false for an unknown
// name (which then holds a default entry).
ImageFeatureFunc LookupImageFeature(const std::string& inName, int32_t* outCount, bool* outFullFrame);
CellFeatureInfo LookupCellFeature(const std::string& inName);

// The extractors.
bool ExtractRGB20x15(const Image& inImage, std::vector<double>& outValues);
bool ExtractRGB24x16(const Image& inImage, std::vector<double>& outValues);
bool ExtractGrey24x16(const Image& inImage, std::vector<double>& outValues);
bool ExtractGreyGist(const Image& inImage, std::vector<double>& outValues);
bool ExtractColourGist(const Image& inImage, std::vector<double>& outValues);
bool ExtractColourGistNoBars(const Image& inImage, std::vector<double>& outValues);
bool ExtractColourGistNoBarsPlusRGB(const Image& inImage, std::vector<double>& outValues);
bool ExtractRGBV1V2Cells(const Image& inImage, std::vector<std::vector<double>>& outCells);

// Gist cells and scales.
inline constexpr int kGistColumns = 12;
inline constexpr int kGistRows = 7;
inline constexpr int kGistCellValues = 4 * kGistColumns * kGistRows;  // 336
inline constexpr int kGistValues = 4 * kGistCellValues;                // 1344
inline constexpr int kGistThumbnailValues = 3 * kGistColumns * kGistRows;  // 252

// The 336 mean absolute neighbour differences of a 12 x 7 grid of cells, cell-major with four
// orientations per cell: interior pixels of a "Float32" image, or every pixel of an "RGB" image
// with the three channels' differences summed. Other formats give zeros.
void GistCells(const Image& inImage, double* outValues);
// Four scales of an "RGB" image (each a smooth quartering of the one before) and, when asked, the
// 12 x 7 thumbnail of a fifth.
void GistScales(const Image& inImage, bool inWithThumbnail, std::vector<double>& outValues);

// Whether the format is one of the packed camera formats (the YUV family and the packed RGB ones).
bool IsPackedCameraFormat(int32_t inFormat);
// The sub-sampling step of a packed frame before its final scaling: ceil(3 x width / target),
// rounded down to even, at least 1.
int PackedFrameStep(int inWidth, int inTargetWidth);

}  // namespace vek::gfx
