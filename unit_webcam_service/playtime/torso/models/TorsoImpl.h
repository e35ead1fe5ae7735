// The torso model over one shape family: the frame update, the settings, the colour model with its
// cell histograms, the template and depth row sums the shape cost reads.
#pragma once

#include "unit_webcam_service/playtime/cubes/colour/RGBQuantizer.h"
#include "unit_webcam_service/playtime/torso/models/CellCounts.h"
#include "unit_webcam_service/playtime/torso/cues/IEdgeDetector.h"
#include "unit_webcam_service/playtime/torso/models/Torso.h"

#include "vek/CriticalSection.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

class TorsoFromFace;

struct FaceSample {
  double mCentreX = 0.0;
  double mCentreY = 0.0;
  double mWidth = 0.0;
  double mHeight = 0.0;
};

// One superpixel as the shape cost sees it: its colour cells, centre column and image borders.
struct SegmentEntry {
  int32_t mLength = 0;  // entries of the cell list
  int32_t mCentreX = 0;
  int32_t mIndex = 0;
  int32_t mLeftBorder = 0;   // the pixel count when the segment touches the first column
  int32_t mRightBorder = 0;  // the pixel count when the segment touches the last column
  const uint16_t* mCells = nullptr;
};

inline constexpr int kTorsoMaxHypotheses = 8;
inline constexpr int kTorsoMaxTemplateShifts = 11;

template <class Modeller>
class TorsoImpl : public Torso {
public:
  using Shape = typename Modeller::Shape;

  TorsoImpl();
  ~TorsoImpl() override;

  bool Update(const ImageView<vekBGR>& inFrame, const TorsoFace& inFace) override;
  void GetTrimap(Image& outImage) override;
  void GetTrimap4(Image& outImage) override;
  void GetShapeMask(Image& outImage) override;
  void GetRefinedTrimap(Image& outImage, int inFlag) override;
  void GetProbabilityImage(Image& outImage, bool inUseCachedTemplate) override;
  void GetTorsoMask(Image& outImage) override;
  void GetTorsoRect(Rect& outRect) override;
  void GetHeadRect(Rect& outRect) override;
  void GetCellImage(const ImageView<vekBGR>& inFrame, Image& outImage, bool inRandomColours) override;
  void DrawOverlay(const ImageView<vekBGR>& ioFrame) override;
  void SetVideoMode(bool inVideo) override;
  void SetLineMode(bool inLines) override;
  void GetLines(std::vector<TorsoLine>& outLines) override;
  void Configure(const Variant& inParams) override;
  bool UsesEdges() override;
  void SetSegmentation(SegmentGraph* inGraph) override;
  void SetTemplateImage(const Image& inTemplate) override;
  void SetDepthForeground(const Image& inForeground, double inWeight) override;

  // Colour model from "torsoDynamicHisto", "histoType", "histoMaxCells", "histoWeighting".
  void ConfigureColourModel(int32_t inBins, const std::string& inType, const std::string& inMaxCells,
                            const std::string& inWeighting);
  void SetBackgroundFixedCost(double inCost);

  // The search's start candidates for this frame (fresh, or the previous shape moved with the face).
  void MakeCandidates(bool inHaveFace, double inDx, double inDy);
  // The refinement pass: quantise, score the candidates, search, publish or test the fit.
  void RefineTorso(const ImageView<vekBGR>& inFrame);
  // The superpixel tables of this frame for the shape cost, from the segment graph when one is set.
  void BuildSegmentTables();
  // The logarithm table and the list of used cells that the cost reads, once the frame's cells are
  // counted into mFrameCounts.
  void PrepareShapeCost();
  // The cost of a shape (lower is better); fills ioInside with its inside histogram and outBestIndex
  // with the best template shift (-1 without template). Safe on several threads at once.
  double EvaluateShapeCost(const SpanList& inSpans, CellCounts& ioInside, int& outBestIndex);
  // The search's major cycles and minor choices for this frame; it runs their product of iterations.
  void SearchCycles(int32_t& outMajor, int32_t& outMinor) const;
  // The random search, run by every worker of the pool (or once on the calling thread).
  void SearchJob(int inWorker);
  // The shape and cell picture drawn on a frame (cell colours optional, span marks optional). Cells
  // from inColourCount on are drawn black.
  void DrawCellImage(const ImageView<vekBGR>& ioFrame, const uint8_t* inCellColours, bool inSpanMarks,
                     int32_t inColourCount = 65536);

