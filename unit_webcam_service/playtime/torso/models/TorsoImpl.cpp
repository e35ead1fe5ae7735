#include "unit_webcam_service/playtime/torso/models/TorsoImpl.h"

#include "unit_webcam_service/playtime/torso/templates/TorsoFromFace.h"
#include "unit_webcam_service/playtime/cubes/colour/DynamicQuantizer.h"
#include "unit_webcam_service/playtime/torso/models/PointModeller.h"
#include "unit_webcam_service/playtime/torso/models/RelaxedModeller.h"
#include "unit_webcam_service/playtime/torso/models/TorsoModeller.h"
#include "unit_webcam_service/playtime/torso/models/TorsoSettings.h"

#include "vek/ProfileScope.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace vek::gfx {

namespace {

// The depth rows and the template are read per pixel: anything but grey of the frame's size is absent.
bool IsGreyOfSize(const Image& inImage, int32_t inWidth, int32_t inHeight) {
  return inImage.IsValid() && inImage.GetFormat() == PixelFormat_UInt8 && int32_t(inImage.GetWidth()) == inWidth &&
         int32_t(inImage.GetHeight()) == inHeight && inImage.GetPixels() != nullptr;
}

const float* LogOddsTable() {
  static const struct Table {
    Table() {
      for (int v = 0; v < 256; ++v) {
        const double p = (v + 0.5) / 256.0;
        mValues[v] = float(std::log(p) - std::log(1.0 - p));
      }
    }
    float mValues[256];
  } table;
  return table.mValues;
}

int32_t HistoTypeCode(const std::string& inText) {
  if (inText == "Red") return 4;
  if (inText == "Green") return 5;
  if (inText == "Blue") return 6;
  if (inText == "DynamicNoise") return 3;
  if (inText == "Fixed") return 2;
  return 1;
}

int32_t HistoWeightingCode(const std::string& inText) {
  if (inText == "TemplateHistoEq") return 1;
  if (inText == "Fixed") return 2;
  return 0;
}

int32_t HistoMaxCells(const std::string& inText) {
  static const struct {
    const char* mText;
    int32_t mCells;
  } kCells[] = {{"16", 16},     {"32", 32},     {"64", 64},     {"128", 128},   {"256", 256},
                {"512", 512},   {"1k", 1024},   {"2k", 2048},   {"4k", 4096},   {"8k", 8192},
                {"16k", 16384}, {"32k", 32768}};
  for (const auto& entry : kCells)
    if (inText == entry.mText) return entry.mCells;
  return 65536;
}

}  // namespace

template <class Modeller>
TorsoImpl<Modeller>::TorsoImpl() = default;

template <class Modeller>
TorsoImpl<Modeller>::~TorsoImpl() = default;

template <class Modeller>
float TorsoImpl<Modeller>::TemplateCost(uint8_t inValue, bool inLogOdds) {
  if (inLogOdds) return LogOddsTable()[inValue];
  const int32_t d = int32_t(inValue) - 128;
  return float(d * d * d / 16384);
}

