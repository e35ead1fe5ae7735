// Traces straight runs along the cracks between unlike superpixels, groups them by where they cross
// the picture's centre column and a horizon row, and uses the lines of the dominant groups to lower
// the torso prior over the segments they pass ("clear") or to weaken the graph's edges across them
// ("break", or "discourage" on a copy of the weights).
#pragma once

#include "unit_webcam_service/playtime/core/Segmentation.h"
#include "unit_webcam_service/playtime/torso/cues/IEdgeDetector.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

// Bits of the crack flags image, one byte per pixel.
enum CrackFlag : uint8_t {
  kCrackTraversed = 1,
  kCrackWeakLeft = 16,
  kCrackWeakTop = 32,
  kCrackStrongLeft = 64,
  kCrackStrongTop = 128,
};

// The running fit of one trace: moments of the points relative to the origin.
struct CrackLineFit {
  double mSxx = 0.0;
  double mSxy = 0.0;
  double mSyy = 0.0;
  double mSx = 0.0;
  double mSy = 0.0;
  float mOriginX = 0.0f;
  float mOriginY = 0.0f;
  int32_t mStartX = 0;
  int32_t mStartY = 0;
  int32_t mEndX = 0;
  int32_t mEndY = 0;
  int32_t mCount = 0;

  void Add(int32_t inX, int32_t inY);
  // Moves the origin to the centroid of the points.
  void Centre();
};

struct EdgeLine {
  int32_t mStartX = 0;
  int32_t mStartY = 0;
  int32_t mEndX = 0;
  int32_t mEndY = 0;
  float mMidX = 0.0f;
  float mMidY = 0.0f;
  float mDx = 0.0f;
  float mDy = 0.0f;
  std::vector<uint16_t> mSegments;  // sorted, each id once
  std::vector<int32_t> mPairs;      // smaller id << 16 | larger id
  int32_t mClass = 1;
  float mWeight = 0.0f;
};

class EdgeDetector : public IEdgeDetector {
public:
  void Apply(const ImageView<vekBGR>& inFrame, SegmentGraph* inGraph, Image& ioPrior) override;
  void SetParams(const Variant& inParams) override;
  void GetLines(std::vector<TorsoLine>& ioLines) override;
  void DrawSegments(const ImageView<vekBGR>& ioView) override;

  const std::vector<EdgeLine>& GetEdgeLines() const { return mLines; }
  const Image& GetCrackFlags() const { return mCrackFlags; }
  bool IsClearing() const { return mClear; }
  bool IsBreaking() const { return mBreak; }
  bool IsDiscouraging() const { return mDiscourage; }

private:
  struct Undo {
    int32_t mX;
    int32_t mY;
    uint8_t mOld;
  };

  // False when no flags image can be had.
  bool MakeCrackFlags(SegmentGraph* inGraph);
  void TraceLines();
  bool FollowCrack(CrackLineFit& ioFit, std::vector<uint16_t>& ioLabels);
  // The crack byte crossed by a step from the corner, or null outside the image.
  uint8_t* CrackAt(int32_t inX, int32_t inY, int inDirection);
  bool Flagged(int32_t inX, int32_t inY, int inDirection, bool inStrongOnly);
  void ClearCrack(uint8_t* ioCrack, int inDirection);
  void SideLabels(int32_t inX, int32_t inY, int inDirection, std::vector<uint16_t>& ioLabels) const;
  void MakeLine(CrackLineFit& ioFit, const std::vector<uint16_t>& inLabels);
  void ClassifyLines();

  int32_t mWidth = 0;
  int32_t mHeight = 0;
  std::vector<EdgeLine> mLines;
  std::vector<Undo> mUndo;
  LabelView mLabels;
  int32_t mSegmentCount = 0;
  bool mClear = false;
  bool mBreak = false;
  bool mDiscourage = false;
  Image mCrackFlags;
  double mMemorySum = 0.0;
  double mMemoryWeight = 0.0;
};

}  // namespace vek::gfx
