// The occlusion methods 0 to 16. They differ in scan direction, in how a reappearing colour is
// found, in the amounts added to the interrupting pixels and in whether the pixels that match the
// surface are lowered. Buffers are sized to the image, so any size is served.
#include "unit_webcam_service/playtime/depth/occlusion/OcclusionMethods.h"

#include "unit_webcam_service/gfx/filters/BufferBlur.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace vek::gfx {

namespace {

constexpr int kMatch = 32;
constexpr int kCodes = 4096;
constexpr int kNever = -1 << 20;

int Sad(const uint8_t* inA, const uint8_t* inB) {
  return std::abs(inA[0] - inB[0]) + std::abs(inA[1] - inB[1]) + std::abs(inA[2] - inB[2]);
}

int Code(const uint8_t* inPixel) { return (inPixel[0] >> 4) * 256 + (inPixel[1] >> 4) * 16 + (inPixel[2] >> 4); }

void Raise(uint8_t& ioValue, int inAmount) { ioValue = uint8_t(std::min(255, ioValue + inAmount)); }
void Lower(uint8_t& ioValue, int inAmount) { ioValue = uint8_t(std::max(0, ioValue - inAmount)); }

int Width(const OcclusionLevel& inLevel) { return int(inLevel.mColour->GetWidth()); }
int Height(const OcclusionLevel& inLevel) { return int(inLevel.mColour->GetHeight()); }

// A span search along rows (or columns): from each start not yet flagged, the farthest matching
// pixel within 16; the pixels between that match are flagged and lowered, the others raised.
void SpanPass(const OcclusionLevel& inLevel, bool inVertical, int inRaise, int inLower) {
  const Image& colour = *inLevel.mColour;
  Image& out = *inLevel.mOutput;
  const int w = Width(inLevel), h = Height(inLevel);
  const int lines = inVertical ? w : h, length = inVertical ? h : w;
  const int32_t colourStride = colour.GetStride();
  uint8_t* const outPixels = out.GetWritablePixels();
  const uint8_t* const colourPixels = colour.GetPixels();
  const int32_t outStride = out.GetStride();
  // Steps between neighbours along the line, in bytes.
  const ptrdiff_t colourStep = inVertical ? colourStride : 3;
  const ptrdiff_t outStep = inVertical ? outStride : 1;
  std::vector<uint8_t> flags(static_cast<size_t>(length));
  for (int line = 0; line < lines; ++line) {
    const uint8_t* c = inVertical ? colourPixels + 3 * line : colourPixels + ptrdiff_t(line) * colourStride;
    uint8_t* o = inVertical ? outPixels + line : outPixels + ptrdiff_t(line) * outStride;
    std::fill(flags.begin(), flags.end(), 0);
    for (int k = 0; k < length; ++k) {
      if (flags[size_t(k)]) continue;
      const uint8_t* start = c + k * colourStep;
      int m = std::min(k + 16, length - 1);
      while (m > k && Sad(c + m * colourStep, start) >= kMatch) --m;
      if (m <= k + 1) continue;
      for (int between = k + 1; between < m; ++between) {
        uint8_t& value = o[between * outStep];
        if (Sad(c + between * colourStep, start) < kMatch) {
          flags[size_t(between)] = 1;
          Lower(value, inLower);
        } else {
          Raise(value, inRaise);
        }
      }
    }
  }
}

void Method0(const OcclusionLevel& inLevel) {
  if (inLevel.mLevel < 3) SpanPass(inLevel, true, 8, 2);
  SpanPass(inLevel, false, 16, 4);
}

void Method1(const OcclusionLevel& inLevel) { SpanPass(inLevel, true, 16, 4); }

void Method2(const OcclusionLevel& inLevel) { SpanPass(inLevel, false, 16, 4); }

// Runs a row routine over every row of the level: (colour row, output row, width, scale).
template <class F>
void ForRows(const OcclusionLevel& inLevel, F&& inRow) {
  const int w = Width(inLevel), h = Height(inLevel);
  for (int y = 0; y < h; ++y) inRow(inLevel.mColour->GetRow(y), inLevel.mOutput->GetWritableRow(y), w);
}

void Method3(const OcclusionLevel& inLevel) {
  ForRows(inLevel, [](const uint8_t* c, uint8_t* o, int w) {
    int furthest = 0;
    for (int k = 0; k < w; ++k) {
      int m = k + 1;
      while (m < w && Sad(c + 3 * m, c + 3 * k) >= kMatch) ++m;
      if (m >= w) continue;
      for (int x = std::max(k + 1, furthest); x < m; ++x) Raise(o[x], 16);
      furthest = std::max(furthest, m);
    }
  });
}

void Method4(const OcclusionLevel& inLevel) {
  const int amount = inLevel.mScale + 8;
  ForRows(inLevel, [amount](const uint8_t* c, uint8_t* o, int w) {
    for (int k = 0; k < w; ++k) {
      const uint8_t* start = c + 3 * k;
      const int last = std::min(k + 15, w - 1);
      int m = k + 1;
      while (m <= last && Sad(c + 3 * m, start) >= kMatch) ++m;
      if (m > last) continue;
      for (int x = k + 1; x < m; ++x) Raise(o[x], amount);
      Lower(o[k], amount);
      for (int x = k - 1; x >= std::max(0, k - 15) && Sad(c + 3 * x, start) < kMatch; --x) Lower(o[x], 2);
      Lower(o[m], 2);
      for (int x = m + 1; x <= last && Sad(c + 3 * x, start) < kMatch; ++x) Lower(o[x], 2);
    }
  });
}

void Method5(const OcclusionLevel& inLevel) {
  const int amount = inLevel.mScale + 8;
  ForRows(inLevel, [amount](const uint8_t* c, uint8_t* o, int w) {
    for (int k = 0; k < w; ++k) {
      const int last = std::min(k + 7, w - 1);
      int m = k + 1;
      while (m <= last && Sad(c + 3 * m, c + 3 * k) >= kMatch) ++m;
      if (m > last) continue;
      for (int x = k + 1; x < m; ++x) Raise(o[x], amount);
    }
  });
}

void Method6(const OcclusionLevel& inLevel) {
  ForRows(inLevel, [](const uint8_t* c, uint8_t* o, int w) {
    for (int k = 0; k < w; ++k) {
      int m = k + 1;
      while (m < w && Sad(c + 3 * m, c + 3 * k) >= 24) ++m;
      if (m >= w) continue;
      for (int x = k + 1; x < m; ++x) Raise(o[x], 16);
    }
  });
}

void Method7(const OcclusionLevel& inLevel) {
  const int w = Width(inLevel), h = Height(inLevel);
  // The blur works on a private copy: the caller's image may share its pixels with others.
  Image blurred(uint32_t(w), uint32_t(h), PixelFormat_RGB);
  if (!blurred.IsValid()) return;
  if (!BoxBlurBuffer(2, uint32_t(w), uint32_t(h), uint32_t(inLevel.mColour->GetStride()),
                     uint32_t(blurred.GetStride()), 1, inLevel.mColour->GetPixels(), blurred.GetWritablePixels(),
                     nullptr))
    return;
  std::vector<float> sums(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    const uint8_t* c = blurred.GetRow(y);
    uint8_t* o = inLevel.mOutput->GetWritableRow(y);
    std::fill(sums.begin(), sums.end(), 0.0f);
    for (int k = 0; k < w; ++k) {
      const uint8_t* start = c + 3 * k;
      int best = -1, bestSad = 0;
      for (int m = k + 1; m < w; ++m) {
        const int sad = Sad(c + 3 * m, start);
        if (best < 0 || sad < bestSad) {
          best = m;
          bestSad = sad;
        }
      }
      if (best < 0 || bestSad >= kMatch) continue;
      const float strength = 1.0f - float(bestSad) / 32.0f;
      for (int x = k + 1; x < best; ++x)
        sums[size_t(x)] += std::min(float(Sad(start, c + 3 * x)) / 32.0f, 1.0f) * strength;
    }
    for (int x = 0; x < w; ++x) o[x] = uint8_t(std::clamp(int(std::trunc(4.0f * sums[size_t(x)])), 0, 255));
  }
}

// The rows of the code-based methods: for every code the last column where it occurred.
struct LastSeen {
  std::vector<int> mColumn = std::vector<int>(kCodes, kNever);
  void Reset() { std::fill(mColumn.begin(), mColumn.end(), kNever); }
};

bool WithinReach(int inPrevious, int inCurrent) {
  const int back = inCurrent - inPrevious;
  return back >= 2 && back <= 63;
}

void Method8(const OcclusionLevel& inLevel) {
  LastSeen last;
  ForRows(inLevel, [&last](const uint8_t* c, uint8_t* o, int w) {
    last.Reset();
    for (int j = 0; j < w; ++j) {
      const int code = Code(c + 3 * j);
      const int e = last.mColumn[size_t(code)];
      if (WithinReach(e, j))
        for (int x = e + 1; x < j; ++x) Raise(o[x], 32);
      last.mColumn[size_t(code)] = j;
    }
  });
}

void Method9(const OcclusionLevel& inLevel) {
  struct Entry {
    int mCode = -1;
    int mLast = 0;
  };
  ForRows(inLevel, [](const uint8_t* c, uint8_t* o, int w) {
    std::array<Entry, 3> ring{};
    int current = -1;
    for (int j = 0; j < w; ++j) {
      const int code = Code(c + 3 * j);
      if (current >= 0 && ring[size_t(current)].mCode == code) {
        ring[size_t(current)].mLast = j;
        continue;
      }
      for (Entry& entry : ring) {
        if (entry.mCode != code) continue;
        for (int x = entry.mLast + 1; x < j; ++x) Raise(o[x], 64);
        entry.mCode = -1;
      }
      // The new code takes a forgotten slot, else the one seen longest ago.
      int slot = 0;
      for (int i = 0; i < 3; ++i) {
        if (ring[size_t(i)].mCode < 0) {
          slot = i;
          break;
        }
        if (ring[size_t(i)].mLast < ring[size_t(slot)].mLast) slot = i;
      }
      ring[size_t(slot)] = {code, j};
      current = slot;
    }
  });
}

void Method10(const OcclusionLevel& inLevel) {
  std::vector<int64_t> cumulative;
  ForRows(inLevel, [&cumulative](const uint8_t* c, uint8_t* o, int w) {
    cumulative.assign(size_t(w), 0);
    for (int x = 1; x < w; ++x) cumulative[size_t(x)] = cumulative[size_t(x - 1)] + Sad(c + 3 * (x - 1), c + 3 * x);
    const double half = double(cumulative[size_t(w - 1)]) / 2.0;
    for (int x = 0; x < w; ++x) {
      if (half <= 0.0) {
        o[x] = 0;
        continue;
      }
      const double s = double(cumulative[size_t(x)]);
      const double tent = s <= half ? 255.0 * s / half : 510.0 - 255.0 * s / half;
      o[x] = uint8_t(std::clamp(std::trunc(tent), 0.0, 255.0));
    }
  });
}

void Method11(const OcclusionLevel& inLevel) {
  LastSeen last;
  ForRows(inLevel, [&last](const uint8_t* c, uint8_t* o, int w) {
    last.Reset();
    for (int j = 0; j < w; ++j) {
      const int code = Code(c + 3 * j);
      const int a = last.mColumn[size_t(code)];
      if (WithinReach(a, j)) {
        const uint8_t fill = uint8_t(std::min(255, std::max(16, o[a] + 1)));
        for (int x = a + 1; x < j; ++x) o[x] = std::max(o[x], fill);
      }
      last.mColumn[size_t(code)] = j;
    }
  });
}

void Method12(const OcclusionLevel& inLevel) {
  ForRows(inLevel, [](const uint8_t* c, uint8_t* o, int w) {
    int start = 0;
    int64_t sum[3] = {0, 0, 0};
    auto close = [&](int inEnd) {
      const int64_t length = inEnd - start;
      const uint8_t grey = uint8_t((sum[0] + sum[1] + sum[2]) / (3 * length));
      std::fill(o + start, o + inEnd, grey);
    };
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = c + 3 * x;
      if (x > start) {
        const int64_t length = x - start;
        const uint8_t mean[3] = {uint8_t(sum[0] / length), uint8_t(sum[1] / length), uint8_t(sum[2] / length)};
        if (Sad(p, mean) > kMatch) {
          close(x);
          start = x;
          sum[0] = sum[1] = sum[2] = 0;
        }
      }
      sum[0] += p[0];
      sum[1] += p[1];
      sum[2] += p[2];
    }
    if (w > 0) close(w);
  });
}

