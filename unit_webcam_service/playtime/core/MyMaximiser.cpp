#include "unit_webcam_service/playtime/core/MyMaximiser.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace vek::gfx {

std::unique_ptr<Maximiser> CreateMaximiser(int inWidth, int inHeight) {
  if (inWidth <= 0 || inHeight <= 0) return nullptr;
  try {
    return std::make_unique<MyMaximiser>(inWidth, inHeight);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

MyMaximiser::MyMaximiser(int inWidth, int inHeight)
    : mNodes(size_t(inWidth) * size_t(inHeight)), mNodeCount(inWidth * inHeight), mWidth(inWidth), mHeight(inHeight) {
  for (int y = 0; y < mHeight; ++y) {
    for (int x = 0; x < mWidth; ++x) {
      MaximiserNode& node = mNodes[size_t(y) * size_t(mWidth) + size_t(x)];
      // A row or column of one cell is both first and last: it has no neighbour along it.
      uint8_t border = 0;
      if (x == 0) border |= kLeft;
      if (x == mWidth - 1) border |= kRight;
      if (y == 0) border |= kTop;
      if (y == mHeight - 1) border |= kBottom;
      node.mBorder = border;
      node.mValue = uint8_t(x);
    }
  }
}

void MyMaximiser::SetParameters(int inDirectAllowance, int inDiagonalAllowance, int inMinimumStep, int inColourScale) {
  mDirectAllowance = inDirectAllowance;
  mDiagonalAllowance = inDiagonalAllowance;
  mMinimumStep = inMinimumStep;
  mColourScale = inColourScale;
}

void MyMaximiser::Process(const ImageView<vekBGR>& inColour, const ImageView<vekA>& ioValues, double inScale,
                          double inOffset) {
  if (inColour.GetPixels() == nullptr || ioValues.GetPixels() == nullptr || inColour.GetWidth() != mWidth ||
      inColour.GetHeight() != mHeight || ioValues.GetWidth() != mWidth || ioValues.GetHeight() != mHeight) {
    return;
  }
  LoadNodes(inColour, ioValues, inScale, inOffset);
  std::fill(std::begin(mBuckets), std::end(mBuckets), nullptr);
  for (MaximiserNode& node : mNodes) {
    if (node.mValue >= kLowestActive) Push(node);
  }
  Propagate();
  for (int y = 0; y < mHeight; ++y) {
    uint8_t* out = ioValues.GetRow(y);
    const MaximiserNode* row = &mNodes[size_t(y) * size_t(mWidth)];
    for (int x = 0; x < mWidth; ++x) out[x] = row[x].mValue;
  }
}

void MyMaximiser::LoadNodes(const ImageView<vekBGR>& inColour, const ImageView<vekA>& inValues, double inScale,
                            double inOffset) {
  // The rule is chosen once; the comparisons are exact.
  enum { kAsIs, kThreeLevel, kThreeLevelInverted, kMiddle } rule = kMiddle;
  if (inScale == 1.0 && inOffset == 0.0) {
    rule = kAsIs;
  } else if (inScale >= 255.0) {
    rule = kThreeLevel;
  } else if (inScale <= -255.0 && inOffset == 255.0) {
    rule = kThreeLevelInverted;
  }
  for (int y = 0; y < mHeight; ++y) {
    const uint8_t* colour = inColour.GetRow(y);
    const uint8_t* values = inValues.GetRow(y);
    MaximiserNode* row = &mNodes[size_t(y) * size_t(mWidth)];
    for (int x = 0; x < mWidth; ++x) {
      MaximiserNode& node = row[x];
      for (int c = 0; c < 3; ++c) node.mReference[c] = node.mOwn[c] = colour[3 * x + c];
      const uint8_t v = rule == kMiddle ? 0 : values[x];
      switch (rule) {
        case kAsIs:
          node.mValue = v;
          break;
        case kThreeLevel:
          node.mValue = v == 255 ? 255 : (v == 0 ? 0 : 1);
          break;
        case kThreeLevelInverted:
          node.mValue = v == 0 ? 255 : (v == 255 ? 0 : 1);
          break;
        case kMiddle:
          node.mValue = 128;
          break;
      }
    }
  }
}

void MyMaximiser::Push(MaximiserNode& ioNode) {
  MaximiserNode*& head = mBuckets[ioNode.mValue];
  ioNode.mNext = head;
  ioNode.mPrevious = &head;
  if (head != nullptr) head->mPrevious = &ioNode.mNext;
  head = &ioNode;
}

void MyMaximiser::Unlink(MaximiserNode& ioNode) {
  *ioNode.mPrevious = ioNode.mNext;
  if (ioNode.mNext != nullptr) ioNode.mNext->mPrevious = ioNode.mPrevious;
  ioNode.mNext = nullptr;
  ioNode.mPrevious = nullptr;
}

void MyMaximiser::Visit(MaximiserNode& ioFrom, MaximiserNode& ioTo, int inAllowance) {
  const int d = ioFrom.mValue;
  const int c = ioTo.mValue;
  if (c == 0 || c >= d) return;
  const int64_t difference = std::abs(int(ioFrom.mReference[0]) - int(ioTo.mOwn[0])) +
                             std::abs(int(ioFrom.mReference[1]) - int(ioTo.mOwn[1])) +
                             std::abs(int(ioFrom.mReference[2]) - int(ioTo.mOwn[2]));
  const int64_t cost = ((difference * mColourScale) >> 8) - inAllowance;
  const int64_t step = cost < mMinimumStep ? int64_t(mMinimumStep) : std::min<int64_t>(cost, 255);
  // A negative minimum step would raise past the top bucket: 255 is the most a cell can hold.
  const int64_t n = std::min<int64_t>(d - step, 255);
  if (n <= c || n < kLowestActive) return;
  if (c >= kLowestActive) Unlink(ioTo);
  ioTo.mValue = uint8_t(n);
  for (int k = 0; k < 3; ++k) ioTo.mReference[k] = ioFrom.mReference[k];
  Push(ioTo);
}

void MyMaximiser::Propagate() {
  const ptrdiff_t w = mWidth;
  for (int b = 255; b >= kLowestActive; --b) {
    while (mBuckets[b] != nullptr) {
      MaximiserNode& p = *mBuckets[b];
      Unlink(p);
      const uint8_t border = p.mBorder;
      MaximiserNode* here = &p;
      if (!(border & kLeft)) {
        if (!(border & kTop)) Visit(p, here[-w - 1], mDiagonalAllowance);
        Visit(p, here[-1], mDirectAllowance);
        if (!(border & kBottom)) Visit(p, here[w - 1], mDiagonalAllowance);
      }
      if (!(border & kRight)) {
        if (!(border & kTop)) Visit(p, here[-w + 1], mDiagonalAllowance);
        Visit(p, here[1], mDirectAllowance);
        if (!(border & kBottom)) Visit(p, here[w + 1], mDiagonalAllowance);
      }
      if (!(border & kTop)) Visit(p, here[-w], mDirectAllowance);
      if (!(border & kBottom)) Visit(p, here[w], mDirectAllowance);
    }
  }
}

}  // namespace vek::gfx