  // The output images' pieces: the shape's rows filled with a value, the shape grown by a fraction
  // (shrunk when negative) or widened for the soft margin, the cells' log-odds picture and the
  // uncertain bands of a trimap pulled towards each cell's inside share.
  void FillShapeSpans(Image& ioImage, const Shape& inShape, uint8_t inValue) const;
  Shape GrowShape(const Shape& inShape, double inE) const;
  Shape WidenShape(const Shape& inShape) const;
  void RenderCellLogOdds(Image& ioImage, bool inTemplateOnly) const;
  void BlendTrimapWithCells(Image& ioImage) const;
  // A cleared 8-bit image of the processing size.
  void PrepareOutput(Image& outImage) const;

  // Template cost of a template value, as summed per row.
  static float TemplateCost(uint8_t inValue, bool inLogOdds);

  Modeller mModeller;
  std::vector<FaceSample> mFaceHistory;
  std::vector<SpanList> mKeptSpans;
  bool mModelValid = false;
  bool mRespectFace = false;
  Shape mPreviousModel{};
  int mHypothesisCount = 0;
  Shape mHypotheses[kTorsoMaxHypotheses]{};
  Shape mBestModel{};
  double mLastFaceX = 0.0;
  double mLastFaceY = 0.0;
  std::unique_ptr<TorsoFromFace> mTorsoFromFace;
  std::unique_ptr<IEdgeDetector> mEdgeDetector;
  int mVideoMode = 1;
  int32_t mWidth = 32;
  int32_t mHeight = 32;
  int mLineMode = 0;
  float mTriMapShrink = 0.1f;
  float mTriMapExpand = 0.1f;
  double mDepthWeight = 0.0;
  Image mDepthForeground;
  Image mDepthRowSums;  // Int32, width + 1 columns
  bool mHaveDepthRowSums = false;
  bool mRespectFaceRect = false;
  bool mRespectLandmarks = false;
  int32_t mRansacMajor = 1;
  int32_t mRansacMinor = 100;
  double mTemplateWeight = 0.0;
  int32_t mTemplateEdgeCondition = 0;
  bool mTemplateLogOdds = false;
  double mBackgroundPrior = 0.0;
  std::unique_ptr<RGBQuantizer> mColourModel;
  int32_t mColourBins = -1;
  int32_t mColourType = 0;
  int32_t mColourWeighting = 0;
  int32_t mColourMaxCells = 65536;
  int32_t mCellCount = 0;
  Image mLabelImage;  // UInt16 cell indices
  ImageView<uint16_t> mLabelView;
  Image mTemplateImage;
  Image mTemplateRowSums;  // Float32, width + 1 columns
  bool mTemplateValid = false;
  int32_t mSearchCounter = 0;
  double mBestCost = 0.0;
  bool mKeepHistograms = false;
  double mReferenceCost = 0.0;
  int mBestIndex = -1;
  CellCounts mPublishedInside;
  CellCounts mPublishedTotal;
  CellCounts mBestInside;
  CellCounts mFrameCounts;
  CriticalSection mLock;
  int mWorkerCount = 0;
  SegmentGraph* mSegmentation = nullptr;
  double mEdgeWeight = 0.5;
  double mEdgeOffset = 0.5;
  int mSegmentMode = 0;
  bool mSegmentsInUse = false;
  std::vector<SegmentEntry> mSegments;
  std::vector<std::vector<SegmentEntry>> mSegmentRows;  // per row, the segments centred on it
  std::vector<uint16_t> mSegmentCells;
  std::vector<float> mEdgeWeights;
  bool mCheatMode = false;
  std::vector<uint8_t> mCellColours;
  int32_t mTemplateShifts[kTorsoMaxTemplateShifts] = {};
  int mTemplateShiftCount = kTorsoMaxTemplateShifts;
  bool mExternalTemplate = false;

private:
  // Natural logarithms of 0 to the frame's pixel count, and the cells the frame uses, ascending:
  // the histogram term reads them for every shape.
  std::vector<double> mLogTable;
  std::vector<int32_t> mFrameCells;

  void SmoothFace(const TorsoFace& inFace, FaceSample& outSmoothed);
  void BuildTemplate(const ImageView<vekBGR>& inFrame, const TorsoFace& inFace, const FaceSample& inSmoothed);
  void BuildDepthRowSums();
};

}  // namespace vek::gfx
