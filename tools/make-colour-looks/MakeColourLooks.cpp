// Writes the curves of the eight colour looks as a C++ source. Each look is known only at a few
// inputs (0, 64, 128, 192, 255 and the input of its largest value where that lies between them);
// a monotone piecewise cubic through those points fills in the rest without overshooting them,
// so every given point is reproduced exactly and no curve peaks anywhere but where it is told.
// Run once when the points change; the result is kept with the engine:
//   make-colour-looks unit_webcam_service/playtime/engine/ColourLookCurves.cpp
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Knot {
  int mX;
  int mY;
};

// One curve: from input channel to output channel (0 red, 1 green, 2 blue); samples at
// 0/64/128/192/255 and an optional peak (input -1: none); identity curves contribute v at v.
struct CurveSpec {
  int mFrom;
  int mTo;
  bool mIdentity;
  int mSamples[5];
  int mPeakX;
  int mPeakY;
};

struct LookSpec {
  const char* mName;
  std::vector<CurveSpec> mCurves;
};

constexpr int R = 0, G = 1, B = 2;
constexpr int kNone = -1;

CurveSpec Curve(int inFrom, int inTo, int a, int b, int c, int d, int e, int inPeakX = kNone, int inPeakY = 0) {
  return CurveSpec{inFrom, inTo, false, {a, b, c, d, e}, inPeakX, inPeakY};
}
CurveSpec Identity(int inFrom, int inTo) { return CurveSpec{inFrom, inTo, true, {0, 64, 128, 192, 255}, kNone, 0}; }

const std::vector<LookSpec>& Looks() {
  static const std::vector<LookSpec> looks = {
      {"Ice Storm",
       {Curve(R, R, 0, 64, 128, 192, 255), Curve(R, G, 0, 0, 0, 0, 0, 1, 1), Curve(R, B, 0, 60, 32, 0, 0, 75, 65),
        Curve(G, R, 0, 0, 0, 0, 0, 3, 3), Identity(G, G), Curve(G, B, 0, 0, 0, 0, 0, 3, 3),
        Curve(B, R, 0, 21, 49, 84, 125), Curve(B, G, 0, 58, 100, 111, 89, 183, 113), Identity(B, B)}},
      {"Gramophone",
       {Curve(R, R, 0, 0, 1, 29, 57), Curve(R, G, 0, 0, 0, 9, 18), Curve(R, B, 0, 0, 0, 9, 18),
        Curve(G, R, 0, 33, 139, 247, 255), Curve(G, G, 0, 26, 139, 255, 255), Curve(G, B, 0, 5, 120, 235, 255),
        Curve(B, R, 0, 0, 0, 1, 68), Curve(B, G, 0, 0, 0, 0, 49), Curve(B, B, 0, 0, 0, 2, 38)}},
      {"Bear",
       {Curve(R, R, 26, 109, 184, 241, 255), Curve(R, G, 0, 10, 21, 32, 42), Curve(G, R, 0, 16, 0, 41, 229),
        Curve(G, G, 0, 81, 157, 220, 255), Curve(B, R, 0, 10, 23, 38, 80), Curve(B, G, 0, 0, 0, 0, 157),
        Curve(B, B, 0, 51, 123, 188, 221)}},
      {"Sunset",
       {Curve(R, R, 0, 67, 144, 210, 255), Curve(G, R, 0, 0, 4, 32, 216), Curve(G, G, 0, 61, 132, 191, 223),
        Curve(B, R, 0, 14, 43, 105, 229), Curve(B, G, 0, 0, 4, 33, 91, 254, 92),
        Curve(B, B, 0, 75, 151, 205, 163, 220, 208)}},
      {"Hawaii",
       {Curve(R, R, 67, 99, 164, 221, 246), Curve(R, G, 0, 0, 0, 0, 0, 24, 22), Curve(R, B, 0, 0, 41, 41, 0, 149, 58),
        Curve(G, R, 0, 0, 0, 0, 6), Curve(G, G, 0, 27, 128, 191, 255), Curve(G, B, 0, 0, 0, 0, 23),
        Curve(B, R, 0, 20, 30, 21, 0), Curve(B, G, 0, 16, 64, 52, 0, 137, 67), Curve(B, B, 39, 50, 161, 236, 255)}},
      {"Amethyst",
       {Curve(R, R, 63, 112, 160, 208, 255), Curve(G, G, 0, 53, 114, 199, 254, 232, 255),
        Curve(B, B, 43, 81, 119, 157, 192)}},
      {"Rose", {Curve(R, R, 0, 84, 155, 210, 255), Curve(G, G, 0, 49, 105, 177, 255), Curve(B, B, 63, 96, 128, 161, 192)}},
      {"Deep Blue Sea",
       {Curve(R, R, 0, 13, 116, 228, 255), Curve(R, G, 0, 9, 48, 62, 68), Curve(G, R, 0, 9, 24, 54, 124), Identity(G, G),
        Curve(B, B, 31, 69, 131, 172, 162, 198, 173)}},
  };
  return looks;
}