template <class Modeller>
void TorsoImpl<Modeller>::Configure(const Variant& inParams) {
  if (TorsoSettingText(inParams, "torsoProcess", "Off") == "Off") {
    mExternalTemplate = false;
    if (!mTorsoFromFace) mTorsoFromFace.reset(CreateTorsoFromFace());
    if (mTorsoFromFace) mTorsoFromFace->SetOptions(inParams);
  } else {
    mExternalTemplate = true;
    mTorsoFromFace.reset();
  }
  mModeller.Configure(inParams);
  mTemplateWeight = TorsoSettingInt(inParams, "torsoTemplateWeight", 66) * 0.01;
  mTemplateEdgeCondition = TorsoSettingInt(inParams, "torsoTemplateEdgeCondition", 0);
  const std::string segment = TorsoSettingText(inParams, "torsoSegment", "");
  mSegmentMode = segment == "centres" ? 1 : segment == "edges" ? 2 : 0;
  mCheatMode = TorsoSettingText(inParams, "cheatMode", "") == "Torso";
  ConfigureColourModel(TorsoSettingInt(inParams, "torsoDynamicHisto", 32), TorsoSettingText(inParams, "histoType", ""),
                       TorsoSettingText(inParams, "histoMaxCells", ""),
                       TorsoSettingText(inParams, "histoWeighting", ""));
  SetBackgroundFixedCost(TorsoSettingInt(inParams, "torsoBgFixedCost", 75) * 0.01);
  // The search runs major x minor evaluations a frame: keep the counts and their product bounded.
  mRansacMajor = std::clamp(TorsoSettingInt(inParams, "torsoRansacMajor", 16), 0, 1000);
  mRansacMinor = std::clamp(TorsoSettingInt(inParams, "torsoRansacMinor", 7), -1, 1000);
  if (mRansacMajor > 0 && int64_t(mRansacMajor) * mRansacMinor > 100000) mRansacMinor = 100000 / mRansacMajor;
  const std::string respect = TorsoSettingText(inParams, "respectFaceRect", "Off");
  mRespectLandmarks = respect == "Respect landmarks" && mTemplateWeight > 0;
  mRespectFaceRect = mRespectLandmarks || respect == "Respect";
  if (TorsoSettingText(inParams, "torsoEdgeDetect", "off") == "off") {
    mEdgeDetector.reset();
  } else {
    if (!mEdgeDetector) mEdgeDetector.reset(CreateEdgeDetector());
    if (mEdgeDetector) mEdgeDetector->SetParams(inParams);
  }
  mTriMapShrink = float(TorsoSettingInt(inParams, "triMapShrink", 10) * 0.01);
  mTriMapExpand = float(TorsoSettingInt(inParams, "triMapExpand", 10) * 0.01);
  mTemplateShiftCount = TorsoSettingText(inParams, "templateData", "bestOf11") == "bestOf11" ? 11 : 1;
  if (mSegmentMode == 2) {
    mEdgeWeight = TorsoSettingInt(inParams, "torsoEdgeWeight", 50) * 0.01;
    mEdgeOffset = TorsoSettingInt(inParams, "torsoEdgeOffset", 50) * 0.01;
  } else {
    mEdgeWeight = 0.0;
    mEdgeOffset = 0.0;
  }
}

template <class Modeller>
void TorsoImpl<Modeller>::ConfigureColourModel(int32_t inBins, const std::string& inType, const std::string& inMaxCells,
                                               const std::string& inWeighting) {
  const int32_t type = HistoTypeCode(inType);
  const int32_t maxCells = HistoMaxCells(inMaxCells);
  const int32_t weighting = HistoWeightingCode(inWeighting);
  if (!mColourModel || inBins != mColourBins || type != mColourType || maxCells != mColourMaxCells ||
      weighting != mColourWeighting) {
    mColourBins = inBins;
    mColourType = type;
    mColourMaxCells = maxCells;
    mColourWeighting = weighting;
    mColourModel.reset();
    mColourModel = CreateDynamicQuantizer(type, inBins, maxCells, weighting);
  }
  if (!mColourModel) return;
  mCellCount = mColourModel->GetBinCount();
  for (CellCounts* counts : {&mPublishedInside, &mPublishedTotal, &mBestInside, &mFrameCounts})
    counts->Resize(mCellCount);
}

template <class Modeller>
void TorsoImpl<Modeller>::SetBackgroundFixedCost(double inCost) {
  mTemplateLogOdds = inCost == 0.0;
  mBackgroundPrior = std::max(std::min(1.0 - inCost, 0.99), 0.01);
}

template <class Modeller>
void TorsoImpl<Modeller>::SmoothFace(const TorsoFace& inFace, FaceSample& outSmoothed) {
  size_t firstMatch = mFaceHistory.size();
  while (firstMatch > 0) {
    const FaceSample& e = mFaceHistory[firstMatch - 1];
    if (!(std::fabs(double(int32_t(e.mCentreX)) - inFace.mCentreX) < 10.0 &&
          std::fabs(double(int32_t(e.mCentreY)) - inFace.mCentreY) < 10.0))
      break;
    --firstMatch;
  }
  FaceSample sum{inFace.mCentreX, inFace.mCentreY, inFace.mWidth, inFace.mHeight};
  for (size_t i = firstMatch; i < mFaceHistory.size(); ++i) {
    const FaceSample& e = mFaceHistory[i];
    sum.mCentreX += int32_t(e.mCentreX);
    sum.mCentreY += int32_t(e.mCentreY);
    sum.mWidth += e.mWidth;
    sum.mHeight += e.mHeight;
  }
  const double n = double(mFaceHistory.size() - firstMatch + 1);
  outSmoothed = {sum.mCentreX / n, sum.mCentreY / n, sum.mWidth / n, sum.mHeight / n};
  mFaceHistory.erase(mFaceHistory.begin(), mFaceHistory.begin() + std::ptrdiff_t(firstMatch));
  if (mFaceHistory.size() > 10) mFaceHistory.erase(mFaceHistory.begin(), mFaceHistory.end() - 10);
  mFaceHistory.push_back({inFace.mCentreX, inFace.mCentreY, inFace.mWidth, inFace.mHeight});
}

