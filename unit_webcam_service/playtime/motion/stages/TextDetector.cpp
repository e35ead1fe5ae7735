#include "unit_webcam_service/playtime/motion/stages/TextDetector.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/core/PlayTimeDebugView.h"
#include "unit_webcam_service/playtime/motion/MotionStages.h"
#include "unit_webcam_service/playtime/motion/stages/NullTextDetector.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace lumora {

using vek::gfx::Image;

namespace {

// The mask values and set tests of one mask depth.
struct Mask8 {
  using Value = uint8_t;
  static constexpr Value kFull = 255;
  static constexpr Value kTextBox = 192;
  static constexpr Value kRejectedBox = 64;
  // A pixel counts as set above these, before and during refinement.
  static constexpr Value kSetBefore = 128;
  static constexpr Value kSetRefine = 191;
  // The localisation value of a window sum of colour differences.
  static Value Localise(int64_t inSum) {
    const int64_t v = std::min<int64_t>(inSum / 63, 255);
    return v > 34 ? kFull : 0;
  }
};

struct Mask16 {
  using Value = uint16_t;
  static constexpr Value kFull = 65535;
  static constexpr Value kTextBox = 49344;
  static constexpr Value kRejectedBox = 16448;
  static constexpr Value kSetBefore = 32768;
  static constexpr Value kSetRefine = 49343;
  static Value Localise(int64_t inSum) { return inSum * 65535 / 255 / 63 < 8995 ? 0 : kFull; }
};

// 8-bit colour of 3 or 4 bytes a pixel, the layout the alpha flag of the format asks for.
bool IsColourInput(const Image& inInput, int inBytesPerPixel) {
  if (!inInput.IsValid()) return false;
  const int32_t format = inInput.GetFormat();
  if (inBytesPerPixel == 4) return format == vek::gfx::PixelFormat_RGBA || format == vek::gfx::PixelFormat_BGRA;
  return format == vek::gfx::PixelFormat_RGB || format == vek::gfx::PixelFormat_BGR;
}

// Rows are scanned for bands of rows that hold set pixels; a band with a row of more than the
// threshold is strong and handed on, every other stretch of rows is cleared.
template <class Strong, class Clear>
void BandScan(const std::vector<int32_t>& inCounts, int inHeight, int32_t inThreshold, Strong&& inStrong,
              Clear&& inClear) {
  bool open = false, strong = false;
  int start = 0, pending = 0;
  for (int row = 1; row <= inHeight - 2; ++row) {
    const int32_t n = inCounts[size_t(row)];
    if (n > 0) {
      if (!open) {
        open = true;
        strong = false;
        start = row;
      }
      if (n > inThreshold) strong = true;
    } else {
      if (open && strong)
        inStrong(start, row);
      else
        inClear(pending, row);
      open = false;
      pending = row;
    }
  }
  if (open && strong)
    inStrong(start, inHeight);
  else
    inClear(pending, inHeight);
}

template <class M>
class TextMask {
public:
  using Value = typename M::Value;

  TextMask(Image& ioMask, const Image& inInput, Image& ioGradient, int inBytesPerPixel)
      : mInput(inInput),
        mGradient(ioGradient),
        mBytesPerPixel(inBytesPerPixel),
        mWidth(int(ioMask.GetWidth())),
        mHeight(int(ioMask.GetHeight())),
        mPixels(ioMask.GetWritablePixels()),
        mStride(ioMask.GetStride()),
        mColumns(size_t(std::max(mWidth, 0))),
        mRows(size_t(std::max(mHeight, 0))) {}

  Value* Row(int inY) { return reinterpret_cast<Value*>(mPixels + int64_t(inY) * mStride); }

