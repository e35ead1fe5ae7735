#include "unit_webcam_service/playtime/matte/segments/SuperpixelConnectivity.h"

#include "unit_webcam_service/playtime/matte/segments/SLICSegmentation.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace vek::gfx {

namespace {

// One maximal horizontal run of equal labels; runs of a piece are chained through mNext.
struct PixelRun {
  int32_t mY;
  int32_t mX0;
  int32_t mX1;
  int32_t mNext;
};

// One 4- or 8-connected piece of a label.
struct ComponentRecord {
  uint8_t mColour[3];
  int64_t mSum[3];
  int32_t mFinalLabel;
  int32_t mSourceLabel;
  int32_t mPixelCount;
  int32_t mRuns;
  int32_t mLastRun;  // the tail of the run list, so lists join without a walk
};

struct BestPiece {
  int32_t mPiece = -1;
  int32_t mCount = 0;
};

class ConnectivityPass {
public:
  ConnectivityPass(Image& ioLabels, const ImageView<vekBGR>& inImage, Image& ioPieceIndex, int inSegmentCount)
      : mWidth(int32_t(ioLabels.GetWidth())),
        mHeight(int32_t(ioLabels.GetHeight())),
        mLabels(ioLabels),
        mImage(inImage),
        mPieceIndex(ioPieceIndex) {
    const int64_t pixels = int64_t(mWidth) * mHeight;
    mPieces.reserve(size_t(std::min<int64_t>(pixels, int64_t(10) * std::max(inSegmentCount, 1))));
    // Labels are 16-bit: a table over all of them needs no bound check.
    mBest.resize(65536);
  }

  void Scan(bool inEight, int64_t inThreshold);
  void LabelBest();
  void MeanColours();
  void AdoptOrphans();
  void WriteLabels();

private:
  void Merge(int32_t inSurvivor, int32_t inPiece);
  int32_t PieceAt(int32_t inX, int32_t inY) const {
    return reinterpret_cast<const int32_t*>(mPieceIndex.GetRow(inY))[inX];
  }

