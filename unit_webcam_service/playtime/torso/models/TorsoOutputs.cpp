// What the fitted torso gives its callers: trimaps, masks, the cells' log-odds picture, the cell
// picture for debugging, the head and face rectangles, and the external template.
#include "unit_webcam_service/playtime/core/SegmentGraph.h"
#include "unit_webcam_service/playtime/torso/models/PointModeller.h"
#include "unit_webcam_service/playtime/torso/models/RelaxedModeller.h"
#include "unit_webcam_service/playtime/torso/models/TorsoImpl.h"
#include "unit_webcam_service/playtime/torso/models/TorsoModeller.h"

#include "vek/Random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace vek::gfx {

namespace {

constexpr int32_t kRandomColourCount = 65536;

// One colour per possible cell for the whole process, so a cell keeps its colour from frame to
// frame and between models; cell 0 is black.
const uint8_t* RandomCellColours() {
  static uint8_t colours[3 * kRandomColourCount];
  static std::once_flag once;
  std::call_once(once, [] {
    for (int32_t i = 1; i < kRandomColourCount; ++i) {
      const int a = Rand15(), b = Rand15(), c = Rand15();
      colours[3 * i] = uint8_t(c);
      colours[3 * i + 1] = uint8_t(b);
      colours[3 * i + 2] = uint8_t(a);
    }
  });
  return colours;
}

template <class Point>
void MoveAway(Point& ioPoint, double inX, double inY, double inE) {
  ioPoint.mX = float(ioPoint.mX + (ioPoint.mX - inX) * inE);
  ioPoint.mY = float(ioPoint.mY + (ioPoint.mY - inY) * inE);
}

template <class Point>
void MoveAwayHorizontally(Point& ioPoint, double inX, double inE) {
  ioPoint.mX = float(ioPoint.mX + (ioPoint.mX - inX) * inE);
}

void SetPixel(uint8_t* ioRow, int32_t inX, uint8_t inR, uint8_t inG, uint8_t inB) {
  ioRow[3 * inX] = inR;
  ioRow[3 * inX + 1] = inG;
  ioRow[3 * inX + 2] = inB;
}

}  // namespace

template <class Modeller>
void TorsoImpl<Modeller>::PrepareOutput(Image& outImage) const {
  outImage.Allocate(uint32_t(mWidth), uint32_t(mHeight), PixelFormat_UInt8);
  outImage.Clear();
}

template <class Modeller>
void TorsoImpl<Modeller>::FillShapeSpans(Image& ioImage, const Shape& inShape, uint8_t inValue) const {
  if (!ioImage.IsValid() || ioImage.GetBytesPerPixel() != 1) return;
  const int32_t width = int32_t(ioImage.GetWidth()), height = int32_t(ioImage.GetHeight());
  SpanList spans;
  mModeller.BuildSpans(inShape, mWidth, mHeight, spans);
  const int32_t rows = std::min(height, int32_t(spans.size()));
  for (int32_t y = 0; y < rows; ++y) {
    const int32_t left = std::max(spans[size_t(y)].mLeft, 0), right = std::min(spans[size_t(y)].mRight, width);
    if (left < right) std::memset(ioImage.GetWritableRow(y) + left, inValue, size_t(right - left));
  }
}