template <class Modeller>
void TorsoImpl<Modeller>::BuildTemplate(const ImageView<vekBGR>& inFrame, const TorsoFace& inFace,
                                        const FaceSample& inSmoothed) {
  ProfileScope scope("TorsoFromFace");
  double x = inSmoothed.mCentreX;
  const double y = inSmoothed.mCentreY, w = inSmoothed.mWidth, h = inSmoothed.mHeight;
  if (mRespectLandmarks) x += std::clamp(inFace.mRoll / 90.0, -0.5, 0.5) * w * 0.5;
  if (!IsGreyOfSize(mTemplateImage, mWidth, mHeight)) mTemplateImage.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
  if (!mExternalTemplate && mTorsoFromFace) {
    lumora::PlayTimeRect rect;
    rect.mLeft = int32_t(x - w * 0.5);
    rect.mTop = int32_t(y - h * 0.5);
    rect.mRight = rect.mLeft + int32_t(w);
    rect.mBottom = rect.mTop + int32_t(h);
    static const Image kNoFrame;
    mTorsoFromFace->Apply(inFrame, mTemplateImage, rect, mSegmentation,
                          inFace.mFullFrame ? *inFace.mFullFrame : kNoFrame);
  }
  if (mEdgeDetector && mSegmentation) mEdgeDetector->Apply(inFrame, mSegmentation, mTemplateImage);
  mTemplateValid = false;
  if (!IsGreyOfSize(mTemplateImage, mWidth, mHeight)) return;
  mTemplateRowSums.Allocate(uint32_t(mWidth + 1), uint32_t(mHeight), PixelFormat_Float32);
  if (!mTemplateRowSums.IsValid()) return;
  for (int32_t row = 0; row < mHeight; ++row) {
    const uint8_t* src = mTemplateImage.GetRow(row);
    float* sums = reinterpret_cast<float*>(mTemplateRowSums.GetWritableRow(row));
    float sum = 0.0f;
    sums[0] = 0.0f;
    for (int32_t col = 0; col < mWidth; ++col) {
      sum += TemplateCost(src[col], mTemplateLogOdds);
      sums[col + 1] = sum;
    }
  }
  const int n = mTemplateShiftCount;
  for (int i = 0; i < n; ++i) mTemplateShifts[i] = int32_t((i - n / 2) * w / 20);
  mTemplateValid = true;
}

template <class Modeller>
void TorsoImpl<Modeller>::BuildDepthRowSums() {
  ProfileScope scope("DepthBasedFGImage");
  mDepthRowSums.Allocate(uint32_t(mWidth + 1), uint32_t(mHeight), PixelFormat_Int32);
  if (!mDepthRowSums.IsValid()) return;
  for (int32_t row = 0; row < mHeight; ++row) {
    const uint8_t* src = mDepthForeground.GetRow(row);
    int32_t* sums = reinterpret_cast<int32_t*>(mDepthRowSums.GetWritableRow(row));
    int32_t sum = 0;
    sums[0] = 0;
    for (int32_t col = 0; col < mWidth; ++col) {
      sum += int32_t(src[col]) - 128;
      sums[col + 1] = sum;
    }
  }
  mHaveDepthRowSums = true;
}