  int32_t mWidth;
  int32_t mHeight;
  Image& mLabels;
  const ImageView<vekBGR>& mImage;
  Image& mPieceIndex;
  std::vector<ComponentRecord> mPieces;
  std::vector<PixelRun> mRuns;
  std::vector<BestPiece> mBest;
  std::vector<int32_t> mTouching;
};

void ConnectivityPass::Merge(int32_t inSurvivor, int32_t inPiece) {
  ComponentRecord& survivor = mPieces[size_t(inSurvivor)];
  ComponentRecord& piece = mPieces[size_t(inPiece)];
  for (int32_t run = piece.mRuns; run >= 0; run = mRuns[size_t(run)].mNext) {
    const PixelRun& r = mRuns[size_t(run)];
    int32_t* index = reinterpret_cast<int32_t*>(mPieceIndex.GetWritableRow(r.mY));
    std::fill(index + r.mX0, index + r.mX1, inSurvivor);
  }
  survivor.mPixelCount += piece.mPixelCount;
  for (int k = 0; k < 3; ++k) survivor.mSum[k] += piece.mSum[k];
  piece.mPixelCount = 0;
  // The merged runs go in front of the survivor's.
  if (piece.mRuns >= 0) {
    mRuns[size_t(piece.mLastRun)].mNext = survivor.mRuns;
    if (survivor.mRuns < 0) survivor.mLastRun = piece.mLastRun;
    survivor.mRuns = piece.mRuns;
  }
  piece.mRuns = -1;
  piece.mLastRun = -1;
}

void ConnectivityPass::Scan(bool inEight, int64_t inThreshold) {
  for (int32_t y = 0; y < mHeight; ++y) {
    const uint16_t* labels = reinterpret_cast<const uint16_t*>(mLabels.GetRow(y));
    const uint16_t* above = y > 0 ? reinterpret_cast<const uint16_t*>(mLabels.GetRow(y - 1)) : nullptr;
    int32_t* index = reinterpret_cast<int32_t*>(mPieceIndex.GetWritableRow(y));
    const int32_t* indexAbove = y > 0 ? reinterpret_cast<const int32_t*>(mPieceIndex.GetRow(y - 1)) : nullptr;
    const uint8_t* pixels = mImage.GetRow(y);
    int32_t x = 0;
    while (x < mWidth) {
      const uint16_t label = labels[x];
      const int32_t x0 = x;
      int64_t sum[3] = {0, 0, 0};
      for (; x < mWidth && labels[x] == label; ++x) {
        sum[0] += pixels[3 * x];
        sum[1] += pixels[3 * x + 1];
        sum[2] += pixels[3 * x + 2];
      }
      const int32_t x1 = x;

      // The distinct pieces touching the run from above, left to right.
      mTouching.clear();
      if (above) {
        auto consider = [&](int32_t inX) {
          if (above[inX] != label) return;
          const int32_t piece = indexAbove[inX];
          if (std::find(mTouching.begin(), mTouching.end(), piece) == mTouching.end()) mTouching.push_back(piece);
        };
        if (inEight && x0 > 0) consider(x0 - 1);
        for (int32_t column = x0; column < x1; ++column) {
          // Neighbouring pixels mostly share a piece; skip the search for a repeat.
          if (above[column] == label && !mTouching.empty() && mTouching.back() == indexAbove[column]) continue;
          consider(column);
        }
        if (inEight && x1 < mWidth) consider(x1);
      }

      int32_t piece;
      if (mTouching.empty()) {
        piece = int32_t(mPieces.size());
        mPieces.push_back(ComponentRecord{{0, 0, 0}, {0, 0, 0}, -1, int32_t(label), 0, -1, -1});
      } else {
        piece = mTouching[0];
        for (size_t k = 1; k < mTouching.size(); ++k) Merge(piece, mTouching[k]);
      }

      std::fill(index + x0, index + x1, piece);
      const int32_t run = int32_t(mRuns.size());
      ComponentRecord& record = mPieces[size_t(piece)];
      mRuns.push_back(PixelRun{y, x0, x1, record.mRuns});
      if (record.mRuns < 0) record.mLastRun = run;
      record.mRuns = run;
      record.mPixelCount += x1 - x0;
      for (int k = 0; k < 3; ++k) record.mSum[k] += sum[k];
      if (record.mPixelCount > inThreshold) record.mFinalLabel = label;
      BestPiece& best = mBest[label];
      if (record.mPixelCount > best.mCount) {
        best.mPiece = piece;
        best.mCount = record.mPixelCount;
      }
    }
  }
}

void ConnectivityPass::LabelBest() {
  for (size_t label = 0; label < mBest.size(); ++label) {
    if (mBest[label].mPiece >= 0) mPieces[size_t(mBest[label].mPiece)].mFinalLabel = int32_t(label);
  }
}

void ConnectivityPass::MeanColours() {
  for (ComponentRecord& piece : mPieces) {
    if (piece.mPixelCount <= 0) continue;
    for (int k = 0; k < 3; ++k) piece.mColour[k] = uint8_t(piece.mSum[k] / piece.mPixelCount);
  }
}

void ConnectivityPass::AdoptOrphans() {
  std::vector<int32_t> orphans;
  for (;;) {
    orphans.clear();
    for (size_t p = 0; p < mPieces.size(); ++p) {
      if (mPieces[p].mFinalLabel < 0 && mPieces[p].mPixelCount > 0) orphans.push_back(int32_t(p));
    }
    if (orphans.empty()) return;
    std::stable_sort(orphans.begin(), orphans.end(), [&](int32_t inA, int32_t inB) {
      return mPieces[size_t(inA)].mPixelCount > mPieces[size_t(inB)].mPixelCount;
    });

    bool labelled = false;
    for (const int32_t orphan : orphans) {
      ComponentRecord& record = mPieces[size_t(orphan)];
      int32_t found = -1;
      int32_t bestSimilarity = 0;
      auto look = [&](int32_t inX, int32_t inY) {
        if (inX < 0 || inX >= mWidth || inY < 0 || inY >= mHeight) return;
        const ComponentRecord& other = mPieces[size_t(PieceAt(inX, inY))];
        if (other.mFinalLabel < 0) return;
        const int32_t similarity = 65535 - (std::abs(int(record.mColour[0]) - int(other.mColour[0])) +
                                            std::abs(int(record.mColour[1]) - int(other.mColour[1])) +
                                            std::abs(int(record.mColour[2]) - int(other.mColour[2])));
        if (similarity > bestSimilarity) {
          bestSimilarity = similarity;
          found = other.mFinalLabel;
        }
      };
      for (int32_t run = record.mRuns; run >= 0; run = mRuns[size_t(run)].mNext) {
        const PixelRun& r = mRuns[size_t(run)];
        look(r.mX0 - 1, r.mY);
        look(r.mX1, r.mY);
        for (int32_t x = r.mX0; x < r.mX1; ++x) look(x, r.mY - 1);
        for (int32_t x = r.mX0; x < r.mX1; ++x) look(x, r.mY + 1);
      }
      if (found >= 0) {
        record.mFinalLabel = found;
        labelled = true;
      }
    }
    if (!labelled) {
      // Nothing labelled can reach them: they keep their own labels.
      for (const int32_t orphan : orphans) mPieces[size_t(orphan)].mFinalLabel = mPieces[size_t(orphan)].mSourceLabel;
      return;
    }
  }
}

void ConnectivityPass::WriteLabels() {
  for (int32_t y = 0; y < mHeight; ++y) {
    uint16_t* labels = reinterpret_cast<uint16_t*>(mLabels.GetWritableRow(y));
    const int32_t* index = reinterpret_cast<const int32_t*>(mPieceIndex.GetRow(y));
    for (int32_t x = 0; x < mWidth; ++x) labels[x] = uint16_t(mPieces[size_t(index[x])].mFinalLabel);
  }
}

}  // namespace