template <class Modeller>
typename TorsoImpl<Modeller>::Shape TorsoImpl<Modeller>::GrowShape(const Shape& inShape, double inE) const {
  Shape s = inShape;
  const double e = inE, g = 1.0 + inE;
  const Modeller& m = mModeller;
  if constexpr (std::is_same_v<Modeller, PointModeller>) {
    for (TorsoPoint* p : {&s.mTop, &s.mUpperLeft, &s.mUpperRight, &s.mLeftSide, &s.mRightSide})
      MoveAway(*p, m.mFaceX, m.mFaceY, e);
    for (TorsoPoint* p : {&s.mLeftNeck, &s.mRightNeck, &s.mLeftShoulder, &s.mRightShoulder, &s.mLeftBottom,
                          &s.mRightBottom})
      MoveAwayHorizontally(*p, m.mFaceX, e);
  } else {
    s.mHeadHalfWidth *= g;
    s.mHeadHalfHeight *= g;
    s.mSkullRadius *= g;
    const double rise = e * m.mHeadHalfHeightMin * 0.25;
    s.mLeftShoulderTop -= rise;
    s.mRightShoulderTop -= rise;
    s.mLeftShoulderCorner -= rise;
    s.mRightShoulderCorner -= rise;
    if constexpr (std::is_same_v<Modeller, TorsoModeller>) {
      s.mNeckHalfWidth *= g;
      s.mLeftShoulderWidth += e * m.mHeadHalfWidthMin;
      s.mRightShoulderWidth += e * m.mHeadHalfWidthMin;
    } else {
      if (e > 0) {
        const double widen = e * m.mHeadHalfWidthMin * 2;
        for (double* w : {&s.mLeftShoulderWidth, &s.mRightShoulderWidth, &s.mLeftHairWidth, &s.mRightHairWidth})
          *w += widen;
      } else {
        for (double* w : {&s.mLeftShoulderWidth, &s.mRightShoulderWidth, &s.mLeftHairWidth, &s.mRightHairWidth})
          *w *= g;
        s.mLeftEarRadius *= g * g;
        s.mRightEarRadius *= g * g;
      }
      s.mNeckRadius *= g;
      m.Constrain(s);
      if (g < 1) {
        s.mLeftEarCentre[0] = float(m.mFaceX + (s.mLeftEarCentre[0] - m.mFaceX) * g);
        s.mRightEarCentre[0] = float(m.mFaceX + (s.mRightEarCentre[0] - m.mFaceX) * g);
      }
    }
  }
  return s;
}

template <class Modeller>
typename TorsoImpl<Modeller>::Shape TorsoImpl<Modeller>::WidenShape(const Shape& inShape) const {
  Shape s = inShape;
  const Modeller& m = mModeller;
  if constexpr (std::is_same_v<Modeller, PointModeller>) {
    for (TorsoPoint* p : {&s.mTop, &s.mUpperLeft, &s.mUpperRight, &s.mLeftSide, &s.mRightSide})
      MoveAway(*p, m.mFaceX, m.mFaceY, 0.3);
    MoveAwayHorizontally(s.mLeftNeck, m.mFaceX, 0.25);
    MoveAwayHorizontally(s.mRightNeck, m.mFaceX, 0.25);
  } else {
    s.mHeadHalfWidth *= 1.3;
    s.mHeadHalfHeight *= 1.3;
    s.mLeftShoulderWidth += m.mHeadHalfWidthMin;
    s.mRightShoulderWidth += m.mHeadHalfWidthMin;
    if constexpr (std::is_same_v<Modeller, RelaxedModeller>) {
      s.mLeftHairWidth += m.mHeadHalfWidthMin * 0.5;
      s.mRightHairWidth += m.mHeadHalfWidthMin * 0.5;
      m.Constrain(s);
    }
  }
  return s;
}

template <class Modeller>
void TorsoImpl<Modeller>::GetTrimap(Image& outImage) {
  PrepareOutput(outImage);
  FillShapeSpans(outImage, GrowShape(mBestModel, mTriMapExpand), 128);
  FillShapeSpans(outImage, GrowShape(mBestModel, -mTriMapShrink), 255);
}

template <class Modeller>
void TorsoImpl<Modeller>::GetTrimap4(Image& outImage) {
  PrepareOutput(outImage);
  FillShapeSpans(outImage, GrowShape(mBestModel, mTriMapExpand), 64);
  FillShapeSpans(outImage, mBestModel, 192);
  FillShapeSpans(outImage, GrowShape(mBestModel, -mTriMapShrink), 255);
}

