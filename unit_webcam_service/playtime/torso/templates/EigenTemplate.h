// The linear appearance model of the torso template: the face region's colours, sampled on a grid,
// are projected on an appearance basis (joined, with landmarks, by the shape coefficients of the
// tracked points); the coefficients map to template coefficients linearly or through a Bonsai
// ensemble, and a reconstruction basis turns those into a grid template that is drawn over the
// frame around the face.
//
// Model file (little-endian): "DENT" or "LENT", version. Version 1: W, H, n, m, then the mean
// colour (3WH floats), the appearance basis (n x 3WH), the regression (m x n), the mean template
// (WH) and the reconstruction basis (WH x m). Version 2: flags, margin x, core width, margin top,
// core height, margin bottom, n, k, m, then counted float matrices {rows, columns, values}: mean
// colour 1 x 3WH, appearance basis n x 3WH, mean shape {1, c, values}, shape basis k x 2P, mean
// template 1 x WH, reconstruction basis WH x m, the regression m x (k + n) unless flags & 3 is 1,
// and an ensemble of k + n inputs and m outputs unless flags & 3 is 0.
#pragma once

#include "unit_webcam_service/playtime/torso/templates/BonsaiEnsemble.h"
#include "unit_webcam_service/playtime/torso/templates/EigenTemplateBase.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

class EigenTemplate : public EigenTemplateBase {
public:
  // Which landmarks the model follows.
  enum LandmarkUse : int32_t { kUnrecognised = 0, kNoLandmarks = 1, kLandmarks = 2 };

  struct FloatMatrix {
    int32_t mRows = 0;
    int32_t mColumns = 0;
    std::vector<float> mValues;  // row-major
  };

  // Reads the model from memory (not kept); with inLandmarks a "LENT" model follows the shared
  // landmark tracker. Invalid when any read or size check fails.
  EigenTemplate(const uint8_t* inModel, size_t inSize, bool inLandmarks);
  ~EigenTemplate() override;

  bool GetLandmarkOutline(std::vector<OutlineLine>& ioLines, bool inFlag) override;
  bool GetLandmarkFaceBox(FaceGeometry& outGeometry) override;
  void Apply(const ImageView<vekBGR>& inFrame, const lumora::PlayTimeRect& inFace, Image& ioOutput,
             int inKind) override;
  bool IsValid() const override { return mValid; }

  // Subtracts, from the triples whose mask byte is set, the mean of all their components.
  static void SubtractMaskedMean(std::vector<float>& ioSample, const std::vector<uint8_t>& inMask);

  int32_t GetVersion() const { return mVersion; }
  int32_t GetFlags() const { return mFlags; }
  int32_t GetGridWidth() const { return mGridWidth; }
  int32_t GetGridHeight() const { return mGridHeight; }
  int32_t GetLandmarkUse() const { return mLandmarkUse; }
  bool HasEnsemble() const { return mEnsemble != nullptr; }

private:
  class Reader;
  bool Read(const uint8_t* inModel, size_t inSize, bool inLandmarks);
  // Where the grid lies on the frame: the face centre moved by the landmark offsets, the grid row
  // of that centre, and the face size scaled.
  struct Placement {
    double mCentreX;
    double mCentreY;
    double mCentreRow;
    double mFaceWidth;
    double mFaceHeight;
  };
  Placement Place(const lumora::PlayTimeRect& inFace, double inOffsetX, double inOffsetY, double inScale) const;
  void Sample(const ImageView<vekBGR>& inFrame, const Placement& inPlace);
  void Render(const Placement& inPlace, Image& ioOutput) const;

  int32_t mVersion = 0;
  int32_t mFlags = 0;
  int32_t mGridWidth = 0;
  int32_t mGridHeight = 0;
  int32_t mMarginX = 0;
  int32_t mMarginTop = 0;
  int32_t mMarginBottom = 0;
  int32_t mCoreWidth = 8;
  int32_t mCoreHeight = 8;
  int32_t mAppearanceCount = 0;  // n
  int32_t mTemplateCount = 0;    // m
  int32_t mShapeCount = 0;       // k
  bool mValid = false;
  int32_t mLandmarkUse = kUnrecognised;
  FloatMatrix mMeanColour;
  FloatMatrix mAppearanceBasis;
  FloatMatrix mMeanTemplate;
  FloatMatrix mReconstructionBasis;
  FloatMatrix mMeanShape;
  FloatMatrix mShapeBasis;
  FloatMatrix mRegression;
  std::unique_ptr<BonsaiEnsemble> mEnsemble;
  std::vector<float> mSample;
  std::vector<uint8_t> mMask;
  std::vector<float> mCoefficients;
  std::vector<float> mShape;
  std::vector<float> mOutputs;
  std::vector<float> mTemplate;  // W x H
  ILandmarkTracker* mTracker = nullptr;  // shared, not owned
  std::vector<LandmarkPoint> mPoints;
};

}  // namespace vek::gfx