bool enforceConnection(Image& ioLabels, int inSegmentCount, int inMode, int inBigComponentSize,
                       const ImageView<vekBGR>& inImage, Image& ioPieceIndex) {
  if (inMode < Connectivity_4 || inMode > Connectivity_8OrBig) return false;
  if (!ioLabels.IsValid() || ioLabels.GetFormat() != PixelFormat_UInt16) return false;
  const uint32_t width = ioLabels.GetWidth();
  const uint32_t height = ioLabels.GetHeight();
  if (inImage.GetPixels() == nullptr || uint32_t(inImage.GetWidth()) != width ||
      uint32_t(inImage.GetHeight()) != height) {
    return false;
  }
  vek::ProfileScope scope("enforceConnection");
  ioPieceIndex.Allocate(width, height, PixelFormat_Int32);
  if (!ioPieceIndex.IsValid() || ioPieceIndex.GetWritablePixels() == nullptr) return false;

  const bool eight = inMode == Connectivity_8 || inMode == Connectivity_8OrBig;
  const int64_t threshold =
      inMode == Connectivity_4OrBig || inMode == Connectivity_8OrBig ? int64_t(inBigComponentSize) : int64_t(width) * height;
  try {
    ConnectivityPass pass(ioLabels, inImage, ioPieceIndex, inSegmentCount);
    pass.Scan(eight, threshold);
    pass.LabelBest();
    pass.MeanColours();
    pass.AdoptOrphans();
    pass.WriteLabels();
  } catch (const std::bad_alloc&) {
    // Without room for the pieces the clustering's labels stand.
    return false;
  }
  return true;
}

}  // namespace vek::gfx
