#include "unit_webcam_service/playtime/motion/points/ExtremaFinder.h"

#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/playtime/learning/linalg/LinearAlgebra.h"
#include "unit_webcam_service/playtime/motion/points/SURFPoint.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vek::gfx {

namespace {

// Gaussian scale per unit of filter size.
constexpr double kScalePerSize = 0.1333333333333333;

// A sample of a middle layer is compared with the threshold and, when it passes, with its 26
// neighbours and fitted: on the made-up shapes frame at 320x180 some 11 ns a sample on one thread,
// 32 light pixels' work.
constexpr int64_t kSampleWork = 32;

float At(const SURFResponseLayer& inLayer, int inRow, int inColumn) {
  return reinterpret_cast<const float*>(inLayer.mResponses.GetRow(inRow))[inColumn];
}

}  // namespace

ExtremaFinder::ExtremaFinder(const SURFResponseLayer* inLayers) : mLayers(inLayers) {}

ExtremaFinder::~ExtremaFinder() {
  for (auto& list : mLists)
    for (SURFPoint* point : list) delete point;
}

void ExtremaFinder::Find(std::vector<FeaturePoint*>& ioFound) {
  for (int l = 0; l < 4; ++l)
    if (!mLayers[l].mResponses.GetRow(0)) return;
  mLists.clear();
  const Image& layer = mLayers[0].mResponses;
  const size_t rows = size_t(layer.GetHeight());
  // Two lists per row, made before any worker starts.
  mLists.resize(2 * rows);
  mNextRow.store(1, std::memory_order_relaxed);
  // Both middle layers are scanned.
  RunJobOnPool(*this, &ExtremaFinder::Run, nullptr, 2 * kSampleWork * int64_t(layer.GetWidth()) * int64_t(rows));
  // Layer 2 row by row, then layer 3: the order of one pass over the rows, so the points do not
  // depend on how the rows were claimed.
  for (size_t middle = 0; middle < 2; ++middle) {
    for (size_t i = 0; i < rows; ++i) {
      std::vector<SURFPoint*>& list = mLists[2 * i + middle];
      ioFound.insert(ioFound.end(), list.begin(), list.end());
      list.clear();
    }
  }
}

void ExtremaFinder::Run(int) {
  const Image& layer = mLayers[0].mResponses;
  const int rows = int(layer.GetHeight()), columns = int(layer.GetWidth());
  ForEachClaimedRow(mNextRow, rows - 1, RowsPerClaim(2 * kSampleWork * columns), [&](int i) {
    for (int l = 1; l <= 2; ++l) {
      std::vector<SURFPoint*>& list = mLists[2 * size_t(i) + size_t(l - 1)];
      const float* row = reinterpret_cast<const float*>(mLayers[l].mResponses.GetRow(i));
      for (int j = 1; j < columns - 1; ++j) {
        if (std::fabs(row[j]) < kThreshold) continue;
        if (SURFPoint* point = Examine(mLayers, l, i, j)) list.push_back(point);
      }
    }
  });
}

SURFPoint* ExtremaFinder::Examine(const SURFResponseLayer* inLayers, int inLayer, int inRow, int inColumn) {
  const SURFResponseLayer &below = inLayers[inLayer - 1], &here = inLayers[inLayer], &above = inLayers[inLayer + 1];
  const float o = At(here, inRow, inColumn);
  if (!(std::fabs(o) >= kThreshold)) return nullptr;
  // A strict maximum or a strict minimum against all 26 neighbours.
  bool greater = true, less = true;
  for (const SURFResponseLayer* layer : {&below, &here, &above}) {
    for (int di = -1; di <= 1; ++di) {
      for (int dj = -1; dj <= 1; ++dj) {
        if (layer == &here && di == 0 && dj == 0) continue;
        const float v = At(*layer, inRow + di, inColumn + dj);
        greater = greater && o > v;
        less = less && o < v;
      }
    }
    if (!greater && !less) return nullptr;
  }
  const auto v = [&](const SURFResponseLayer& inL, int inI, int inJ) { return double(At(inL, inI, inJ)); };
  const int i = inRow, j = inColumn;
  const double s0 = below.mSize, s1 = here.mSize, s2 = above.mSize, od = o;
  const double dx = (v(here, i, j + 1) - v(here, i, j - 1)) / 2.0;
  const double dy = (v(here, i + 1, j) - v(here, i - 1, j)) / 2.0;
  const double ds = (v(above, i, j) - v(below, i, j)) / (s2 - s0);
  const double dxx = v(here, i, j + 1) - 2.0 * od + v(here, i, j - 1);
  const double dyy = v(here, i + 1, j) - 2.0 * od + v(here, i - 1, j);
  const double dss = (v(above, i, j) - od) / (s2 - s1) - (od - v(below, i, j)) / (s1 - s0);
  const double dxy = (v(here, i + 1, j + 1) - v(here, i + 1, j - 1) - v(here, i - 1, j + 1) + v(here, i - 1, j - 1)) / 2.0;
  const double dxs = (v(above, i, j + 1) - v(above, i, j - 1) - v(below, i, j + 1) + v(below, i, j - 1)) / (s2 - s0);
  const double dys = (v(above, i + 1, j) - v(above, i - 1, j) - v(below, i + 1, j) + v(below, i - 1, j)) / (s2 - s0);
  Matrix hessian(3, 3), inverse;
  const double entries[3][3] = {{dxx, dxy, dxs}, {dxy, dyy, dys}, {dxs, dys, dss}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) hessian[r][c] = entries[r][c];
  if (!Invert(hessian, inverse)) return nullptr;
  const double gradient[3] = {dx, dy, ds};
  double offset[3];
  for (int r = 0; r < 3; ++r) {
    const double* row = static_cast<const Matrix&>(inverse)[r];
    offset[r] = -(row[0] * gradient[0] + row[1] * gradient[1] + row[2] * gradient[2]);
  }
  const double z = s1 + offset[2];
  if (!(std::fabs(offset[0]) < 0.75 && std::fabs(offset[1]) < 0.75 && z > s0 && z < s2)) return nullptr;
  const double step = here.mStep, first = here.mOffset;
  return new (std::nothrow) SURFPoint(float(step * (j + offset[0]) + first), float(step * (i + offset[1]) + first),
                                      z * kScalePerSize, od);
}

}  // namespace vek::gfx
