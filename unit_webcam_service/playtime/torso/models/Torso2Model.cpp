#include "unit_webcam_service/playtime/torso/models/Torso2Model.h"

#include "unit_webcam_service/playtime/torso/templates/TorsoFromFace.h"
#include "unit_webcam_service/playtime/torso/models/TorsoSettings.h"

#include "vek/PixelFormat.h"
#include "vek/Random.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace vek::gfx {

namespace {

void AddLine(std::vector<TorsoLine>& ioLines, double inX0, double inY0, double inX1, double inY1, float inR, float inG,
             float inB) {
  TorsoLine line;
  line.mX0 = float(inX0);
  line.mY0 = float(inY0);
  line.mX1 = float(inX1);
  line.mY1 = float(inY1);
  line.mR = inR;
  line.mG = inG;
  line.mB = inB;
  ioLines.push_back(line);
}

void AddCross(std::vector<TorsoLine>& ioLines, double inX, double inY, double inArm, float inR, float inG, float inB) {
  AddLine(ioLines, inX - inArm, inY, inX + inArm, inY, inR, inG, inB);
  AddLine(ioLines, inX, inY - inArm, inX, inY + inArm, inR, inG, inB);
}

// Top, bottom, left side, right side.
void AddBox(std::vector<TorsoLine>& ioLines, double inX0, double inY0, double inX1, double inY1, float inR, float inG,
            float inB) {
  AddLine(ioLines, inX0, inY0, inX1, inY0, inR, inG, inB);
  AddLine(ioLines, inX0, inY1, inX1, inY1, inR, inG, inB);
  AddLine(ioLines, inX0, inY0, inX0, inY1, inR, inG, inB);
  AddLine(ioLines, inX1, inY0, inX1, inY1, inR, inG, inB);
}

// A box whose edges run along the shape's local axes.
void AddTurnedBox(std::vector<TorsoLine>& ioLines, const torso2::TorsoShape& inShape, double inX, double inY,
                  double inU0, double inU1, double inV0, double inV1) {
  const auto corner = [&](double inU, double inV, double& outX, double& outY) {
    inShape.Local(inU, inV, outX, outY);
    outX += inX;
    outY += inY;
  };
  double ax, ay, bx, by, cx, cy, dx, dy;
  corner(inU0, inV0, ax, ay);
  corner(inU1, inV0, bx, by);
  corner(inU0, inV1, cx, cy);
  corner(inU1, inV1, dx, dy);
  AddLine(ioLines, ax, ay, bx, by, 1.0f, 1.0f, 0.0f);
  AddLine(ioLines, cx, cy, dx, dy, 1.0f, 1.0f, 0.0f);
  AddLine(ioLines, ax, ay, cx, cy, 1.0f, 1.0f, 0.0f);
  AddLine(ioLines, bx, by, dx, dy, 1.0f, 1.0f, 0.0f);
}

// Bins of the quantizer at this many levels, or -1 beyond what an int32 histogram index holds.
int64_t BinCountFor(int inLevels, int inKind) {
  const int64_t l = inLevels, t = (inLevels + 1) / 2;
  const int64_t cube = l * l * l;
  const bool texture = inKind == TorsoQuantizer::Kind_RGBTexture || inKind == TorsoQuantizer::Kind_RGBTextureRect;
  const int64_t bins = texture ? cube * t : inKind == TorsoQuantizer::Kind_RGBGradient ? cube * t * t : cube;
  return bins > INT32_MAX ? -1 : bins;
}

}  // namespace