template <class Modeller>
void TorsoImpl<Modeller>::GetShapeMask(Image& outImage) {
  PrepareOutput(outImage);
  FillShapeSpans(outImage, WidenShape(mBestModel), 128);
  FillShapeSpans(outImage, mBestModel, 255);
}

template <class Modeller>
void TorsoImpl<Modeller>::GetRefinedTrimap(Image& outImage, int /*inFlag*/) {
  GetTrimap4(outImage);
  BlendTrimapWithCells(outImage);
}

template <class Modeller>
void TorsoImpl<Modeller>::BlendTrimapWithCells(Image& ioImage) const {
  const int32_t cells = std::max(std::min(mPublishedInside.mSize, mPublishedTotal.mSize), 0);
  std::vector<uint8_t> q(static_cast<size_t>(cells), 0);
  for (int32_t c = 0; c < cells; ++c) {
    const int32_t total = mPublishedTotal.mCounts[c];
    if (total > 0)
      q[size_t(c)] = uint8_t(std::clamp(int64_t(mPublishedInside.mCounts[c]) * 255 / total, int64_t(0), int64_t(255)));
  }
  if (!ioImage.IsValid() || ioImage.GetBytesPerPixel() != 1 || mLabelView.GetFirstPixel() == nullptr) return;
  const int32_t width = std::min(mLabelView.GetWidth(), int32_t(ioImage.GetWidth()));
  const int32_t height = std::min(mLabelView.GetHeight(), int32_t(ioImage.GetHeight()));
  for (int32_t y = 0; y < height; ++y) {
    const uint16_t* labels = reinterpret_cast<const uint16_t*>(mLabelView.GetRow(y));
    uint8_t* row = ioImage.GetWritableRow(y);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t v = row[x];
      if (v == 0 || v == 255) continue;
      // A cell the published table does not know (the colour model changed since) has no inside share.
      const int32_t share = labels[x] < cells ? q[labels[x]] : 0;
      row[x] = uint8_t(std::min((v + share + 64) / 2, 255));
    }
  }
}

template <class Modeller>
void TorsoImpl<Modeller>::GetProbabilityImage(Image& outImage, bool inUseCachedTemplate) {
  if (inUseCachedTemplate && mTemplateImage.IsValid() && mTemplateImage.GetWidth() > 0 &&
      mTemplateImage.GetHeight() > 0) {
    outImage = mTemplateImage;
    return;
  }
  PrepareOutput(outImage);
  if (mModelValid) RenderCellLogOdds(outImage, inUseCachedTemplate);
}

template <class Modeller>
void TorsoImpl<Modeller>::RenderCellLogOdds(Image& ioImage, bool inTemplateOnly) const {
  const int32_t cells = std::max(std::min(mPublishedInside.mSize, mPublishedTotal.mSize), 0);
  std::vector<float> logOdds(static_cast<size_t>(cells));
  for (int32_t c = 0; c < cells; ++c) {
    const int32_t inside = mPublishedInside.mCounts[c], outside = mPublishedTotal.mCounts[c] - inside;
    logOdds[size_t(c)] = inside <= 0 ? -1000.0f : outside <= 0 ? 1000.0f : std::log(float(inside) / float(outside));
  }
  const float a = mTemplateLogOdds ? 0.0f : float(std::log((1.0 - mBackgroundPrior) / mBackgroundPrior));
  const float weight = float(mTemplateWeight);
  int32_t shift = 0;
  const bool useTemplate = mTemplateWeight > 0 && mBestIndex >= 0 && mBestIndex < mTemplateShiftCount &&
                           mTemplateRowSums.IsValid() && mTemplateRowSums.GetFormat() == PixelFormat_Float32;
  if (useTemplate) shift = mTemplateShifts[mBestIndex];
  if (!ioImage.IsValid() || ioImage.GetBytesPerPixel() != 1 || mLabelView.GetFirstPixel() == nullptr) return;
  const int32_t width = std::min(mLabelView.GetWidth(), int32_t(ioImage.GetWidth()));
  const int32_t height = std::min(mLabelView.GetHeight(), int32_t(ioImage.GetHeight()));
  const int32_t sumColumns = useTemplate ? int32_t(mTemplateRowSums.GetWidth()) - 1 : 0;
  const int32_t sumRows = useTemplate ? int32_t(mTemplateRowSums.GetHeight()) : 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint16_t* labels = reinterpret_cast<const uint16_t*>(mLabelView.GetRow(y));
    const float* sums = y < sumRows ? reinterpret_cast<const float*>(mTemplateRowSums.GetRow(y)) : nullptr;
    uint8_t* row = ioImage.GetWritableRow(y);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t at = x + shift;
      const float t = sums != nullptr && at >= 0 && at < sumColumns ? sums[at + 1] - sums[at] : 0.0f;
      float v;
      if (inTemplateOnly) {
        v = 128.0f + (mTemplateLogOdds ? t * 25.0f : t);
      } else {
        const float l = labels[x] < cells ? logOdds[labels[x]] : -1000.0f;
        const float b = weight > 0 ? a + weight * (t - a) : a;
        v = 128.0f + 10.0f * (l + b);
      }
      row[x] = uint8_t(std::clamp(std::trunc(v), 0.0f, 255.0f));
    }
  }
}

