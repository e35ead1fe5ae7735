// haar-convert FRONTAL.xml PROFILE.xml OUTDIR [deviations]: writes the two cascade blocks of the second face
// detector and the first detector's model from stump cascades in XML. Each stump becomes one
// feature: its rectangles are matched to a kind's cell grid, its threshold is moved to the
// feature-value scale under an assumed window deviation (neither format has variance
// normalisation), the vote is half the leaf difference and half the leaf sum moves into the
// stage's reject threshold.
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaar2.h"
#include "unit_webcam_service/playtime/torso/faces/FaceDetectorHaarImpl.h"
#include "unit_webcam_service/playtime/torso/faces/HaarCascade.h"
#include "unit_webcam_service/playtime/torso/faces/HaarFaceModel.h"

#include <tinyxml.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vek::gfx::fdetector2;
namespace fdetector = vek::gfx::fdetector;

constexpr float kNoReject = -1.0e30f;
// The first detector reads no window deviation: its thresholds assume this one.
constexpr double kFaceModelDeviation = 60.0;
// Without a stage reset, a window's surplus in the early stages carries it through later ones it
// fails: on the photos the plain running sums accept tens of thousands of windows off faces. Each
// stage's reject level is raised by this many leaf units, which brings that to a handful while
// keeping well over a hundred windows on the astronaut's face.
constexpr double kFaceModelStageMargin = 1.2;

struct Rect {
  int x, y, w, h;
  double weight;
};

const TiXmlElement* Child(const TiXmlElement* inParent, const char* inName) {
  return inParent ? inParent->FirstChildElement(inName) : nullptr;
}

std::string Text(const TiXmlElement* inElement) {
  return inElement && inElement->GetText() ? inElement->GetText() : "";
}

// A kind's cell grid with its cells' weights, row by row.
struct Grid {
  int mColumns = 1, mRows = 1;
  int mWeights[9] = {};
};

// Where a stump's rectangles lie on a kind's grid: the kind, the first cell and the cell size, and
// the factor between the rectangles' weighted sum and the kind's.
struct Match {
  int mKind = -1;
  int mX = 0, mY = 0, mCellWidth = 0, mCellHeight = 0;
  double mScale = 0.0;
};

// Matches the rectangles to a kind: the weight map over the rectangles' bounding box must be a
// multiple of the kind's weights on some grid of equal cells. The first kind that fits wins.
bool MatchGrid(const std::vector<Rect>& inRects, const std::vector<Grid>& inGrids, Match& outMatch) {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = 0, y1 = 0;
  for (const Rect& r : inRects) {
    x0 = std::min(x0, r.x);
    y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.x + r.w);
    y1 = std::max(y1, r.y + r.h);
  }
  const int w = x1 - x0, h = y1 - y0;
  if (inRects.empty() || w <= 0 || h <= 0) return false;
  std::vector<double> map(size_t(w * h), 0.0);
  for (const Rect& r : inRects)
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) map[size_t((y - y0) * w + x - x0)] += r.weight;
  for (size_t k = 0; k < inGrids.size(); ++k) {
    const Grid& grid = inGrids[k];
    if (grid.mColumns == 0 || w % grid.mColumns || h % grid.mRows) continue;
    const int cw = w / grid.mColumns, ch = h / grid.mRows;
    double scale = 0.0;
    bool fits = true;
    for (int y = 0; y < h && fits; ++y)
      for (int x = 0; x < w && fits; ++x) {
        const int weight = grid.mWeights[(y / ch) * grid.mColumns + x / cw];
        const double v = map[size_t(y * w + x)];
        if (weight == 0) {
          fits = std::fabs(v) < 1e-9;
        } else if (scale == 0.0) {
          scale = v / weight;
          fits = scale != 0.0;
        } else {
          fits = std::fabs(v - scale * weight) < 1e-6;
        }
      }
    if (!fits || scale == 0.0) continue;
    outMatch = {int(k), x0, y0, cw, ch, scale};
    return true;
  }
  return false;
}

// One stump of a boosted stage: its rectangles, its threshold on the normalised sum and the
// values of its two leaves (below the threshold, and at or above it).
struct Stump {
  std::vector<Rect> mRects;  // empty for a turned feature
  double mThreshold = 0.0;
  double mBelow = 0.0, mAbove = 0.0;
};

struct Stage {
  double mThreshold = 0.0;
  std::vector<Stump> mStumps;
};

struct StumpCascade {
  int32_t mWidth = 0, mHeight = 0;
  std::vector<Stage> mStages;
};

