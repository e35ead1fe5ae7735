#include "unit_webcam_service/playtime/engine/enhance/GazeCorrection.h"

#include "unit_webcam_service/gfx/filters/GaussianBlurRowSource.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/enhance/DepthEnhanceStages.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceModes.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceProcess.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

namespace vek::gfx {

namespace {

// The record: magic, landmark count and per landmark x and y in a 1280 x 720 frame.
constexpr size_t kCountOffset = 140;
constexpr size_t kLandmarkOffset = 160;
constexpr size_t kLandmarkStride = 72;
constexpr size_t kRecordSize = kLandmarkOffset + kLandmarkStride * (GazeCorrection::kLandmarkCount - 1) + 8;
constexpr float kFrameWidth = 1280.0f;
constexpr float kFrameHeight = 720.0f;
constexpr double kBlurSigma = 1.0;
// Twice the blur's reach of 2.5 sigma, and then some.
constexpr int32_t kBlurMargin = 8;

// The mesh and its heights. Vertices 0 to 77 are the landmarks, 78 to 82 the forehead points.
constexpr int kP1 = 78, kP2 = 79, kP3 = 80, kP4 = 81, kP5 = 82;
constexpr int kVertexCount = 83;

constexpr std::array<std::array<uint8_t, 3>, 66> kMesh = {{
    {53, kP1, 4}, {kP1, kP2, 4}, {kP2, 2, 4}, {kP2, 0, 2}, {kP2, kP3, 0}, {kP3, 5, 0},
    {kP3, kP4, 5}, {kP4, 7, 5}, {kP4, 9, 7}, {kP4, kP5, 9}, {kP5, 69, 9}, {4, 14, 53},
    {4, 12, 14}, {4, 2, 12}, {2, 0, 12}, {12, 0, 10}, {0, 26, 10}, {0, 5, 26},
    {5, 18, 26}, {5, 20, 18}, {5, 7, 20}, {7, 9, 20}, {9, 22, 20}, {9, 69, 22},
    {14, 12, 16}, {12, 10, 16}, {53, 14, 54}, {54, 14, 16}, {54, 16, 30}, {16, 10, 30},
    {10, 26, 30}, {54, 30, 57}, {30, 33, 57}, {26, 29, 30}, {26, 32, 29}, {30, 29, 31},
    {29, 32, 31}, {18, 20, 24}, {20, 22, 24}, {26, 18, 32}, {18, 24, 32}, {24, 68, 32},
    {24, 22, 68}, {22, 69, 68}, {32, 68, 65}, {32, 65, 39}, {30, 35, 33}, {30, 31, 35},
    {31, 37, 35}, {31, 32, 37}, {32, 39, 37}, {33, 35, 47}, {35, 37, 47}, {37, 39, 47},
    {33, 47, 51}, {47, 39, 51}, {33, 51, 43}, {51, 41, 43}, {51, 39, 41}, {57, 33, 60},
    {33, 43, 60}, {43, 61, 60}, {43, 41, 61}, {41, 62, 61}, {41, 39, 62}, {39, 65, 62},
}};

// Height multiples of profile 3 by landmark; a vertex's height is 8.7 x F x m. Landmarks not
// listed and the forehead points lie flat.
struct HeightEntry {
  uint8_t mLandmark;
  uint8_t mMultiple;
};
constexpr HeightEntry kProfile3Heights[] = {
    {14, 3},  {22, 3},  {10, 5},  {18, 5},  {2, 6},   {7, 6},   {16, 7},  {24, 7},  {12, 8},
    {20, 8},  {33, 8},  {39, 8},  {26, 9},  {0, 11},  {5, 11},  {30, 16}, {32, 16}, {35, 16},
    {37, 16}, {41, 16}, {43, 16}, {47, 17}, {51, 17}, {31, 24}, {29, 29},
};
constexpr float kHeightUnit = 8.7f;

float ReadFloat(const uint8_t* inBytes) {
  const uint32_t bits = uint32_t(inBytes[0]) | uint32_t(inBytes[1]) << 8 | uint32_t(inBytes[2]) << 16 |
                        uint32_t(inBytes[3]) << 24;
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

int32_t ReadInt32(const uint8_t* inBytes) {
  return int32_t(uint32_t(inBytes[0]) | uint32_t(inBytes[1]) << 8 | uint32_t(inBytes[2]) << 16 |
                 uint32_t(inBytes[3]) << 24);
}

// A point on the edge from inA to inB at row inY (inA above inB).
GazeCorrection::Vertex OnEdge(const GazeCorrection::Vertex& inA, const GazeCorrection::Vertex& inB, float inY) {
  const float s = (inY - inA.mY) / (inB.mY - inA.mY);
  return {inA.mX + s * (inB.mX - inA.mX), inY, inA.mHeight + s * (inB.mHeight - inA.mHeight)};
}

// Scanlines of a triangle part between rows inTop and inBottom whose two sides run from inA1 to
// inB1 and from inA2 to inB2.
void FillPart(const GazeCorrection::Vertex& inA1, const GazeCorrection::Vertex& inB1,
              const GazeCorrection::Vertex& inA2, const GazeCorrection::Vertex& inB2, float inTop, float inBottom,
              Image& ioImage) {
  if (inBottom - inTop <= 0.0f) return;
  const int32_t width = int32_t(ioImage.GetWidth()), height = int32_t(ioImage.GetHeight());
  const int32_t last = std::min(int32_t(std::ceil(inBottom)), height);
  // Rows above the image draw nothing.
  for (int32_t y = std::max(int32_t(std::ceil(inTop)), 0); y < last; ++y) {
    GazeCorrection::Vertex left = OnEdge(inA1, inB1, float(y));
    GazeCorrection::Vertex right = OnEdge(inA2, inB2, float(y));
    if (right.mX < left.mX) std::swap(left, right);
    if (left.mX >= right.mX) continue;
    uint8_t* row = ioImage.GetWritableRow(y);
    const int32_t end = std::min(int32_t(std::ceil(right.mX)), width);
    const float slope = (right.mHeight - left.mHeight) / (right.mX - left.mX);
    for (int32_t x = std::max(int32_t(std::ceil(left.mX)), 0); x < end; ++x) {
      const float h = left.mHeight + (float(x) - left.mX) * slope;
      if (float(row[x]) < h) row[x] = uint8_t(std::min(h, 255.0f));
    }
  }
}

}  // namespace

lumora::PlayTimeProcess* CreateGazeCorrection(const lumora::PlayTimeParams& inParams) {
  try {
    return new GazeCorrection(inParams);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

GazeCorrection::GazeCorrection(const lumora::PlayTimeParams& inParams) : mParams(inParams) {}

int GazeCorrection::GetInputType(int /*inPixelType*/) { return PixelFormat_RGB; }

lumora::PlayTimeProcess* GazeCorrection::Reconfigure(const lumora::PlayTimeParams& inParams, int inWidth,
                                                     int inHeight) {
  if (inParams.mEnhanceMode == lumora::EnhanceMode_GazeCorrection) {
    mParams = inParams;
    return this;
  }
  delete this;
  return lumora::CreateEnhanceProcess(inParams, inWidth, inHeight);
}

bool GazeCorrection::NeedsHistory(int /*inIndex*/) { return false; }

bool GazeCorrection::Wants(int inFeature) { return inFeature == kFeatureSideView; }

bool GazeCorrection::GetPreferredSize(int* /*outWidth*/, int* /*outHeight*/, lumora::PlayTimeContext& /*ioContext*/) {
  return false;
}

void GazeCorrection::Process(lumora::PlayTimeContext& ioContext) {
  const int32_t width = ioContext.mProcessingWidth, height = ioContext.mProcessingHeight;
  Image& result = ioContext.mMatte;
  // The relief is drawn one byte per pixel at the processing size; any other result is left alone.
  if (width <= 0 || height <= 0 || !result.IsValid() || result.GetPixels() == nullptr ||
      int32_t(result.GetWidth()) != width || int32_t(result.GetHeight()) != height || result.GetBytesPerPixel() != 1)
    return;
  DrawRelief(ioContext);
  // The blur of zeros is zero: only the relief's bounding box, widened by twice the blur's reach,
  // needs blurring. Within that margin every pixel the relief reaches sees its whole kernel, so the
  // result is that of blurring the whole image.
  Rect box{width, height, 0, 0};
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = result.GetRow(y);
    const uint8_t* first = std::find_if(row, row + width, [](uint8_t inValue) { return inValue != 0; });
    if (first == row + width) continue;
    const uint8_t* last = std::find_if(std::make_reverse_iterator(row + width), std::make_reverse_iterator(row),
                                       [](uint8_t inValue) { return inValue != 0; })
                              .base();
    box = Rect{std::min(box.x0, int32_t(first - row)), std::min(box.y0, y), std::max(box.x1, int32_t(last - row)),
               y + 1};
  }
  if (box.x0 >= box.x1) return;
  box = Rect{std::max(box.x0 - kBlurMargin, 0), std::max(box.y0 - kBlurMargin, 0), std::min(box.x1 + kBlurMargin, width),
             std::min(box.y1 + kBlurMargin, height)};
  const Image relief(result, box, true);
  const Image blurred = RenderToImage(
      MakeFormatSource(CreateGaussianBlurSource(MakeImageSource(relief), kBlurSigma, kBlurSigma), PixelFormat_UInt8),
      true);
  if (!blurred.IsValid() || int32_t(blurred.GetWidth()) != box.Width() || int32_t(blurred.GetHeight()) != box.Height() ||
      blurred.GetBytesPerPixel() != 1)
    return;
  for (int32_t y = 0; y < box.Height(); ++y)
    std::memcpy(result.GetWritableRow(box.y0 + y) + box.x0, blurred.GetRow(y), size_t(box.Width()));
}

void GazeCorrection::DrawRelief(lumora::PlayTimeContext& ioContext) {
  Image& result = ioContext.mMatte;
  result.Clear();
  const Image& record = ioContext.mSideImages[lumora::PlayTimeContext::kSideSecondView];
  if (!record.IsValid() || record.GetPixels() == nullptr || int32_t(record.GetWidth()) != kRecordWidth) return;
  DrawFaceMesh(record.GetRow(0), size_t(record.GetWidth()) * size_t(record.GetBytesPerPixel()), mProfile, result);
}

void GazeCorrection::DrawFaceMesh(const uint8_t* inRecord, size_t inSize, int32_t inProfile, Image& ioImage) {
  if (inRecord == nullptr || inSize < kRecordSize || inProfile != kProfile || std::memcmp(inRecord, "FACE", 4) != 0 ||
      ReadInt32(inRecord + kCountOffset) != kLandmarkCount)
    return;
  if (!ioImage.IsValid() || ioImage.GetPixels() == nullptr || ioImage.GetBytesPerPixel() != 1) return;
  const float width = float(ioImage.GetWidth()), height = float(ioImage.GetHeight());
  // Coordinates far outside the image are pulled in before rows and columns are counted, so that
  // none overflows an integer; the triangles inside the image do not change.
  const auto clampX = [&](float inX) { return std::clamp(inX, -4.0f * width, 5.0f * width); };
  const auto clampY = [&](float inY) { return std::clamp(inY, -4.0f * height, 5.0f * height); };

  std::array<Vertex, kVertexCount> vertices{};
  for (int k = 0; k < kLandmarkCount; ++k) {
    const uint8_t* landmark = inRecord + kLandmarkOffset + kLandmarkStride * size_t(k);
    const float x = ReadFloat(landmark), y = ReadFloat(landmark + 4);
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    vertices[size_t(k)] = {clampX(width * x / kFrameWidth), clampY(height * y / kFrameHeight), 0.0f};
  }
  const Vertex& l26 = vertices[26];
  const Vertex& l61 = vertices[61];
  const double dx = double(l26.mX) - double(l61.mX), dy = double(l26.mY) - double(l61.mY);
  const float faceSize = float(std::min(1.0, std::sqrt(dx * dx + dy * dy) / (double(height) / 2.0)));
  for (const HeightEntry& entry : kProfile3Heights)
    vertices[entry.mLandmark].mHeight = kHeightUnit * faceSize * float(entry.mMultiple);

  // The forehead lies half the nose-to-brow vector above the brow line.
  const float vx = (l26.mX - vertices[31].mX) / 2.0f, vy = (l26.mY - vertices[31].mY) / 2.0f;
  const auto above = [&](float inX, float inY, float inScale) {
    return Vertex{clampX(inX + inScale * vx), clampY(inY + inScale * vy), 0.0f};
  };
  vertices[kP1] = above(vertices[4].mX, vertices[4].mY, 1.0f);
  vertices[kP2] = above(vertices[2].mX, vertices[2].mY, 1.0f);
  vertices[kP3] =
      above((vertices[0].mX + vertices[5].mX) / 2.0f, (vertices[0].mY + vertices[5].mY) / 2.0f, 1.5f);
  vertices[kP4] = above(vertices[7].mX, vertices[7].mY, 1.0f);
  vertices[kP5] = above(vertices[9].mX, vertices[9].mY, 1.0f);

  for (const auto& triangle : kMesh)
    FillTriangle(vertices[triangle[0]], vertices[triangle[1]], vertices[triangle[2]], ioImage);
}

void GazeCorrection::FillTriangle(const Vertex& inA, const Vertex& inB, const Vertex& inC, Image& ioImage) {
  if (!ioImage.IsValid() || ioImage.GetPixels() == nullptr || ioImage.GetBytesPerPixel() != 1) return;
  std::array<Vertex, 3> v = {inA, inB, inC};
  std::stable_sort(v.begin(), v.end(), [](const Vertex& inP, const Vertex& inQ) { return inP.mY < inQ.mY; });
  const Vertex &top = v[0], &middle = v[1], &bottom = v[2];
  if (!(bottom.mY - top.mY > 0.0f)) return;
  // The point of the long edge level with the middle vertex splits the triangle in two.
  const float t = (middle.mY - top.mY) / (bottom.mY - top.mY);
  const Vertex split{top.mX + t * (bottom.mX - top.mX), middle.mY, top.mHeight + t * (bottom.mHeight - top.mHeight)};
  FillPart(top, middle, top, split, top.mY, middle.mY, ioImage);
  FillPart(middle, bottom, split, bottom, middle.mY, bottom.mY, ioImage);
}

}  // namespace vek::gfx