template <class Modeller>
void TorsoImpl<Modeller>::GetTorsoMask(Image& outImage) {
  PrepareOutput(outImage);
  if (!mSegmentsInUse || mSegmentation == nullptr) {
    FillShapeSpans(outImage, mBestModel, 255);
    return;
  }
  SpanList spans;
  mModeller.BuildSpans(mBestModel, mWidth, mHeight, spans);
  std::vector<uint8_t> flags(mSegments.size(), 0);
  const size_t rows = std::min(spans.size(), mSegmentRows.size());
  for (size_t y = 0; y < rows; ++y)
    for (const SegmentEntry& entry : mSegmentRows[y])
      if (entry.mCentreX >= spans[y].mLeft && entry.mCentreX < spans[y].mRight && entry.mIndex >= 0 &&
          size_t(entry.mIndex) < flags.size())
        flags[size_t(entry.mIndex)] = 255;
  LabelView labels;
  mSegmentation->GetLabelView(labels);
  if (labels.GetFirstPixel() == nullptr || !outImage.IsValid()) return;
  const int32_t width = std::min(labels.GetWidth(), int32_t(outImage.GetWidth()));
  const int32_t height = std::min(labels.GetHeight(), int32_t(outImage.GetHeight()));
  for (int32_t y = 0; y < height; ++y) {
    const uint16_t* segments = reinterpret_cast<const uint16_t*>(labels.GetRow(y));
    uint8_t* row = outImage.GetWritableRow(y);
    // A segment made after the last pass is not inside.
    for (int32_t x = 0; x < width; ++x) row[x] = segments[x] < flags.size() ? flags[segments[x]] : 0;
  }
}

template <class Modeller>
void TorsoImpl<Modeller>::GetTorsoRect(Rect& outRect) {
  if (!mModelValid) return;
  const Shape& s = mBestModel;
  outRect = {int32_t(s.mHeadX - s.mHeadHalfWidth), int32_t(s.mHeadY - s.mHeadHalfHeight),
             int32_t(s.mHeadX + s.mHeadHalfWidth), int32_t(s.mHeadY + s.mHeadHalfHeight)};
}

