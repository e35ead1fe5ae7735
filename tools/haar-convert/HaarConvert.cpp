// haar-convert FRONTAL.xml PROFILE.xml OUTDIR [deviations]: writes the two cascade blocks of the second face
// detector from stump cascades in XML. Each stump becomes one feature: its rectangles are matched
// to a kind's cell grid, its threshold is moved to the feature-value scale under an assumed window
// deviation (the blocks have no variance normalisation), the vote is half the leaf difference and
// half the leaf sum moves into the stage's reject threshold.
#include "unit_webcam_service/playtime/torso/FaceDetectorHaar2.h"
#include "unit_webcam_service/playtime/torso/HaarCascade.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vek::gfx::fdetector2;

constexpr float kNoReject = -1.0e30f;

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

// Matches the rectangles to a kind: the weight map over the rectangles' bounding box must be a
// multiple (outScale) of the kind's weights on some grid of equal cells.
bool MatchKind(const std::vector<Rect>& inRects, HaarFeature& outFeature, double& outScale) {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = 0, y1 = 0;
  for (const Rect& r : inRects) {
    x0 = std::min(x0, r.x);
    y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.x + r.w);
    y1 = std::max(y1, r.y + r.h);
  }
  const int w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0) return false;
  std::vector<double> map(size_t(w * h), 0.0);
  for (const Rect& r : inRects)
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) map[size_t((y - y0) * w + x - x0)] += r.weight;
  for (int k = 0; k < kCascadeKindCount; ++k) {
    const HaarKind& kind = kHaarKinds[k];
    if (kind.mColour || w % kind.mColumns || h % kind.mRows) continue;
    const int cw = w / kind.mColumns, ch = h / kind.mRows;
    double scale = 0.0;
    bool fits = true;
    for (int y = 0; y < h && fits; ++y)
      for (int x = 0; x < w && fits; ++x) {
        const int weight = kind.mWeights[(y / ch) * kind.mColumns + x / cw];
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
    outFeature.mKind = uint8_t(k);
    outFeature.mCellWidth = cw;
    outFeature.mCellHeight = ch;
    outFeature.mX = x0;
    outFeature.mY = y0;
    outScale = scale;
    return true;
  }
  return false;
}

bool Convert(const char* inPath, double inDeviation, HaarCascade& outCascade, int32_t& outWidth, int32_t& outHeight) {
  TiXmlDocument document(inPath);
  if (!document.LoadFile()) {
    std::fprintf(stderr, "haar-convert: cannot read %s\n", inPath);
    return false;
  }
  const TiXmlElement* cascade = Child(document.RootElement(), "cascade");
  outWidth = std::atoi(Text(Child(cascade, "width")).c_str());
  outHeight = std::atoi(Text(Child(cascade, "height")).c_str());
  if (outWidth < 1 || outWidth > kLargestWindow || outHeight < 1 || outHeight > kLargestWindow) return false;
  // The features, in order.
  std::vector<std::vector<Rect>> features;
  for (const TiXmlElement* f = Child(Child(cascade, "features"), "_"); f; f = f->NextSiblingElement("_")) {
    if (std::atoi(Text(Child(f, "tilted")).c_str()) != 0) {
      features.emplace_back();  // a turned feature: no kind matches it
      continue;
    }
    std::vector<Rect> rects;
    for (const TiXmlElement* r = Child(Child(f, "rects"), "_"); r; r = r->NextSiblingElement("_")) {
      std::istringstream in(Text(r));
      Rect rect{};
      in >> rect.x >> rect.y >> rect.w >> rect.h >> rect.weight;
      rects.push_back(rect);
    }
    features.push_back(rects);
  }
  // The value scale: a window of this deviation gives pixel-sum thresholds of t x area x deviation.
  const double area = double(outWidth) * outHeight;
  int skipped = 0;
  for (const TiXmlElement* s = Child(Child(cascade, "stages"), "_"); s; s = s->NextSiblingElement("_")) {
    const double stageThreshold = std::atof(Text(Child(s, "stageThreshold")).c_str());
    double middle = 0.0;
    const size_t first = outCascade.mFeatures.size();
    for (const TiXmlElement* c = Child(Child(s, "weakClassifiers"), "_"); c; c = c->NextSiblingElement("_")) {
      std::istringstream nodes(Text(Child(c, "internalNodes"))), leaves(Text(Child(c, "leafValues")));
      int left = 0, right = 0, index = -1;
      double threshold = 0.0, below = 0.0, above = 0.0;
      nodes >> left >> right >> index >> threshold;
      leaves >> below >> above;
      HaarFeature f;
      double scale = 0.0;
      if (index < 0 || size_t(index) >= features.size() || !MatchKind(features[size_t(index)], f, scale)) {
        // Left out: it votes for neither side, its mean moves into the stage level.
        middle += (below + above) / 2.0;
        ++skipped;
        continue;
      }
      const HaarKind& kind = kHaarKinds[f.mKind];
      const double normaliser = double(f.mCellWidth) * f.mCellHeight * kind.mMultiplier * 2.0;
      // Pixel sum of the rectangles = scale x the kind's weighted sum.
      const double kindThreshold = threshold * area * inDeviation / scale / normaliser + 128.0;
      f.mThreshold = int32_t(std::lround(std::clamp(kindThreshold, -1.0e6, 1.0e6)));
      // Below the threshold on the rectangles' scale is the "below" leaf; a negative scale turns it.
      f.mPolarity = scale > 0.0 ? 1 : 0;
      f.mVote = float((above - below) / 2.0);
      middle += (below + above) / 2.0;
      f.mRejectThreshold = kNoReject;
      outCascade.mFeatures.push_back(f);
    }
    if (outCascade.mFeatures.size() == first) continue;
    HaarFeature& last = outCascade.mFeatures.back();
    last.mRejectThreshold = float(stageThreshold - middle);
    last.mFlags = kEndOfStage;
  }
  for (HaarFeature& f : outCascade.mFeatures) {
    f.mTrackingRejectThreshold = f.mRejectThreshold;
    f.mSecondThreshold = f.mRejectThreshold;
  }
  if (skipped) std::fprintf(stderr, "haar-convert: %s: %d stumps match no kind and were left out\n", inPath, skipped);
  return !outCascade.mFeatures.empty();
}

bool Write(const std::string& inPath, const std::vector<uint8_t>& inBytes) {
  FILE* file = std::fopen(inPath.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(inBytes.data(), 1, inBytes.size(), file) == inBytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: haar-convert FRONTAL.xml PROFILE.xml OUTDIR [FRONTAL-DEVIATION PROFILE-DEVIATION]\n");
    return 2;
  }
  // Assumed deviations of a face window, calibrated on photos.
  const double kFrontalDeviation = argc == 6 ? std::atof(argv[4]) : 300.0;
  const double kProfileDeviation = argc == 6 ? std::atof(argv[5]) : 400.0;
  if (!(kFrontalDeviation > 0.0) || !(kProfileDeviation > 0.0)) return 2;
  HaarCascade frontal, profile;
  int32_t fw = 0, fh = 0, pw = 0, ph = 0;
  if (!Convert(argv[1], kFrontalDeviation, frontal, fw, fh) || !Convert(argv[2], kProfileDeviation, profile, pw, ph))
    return 1;
  if (fw != pw || fh != ph) {
    std::fprintf(stderr, "haar-convert: the two cascades have different windows\n");
    return 1;
  }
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
      !Write(dir + "/" + kCascadeFileNames[1], WriteCascades(10, fw, fh, {frontal, profile}, table.data()))) {
    std::fprintf(stderr, "haar-convert: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