Torso2Model* CreateTorso2Model(int inKind) {
  try {
    return new Torso2Model(inKind);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Torso2Model::Torso2Model(int inKind)
    : mTorsoFromFace(CreateTorsoFromFace()), mKind(inKind), mQuantizer(24, 12, inKind), mImageHistogram(&mQuantizer) {}

Torso2Model::~Torso2Model() = default;

bool Torso2Model::Update(const ImageView<vekBGR>& inFrame, const TorsoFace& inFace) {
  // Wraps the caller's pixels without a copy.
  const Image frame(inFrame.GetDescriptor(), inFrame.GetPixels(), ImageDataKind_Dumb);
  return Fit(frame, {inFace.mCentreX, inFace.mCentreY, inFace.mWidth, inFace.mHeight});
}

bool Torso2Model::Prepare(Image& outImage) const {
  outImage.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
  if (!outImage.IsValid() || outImage.GetPixels() == nullptr) return false;
  for (int32_t y = 0; y < mHeight; ++y) std::fill_n(outImage.GetWritableRow(y), mWidth, uint8_t(0));
  return true;
}

void Torso2Model::DrawTriMap(Image& outImage) {
  if (!Prepare(outImage) || !mHasShape) return;
  torso2::TorsoShape grown = mShape;
  grown.Grow(mExpand);
  grown.Place(mWidth, mHeight);
  torso2::FillShape(outImage, grown, 128);
  torso2::TorsoShape shrunk = mShape;
  shrunk.Grow(-double(mShrink));
  shrunk.Place(mWidth, mHeight);
  torso2::FillShape(outImage, shrunk, 255);
}

void Torso2Model::GetSoftMask(Image& outImage) {
  if (!Prepare(outImage)) return;
  const double shrink = mShrink, expand = mExpand;
  for (int a = 1; a <= 8; ++a) {
    torso2::TorsoShape band = mShape;
    band.Grow((1.0 - a / 8.0) * (shrink + expand) - shrink);
    band.Place(mWidth, mHeight);
    torso2::FillShape(outImage, band, uint8_t(255 * a / 8));
  }
}

void Torso2Model::GetMask(Image& outImage) {
  if (!Prepare(outImage)) return;
  torso2::FillShape(outImage, mShape, 255);
}

void Torso2Model::GetTrimap(Image& outImage) { DrawTriMap(outImage); }
void Torso2Model::GetTrimap4(Image& outImage) { GetSoftMask(outImage); }
void Torso2Model::GetShapeMask(Image& outImage) { DrawTriMap(outImage); }
void Torso2Model::GetRefinedTrimap(Image& outImage, int) { GetSoftMask(outImage); }
void Torso2Model::GetProbabilityImage(Image& outImage, bool) { Prepare(outImage); }
void Torso2Model::GetTorsoMask(Image& outImage) { GetMask(outImage); }

void Torso2Model::GetTorsoRect(Rect& outRect) {
  if (!mValid) return;
  const double x = mShape.mFaceX, y = mShape.mFaceY, w = mShape.mFaceWidth, h = mShape.mFaceHeight;
  outRect = {int32_t(x - w / 2), int32_t(y - h / 2), int32_t(x + w / 2), int32_t(y + h / 2)};
}

void Torso2Model::GetHeadRect(Rect& outRect) {
  if (!mValid) return;
  const double r = mShape.mCrownRadius;
  const int32_t left = int32_t(mShape.mP2[0] - r), top = int32_t(mShape.mP2[1] - r);
  outRect = {left, top, left + int32_t(2 * r), top + int32_t(2 * r)};
}

void Torso2Model::GetCellImage(const ImageView<vekBGR>&, Image& outImage, bool inRandomColours) {
  if (!mBinImage.IsValid() || mBinCount <= 0) return;
  if (mBinColours.size() != size_t(mBinCount) * 3) {
    mBinColours.assign(size_t(mBinCount) * 3, 0);
    mBinColoursReady = false;
  }
  const int32_t width = int32_t(mBinImage.GetWidth()), height = int32_t(mBinImage.GetHeight());
  const auto binRow = [&](int32_t inY) { return reinterpret_cast<const int32_t*>(mBinImage.GetRow(inY)); };
  if (inRandomColours && !mBinColoursReady) {
    for (uint8_t& byte : mBinColours) byte = uint8_t(Rand15() & 0xFF);
    mBinColoursReady = true;
  } else if (!inRandomColours && mValid) {
    mBinColoursReady = false;
    std::vector<int32_t> inside(size_t(mBinCount), 0), outside(size_t(mBinCount), 0);
    for (int32_t y = 0; y < height; ++y) {
      int32_t left, right;
      mShape.RowSpan(y, width, left, right);
      const int32_t* bins = binRow(y);
      for (int32_t x = 0; x < width; ++x) {
        const int32_t b = bins[x];
        if (b < 0 || b >= mBinCount) continue;
        ++(x >= left && x < right ? inside : outside)[size_t(b)];
      }
    }
    for (size_t b = 0; b < inside.size(); ++b) {
      const int64_t n = int64_t(inside[b]) + outside[b];
      if (n == 0) continue;
      mBinColours[3 * b] = mBinColours[3 * b + 1] = uint8_t(inside[b] * 255 / n);
      mBinColours[3 * b + 2] = uint8_t(outside[b] * 255 / n);
    }
  }
  outImage.Allocate(uint32_t(width), uint32_t(height), PixelFormat_RGB);
  if (!outImage.IsValid() || outImage.GetPixels() == nullptr) return;
  for (int32_t y = 0; y < height; ++y) {
    const int32_t* bins = binRow(y);
    uint8_t* out = outImage.GetWritableRow(y);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t b = bins[x];
      const uint8_t* colour = b >= 0 && b < mBinCount ? &mBinColours[3 * size_t(b)] : nullptr;
      for (int c = 0; c < 3; ++c) out[3 * x + c] = colour ? colour[c] : 0;
    }
    if (!mValid) continue;
    int32_t left, right;
    mShape.RowSpan(y, width, left, right);
    if (left >= right) continue;
    for (const int32_t x : {std::max(0, left), std::min(width - 1, right)}) std::fill_n(out + 3 * x, 3, uint8_t(0));
  }
}

void Torso2Model::DrawOverlay(const ImageView<vekBGR>&) {}
void Torso2Model::SetVideoMode(bool) {}
void Torso2Model::SetLineMode(bool) {}
void Torso2Model::SetSegmentation(SegmentGraph*) {}
void Torso2Model::SetTemplateImage(const Image&) {}
void Torso2Model::SetFlag(bool) {}

void Torso2Model::GetLines(std::vector<TorsoLine>& outLines) {
  if (!mValid) return;
  const torso2::TorsoShape& s = mShape;
  // The outline, row by row.
  bool previous = false;
  int32_t previousLeft = 0, previousRight = 0;
  for (int32_t y = 0; y < mHeight; ++y) {
    int32_t left, right;
    s.RowSpan(y, mWidth, left, right);
    if (left >= right) {
      previous = false;
      continue;
    }
    if (previous) {
      AddLine(outLines, previousLeft, y - 1, left, y, 1.0f, 0.0f, 1.0f);
      AddLine(outLines, previousRight, y - 1, right, y, 1.0f, 0.0f, 1.0f);
    } else {
      AddLine(outLines, left, y, right, y, 1.0f, 0.0f, 1.0f);
    }
    previous = true;
    previousLeft = left;
    previousRight = right;
  }
  AddLine(outLines, s.mS[0], s.mS[1], s.mL1[0], s.mL1[1], 1.0f, 1.0f, 0.0f);
  AddLine(outLines, s.mL1[0], s.mL1[1], s.mL2[0], s.mL2[1], 1.0f, 1.0f, 0.0f);
  AddLine(outLines, s.mS[0], s.mS[1], s.mR1[0], s.mR1[1], 1.0f, 1.0f, 0.0f);
  AddLine(outLines, s.mR1[0], s.mR1[1], s.mR2[0], s.mR2[1], 1.0f, 1.0f, 0.0f);
  AddCross(outLines, s.mSmoothX, s.mSmoothY, 10.0, 1.0f, 0.0f, 0.0f);
  const double x = s.mFaceX, y = s.mSmoothY, w = s.mFaceWidth, h = s.mFaceHeight;
  AddCross(outLines, s.mP2[0], s.mP2[1], 5.0, 1.0f, 0.5f, 0.0f);
  AddBox(outLines, x - w / 2, y - 0.2 * h, x + w / 2, y - 0.5 * h, 1.0f, 0.5f, 0.0f);
  AddCross(outLines, s.mP1[0], s.mP1[1], 5.0, 0.0f, 1.0f, 1.0f);
  AddBox(outLines, x - 0.4 * w, y, x + 0.4 * w, y + 0.75 * h, 0.0f, 1.0f, 1.0f);
  AddTurnedBox(outLines, s, s.mP1[0], y, -0.25 * w, 0.25 * w, 0.0, 0.5 * h);
  AddTurnedBox(outLines, s, s.mS[0], s.mS[1], -1.75 * w, -w, 0.1 * h, 0.75 * h);
  AddTurnedBox(outLines, s, s.mS[0], s.mS[1], w, 1.75 * w, 0.1 * h, 0.75 * h);
}

void Torso2Model::Configure(const Variant& inParams) {
  if (mTorsoFromFace) mTorsoFromFace->SetOptions(inParams);
  const int weight = TorsoSettingInt(inParams, "torsoTemplateWeight", 66);
  mFacePriorWeight = weight > 0 ? weight * 0.01 * 0.1 : 0.0;
  SetHistogramLevels(TorsoSettingInt(inParams, "torsoDynamicHisto", 32));
  const double b = TorsoSettingInt(inParams, "torsoBgFixedCost", 75) * 0.01;
  mBackgroundPrior = b <= 0.0 ? 0.99 : b >= 1.0 ? 0.01 : 1.0 - b;
  SetSearchPasses(TorsoSettingInt(inParams, "torsoRansacMajor", 16), TorsoSettingInt(inParams, "torsoRansacMinor", 7));
  SetTriMapMargins(float(TorsoSettingInt(inParams, "triMapShrink", 10) * 0.01),
                   float(TorsoSettingInt(inParams, "triMapExpand", 10) * 0.01));
}

void Torso2Model::SetDepthForeground(const Image& inForeground, double inWeight) {
  mDepthImage = inForeground;
  mDepthWeight = inWeight;
}

void Torso2Model::SetHistogramLevels(int inLevels) {
  if (inLevels <= 0 || inLevels == mLevels) return;
  // More levels than a byte has, or more bins than a histogram can index, would overflow the bins.
  if (inLevels > 256 || BinCountFor(inLevels, mKind) < 0) return;
  mLevels = inLevels;
  mQuantizer.Configure(inLevels, (inLevels + 1) / 2, mKind);
  mImageHistogram.Reset(&mQuantizer);
  for (auto& histogram : mWorkerHistograms) histogram->Reset(&mQuantizer);
}

void Torso2Model::SetSearchPasses(int inPasses, int inCandidates) {
  mPasses = inPasses;
  mCandidates = inCandidates;
}

void Torso2Model::SetTriMapMargins(float inShrink, float inExpand) {
  mShrink = inShrink;
  mExpand = inExpand;
}

}  // namespace vek::gfx