// Slopes of the monotone cubic (Fritsch and Carlson): zero where the data turn or stay flat, the
// weighted harmonic mean of the neighbouring secants elsewhere, one-sided at the ends.
std::vector<double> Slopes(const std::vector<Knot>& inKnots) {
  const size_t n = inKnots.size();
  std::vector<double> h(n - 1), delta(n - 1), m(n, 0.0);
  for (size_t i = 0; i + 1 < n; ++i) {
    h[i] = inKnots[i + 1].mX - inKnots[i].mX;
    delta[i] = (inKnots[i + 1].mY - inKnots[i].mY) / h[i];
  }
  for (size_t i = 1; i + 1 < n; ++i) {
    if (delta[i - 1] * delta[i] <= 0) continue;
    const double w1 = 2 * h[i] + h[i - 1], w2 = h[i] + 2 * h[i - 1];
    m[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i]);
  }
  // Ends: the three-point estimate, kept to the secant's sign and to three times the secant.
  const auto end = [&](double inH0, double inH1, double inD0, double inD1) {
    double d = ((2 * inH0 + inH1) * inD0 - inH0 * inD1) / (inH0 + inH1);
    if (d * inD0 <= 0) return 0.0;
    if (inD0 * inD1 <= 0 && std::fabs(d) > std::fabs(3 * inD0)) d = 3 * inD0;
    return d;
  };
  if (n == 2) {
    m[0] = m[1] = delta[0];
  } else {
    m[0] = end(h[0], h[1], delta[0], delta[1]);
    m[n - 1] = end(h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]);
  }
  return m;
}

std::vector<int> Fit(const CurveSpec& inCurve) {
  std::vector<int> values(256);
  if (inCurve.mIdentity) {
    for (int v = 0; v < 256; ++v) values[size_t(v)] = v;
    return values;
  }
  std::vector<Knot> knots;
  const int xs[5] = {0, 64, 128, 192, 255};
  for (int i = 0; i < 5; ++i) knots.push_back({xs[i], inCurve.mSamples[i]});
  if (inCurve.mPeakX != kNone) knots.push_back({inCurve.mPeakX, inCurve.mPeakY});
  std::sort(knots.begin(), knots.end(), [](const Knot& a, const Knot& b) { return a.mX < b.mX; });
  const std::vector<double> m = Slopes(knots);
  size_t k = 0;
  for (int v = 0; v < 256; ++v) {
    while (k + 2 < knots.size() && v > knots[k + 1].mX) ++k;
    const double h = knots[k + 1].mX - knots[k].mX;
    const double t = (v - knots[k].mX) / h;
    const double t2 = t * t, t3 = t2 * t;
    const double y = (2 * t3 - 3 * t2 + 1) * knots[k].mY + (t3 - 2 * t2 + t) * h * m[k] +
                     (-2 * t3 + 3 * t2) * knots[k + 1].mY + (t3 - t2) * h * m[k + 1];
    values[size_t(v)] = std::clamp(int(std::lround(y)), 0, 255);
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-colour-looks <output.cpp>\n");
    return 2;
  }
  std::string text =
      "// Written by tools/make-colour-looks from the looks' sample points; run it again rather than\n"
      "// editing this file.\n"
      "#include \"unit_webcam_service/playtime/engine/ColourLooks.h\"\n\n"
      "namespace vek::gfx {\n\n"
      "namespace {\n\n";
  std::string index = "const ColourLook kLooks[kColourLookCount] = {\n";
  int look = 0;
  for (const LookSpec& spec : Looks()) {
    const std::string array = "kCurves" + std::to_string(look);
    text += "// " + std::string(spec.mName) + "\nconst ColourLookCurve " + array + "[] = {\n";
    for (const CurveSpec& curve : spec.mCurves) {
      const std::vector<int> values = Fit(curve);
      text += "    {" + std::to_string(curve.mFrom) + ", " + std::to_string(curve.mTo) + ", {";
      for (int v = 0; v < 256; ++v) {
        if (v % 16 == 0) text += "\n         ";
        text += std::to_string(values[size_t(v)]) + (v < 255 ? "," : "");
      }
      text += "}},\n";
    }
    text += "};\n\n";
    index += "    {\"" + std::string(spec.mName) + "\", " + array + ", " + std::to_string(spec.mCurves.size()) + "},\n";
    ++look;
  }
  index += "};\n\n";
  text += index + "}  // namespace\n\n"
          "const ColourLook& GetColourLook(int inIndex) { return kLooks[inIndex]; }\n\n"
          "}  // namespace vek::gfx\n";
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "make-colour-looks: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