  void Localise() {
    vek::ProfileScope scope("TextLocalization");
    if (!IsColourInput(mInput, mBytesPerPixel) || !mPixels) {
      ClearRows(0, mHeight);
      return;
    }
    for (int y = 0; y < mHeight; ++y) {
      int32_t* g = reinterpret_cast<int32_t*>(mGradient.GetWritableRow(y));
      if (y == mHeight - 1) {
        std::fill(g, g + mWidth, 0);
      } else {
        const uint8_t* p = mInput.GetRow(y);
        if (mBytesPerPixel == 4)
          Differences<4>(p, g);
        else
          Differences<3>(p, g);
      }
      Value* out = Row(y);
      int64_t sum = 0;
      for (int x = 0; x <= std::min(mWidth - 1, 10); ++x) sum += g[x];
      for (int x = 0; x < mWidth; ++x) {
        out[x] = M::Localise(sum);
        if (x + 11 < mWidth) sum += g[x + 11];
        if (x - 10 >= 0) sum -= g[x - 10];
      }
    }
  }

  // The first pass: strong bands are boxed by column runs, filled when large enough.
  void BandPass() {
    CountRows([](Value v) { return v > M::kSetBefore; });
    BandScan(
        mRows, mHeight, mWidth / 32,
        [this](int inR0, int inR1) {
          ColumnRuns(inR0, inR1, [](Value v) { return v > M::kSetBefore; },
                     [this, inR0, inR1](int inC0, int inC1, int64_t inTotal) {
                       FillBox(inR0, inR1, inC0, inC1, inTotal > mWidth / 8 ? M::kFull : Value(0));
                     });
        },
        [this](int inR0, int inR1) { ClearRows(inR0, inR1); });
  }

  bool Refine(PlayTimeContext& ioContext) {
    vek::ProfileScope scope("RefineSubtitleDetect");
    if (!IsColourInput(mInput, mBytesPerPixel) || mHeight < 1 || !mPixels) return false;
    uint32_t histogram[256] = {};
    for (int y = 0; y < mHeight; ++y) {
      const Value* mask = Row(y);
      const uint8_t* p = mInput.GetRow(y) + 1;
      for (int x = 0; x < mWidth; ++x)
        if (mask[x] > M::kSetRefine) ++histogram[p[x * mBytesPerPixel]];
    }
    const int t = OtsuThreshold(histogram);
    if (t == 0 || t == 255) return false;
    for (int y = 0; y < mHeight; ++y) {
      Value* mask = Row(y);
      const uint8_t* p = mInput.GetRow(y) + 1;
      for (int x = 0; x < mWidth; ++x)
        if (mask[x] > M::kSetRefine) mask[x] = p[x * mBytesPerPixel] >= t ? M::kFull : Value(0);
    }
    CountRows([](Value v) { return v == M::kFull; });
    BandScan(
        mRows, mHeight, mWidth / 32,
        [this, &ioContext](int inR0, int inR1) {
          ColumnRuns(inR0, inR1, [](Value v) { return v == M::kFull; },
                     [this, &ioContext, inR0, inR1](int inC0, int inC1, int64_t inTotal) {
                       ClassifyBox(ioContext, inR0, inR1, inC0, inC1, inTotal);
                     });
        },
        [this](int inR0, int inR1) { ClearRows(inR0, inR1); });
    return true;
  }

private:
  template <int B>
  void Differences(const uint8_t* inPixels, int32_t* outDifferences) const {
    for (int x = 0; x < mWidth - 1; ++x) {
      const uint8_t* a = inPixels + x * B;
      outDifferences[x] = std::abs(int32_t(a[B]) - a[0]) + std::abs(int32_t(a[B + 1]) - a[1]) +
                          std::abs(int32_t(a[B + 2]) - a[2]);
    }
    if (mWidth > 0) outDifferences[mWidth - 1] = 0;
  }

  template <class Set>
  void CountRows(Set&& inSet) {
    for (int y = 0; y < mHeight; ++y) {
      const Value* mask = Row(y);
      int32_t n = 0;
      for (int x = 0; x < mWidth; ++x) n += inSet(mask[x]) ? 1 : 0;
      mRows[size_t(y)] = n;
    }
  }