template <class Modeller>
bool TorsoImpl<Modeller>::Update(const ImageView<vekBGR>& inFrame, const TorsoFace& inFace) {
  // Without a colour model there is nothing to fit with: Configure has not run yet.
  if (!mColourModel || inFrame.GetFirstPixel() == nullptr || inFrame.GetWidth() < 1 || inFrame.GetHeight() < 1)
    return false;
  const bool haveFace = inFace.mWidth > 0 && inFace.mHeight > 0;
  if (!haveFace && !mModelValid) return false;
  mWidth = inFrame.GetWidth();
  mHeight = inFrame.GetHeight();
  mHaveDepthRowSums = false;
  mHypothesisCount = 0;
  mRespectFace = mRespectFaceRect;
  if (!haveFace) {
    MakeCandidates(false, 0.0, 0.0);
    mKeepHistograms = mPublishedInside.mTotal > 0;
    if (!mColourModel->IsValid()) mColourModel->Build(inFrame, ImageView<vekA>());
  } else {
    FaceSample smoothed;
    SmoothFace(inFace, smoothed);
    if (mTemplateWeight > 0) BuildTemplate(inFrame, inFace, smoothed);
    else mTemplateValid = false;
    TorsoFace face = inFace;
    if (mRespectLandmarks && mTorsoFromFace) {
      FaceGeometry geometry;
      if (mTorsoFromFace->GetLandmarkFaceBox(geometry)) {
        face.mX0 = geometry.mLeft;
        face.mY0 = geometry.mTop;
        face.mX1 = geometry.mRight;
        face.mY1 = geometry.mBottom;
      }
    }
    mModeller.SetUp(face, mWidth, mHeight, mRespectFace);
    MakeCandidates(true, inFace.mCentreX - mLastFaceX, inFace.mCentreY - mLastFaceY);
    mLastFaceX = inFace.mCentreX;
    mLastFaceY = inFace.mCentreY;
    mKeepHistograms = false;
    mReferenceCost = 0.0;
    mBestIndex = -1;
    if (mDepthWeight > 0 && IsGreyOfSize(mDepthForeground, mWidth, mHeight)) BuildDepthRowSums();
    mColourModel->Build(inFrame, mTemplateValid ? ImageView<vekA>(mTemplateImage) : ImageView<vekA>());
  }
  RefineTorso(inFrame);
  return true;
}

template <class Modeller>
void TorsoImpl<Modeller>::SetDepthForeground(const Image& inForeground, double inWeight) {
  mDepthForeground = inForeground;
  mDepthWeight = inWeight;
}

template <class Modeller>
void TorsoImpl<Modeller>::DrawOverlay(const ImageView<vekBGR>& ioFrame) {
  if (!mModelValid || ioFrame.GetFirstPixel() == nullptr) return;
  const int32_t width = ioFrame.GetWidth(), height = ioFrame.GetHeight();
  if (mTemplateValid && mSegmentation && IsGreyOfSize(mTemplateImage, width, height)) {
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* t = mTemplateImage.GetRow(y);
      uint8_t* p = ioFrame.GetRow(y);
      for (int32_t x = 0; x < width; ++x, p += 3) {
        const int32_t v = t[x];
        const int32_t d = v < 89 ? v : v < 168 ? 2 * v : 3 * v;
        for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] + d) >> 2);
      }
    }
  }
  DrawCellImage(ioFrame, nullptr, false);
}

template <class Modeller>
void TorsoImpl<Modeller>::SetVideoMode(bool inVideo) {
  mVideoMode = inVideo ? 1 : 0;
}

template <class Modeller>
void TorsoImpl<Modeller>::SetLineMode(bool inLines) {
  mLineMode = inLines ? 1 : 0;
}

template <class Modeller>
bool TorsoImpl<Modeller>::UsesEdges() {
  return mEdgeWeight > 0;
}

template <class Modeller>
void TorsoImpl<Modeller>::SetSegmentation(SegmentGraph* inGraph) {
  mSegmentation = inGraph;
}

template class TorsoImpl<PointModeller>;
template class TorsoImpl<RelaxedModeller>;
template class TorsoImpl<TorsoModeller>;

Torso* CreateTorso(int inKind) {
  switch (inKind) {
    case 1: return new (std::nothrow) TorsoImpl<RelaxedModeller>;
    case 2: return new (std::nothrow) TorsoImpl<PointModeller>;
    default: return new (std::nothrow) TorsoImpl<TorsoModeller>;
  }
}

}  // namespace vek::gfx