void Method13(const OcclusionLevel& inLevel) {
  std::vector<float> sums;
  ForRows(inLevel, [&sums](const uint8_t* c, uint8_t* o, int w) {
    sums.assign(size_t(w), 0.0f);
    for (int start = 0; start < w; ++start) {
      const uint8_t* s = c + 3 * start;
      // Walking leftwards, the weight of every match to the right of a column is known when the
      // column is reached: each column gains its fall-off times that total.
      float total = 0.0f;
      for (int l = w - 1; l > start; --l) {
        const int sad = Sad(s, c + 3 * l);
        if (total > 0.0f) {
          const float f = float(sad) / 128.0f;
          sums[size_t(l)] += total * std::min(f * f, 1.0f);
        }
        if (l >= start + 2 && sad < 16) total += 1.0f - float(sad) / 16.0f;
      }
    }
    for (int x = 0; x < w; ++x) o[x] = uint8_t(std::clamp(int(std::trunc(sums[size_t(x)])), 0, 255));
  });
}

void Method14(const OcclusionLevel& inLevel) {
  ForRows(inLevel, [](const uint8_t* c, uint8_t* o, int w) {
    for (int start = 0; start < w; ++start) {
      const uint8_t* s = c + 3 * start;
      for (int k = 1; k <= 3; ++k) {
        const int far = start + 2 * k + 1;
        if (far >= w) break;
        const int sadFar = Sad(s, c + 3 * far);
        if (sadFar >= kMatch) continue;
        const double gain = 32.0 * (1.0 - sadFar / 32.0) * std::min(Sad(s, c + 3 * (start + k)) / 32.0, 1.0);
        Raise(o[start + k], int(std::trunc(gain)));
      }
    }
  });
}