  void ClearRows(int inR0, int inR1) {
    for (int y = inR0; y < inR1; ++y) std::memset(Row(y), 0, size_t(mWidth) * sizeof(Value));
  }

  void FillBox(int inR0, int inR1, int inC0, int inC1, Value inValue) {
    for (int y = inR0; y < inR1; ++y) std::fill(Row(y) + inC0, Row(y) + inC1, inValue);
  }

  // Columns 2 to W - 3 of the rows are on where set pixels lie within two columns; each run of on
  // columns ends at the first off column (or at W - 2) and is handed on with its count.
  template <class Set, class Run>
  void ColumnRuns(int inR0, int inR1, Set&& inSet, Run&& inRun) {
    std::fill(mColumns.begin(), mColumns.end(), 0);
    for (int y = inR0; y < inR1; ++y) {
      const Value* mask = Row(y);
      for (int x = 0; x < mWidth; ++x) mColumns[size_t(x)] += inSet(mask[x]) ? 1 : 0;
    }
    bool open = false;
    int start = 0;
    int64_t total = 0;
    for (int x = 2; x <= mWidth - 3; ++x) {
      bool on = false;
      for (int k = x - 2; k <= x + 2; ++k) on = on || mColumns[size_t(k)] > 0;
      if (on) {
        if (!open) {
          open = true;
          start = x;
          total = 0;
        }
        total += mColumns[size_t(x)];
      } else if (open) {
        inRun(start, x, total);
        open = false;
      }
    }
    if (open) inRun(start, mWidth - 2, total);
  }

  bool IsTextBox(int inR0, int inR1, int inC0, int inC1, int64_t inTotal) {
    if (inC1 - inC0 <= 5 || inR1 - inR0 <= 2) return false;
    const int64_t interior = int64_t(inR1 - inR0 - 2) * (inC1 - inC0 - 2);
    if (interior <= 0) return false;
    int64_t set = 0, edges = 0;
    for (int y = inR0 + 1; y <= inR1 - 2; ++y) {
      const Value* above = Row(y - 1);
      const Value* row = Row(y);
      const Value* below = Row(y + 1);
      for (int x = inC0 + 1; x <= inC1 - 2; ++x) {
        if (row[x] == 0) continue;
        ++set;
        if (above[x] == 0 || row[x + 1] == 0 || below[x] == 0 || row[x - 1] == 0) ++edges;
      }
    }
    const double fill = double(inTotal) / (double(inR1 - inR0) * double(inC1 - inC0));
    const double density = double(edges) / double(interior);
    return fill >= 0.1 && fill <= 0.5 && density >= 0.1 && density <= 0.75 && set > 0 &&
           double(edges) / double(set) >= 0.5;
  }

  void ClassifyBox(PlayTimeContext& ioContext, int inR0, int inR1, int inC0, int inC1, int64_t inTotal) {
    if (inR1 <= inR0 || inC1 <= inC0) return;
    const bool text = IsTextBox(inR0, inR1, inC0, inC1, inTotal);
    if (text && (ioContext.mDebugFlags & PlayTimeContext::kDebugText) && ioContext.mDebugView) {
      const int displayWidth = ioContext.mDisplayWidth > 0 ? ioContext.mDisplayWidth : mWidth;
      const int displayHeight = ioContext.mDisplayHeight > 0 ? ioContext.mDisplayHeight : mHeight;
      const float sx = float(displayWidth) / float(mWidth), sy = float(displayHeight) / float(mHeight);
      const PlayTimeRect box{int32_t(float(inC0) * sx), int32_t(float(inR0) * sy), int32_t(float(inC1) * sx),
                             int32_t(float(inR1) * sy)};
      ioContext.mDebugView->DrawRect(box, 0xFF00FF00u);
    }
    const Value mark = text ? M::kTextBox : M::kRejectedBox;
    for (int y = inR0; y < inR1; ++y) {
      Value* row = Row(y);
      for (int x = inC0; x < inC1; ++x)
        if (row[x] != M::kFull) row[x] = mark;
    }
  }

