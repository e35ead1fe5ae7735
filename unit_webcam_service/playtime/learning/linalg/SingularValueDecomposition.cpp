#include "unit_webcam_service/playtime/learning/linalg/SingularValueDecomposition.h"

#include <algorithm>
#include <cmath>

namespace vek {

namespace {

// The overflow-safe length of (x, y) in the form the decomposition's rounding is defined by.
double Hypot(double inX, double inY) {
  if (std::fabs(inX) > std::fabs(inY)) {
    const double r = inY / inX;
    return std::fabs(inX) * std::sqrt(1.0 + r * r);
  }
  if (inY != 0.0) {
    const double r = inX / inY;
    return std::fabs(inY) * std::sqrt(1.0 + r * r);
  }
  return 0.0;
}

// Row-major working storage.
struct Grid {
  Grid(int inRows, int inColumns)
      : mColumns(inColumns), mValues(static_cast<size_t>(inRows) * static_cast<size_t>(inColumns), 0.0) {}
  double& operator()(int inRow, int inColumn) { return mValues[static_cast<size_t>(inRow) * mColumns + inColumn]; }
  int mColumns;
  std::vector<double> mValues;
};

Matrix ToMatrix(Grid& inGrid, int inRows, int inColumns) {
  Matrix result(inRows, inColumns);
  for (int i = 0; i < inRows; ++i) {
    double* row = result[i];
    for (int j = 0; j < inColumns; ++j) row[j] = inGrid(i, j);
  }
  return result;
}

}  // namespace

SingularValueDecomposition::SingularValueDecomposition(const Matrix& inA, bool inWantU, bool inWantV,
                                                       bool inWantW) {
  const int inputRows = std::max(inA.Rows(), 0);
  const int n = std::max(inA.Columns(), 0);
  for (int i = 0; i < inputRows; ++i) {
    for (int j = 0; j < n; ++j) {
      if (!std::isfinite(inA[i][j])) return;
    }
  }
  const int m = std::max(inputRows, n);
  const int nu = std::min(m, n);
  Grid a(m, n);
  for (int i = 0; i < inputRows; ++i) {
    for (int j = 0; j < n; ++j) a(i, j) = inA[i][j];
  }
  const bool wantU = inWantU;
  const bool wantV = inWantV;
  std::vector<double> s(static_cast<size_t>(std::max(std::min(m + 1, n), 0)), 0.0);
  std::vector<double> e(static_cast<size_t>(std::max(m, 1)), 0.0);
  std::vector<double> work(static_cast<size_t>(std::max(m, 1)), 0.0);
  Grid u(wantU ? m : 0, wantU ? nu : 0);
  Grid v(wantV ? n : 0, wantV ? n : 0);
  const double eps = std::pow(2.0, -52.0);

  // Reduce to bidiagonal form, storing the diagonal in s and the super-diagonal in e.
  const int nct = std::min(m - 1, n);
  const int nrt = std::max(0, std::min(n - 2, m));
  for (int k = 0; k < std::max(nct, nrt); ++k) {
    if (k < nct) {
      s[k] = 0.0;
      for (int i = k; i < m; ++i) s[k] = Hypot(s[k], a(i, k));
      if (s[k] != 0.0) {
        if (a(k, k) < 0.0) s[k] = -s[k];
        for (int i = k; i < m; ++i) a(i, k) /= s[k];
        a(k, k) += 1.0;
      }
      s[k] = -s[k];
    }
    for (int j = k + 1; j < n; ++j) {
      if (k < nct && s[k] != 0.0) {
        double t = 0.0;
        for (int i = k; i < m; ++i) t += a(i, k) * a(i, j);
        t = -t / a(k, k);
        for (int i = k; i < m; ++i) a(i, j) += t * a(i, k);
      }
      e[j] = a(k, j);
    }
    if (wantU && k < nct) {
      for (int i = k; i < m; ++i) u(i, k) = a(i, k);
    }
    if (k < nrt) {
      e[k] = 0.0;
      for (int i = k + 1; i < n; ++i) e[k] = Hypot(e[k], e[i]);
      if (e[k] != 0.0) {
        if (e[k + 1] < 0.0) e[k] = -e[k];
        for (int i = k + 1; i < n; ++i) e[i] /= e[k];
        e[k + 1] += 1.0;
      }
      e[k] = -e[k];
      if (k + 1 < m && e[k] != 0.0) {
        for (int i = k + 1; i < m; ++i) work[i] = 0.0;
        for (int j = k + 1; j < n; ++j) {
          for (int i = k + 1; i < m; ++i) work[i] += e[j] * a(i, j);
        }
        for (int j = k + 1; j < n; ++j) {
          const double t = -e[j] / e[k + 1];
          for (int i = k + 1; i < m; ++i) a(i, j) += t * work[i];
        }
      }
      if (wantV) {
        for (int i = k + 1; i < n; ++i) v(i, k) = e[i];
      }
    }
  }

  // The order of the bidiagonal.
  int p = std::min(n, m + 1);
  if (nct >= 0 && nct < n) s[nct] = a(nct, nct);
  if (m < p) s[p - 1] = 0.0;
  if (nrt + 1 < p) e[nrt] = a(nrt, p - 1);
  if (p > 0) e[p - 1] = 0.0;

  if (wantU) {
    for (int j = nct; j < nu; ++j) {
      for (int i = 0; i < m; ++i) u(i, j) = 0.0;
      u(j, j) = 1.0;
    }
    for (int k = nct - 1; k >= 0; --k) {
      if (s[k] != 0.0) {
        for (int j = k + 1; j < nu; ++j) {
          double t = 0.0;
          for (int i = k; i < m; ++i) t += u(i, k) * u(i, j);
          t = -t / u(k, k);
          for (int i = k; i < m; ++i) u(i, j) += t * u(i, k);
        }
        for (int i = k; i < m; ++i) u(i, k) = -u(i, k);
        u(k, k) = 1.0 + u(k, k);
        for (int i = 0; i < k - 1; ++i) u(i, k) = 0.0;
      } else {
        for (int i = 0; i < m; ++i) u(i, k) = 0.0;
        u(k, k) = 1.0;
      }
    }
  }

  if (wantV) {
    for (int k = n - 1; k >= 0; --k) {
      if (k < nrt && e[k] != 0.0) {
        for (int j = k + 1; j < nu; ++j) {
          double t = 0.0;
          for (int i = k + 1; i < n; ++i) t += v(i, k) * v(i, j);
          t = -t / v(k + 1, k);
          for (int i = k + 1; i < n; ++i) v(i, j) += t * v(i, k);
        }
      }
      for (int i = 0; i < n; ++i) v(i, k) = 0.0;
      v(k, k) = 1.0;
    }
  }

  // Iterate on the bidiagonal until every super-diagonal element is negligible.
  const int pp = p - 1;
  int steps = 0;
  while (p > 0) {
    int k;
    for (k = p - 2; k >= 0; --k) {
      if (std::fabs(e[k]) <= eps * (std::fabs(s[k]) + std::fabs(s[k + 1]))) {
        e[k] = 0.0;
        break;
      }
    }
    int kase;
    if (k == p - 2) {
      kase = 4;
    } else {
      int ks;
      for (ks = p - 1; ks > k; --ks) {
        const double t = (ks != p ? std::fabs(e[ks]) : 0.0) + (ks != k + 1 ? std::fabs(e[ks - 1]) : 0.0);
        if (std::fabs(s[ks]) <= eps * t) {
          s[ks] = 0.0;
          break;
        }
      }
      if (ks == k) {
        kase = 3;
      } else if (ks == p - 1) {
        kase = 1;
      } else {
        kase = 2;
        k = ks;
      }
    }
    ++k;

    switch (kase) {
      case 1: {  // deflate a negligible s[p - 1]
        double f = e[p - 2];
        e[p - 2] = 0.0;
        for (int j = p - 2; j >= k; --j) {
          double t = Hypot(s[j], f);
          const double cs = s[j] / t;
          const double sn = f / t;
          s[j] = t;
          if (j != k) {
            f = -sn * e[j - 1];
            e[j - 1] = cs * e[j - 1];
          }
          if (wantV) {
            for (int i = 0; i < n; ++i) {
              t = cs * v(i, j) + sn * v(i, p - 1);
              v(i, p - 1) = -sn * v(i, j) + cs * v(i, p - 1);
              v(i, j) = t;
            }
          }
        }
      } break;
      case 2: {  // split at a negligible s[k - 1]
        double f = e[k - 1];
        e[k - 1] = 0.0;
        for (int j = k; j < p; ++j) {
          double t = Hypot(s[j], f);
          const double cs = s[j] / t;
          const double sn = f / t;
          s[j] = t;
          f = -sn * e[j];
          e[j] = cs * e[j];
          if (wantU) {
            for (int i = 0; i < m; ++i) {
              t = cs * u(i, j) + sn * u(i, k - 1);
              u(i, k - 1) = -sn * u(i, j) + cs * u(i, k - 1);
              u(i, j) = t;
            }
          }
        }
      } break;
      case 3: {  // one shifted QR step
        if (++steps > kMaxSteps) return;
        const double scale = std::max(std::max(std::max(std::max(std::fabs(s[p - 1]), std::fabs(s[p - 2])),
                                                        std::fabs(e[p - 2])),
                                               std::fabs(s[k])),
                                      std::fabs(e[k]));
        const double sp = s[p - 1] / scale;
        const double spm1 = s[p - 2] / scale;
        const double epm1 = e[p - 2] / scale;
        const double sk = s[k] / scale;
        const double ek = e[k] / scale;
        const double b = ((spm1 + sp) * (spm1 - sp) + epm1 * epm1) / 2.0;
        const double c = (sp * epm1) * (sp * epm1);
        double shift = 0.0;
        if (b != 0.0 || c != 0.0) {
          shift = std::sqrt(b * b + c);
          if (b < 0.0) shift = -shift;
          shift = c / (b + shift);
        }
        double f = (sk + sp) * (sk - sp) + shift;
        double g = sk * ek;
        for (int j = k; j < p - 1; ++j) {
          double t = Hypot(f, g);
          double cs = f / t;
          double sn = g / t;
          if (j != k) e[j - 1] = t;
          f = cs * s[j] + sn * e[j];
          e[j] = cs * e[j] - sn * s[j];
          g = sn * s[j + 1];
          s[j + 1] = cs * s[j + 1];
          if (wantV) {
            for (int i = 0; i < n; ++i) {
              t = cs * v(i, j) + sn * v(i, j + 1);
              v(i, j + 1) = -sn * v(i, j) + cs * v(i, j + 1);
              v(i, j) = t;
            }
          }
          t = Hypot(f, g);
          cs = f / t;
          sn = g / t;
          s[j] = t;
          f = cs * e[j] + sn * s[j + 1];
          s[j + 1] = -sn * e[j] + cs * s[j + 1];
          g = sn * e[j + 1];
          e[j + 1] = cs * e[j + 1];
          if (wantU && j < m - 1) {
            for (int i = 0; i < m; ++i) {
              t = cs * u(i, j) + sn * u(i, j + 1);
              u(i, j + 1) = -sn * u(i, j) + cs * u(i, j + 1);
              u(i, j) = t;
            }
          }
        }
        e[p - 2] = f;
      } break;
      case 4: {  // convergence: make the value non-negative and sort it into place
        if (s[k] <= 0.0) {
          s[k] = s[k] < 0.0 ? -s[k] : 0.0;
          if (wantV) {
            for (int i = 0; i <= pp; ++i) v(i, k) = -v(i, k);
          }
        }
        while (k < pp) {
          if (s[k] >= s[k + 1]) break;
          std::swap(s[k], s[k + 1]);
          if (wantV && k < n - 1) {
            for (int i = 0; i < n; ++i) std::swap(v(i, k + 1), v(i, k));
          }
          if (wantU && k < m - 1) {
            for (int i = 0; i < m; ++i) std::swap(u(i, k + 1), u(i, k));
          }
          ++k;
        }
        steps = 0;
        --p;
      } break;
    }
  }

  if (wantU) mU = ToMatrix(u, m, nu);
  if (wantV) mV = ToMatrix(v, n, n);
  const int filled = std::min(m + 1, n);
  if (inWantW) {
    mW = Matrix(n, n);
    for (int i = 0; i < filled; ++i) mW[i][i] = s[i];
  }
  mValues.assign(static_cast<size_t>(n), 0.0);
  for (int i = 0; i < filled; ++i) mValues[i] = s[i];
  mSucceeded = true;
}

}  // namespace vek