// The colour codes of the current input, kept between calls; processing thread only.
Image& CodeImage() {
  static Image* codes = new Image();
  return *codes;
}

const Image* MakeCodes(const Image& inColour) {
  Image& codes = CodeImage();
  const int w = int(inColour.GetWidth()), h = int(inColour.GetHeight());
  codes.Allocate(uint32_t(w), uint32_t(h), PixelFormat_UInt16);
  if (!codes.IsValid()) return nullptr;
  for (int y = 0; y < h; ++y) {
    const uint8_t* c = inColour.GetRow(y);
    uint16_t* out = reinterpret_cast<uint16_t*>(codes.GetWritableRow(y));
    for (int x = 0; x < w; ++x) out[x] = uint16_t(Code(c + 3 * x));
  }
  return &codes;
}

const uint16_t* CodeRow(const Image& inCodes, int inY) { return reinterpret_cast<const uint16_t*>(inCodes.GetRow(inY)); }

void Method15(const OcclusionLevel& inLevel) {
  const Image* codes = MakeCodes(*inLevel.mColour);
  if (!codes) return;
  const int w = Width(inLevel), h = Height(inLevel);
  LastSeen last;
  for (int y = 0; y < h; ++y) {
    const uint16_t* code = CodeRow(*codes, y);
    uint8_t* o = inLevel.mOutput->GetWritableRow(y);
    last.Reset();
    for (int j = 0; j < w; ++j) {
      const int e = last.mColumn[code[j]];
      if (WithinReach(e, j)) {
        for (int x = e + 1; x < j; ++x) Raise(o[x], 16);
        for (int x = e; x >= 0 && code[x] == code[j]; --x) Lower(o[x], 16);
        for (int x = j; x < w && code[x] == code[j]; ++x) Lower(o[x], 16);
      }
      last.mColumn[code[j]] = j;
    }
  }
}

