// A coarse spatial grid of cells, each with three one-dimensional tables (one per colour byte) that
// map a byte value to the mean grey value of the cell's pixels having it. Painting estimates a
// pixel once per colour byte, bilinearly between the four nearest cells, and takes the median.
#pragma once

#include "unit_webcam_service/playtime/cubes/colour/VirtualCube.h"

#include "unit_webcam_service/gfx/draw/ImageView.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace lumora {
class PlayTimeParams;
}

namespace vek::gfx {

struct ImageDescriptor;

struct ComponentCubeEntry {
  float mSum;
  float mWeight;
};

struct ComponentCubeCell {
  int32_t mX0, mX1, mY0, mY1;  // the cell's rectangle at the construction size
  ComponentCubeEntry mAccumulators[3][256];
  ComponentCubeEntry mTables[3][256];
};

// One rectangle of the painted image between four cell centres (equal cells at the borders).
struct ComponentCubeSpan {
  int32_t mX0, mX1, mY0, mY1;
  const ComponentCubeCell* mTopLeft;
  const ComponentCubeCell* mTopRight;
  const ComponentCubeCell* mBottomLeft;
  const ComponentCubeCell* mBottomRight;
  float mDx;  // 1 / (x1 - x0)
  float mDy;  // 1 / (y1 - y0)
};

class RGBComponentCube : public VirtualCube {
public:
  // The grid and its settings come from the current algorithm's flags.
  RGBComponentCube(const lumora::PlayTimeParams& inParams, const ImageDescriptor& inProcessing, int32_t inWidth,
                   int32_t inHeight);
  ~RGBComponentCube() override = default;

  // Adds one frame (images at least the construction size); the reset level is not used.
  void Update(const Image& inColour, const Image& inGrey, float inReset) override;
  // Paints at any size (the grey image covering the colour image).
  void Apply(const Image& inColour, Image& ioGrey) override;

  int32_t GetColumns() const { return mColumns; }
  int32_t GetRows() const { return mRows; }
  float GetDecay() const { return mDecay; }
  bool IsBinary() const { return mBinary; }
  const std::vector<ComponentCubeCell>& GetCells() const { return mCells; }
  const std::vector<ComponentCubeSpan>& GetSpans() const { return mSpans; }

  // The pool's jobs: whole cells of learning, whole spans of painting.
  void UpdateCells(int inWorker);
  void ApplySpans(int inWorker);

private:
  void SmoothTable(ComponentCubeCell& ioCell, int inChannel);
  void BuildSpans(int32_t inWidth, int32_t inHeight);

  std::vector<ComponentCubeCell> mCells;
  int32_t mWidth;
  int32_t mHeight;
  float mDecay = 0.9f;
  bool mBinary = false;
  int32_t mColumns = 0;
  int32_t mRows = 0;
  int32_t mApplyWidth = 0;
  int32_t mApplyHeight = 0;
  std::vector<ComponentCubeSpan> mSpans;
  int32_t mItemCounter = 0;
  ImageView<vekBGR> mColour;
  ImageView<vekA> mGrey;
  ImageView<vekA> mOutput;
};

std::unique_ptr<VirtualCube> CreateRGBComponentCube(const lumora::PlayTimeParams& inParams,
                                                    const ImageDescriptor& inProcessing, int32_t inWidth,
                                                    int32_t inHeight);

}  // namespace vek::gfx