bool ReadStumps(const char* inPath, StumpCascade& outCascade) {
  TiXmlDocument document(inPath);
  if (!document.LoadFile()) {
    std::fprintf(stderr, "haar-convert: cannot read %s\n", inPath);
    return false;
  }
  const TiXmlElement* cascade = Child(document.RootElement(), "cascade");
  outCascade.mWidth = std::atoi(Text(Child(cascade, "width")).c_str());
  outCascade.mHeight = std::atoi(Text(Child(cascade, "height")).c_str());
  if (outCascade.mWidth < 1 || outCascade.mWidth > kLargestWindow || outCascade.mHeight < 1 ||
      outCascade.mHeight > kLargestWindow)
    return false;
  std::vector<std::vector<Rect>> features;
  for (const TiXmlElement* f = Child(Child(cascade, "features"), "_"); f; f = f->NextSiblingElement("_")) {
    features.emplace_back();
    if (std::atoi(Text(Child(f, "tilted")).c_str()) != 0) continue;  // a turned feature: no kind matches it
    for (const TiXmlElement* r = Child(Child(f, "rects"), "_"); r; r = r->NextSiblingElement("_")) {
      std::istringstream in(Text(r));
      Rect rect{};
      in >> rect.x >> rect.y >> rect.w >> rect.h >> rect.weight;
      features.back().push_back(rect);
    }
  }
  for (const TiXmlElement* s = Child(Child(cascade, "stages"), "_"); s; s = s->NextSiblingElement("_")) {
    Stage stage;
    stage.mThreshold = std::atof(Text(Child(s, "stageThreshold")).c_str());
    for (const TiXmlElement* c = Child(Child(s, "weakClassifiers"), "_"); c; c = c->NextSiblingElement("_")) {
      std::istringstream nodes(Text(Child(c, "internalNodes"))), leaves(Text(Child(c, "leafValues")));
      int left = 0, right = 0, index = -1;
      Stump stump;
      nodes >> left >> right >> index >> stump.mThreshold;
      leaves >> stump.mBelow >> stump.mAbove;
      if (index >= 0 && size_t(index) < features.size()) stump.mRects = features[size_t(index)];
      stage.mStumps.push_back(stump);
    }
    outCascade.mStages.push_back(stage);
  }
  return !outCascade.mStages.empty();
}

// The second detector's cascade: each stage ends with a reset of the running sum.
bool ConvertToCascade(const StumpCascade& inStumps, const char* inPath, double inDeviation, HaarCascade& outCascade) {
  std::vector<Grid> grids;
  for (const HaarKind& kind : kHaarKinds) {
    Grid grid;
    if (!kind.mColour) {
      grid.mColumns = kind.mColumns;
      grid.mRows = kind.mRows;
      std::copy(std::begin(kind.mWeights), std::end(kind.mWeights), grid.mWeights);
    } else {
      grid.mColumns = 0;  // never matched: it reads the colour table
    }
    grids.push_back(grid);
  }
  // The value scale: a window of this deviation gives pixel-sum thresholds of t x area x deviation.
  const double area = double(inStumps.mWidth) * inStumps.mHeight;
  int skipped = 0;
  for (const Stage& stage : inStumps.mStages) {
    double middle = 0.0;
    const size_t first = outCascade.mFeatures.size();
    for (const Stump& stump : stage.mStumps) {
      middle += (stump.mBelow + stump.mAbove) / 2.0;
      Match match;
      if (!MatchGrid(stump.mRects, grids, match)) {
        // Left out: it votes for neither side, its mean moves into the stage level.
        ++skipped;
        continue;
      }
      HaarFeature f;
      f.mKind = uint8_t(match.mKind);
      f.mCellWidth = match.mCellWidth;
      f.mCellHeight = match.mCellHeight;
      f.mX = match.mX;
      f.mY = match.mY;
      const HaarKind& kind = kHaarKinds[f.mKind];
      const double normaliser = double(f.mCellWidth) * f.mCellHeight * kind.mMultiplier * 2.0;
      // Pixel sum of the rectangles = scale x the kind's weighted sum.
      const double kindThreshold = stump.mThreshold * area * inDeviation / match.mScale / normaliser + 128.0;
      f.mThreshold = int32_t(std::lround(std::clamp(kindThreshold, -1.0e6, 1.0e6)));
      // Below the threshold on the rectangles' scale is the "below" leaf; a negative scale turns it.
      f.mPolarity = match.mScale > 0.0 ? 1 : 0;
      f.mVote = float((stump.mAbove - stump.mBelow) / 2.0);
      f.mRejectThreshold = kNoReject;
      outCascade.mFeatures.push_back(f);
    }
    if (outCascade.mFeatures.size() == first) continue;
    HaarFeature& last = outCascade.mFeatures.back();
    last.mRejectThreshold = float(stage.mThreshold - middle);
    last.mFlags = kEndOfStage;
  }
  for (HaarFeature& f : outCascade.mFeatures) {
    f.mTrackingRejectThreshold = f.mRejectThreshold;
    f.mSecondThreshold = f.mRejectThreshold;
  }
  if (skipped) std::fprintf(stderr, "haar-convert: %s: %d stumps match no kind and were left out\n", inPath, skipped);
  return !outCascade.mFeatures.empty();
}