  const Image& mInput;
  Image& mGradient;
  const int mBytesPerPixel;
  const int mWidth;
  const int mHeight;
  uint8_t* mPixels;
  const int64_t mStride;
  std::vector<int64_t> mColumns;
  std::vector<int32_t> mRows;
};

template <class M>
void DetectText(PlayTimeContext& ioContext, Image& ioGradient) {
  const Image& input = ioContext.mCurrentImage;
  const int bytesPerPixel = vek::gfx::PixelFormatHasAlpha(input.GetFormat()) ? 4 : 3;
  TextMask<M> mask(ioContext.mTextImage, input, ioGradient, bytesPerPixel);
  mask.Localise();
  mask.BandPass();
  mask.Refine(ioContext);
}

}  // namespace

int OtsuThreshold(const uint32_t* inHistogram) {
  double count = 0, moment = 0;
  for (int i = 0; i < 256; ++i) {
    count += inHistogram[i];
    moment += double(i) * inHistogram[i];
  }
  double below = 0, belowMoment = 0, best = 0;
  int threshold = 0;
  for (int i = 0; i < 256; ++i) {
    if (inHistogram[i] == 0) continue;
    below += inHistogram[i];
    belowMoment += double(i) * inHistogram[i];
    if (below == count) break;
    const double gap = belowMoment / below - (moment - belowMoment) / (count - below);
    const double spread = (count - below) * below * gap * gap;
    if (spread > best) {
      best = spread;
      threshold = i;
    }
  }
  return threshold;
}

TextDetector::TextDetector(const PlayTimeParams& inParams) : mParams(inParams) {}

int TextDetector::GetInputType(int inPixelType) {
  return ColourInputType(inPixelType);
}

PlayTimeProcess* TextDetector::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  if (inWidth == mWidth && inHeight == mHeight && inParams.mTextDetection &&
      inParams.mTemplatePixelType == mParams.mTemplatePixelType)
    return this;
  delete this;
  return CreateTextDetector(inParams, inWidth, inHeight);
}

void TextDetector::Process(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("DoSubtitleDetect");
  const Image& input = ioContext.mCurrentImage;
  const int width = int(input.GetWidth()), height = int(input.GetHeight());
  // The gradient follows the input's size: a larger frame never goes into a smaller buffer.
  if (mWidth < 0 || width != mWidth || height != mHeight) {
    mWidth = width;
    mHeight = height;
    mGradient = Image(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_Int32);
  }
  if (height > 0) {
    const int32_t format = mParams.mTemplatePixelType;
    Image& mask = ioContext.mTextImage;
    if (format > vek::gfx::PixelFormat_Unknown && format < vek::gfx::PixelFormat_Count &&
        vek::gfx::GetBytesPerPixel(format) > 0 && !vek::gfx::IsYUVFormat(format))
      mask.Allocate(uint32_t(width), uint32_t(height), format);
    else
      mask.Reset();
    if (mask.IsValid() && (!mGradient.IsValid() || (format != vek::gfx::PixelFormat_UInt8 &&
                                                     format != vek::gfx::PixelFormat_UInt16)))
      mask.Clear();
    else if (mask.IsValid() && format == vek::gfx::PixelFormat_UInt8)
      DetectText<Mask8>(ioContext, mGradient);
    else if (mask.IsValid())
      DetectText<Mask16>(ioContext, mGradient);
  }
  if (ioContext.mTextImage.IsValid()) ioContext.mMatte = ioContext.mTextImage;
}

PlayTimeProcess* CreateTextDetector(const PlayTimeParams& inParams, int, int) {
  if (inParams.mTextDetection) return new (std::nothrow) TextDetector(inParams);
  return new (std::nothrow) NullTextDetector;
}

}  // namespace lumora