template <class Modeller>
void TorsoImpl<Modeller>::GetHeadRect(Rect& outRect) {
  if (!mModelValid) return;
  const Shape& s = mBestModel;
  if constexpr (std::is_same_v<Modeller, PointModeller>) {
    outRect = {int32_t(s.mLeftSide.mX), int32_t(s.mTop.mY), int32_t(s.mRightSide.mX), int32_t(s.mHeadY)};
  } else {
    const int32_t left = int32_t(s.mHeadX + s.mSkullDx - s.mSkullAspect * s.mSkullRadius);
    const int32_t top = int32_t(s.mHeadY + s.mSkullDy - s.mSkullRadius);
    outRect = {left, top, left + int32_t(2 * s.mSkullAspect * s.mSkullRadius), top + int32_t(2 * s.mSkullRadius)};
  }
}

template <class Modeller>
void TorsoImpl<Modeller>::GetCellImage(const ImageView<vekBGR>& inFrame, Image& outImage, bool inRandomColours) {
  if (mLabelView.GetFirstPixel() == nullptr || !mColourModel || !mModelValid) return;
  const uint8_t* colours;
  int32_t count;
  if (inRandomColours) {
    colours = RandomCellColours();
    count = kRandomColourCount;
  } else {
    count = std::max(mColourModel->GetBinCount(), 0);
    mCellColours.resize(3 * size_t(count), 0);
    if (inFrame.GetFirstPixel() != nullptr) mColourModel->GetBinColours(inFrame, mCellColours.data());
    colours = mCellColours.data();
  }
  outImage.Allocate(uint32_t(mLabelView.GetWidth()), uint32_t(mLabelView.GetHeight()), PixelFormat_RGB);
  const ImageView<vekBGR> view = ImageView<vekBGR>::Writable(outImage);
  if (view.GetFirstPixel() == nullptr) return;
  DrawCellImage(view, colours, true, count);
  if (mEdgeDetector) mEdgeDetector->DrawSegments(view);
}

template <class Modeller>
void TorsoImpl<Modeller>::DrawCellImage(const ImageView<vekBGR>& ioFrame, const uint8_t* inCellColours,
                                        bool inSpanMarks, int32_t inColourCount) {
  if (!mModelValid || ioFrame.GetFirstPixel() == nullptr) return;
  SpanList spans;
  mModeller.BuildSpans(mPreviousModel, mWidth, mHeight, spans);
  const int32_t labelWidth = mLabelView.GetWidth(), labelHeight = mLabelView.GetHeight();
  const int32_t width = std::min(labelWidth, ioFrame.GetWidth());
  const int32_t height = std::min(labelHeight, ioFrame.GetHeight());
  const Shape& s = mPreviousModel;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = ioFrame.GetRow(y);
    if (inCellColours != nullptr) {
      const uint16_t* labels = reinterpret_cast<const uint16_t*>(mLabelView.GetRow(y));
      for (int32_t x = 0; x < width; ++x) {
        const int32_t cell = labels[x];
        if (cell < inColourCount) std::memcpy(row + 3 * x, inCellColours + 3 * cell, 3);
        else SetPixel(row, x, 0, 0, 0);
      }
    }
    if (inSpanMarks && size_t(y) < spans.size() && spans[size_t(y)].mLeft < spans[size_t(y)].mRight) {
      const int32_t left = std::max(spans[size_t(y)].mLeft, 0);
      const int32_t right = std::min(spans[size_t(y)].mRight, labelWidth - 1);
      if (left < width) SetPixel(row, left, 0, 0, 0);
      if (right >= 0 && right < width) SetPixel(row, right, 0, 0, 0);
    }
    if constexpr (!std::is_same_v<Modeller, PointModeller>) {
      auto mark = [&](double inCentre, double inHalf) {
        const int32_t l = int32_t(inCentre - inHalf), r = std::max(int32_t(inCentre + inHalf), 0);
        if (r <= l) return;
        const int32_t left = std::max(l, 0), right = std::min(r, labelWidth - 1);
        if (left < width) SetPixel(row, left, 255, 0, 0);
        if (right < width) SetPixel(row, right, 255, 0, 0);
      };
      const double u = y - s.mHeadY;
      if (std::fabs(u) < s.mHeadHalfHeight) {
        const double q = u / s.mHeadHalfHeight;
        mark(s.mHeadX, s.mHeadHalfWidth * std::sqrt(1.0 - q * q));
      }
      const double d = std::fabs(y - s.mHeadY - s.mSkullDy);
      if (d < s.mSkullRadius)
        mark(s.mHeadX + s.mSkullDx, std::sqrt(s.mSkullRadius * s.mSkullRadius - d * d) * s.mSkullAspect);
    }
  }
  if constexpr (std::is_same_v<Modeller, RelaxedModeller>) {
    // The drawing layer takes an image: the frame's pixels wrapped, not copied.
    ImageDescriptor descriptor(uint32_t(labelWidth), uint32_t(labelHeight), PixelFormat_RGB);
    if (labelWidth > ioFrame.GetWidth() || labelHeight > ioFrame.GetHeight()) return;
    descriptor.mStride = ioFrame.GetStride();
    Image wrapped(descriptor, ioFrame.GetPixels(), ImageDataKind_Dumb);
    if (!wrapped.IsValid()) return;
    // Each end row is the start row, already truncated, plus the corner.
    const int32_t leftTop = int32_t(s.mHeadY + s.mLeftShoulderTop);
    const int32_t rightTop = int32_t(s.mHeadY + s.mRightShoulderTop);
    const Rect lines[2] = {{int32_t(s.mNeckX), leftTop, int32_t(s.mNeckX - s.mLeftShoulderWidth),
                            int32_t(leftTop + s.mLeftShoulderCorner)},
                           {int32_t(s.mNeckX), rightTop, int32_t(s.mNeckX + s.mRightShoulderWidth),
                            int32_t(rightTop + s.mRightShoulderCorner)}};
    wrapped.DrawLines(lines, 2, Colour(1.0f, 0.0f, 0.0f, 1.0f));
  }
}

