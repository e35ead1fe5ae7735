// Superpixels by a coarse-to-fine SLIC clustering: large pictures with few segments are clustered on
// a pyramid of half-size copies (10 iterations on the coarsest level, one on each finer one), and a
// continuous stream runs one iteration a frame from the previous frame's centres, re-seeding each
// segment once every 17 frames. Labels are 16-bit; one record per segment.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/Segmentation.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vek::gfx {

// "superConnect": what the connectivity step after the clustering does.
enum ConnectivityMode : int32_t {
  Connectivity_None = 0,
  Connectivity_4 = 1,
  Connectivity_8 = 2,
  Connectivity_4OrBig = 3,
  Connectivity_8OrBig = 4,
};

// One window row of a segment against the nearest kept so far: the distance of each pixel (colour
// planes against the segment's colour, plus the row's and the column's position terms, all below
// 2^31) replaces the kept one, with the segment's position, where it is smaller. The plain row
// from inFrom to inTo and its AVX2 twin, which takes whole vectors from 0 and answers how many it did.
void KeepNearerRow(const uint8_t* const inPlanes[3], const int32_t inColour[3], uint32_t inRowTerm,
                   const uint32_t* inColumnTerms, int32_t inFrom, int32_t inTo, int32_t inPosition, uint32_t* ioBest,
                   int32_t* ioPlaces);
int32_t KeepNearerRowAVX2(const uint8_t* const inPlanes[3], const int32_t inColour[3], uint32_t inRowTerm,
                          const uint32_t* inColumnTerms, int32_t inSpan, int32_t inPosition, uint32_t* ioBest,
                          int32_t* ioPlaces);

class SLICSegmentation : public Segmentation {
public:
  // The pixel buffers are allocated here; IsValid tells whether they could be.
  SLICSegmentation(int inWidth, int inHeight);
  bool IsValid() const;

  void Segment(const ImageView<vekBGR>& inImage, int inCount, bool inContinuous) override;
  void SetParams(const Variant& inSettings) override;
  int GetSegmentCount() override { return int(mRecords.size()); }
  LabelView& GetLabelView(LabelView& outView) override;
  Image& GetLabelImage(Image& outImage) override;
  SegmentRecord** GetSegments() override;
  void DrawDebug(Image& ioImage) override;

  // What the settings made of the connectivity step, and the order segments are assigned in.
  int32_t GetConnectivityMode() const { return mConnectivityMode; }
  int32_t GetBigComponentSize() const { return mBigComponentSize; }
  const std::vector<int32_t>& GetProcessingOrder() const { return mOrder; }

private:
  void MakeProcessingOrder(int inCount);
  void Seed(const ImageView<vekBGR>& inLevel, int inCount, bool inKeep, int inPhase);
  void RunAssignment();
  // The assignment job: each call takes bands of segments from the shared counter, gathers their
  // windows in the worker's own rows, then merges them into the shared entries.
  void AssignPixels(int inWorker);
  // Adds every pixel of the level (through its assignment or its label) into the sums of its segment,
  // then moves each record to the mean of its pixels; with inDouble the centre moves to the next
  // level's coordinates.
  void Accumulate(const ImageView<vekBGR>& inLevel, bool inFromLabels);
  void UpdateRecords(bool inDouble);
  void FillLabels();

  std::vector<std::array<uint8_t, 3>> mDebugColours;
  bool mDebugColoursRandom = false;
  Image mLabels;
  int32_t mWidth;
  int32_t mHeight;
  int32_t mFrameCounter = 0;
  std::vector<SegmentRecord> mRecords;
  std::vector<SegmentRecord*> mRecordPointers;
  bool mPointersCurrent = false;
  // One packed entry per pixel: distance in the upper 48 bits and the segment's place in the
  // processing order in the lower 16, so the smaller entry is the nearer segment, ties going to the
  // earlier one whichever worker comes first; all ones is "not assigned".
  std::vector<uint64_t> mAssignments;
  ImageView<vekBGR> mLevel;
  std::vector<uint8_t> mPlanes;  // the level's three bytes as planes
  std::vector<int32_t> mBandStarts;    // per band of centre rows, its first entry in mBandSegments
  std::vector<int32_t> mBandSegments;  // processing-order places, band by band
  // A worker's gathered windows of one band: nearest distance and its processing-order place (-1
  // for none) per pixel.
  struct BandBuffer {
    std::vector<uint32_t> mDistances;
    std::vector<int32_t> mPlaces;
    // One window row's terms, kept from frame to frame.
    std::vector<uint32_t> mColumnTerms;
    std::vector<uint32_t> mRowDistances;
  };
  std::vector<BandBuffer> mBandBuffers;  // one per worker
  std::vector<int32_t> mBandCursor;
  std::vector<ImageView<vekBGR>> mLevelViews;  // the levels of one call, coarsest first
  int32_t mWindow = 0;
  std::atomic<int32_t> mJobCounter{0};
  int32_t mWorkerCount = 1;
  std::vector<int32_t> mOrder;
  int32_t mConnectivityMode = Connectivity_None;
  int32_t mBigComponentSize = 0;
  bool mNormalized = false;
  double mSegmentXY = 10.0;
  double mPositionWeight = 0.0;
  int32_t mSegmentXYInt = 10;
  int32_t mDebugViewCode = 0;
  Image mPieceIndex;
  // Per-segment sums of an update, wide enough for any picture.
  std::vector<std::array<int64_t, 6>> mSums;
};

// A new segmentation of the size, or null when its buffers cannot be had.
SLICSegmentation* CreateSLICSegmentation(int inWidth, int inHeight);

}  // namespace vek::gfx