void Method16(const OcclusionLevel& inLevel) {
  const Image* codes = MakeCodes(*inLevel.mColour);
  if (!codes) return;
  const int w = Width(inLevel), h = Height(inLevel);
  std::vector<int> table(kCodes, 128);
  LastSeen last;
  for (int y = 0; y < h; ++y) {
    const uint16_t* code = CodeRow(*codes, y);
    last.Reset();
    for (int j = 0; j < w; ++j) {
      const int d = code[j];
      const int e = last.mColumn[size_t(d)];
      if (WithinReach(e, j)) {
        for (int x = e + 1; x < j; ++x) {
          int& q = table[code[x]];
          if (q < table[size_t(d)] + 8) q = std::min(255, q + 1);
        }
        table[size_t(d)] = std::clamp(table[size_t(d)] - (j - e - 2), 0, 255);
      }
      last.mColumn[size_t(d)] = j;
    }
  }
  for (int y = 0; y < h; ++y) {
    const uint16_t* code = CodeRow(*codes, y);
    uint8_t* o = inLevel.mOutput->GetWritableRow(y);
    for (int x = 0; x < w; ++x) o[x] = uint8_t(table[code[x]]);
  }
}

}  // namespace

const OcclusionMethod kOcclusionMethods[kOcclusionTableSize] = {
    {"ProcessOcclusionMultiPhaseSpanning2D", true, 0, Method0},
    {"ProcessOcclusionMultiPhaseSpanningVertical", true, 0, Method1},
    {"ProcessOcclusionMultiPhaseSpanning", true, 0, Method2},
    {"ProcessOcclusionMultiPhaseSingleRun", true, 0, Method3},
    {"ProcessOcclusionMultiPhasePlusMinus", true, 128, Method4},
    {"ProcessOcclusionMultiPhase", true, 0, Method5},
    {"ProcessOcclusionFirstMatch", false, 0, Method6},
    {"ProcessOcclusionBestMatch", false, 0, Method7},
    {"ProcessOcclusionLimitedDistance", false, 0, Method8},
    {"ProcessOcclusionLimitedInterveningColours", false, 0, Method9},
    {"ProcessOcclusionCumulativeCenter", false, 0, Method10},
    {"ProcessOcclusionCenterCloser", false, 0, Method11},
    {"ProcessOcclusionSmoothRow", false, 0, Method12},
    {"ProcessOcclusionMidUp", false, 0, Method13},
    {"ProcessOcclusionMidUp2", false, 0, Method14},
    {"ProcessOcclusionPlusMinus", false, 128, Method15},
    {"ProcessOcclusionHistogramDirect", false, 0, Method16},
};

}  // namespace vek::gfx