template <class Modeller>
void TorsoImpl<Modeller>::SetTemplateImage(const Image& inTemplate) {
  if (mExternalTemplate) mTemplateImage = inTemplate;
}

#define VEK_TORSO_OUTPUTS(M)                                                                              \
  template void TorsoImpl<M>::PrepareOutput(Image&) const;                                                \
  template void TorsoImpl<M>::FillShapeSpans(Image&, const Shape&, uint8_t) const;                        \
  template TorsoImpl<M>::Shape TorsoImpl<M>::GrowShape(const Shape&, double) const;                       \
  template TorsoImpl<M>::Shape TorsoImpl<M>::WidenShape(const Shape&) const;                              \
  template void TorsoImpl<M>::GetTrimap(Image&);                                                          \
  template void TorsoImpl<M>::GetTrimap4(Image&);                                                         \
  template void TorsoImpl<M>::GetShapeMask(Image&);                                                       \
  template void TorsoImpl<M>::GetRefinedTrimap(Image&, int);                                              \
  template void TorsoImpl<M>::BlendTrimapWithCells(Image&) const;                                         \
  template void TorsoImpl<M>::GetProbabilityImage(Image&, bool);                                          \
  template void TorsoImpl<M>::RenderCellLogOdds(Image&, bool) const;                                      \
  template void TorsoImpl<M>::GetTorsoMask(Image&);                                                       \
  template void TorsoImpl<M>::GetTorsoRect(Rect&);                                                        \
  template void TorsoImpl<M>::GetHeadRect(Rect&);                                                         \
  template void TorsoImpl<M>::GetCellImage(const ImageView<vekBGR>&, Image&, bool);                       \
  template void TorsoImpl<M>::DrawCellImage(const ImageView<vekBGR>&, const uint8_t*, bool, int32_t);     \
  template void TorsoImpl<M>::SetTemplateImage(const Image&);

VEK_TORSO_OUTPUTS(PointModeller)
VEK_TORSO_OUTPUTS(RelaxedModeller)
VEK_TORSO_OUTPUTS(TorsoModeller)

}  // namespace vek::gfx
