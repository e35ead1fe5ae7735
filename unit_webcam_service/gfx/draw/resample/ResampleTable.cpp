#include "unit_webcam_service/gfx/draw/resample/ResampleTable.h"

#include <cmath>

namespace vek::gfx {

namespace {

// x + 0.5 truncated toward zero.
inline int32_t Rnd(double inValue) { return int32_t(inValue + 0.5); }

template <class T>
struct Weights;

template <>
struct Weights<int> {
  static constexpr int32_t kHalf = 128;
  static int32_t FromFraction(double f) { return Rnd(f * 256.0); }
  static int32_t FromSingle(float f) { return Rnd(double(f * 256.0f)); }
};

template <>
struct Weights<float> {
  static constexpr double kHalf = 0.5;
  static double FromFraction(double f) { return f; }
  static double FromSingle(float f) { return double(f); }
};

}  // namespace

template <class T>
ResampleTable<T>::ResampleTable(int inSourceSize, int inDestinationSize, int inKind) : kind(inKind) {
  using W = Weights<T>;
  const int n = inSourceSize, m = inDestinationSize;
  if (n <= 0 || m <= 0) return;
  entries.resize(size_t(m));

  auto single = [](Entry& e, int32_t inIndex) {
    e.twoTap = 0;
    e.index0 = e.index1 = inIndex;
    e.middleCount = 0;
    e.weight0 = e.weight1 = W::kHalf;
  };
  // Indices j and j + 1 weighed 1 - f and f.
  auto setAdjacent = [](Entry& e, int32_t j, double f) {
    e.twoTap = 1;
    e.index0 = j;
    e.index1 = j + 1;
    e.middleCount = 0;
    e.weight0 = W::FromFraction(1.0 - f);
    e.weight1 = W::FromFraction(f);
  };
  auto clampIndex = [n](int32_t i) { return i < 0 ? 0 : (i > n - 1 ? n - 1 : i); };

  if (n == 1 || n == m) {
    for (int i = 0; i < m; ++i) single(entries[size_t(i)], n == 1 ? 0 : i);
    return;
  }

  const double s = double(n) / double(m);
  if (inKind == ResampleKind_Nearest) {
    // Pixel centres: (i + 0.5) * s, accumulated.
    double x = s * 0.5;
    for (int i = 0; i < m; ++i, x += s) single(entries[size_t(i)], clampIndex(int32_t(x)));
    return;
  }

  if (inKind == ResampleKind_Linear) {
    if (m % n == 0) {
      // An exact enlargement by k: blocks of k entries per source index, the last block repeating
      // the last index.
      const int k = m / n;
      for (int j = 0; j < n - 1; ++j) {
        for (int r = 0; r < k; ++r) {
          Entry& e = entries[size_t(j * k + r)];
          if (r == 0) {
            single(e, j);
            if (j >= 1) e.index1 = j + 1;
          } else {
            setAdjacent(e, j, double(r) / double(k));
          }
        }
      }
      for (int i = m - k; i < m; ++i) {
        Entry& e = entries[size_t(i)];
        single(e, n - 1);
        e.weight1 = 0;
      }
      return;
    }
    // Positions i * s aligned on index 0, accumulated.
    double x = 0.0;
    for (int i = 0; i < m; ++i, x += s) {
      Entry& e = entries[size_t(i)];
      const int32_t j = int32_t(x);
      if (j < n - 1) {
        setAdjacent(e, j, x - j);
      } else {
        single(e, n - 1);
      }
    }
    mostlyAdjacent = 1;
    return;
  }

  // Area average over [o, o + s), o accumulated.
  int adjacent = 0, withMiddle = 0;
  double o = 0.0;
  for (int i = 0; i < m; ++i) {
    Entry& e = entries[size_t(i)];
    const double u = o + s;
    int32_t a = int32_t(o + 0.0001);
    int32_t b = int32_t(u + 0.0001);
    if (b >= n) b = n - 1;
    // Upscaling by 10,000 or more would put the first index one past the last source index.
    if (a > n - 1) a = n - 1;
    if (a == b) {
      single(e, a);
    } else {
      // The covered parts of the first and last index, held in single precision.
      const float v = float(double(a + 1) - o);
      const float c = float(u - double(b));
      e.twoTap = 1;
      e.index0 = a;
      e.index1 = b;
      if (b == a + 1) {
        e.middleCount = 0;
        e.weight0 = W::FromSingle(v / (v + c));
        e.weight1 = W::FromSingle(c / (v + c));
        ++adjacent;
      } else {
        e.middleCount = b - a - 1;
        e.weight0 = W::FromSingle(v);
        e.weight1 = W::FromSingle(c);
        if (e.middleCount > maxMiddleCount) maxMiddleCount = e.middleCount;
        ++withMiddle;
      }
    }
    o = u;
  }
  mostlyAdjacent = adjacent > m / 2 ? 1 : 0;
  mostlyMiddle = withMiddle > m * 7 / 8 ? 1 : 0;
}

template struct ResampleTable<int>;
template struct ResampleTable<float>;

}  // namespace vek::gfx