// The first detector's kinds 0..6 as grids: upper - lower, left - right, the three-cell bars, the
// checker, one cell, and the 3 x 3 block less nine times its centre.
const std::vector<Grid> kModelGrids = {
    {1, 2, {1, -1}}, {2, 1, {1, -1}}, {1, 3, {1, -2, 1}}, {3, 1, {1, -2, 1}},
    {2, 2, {1, -1, -1, 1}}, {1, 1, {1}}, {3, 3, {1, 1, 1, 1, -8, 1, 1, 1, 1}},
};
// A kind's value is its grid's weighted sum divided by this many cell areas (the halving of the
// three-cell bars included).
constexpr int kModelDivisors[7] = {1, 1, 2, 2, 2, 1, 9};

void PutInt32(std::vector<uint8_t>& ioBytes, int32_t inValue) {
  for (int i = 0; i < 4; ++i) ioBytes.push_back(uint8_t(uint32_t(inValue) >> (8 * i)));
}

// The first detector's model (version 0): one running sum over the whole cascade, as its format
// has no stage reset, so a stage's reject threshold is the sum of its own and those before it; a
// strong early stage can carry a weak later one (see kFaceModelStageMargin). Votes and thresholds
// are fixed point, one leaf unit being 2^17, so that a confidence step of 16384 is 1/8 leaf unit
// and faces spread over 0..255; less when the votes would not fit in 32 bits.
bool ConvertToFaceModel(const StumpCascade& inStumps, const char* inPath, double inDeviation, std::vector<uint8_t>& outBlock) {
  if (inStumps.mWidth != fdetector::kHaarWindowSize || inStumps.mHeight != fdetector::kHaarWindowSize) {
    std::fprintf(stderr, "haar-convert: %s: the first detector's window is 20 x 20\n", inPath);
    return false;
  }
  // The normalised window of the cascade's training: one pixel in from every side.
  const double area = double(inStumps.mWidth - 2) * (inStumps.mHeight - 2);
  struct Record {
    fdetector::HaarFeature mFeature;
    double mVote;  // in leaf units
  };
  std::vector<Record> records;
  std::vector<std::pair<size_t, double>> stageEnds;  // last record, reject level in leaf units
  double votes = 0.0;
  int skipped = 0;
  for (const Stage& stage : inStumps.mStages) {
    double middle = 0.0;
    const size_t first = records.size();
    for (const Stump& stump : stage.mStumps) {
      middle += (stump.mBelow + stump.mAbove) / 2.0;
      Match match;
      if (!MatchGrid(stump.mRects, kModelGrids, match)) {
        ++skipped;
        continue;
      }
      Record r{};
      fdetector::HaarFeature& f = r.mFeature;
      f.mKind = uint8_t(match.mKind);
      f.mCellWidth = match.mCellWidth;
      f.mCellHeight = match.mCellHeight;
      f.mX = match.mX;
      f.mY = match.mY;
      // The rectangles' sum is scale x divisor x cell area x the kind's value; the stump takes its
      // "below" leaf when that sum is under threshold x area x deviation.
      const double level = stump.mThreshold * area * inDeviation /
                           (match.mScale * kModelDivisors[f.mKind] * double(f.mCellWidth) * f.mCellHeight) + 256.0;
      // The stored value is an integer: "below" is value < ceil(level) for a positive scale, and
      // value > floor(level) for a negative one, whose order turns.
      const bool belowWins = stump.mBelow >= stump.mAbove;
      int64_t threshold = 0;
      if (match.mScale > 0.0) {
        const int64_t t = int64_t(std::ceil(std::clamp(level, -2.0, 514.0)));
        f.mPolarity = belowWins ? 1 : 0;
        threshold = belowWins ? t : t - 1;
      } else {
        const int64_t t = int64_t(std::floor(std::clamp(level, -2.0, 514.0)));
        f.mPolarity = belowWins ? 0 : 1;
        threshold = belowWins ? t : t + 1;
      }
      f.mThreshold = int32_t(threshold);
      r.mVote = std::fabs(stump.mAbove - stump.mBelow) / 2.0;
      votes += r.mVote;
      records.push_back(r);
    }
    if (records.size() == first) continue;
    stageEnds.emplace_back(records.size() - 1, stage.mThreshold - middle);
  }
  if (records.empty()) return false;
  double unit = 1 << 17;
  while (votes * unit >= double(INT32_MAX) / 2) unit /= 2;
  double reject = 0.0;
  for (Record& r : records) {
    r.mFeature.mWeight = int32_t(std::lround(r.mVote * unit));
    r.mFeature.mRejectThreshold = INT32_MIN;
  }
  for (const auto& [last, level] : stageEnds) {
    reject += level + kFaceModelStageMargin;
    records[last].mFeature.mRejectThreshold = int32_t(std::lround(std::clamp(reject * unit, -2.0e9, 2.0e9)));
  }
  outBlock.assign(std::begin(fdetector::kHaarFaceMagic), std::end(fdetector::kHaarFaceMagic));
  PutInt32(outBlock, 0);
  PutInt32(outBlock, int32_t(records.size()));
  for (const Record& r : records) {
    const fdetector::HaarFeature& f = r.mFeature;
    outBlock.push_back(f.mKind);
    for (int32_t v : {f.mCellWidth, f.mCellHeight, f.mX, f.mY, f.mThreshold, f.mPolarity, f.mWeight, f.mRejectThreshold})
      PutInt32(outBlock, v);
  }
  if (skipped) std::fprintf(stderr, "haar-convert: %s: %d stumps match no kind of the first detector and were left out\n", inPath, skipped);
  return true;
}

