#include "unit_webcam_service/playtime/torso/models/TraceOutline.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace vek::gfx {

namespace {

constexpr int32_t kStartCost = 10000000;
constexpr int kMaxStep = 4;

int32_t Saturate(int64_t inValue) {
  return int32_t(std::clamp<int64_t>(inValue, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

class OutlineSearch {
 public:
  OutlineSearch(const Image& inScore, int inCentreX, int inStartRow, int inWindow, int inPositionWeight,
                std::vector<OutlineRow>& outOutline, std::vector<OutlineCell>& ioWork)
      : mScore(inScore),
        mWidth(int(inScore.GetWidth())),
        mHeight(int(inScore.GetHeight())),
        mCentreX(std::clamp(inCentreX, 0, std::max(mWidth - 1, 0))),
        mStart(std::clamp(inStartRow, 0, std::max(mHeight - 1, 0))),
        mWindow(std::max(inWindow, 0)),
        mWeight(inPositionWeight),
        mOutline(outOutline),
        mWork(ioWork) {
    mOutline.assign(size_t(mHeight), OutlineRow{mCentreX, mCentreX});
    mWork.assign(size_t(mWidth) * size_t(mHeight), OutlineCell{});
  }

  void TopDown();
  void BottomUp();

 private:
  OutlineCell& Cell(int inRow, int inColumn) { return mWork[size_t(inRow) * size_t(mWidth) + size_t(inColumn)]; }
  const int32_t* ScoreRow(int inRow) const { return reinterpret_cast<const int32_t*>(mScore.GetRow(inRow)); }

  // The step from column inFrom to inTo whose source path came from inBack; inPositional says whether
  // the lateral penalty applies on this row.
  int64_t Penalty(int inFrom, int inTo, int inBack, int inBend, bool inPositional) const {
    if (mWeight != 0) return inPositional ? int64_t(mWeight) * std::abs(inTo - inFrom) : 0;
    const int64_t q = inBend - inBack;
    return 5 * q * q;
  }

  void PropagateDown(int inRow, int inSourceLo, int inSourceHi, int inTargetLo, int inTargetHi);
  // The bottom column with the greatest positive cost in [inLo, inHi]; -1 when there is none.
  int BestBottom(int inLo, int inHi);
  void FollowUp(int inBottom, int32_t OutlineRow::*inSide);

  const Image& mScore;
  const int mWidth;
  const int mHeight;
  const int mCentreX;
  const int mStart;
  const int mWindow;
  const int mWeight;
  std::vector<OutlineRow>& mOutline;
  std::vector<OutlineCell>& mWork;
};

void OutlineSearch::PropagateDown(int inRow, int inSourceLo, int inSourceHi, int inTargetLo, int inTargetHi) {
  const int32_t* next = ScoreRow(inRow + 1);
  for (int t = inSourceLo; t <= inSourceHi; ++t) {
    const OutlineCell source = Cell(inRow, t);
    const int lo = std::max(t - kMaxStep, inTargetLo), hi = std::min(t + kMaxStep, inTargetHi);
    for (int l = lo; l <= hi; ++l) {
      const int64_t value = int64_t(source.mCost) + 4 * int64_t(next[l]) - Penalty(t, l, source.mBack, 2 * t - l, true);
      OutlineCell& target = Cell(inRow + 1, l);
      if (value > target.mCost) target = OutlineCell{t, Saturate(value)};
    }
  }
}

int OutlineSearch::BestBottom(int inLo, int inHi) {
  int best = -1;
  int32_t bestCost = 0;
  for (int x = inLo; x <= inHi; ++x) {
    const int32_t cost = Cell(mHeight - 1, x).mCost;
    if (cost > bestCost) {
      bestCost = cost;
      best = x;
    }
  }
  return best;
}

void OutlineSearch::FollowUp(int inBottom, int32_t OutlineRow::*inSide) {
  // A side without a positive bottom cell has no path: it stays at the centre column.
  if (inBottom < 0) return;
  int column = inBottom;
  mOutline[size_t(mHeight - 1)].*inSide = column;
  for (int row = mHeight - 2; row > mStart; --row) {
    column = std::clamp(Cell(row + 1, column).mBack, 0, mWidth - 1);
    mOutline[size_t(row)].*inSide = column;
  }
}

void OutlineSearch::TopDown() {
  const int cx = mCentreX, a = mWindow, s = mStart;
  for (int x = std::max(0, cx - a); x <= std::min(mWidth - 1, cx + a); ++x) Cell(s, x) = OutlineCell{cx, kStartCost};
  for (int j = s; j <= mHeight - 2; ++j) {
    const int d = j - s;
    PropagateDown(j, std::max(0, cx - a - 3 * d), cx, std::max(0, cx - a - 3 * d - 3), cx - 1);
    PropagateDown(j, cx, std::min(mWidth - 1, cx + a + 3 * d), cx + 1, std::min(mWidth - 1, cx + a + 3 * d + 3));
  }
  if (s >= mHeight - 1) return;  // rows s and above are empty: nothing below the head top
  FollowUp(BestBottom(0, cx), &OutlineRow::mLeft);
  FollowUp(BestBottom(cx, mWidth - 1), &OutlineRow::mRight);
}

void OutlineSearch::BottomUp() {
  const int cx = mCentreX, a = mWindow, s = mStart, W = mWidth, H = mHeight;
  const int32_t* bottom = ScoreRow(H - 1);
  for (int x = 0; x < W; ++x) Cell(H - 1, x) = OutlineCell{x, bottom[x]};
  int previousLo = 0, previousHi = W - 1;
  const int h = std::max(0, s - a / 3 + 1);
  for (int i = H - 2; i >= h; --i) {
    const int d = i - s;
    const int lo = std::max(0, cx - a - 3 * d), hi = std::min(W - 1, cx + a + 3 * d);
    const int32_t* row = ScoreRow(i);
    for (int j = lo; j <= hi; ++j) {
      int kLo = std::max(j - kMaxStep, previousLo), kHi = std::min(j + kMaxStep, previousHi);
      if (j < cx) {
        kHi = std::min(kHi, cx - 1);
      } else {
        kLo = std::max(kLo, cx);
      }
      OutlineCell& target = Cell(i, j);
      bool first = true;
      for (int k = kLo; k <= kHi; ++k) {
        // A jump of more than a column or two pays the weakest score it crosses.
        int32_t m = row[j];
        if (k < j - 2) {
          m = *std::min_element(row + k + 1, row + j + 1);
        } else if (k > j + 1) {
          m = *std::min_element(row + j, row + k);
        }
        const OutlineCell source = Cell(i + 1, k);
        const int64_t value = int64_t(source.mCost) + 4 * int64_t(m) - Penalty(k, j, source.mBack, 2 * j - k, d > 3);
        if (first || value > target.mCost) target = OutlineCell{k, Saturate(value)};
        first = false;
      }
    }
    previousLo = lo;
    previousHi = hi;
  }

  // The head row near the given head top; without candidate rows (a window under 3) the topmost
  // searched row. Without a column left of the centre only the centre column's path counts.
  int head = std::min(h, H - 1);
  const int last = std::min(H - 2, s + a / 3 - 1);
  int64_t best = std::numeric_limits<int64_t>::min();
  for (int r = h; r <= last; ++r) {
    const int64_t value = (cx > 0 ? int64_t(Cell(r, cx - 1).mCost) : 0) + Cell(r, cx).mCost + 10 * int64_t(r);
    if (value > best) {
      best = value;
      head = r;
    }
  }
  int left = cx - 1, right = cx;
  for (int r = head; r < H; ++r) {
    OutlineRow& out = mOutline[size_t(r)];
    out.mLeft = cx > 0 ? left : cx;
    out.mRight = right;
    if (r + 1 < H) {
      if (cx > 0) left = std::clamp(Cell(r, left).mBack, 0, W - 1);
      right = std::clamp(Cell(r, right).mBack, 0, W - 1);
    }
  }
}

}  // namespace

bool TraceOutline(const Image& inScore, int inCentreX, int inStartRow, int inWindow, int inPositionWeight,
                  bool inBottomUp, std::vector<OutlineRow>& outOutline, std::vector<OutlineCell>& ioWork) {
  if (inScore.IsValid() && inScore.GetFormat() != PixelFormat_Int32) return false;
  OutlineSearch search(inScore, inCentreX, inStartRow, inWindow, inPositionWeight, outOutline, ioWork);
  if (!inScore.IsValid() || inScore.GetWidth() == 0 || inScore.GetHeight() == 0) return true;
  if (inBottomUp) {
    search.BottomUp();
  } else {
    search.TopDown();
  }
  return true;
}

}  // namespace vek::gfx