bool Write(const std::string& inPath, const std::vector<uint8_t>& inBytes) {
  FILE* file = std::fopen(inPath.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(inBytes.data(), 1, inBytes.size(), file) == inBytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: haar-convert FRONTAL.xml PROFILE.xml OUTDIR [FRONTAL-DEVIATION PROFILE-DEVIATION [MODEL-DEVIATION]]\n");
    return 2;
  }
  // Assumed deviations of a face window, calibrated on photos.
  const double kFrontalDeviation = argc >= 6 ? std::atof(argv[4]) : 300.0;
  const double kProfileDeviation = argc >= 6 ? std::atof(argv[5]) : 400.0;
  const double kModelDeviation = argc == 7 ? std::atof(argv[6]) : kFaceModelDeviation;
  if (!(kFrontalDeviation > 0.0) || !(kProfileDeviation > 0.0) || !(kModelDeviation > 0.0)) return 2;
  StumpCascade frontalStumps, profileStumps;
  if (!ReadStumps(argv[1], frontalStumps) || !ReadStumps(argv[2], profileStumps)) return 1;
  HaarCascade frontal, profile;
  if (!ConvertToCascade(frontalStumps, argv[1], kFrontalDeviation, frontal) ||
      !ConvertToCascade(profileStumps, argv[2], kProfileDeviation, profile))
    return 1;
  if (frontalStumps.mWidth != profileStumps.mWidth || frontalStumps.mHeight != profileStumps.mHeight) {
    std::fprintf(stderr, "haar-convert: the two cascades have different windows\n");
    return 1;
  }
  std::vector<uint8_t> model;
  if (!ConvertToFaceModel(frontalStumps, argv[1], kModelDeviation, model)) return 1;
  const int32_t fw = frontalStumps.mWidth, fh = frontalStumps.mHeight;
  const std::vector<uint8_t> table(kCascadeColourTableSize, 0);
  const std::string dir = argv[3];
  frontal.mAngleBMin = -30.0f;
  frontal.mAngleBMax = 30.0f;
  profile.mAngleBMin = 30.0f;
  profile.mAngleBMax = 90.0f;
  HaarCascade single = frontal;
  single.mAngleBMin = -90.0f;
  single.mAngleBMax = 90.0f;
  if (!Write(dir + "/" + kCascadeFileNames[0], WriteCascades(10, fw, fh, {single}, table.data())) ||
      !Write(dir + "/" + kCascadeFileNames[1], WriteCascades(10, fw, fh, {frontal, profile}, table.data())) ||
      !Write(dir + "/" + fdetector::kFaceModelFileName, model)) {
    std::fprintf(stderr, "haar-convert: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
