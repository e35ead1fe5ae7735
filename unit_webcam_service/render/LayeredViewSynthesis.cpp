// Span splatting of colour-and-depth layers into one view and the two finishing passes. Positions
// and depths are doubles, colours single-precision floats, as the bins store them.
#include "unit_webcam_service/render/LayeredViewSynthesis.h"

#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/render/GUIRenderer.h"

#include "vek/Diagnostics.h"
#include "vek/PixelFormat.h"
#include "vek/StopWatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumora {

namespace {

using vek::gfx::Image;

// Drawn without alpha blending, no resampling.
constexpr int kSynthesisPlainDraw = 9;
constexpr double kPickedDepth = -10000.0;

void ReportTime(vek::StopWatch& ioWatch) {
  ioWatch.Stop();
  vek::DebugPrint("  Finished in %fms", double(float(ioWatch.GetStoppedMs())));
}

// The base shift H, the offset shift V and the depth shift K of a view.
struct ViewGeometry {
  double mBase, mOffset, mDepthShift;
  ViewGeometry(int32_t inViewIndex, int32_t inViewCount, double inStrength, double inConvergence, uint32_t inWidth) {
    mBase = inStrength * 0.05 * double(inWidth);
    mOffset = ViewShift(-mBase * inConvergence, uint32_t(inViewIndex), uint32_t(inViewCount));
    mDepthShift = ViewShift(mBase, uint32_t(inViewIndex), uint32_t(inViewCount));
  }
};

inline const float* FloatRow(const Image& inImage, int inY) {
  return reinterpret_cast<const float*>(inImage.GetRow(inY));
}

inline bool HasLayout(const Image& inImage, int32_t inFormat, uint32_t inWidth, uint32_t inHeight) {
  return inImage.GetFormat() == inFormat && inImage.GetWidth() == inWidth && inImage.GetHeight() == inHeight &&
         inImage.IsValid() && inImage.GetPixels() != nullptr;
}

// The layer image in the format the rendering reads. One that has it already is taken as it is:
// a redraw into the same format would only copy it (drawn without blending, no resampling).
Image InWorkingFormat(const Image& inImage, int32_t inFormat) {
  if (inImage.GetFormat() == inFormat && inImage.IsValid() && inImage.GetPixels()) return inImage;
  return vek::gfx::RedrawImage(inImage, inFormat, 0, 0, 0, kSynthesisPlainDraw);
}

// New colours of the pixels of one sweep or pass, written into the view when it ends, so that
// every read of the sweep sees the view as it was when the sweep began.
struct PendingPixel {
  uint32_t mEntry;
  float mRGBA[4];
};

// Row pointers of a writable float image, for reads and writes by (x, y).
struct FloatPixels {
  explicit FloatPixels(Image& ioImage, int inChannels)
      : mBase(ioImage.GetWritablePixels()), mStride(ioImage.GetStride()), mChannels(inChannels) {}
  float* At(int inX, int inY) const {
    return reinterpret_cast<float*>(mBase + int64_t(inY) * mStride) + int64_t(inX) * mChannels;
  }
  uint8_t* mBase;
  int64_t mStride;
  int mChannels;
};

void Append(FragmentBin* ioBins, int32_t inBinCount, double inBin, const Fragment& inFragment) {
  if (!(inBin >= 0.0 && inBin < double(inBinCount))) return;
  FragmentBin& bin = ioBins[int64_t(inBin)];
  if (bin.mCount < FragmentBin::kCapacity) {
    bin.mFragments[bin.mCount++] = inFragment;
    return;
  }
  // A full bin keeps its nearest fragments: only the front of a pixel shows.
  int farthest = 0;
  for (int i = 1; i < FragmentBin::kCapacity; ++i)
    if (bin.mFragments[i].mDepth < bin.mFragments[farthest].mDepth) farthest = i;
  if (inFragment.mDepth > bin.mFragments[farthest].mDepth) bin.mFragments[farthest] = inFragment;
}

Fragment Mix(const SplatSample& inPrevious, const SplatSample& inCurrent, double inT) {
  Fragment f;
  f.mRed = float(double(inPrevious.mColour[0]) * (1.0 - inT) + double(inCurrent.mColour[0]) * inT);
  f.mGreen = float(double(inPrevious.mColour[1]) * (1.0 - inT) + double(inCurrent.mColour[1]) * inT);
  f.mBlue = float(double(inPrevious.mColour[2]) * (1.0 - inT) + double(inCurrent.mColour[2]) * inT);
  f.mAlpha = float(double(inPrevious.mColour[3]) * (1.0 - inT) + double(inCurrent.mColour[3]) * inT);
  f.mDepth = inPrevious.mDepth + (inCurrent.mDepth - inPrevious.mDepth) * inT;
  return f;
}

Fragment PreviousWithAlpha(const SplatSample& inPrevious, double inAlpha) {
  Fragment f;
  f.mRed = inPrevious.mColour[0];
  f.mGreen = inPrevious.mColour[1];
  f.mBlue = inPrevious.mColour[2];
  f.mAlpha = float(inAlpha);
  f.mDepth = inPrevious.mDepth;
  return f;
}

Image RenderConverted(int32_t inViewIndex, int32_t inViewCount, double inStrength, double inConvergence,
                      const std::vector<SourceDepthLayer>& inLayers, Image& ioViewDepth) {
  vek::DebugPrint("RenderViewFromLayeredSourceDepth");
  vek::StopWatch watch;
  watch.Start();
  const uint32_t width = inLayers[0].mColour.GetWidth(), height = inLayers[0].mColour.GetHeight();
  for (const SourceDepthLayer& layer : inLayers) {
    if (!HasLayout(layer.mColour, vek::gfx::PixelFormat_RGBA32f, width, height) ||
        !HasLayout(layer.mDepth, vek::gfx::PixelFormat_Float32, width, height)) {
      vek::DebugPrint("  ERROR: Bad layer format or size");
      return Image();
    }
  }
  Image view(width, height, vek::gfx::PixelFormat_RGBA32f);
  Image viewDepth(width, height, vek::gfx::PixelFormat_Float32);
  if (!view.GetPixels() || !viewDepth.GetPixels()) return Image();
  viewDepth.Clear();
  ioViewDepth = std::move(viewDepth);

  const ViewGeometry geometry(inViewIndex, inViewCount, inStrength, inConvergence, width);
  const double largestShift = std::ceil(
      std::max(std::fabs((1.0 - inConvergence) * geometry.mBase), std::fabs(inConvergence * geometry.mBase)));
  std::vector<FragmentBin> bins(width);
  vek::DebugPrint("  Creating view");

  FloatPixels viewPixels(view, 4), depthPixels(ioViewDepth, 1);
  for (uint32_t y = 0; y < height; ++y) {
    for (FragmentBin& bin : bins) bin.mCount = 0;
    for (size_t l = 0; l < inLayers.size(); ++l) {
      const float* colour = FloatRow(inLayers[l].mColour, int(y));
      const float* depth = FloatRow(inLayers[l].mDepth, int(y));
      const double bias = 0.001 * double(l);
      const double threshold = double(inLayers[l].mDiscontinuityThreshold);
      SplatSample previous;
      bool start = true;
      for (uint32_t x = 0; x < width; ++x) {
        SplatSample current;
        std::memcpy(current.mColour, colour + 4 * x, sizeof current.mColour);
        current.mDepth = double(depth[x]);
        current.mPosition = double(x) + geometry.mOffset + current.mDepth * geometry.mDepthShift;
        const bool discontinuity = std::fabs(current.mDepth - previous.mDepth) * largestShift >= threshold;
        SplatSample from = previous, to = current;
        from.mDepth -= bias;
        to.mDepth -= bias;
        SplatSpan(bins.data(), int32_t(width), from, to, start, discontinuity);
        previous = current;
        start = discontinuity || x == 0;
      }
    }
    // Front to back; a fragment once used is pushed behind everything.
    for (uint32_t j = 0; j < width; ++j) {
      FragmentBin& bin = bins[j];
      float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;
      float* pixelDepth = depthPixels.At(int(j), int(y));
      for (int n = 0; n < bin.mCount; ++n) {
        int pick = 0;
        for (int i = 1; i < bin.mCount; ++i)
          if (bin.mFragments[i].mDepth > bin.mFragments[pick].mDepth) pick = i;
        Fragment& f = bin.mFragments[pick];
        if (f.mAlpha > 0.0f) {
          const float weight = f.mAlpha * (1.0f - alpha);
          const float total = alpha + weight;
          red = (f.mRed * weight + red * alpha) / total;
          green = (f.mGreen * weight + green * alpha) / total;
          blue = (f.mBlue * weight + blue * alpha) / total;
          *pixelDepth = float((f.mDepth * weight + *pixelDepth * alpha) / total);
          alpha = total;
          if (total >= 1.0f) break;
        }
        f.mDepth = kPickedDepth;
      }
      float* out = viewPixels.At(int(j), int(y));
      out[0] = red;
      out[1] = green;
      out[2] = blue;
      out[3] = alpha;
    }
  }
  ReportTime(watch);
  return view;
}

// A ring of pixel indices in which unfinished entries are appended again for the next sweep.
class PixelRing {
public:
  explicit PixelRing(std::vector<uint32_t> inEntries)
      : mCapacity(2 * uint64_t(inEntries.size())), mWrite(inEntries.size()) {
    inEntries.resize(mCapacity);
    mEntries = std::move(inEntries);
  }
  uint64_t Read() const { return mRead; }
  uint64_t Write() const { return mWrite; }
  uint32_t At(uint64_t inIndex) const { return mEntries[inIndex % mCapacity]; }
  void Append(uint32_t inEntry) { mEntries[mWrite++ % mCapacity] = inEntry; }
  void SetRead(uint64_t inRead) { mRead = inRead; }

private:
  uint64_t mCapacity;
  uint64_t mRead = 0;
  uint64_t mWrite;
  std::vector<uint32_t> mEntries;
};

}  // namespace

void SplatSpan(FragmentBin* ioBins, int32_t inBinCount, const SplatSample& inPrevious, const SplatSample& inCurrent,
               bool inStart, bool inDiscontinuity) {
  const double s = inPrevious.mPosition;
  // Across a depth step the previous sample is drawn alone, one pixel wide.
  const double e = inDiscontinuity ? s + 1.0 : inCurrent.mPosition;
  if (!(e > s)) return;  // folded behind (or not a number)
  const double i0 = std::floor(s), i1 = std::floor(e);
  const double f0 = s - i0, f1 = e - i1;

  if (inStart) {
    if (i0 < i1) {
      Append(ioBins, inBinCount, i0, PreviousWithAlpha(inPrevious, (1.0 - f0) * double(inPrevious.mColour[3])));
    } else {
      Fragment f = Mix(inPrevious, inCurrent, (1.0 - f1) / (1.0 - f0));
      f.mAlpha = float(double(f.mAlpha) * (1.0 - f0));
      Append(ioBins, inBinCount, i0, f);
    }
  }
  if (inDiscontinuity) {
    Append(ioBins, inBinCount, i1, PreviousWithAlpha(inPrevious, double(inPrevious.mColour[3]) * f1));
    return;
  }
  if (i1 == i0 + 1.0) {
    const double t = f0 >= f1 ? 1.0 - f1 : (f1 - f0) * 0.5 + (1.0 - f1);
    Append(ioBins, inBinCount, i1, Mix(inPrevious, inCurrent, t));
  } else if (i1 >= i0 + 2.0) {
    const double length = e - s - 1.0;
    Append(ioBins, inBinCount, i0 + 1.0, Mix(inPrevious, inCurrent, (1.0 - f0) * 0.5 / length));
    // Only the interior bins inside the row: a long span off the row costs nothing.
    const double first = std::max(i0 + 2.0, 0.0), last = std::min(i1 - 1.0, double(inBinCount) - 1.0);
    for (double k = first; k <= last; k += 1.0)
      Append(ioBins, inBinCount, k, Mix(inPrevious, inCurrent, (k - s - 0.5) / length));
    Append(ioBins, inBinCount, i1, Mix(inPrevious, inCurrent, (length - 0.5 * f1) / length * f1 + (1.0 - f1)));
  }
}

Image RenderViewFromLayeredSourceDepth(int32_t inViewIndex, int32_t inViewCount, double inStrength,
                                       double inConvergence, const std::vector<SourceDepthLayer>& inLayers,
                                       Image& ioViewDepth) {
  if (inLayers.empty()) return Image();
  // Every layer in the working formats; the rendering only reads them.
  std::vector<SourceDepthLayer> converted;
  converted.reserve(inLayers.size());
  for (const SourceDepthLayer& layer : inLayers) {
    SourceDepthLayer copy;
    copy.mColour = InWorkingFormat(layer.mColour, vek::gfx::PixelFormat_RGBA32f);
    copy.mDepth = InWorkingFormat(layer.mDepth, vek::gfx::PixelFormat_Float32);
    copy.mDiscontinuityThreshold = layer.mDiscontinuityThreshold;
    if (!copy.mColour.IsValid()) vek::DebugPrint("RenderViewFromLayeredSourceDepth: CONVERT SOURCE IMAGE FAILED");
    if (!copy.mDepth.IsValid()) vek::DebugPrint("RenderViewFromLayeredSourceDepth: CONVERT DEPTH IMAGE FAILED");
    converted.push_back(std::move(copy));
  }
  return RenderConverted(inViewIndex, inViewCount, inStrength, inConvergence, converted, ioViewDepth);
}

bool FillViewHoles(Image& ioView) {
  vek::DebugPrint("FillViewHoles");
  vek::StopWatch watch;
  watch.Start();
  const int width = int(ioView.GetWidth()), height = int(ioView.GetHeight());
  if (ioView.GetFormat() != vek::gfx::PixelFormat_RGBA32f || !ioView.GetPixels()) {
    ReportTime(watch);
    return true;
  }
  FloatPixels view(ioView, 4);
  std::vector<PendingPixel> pending;
  std::vector<uint32_t> holes;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (view.At(x, y)[3] < 1.0f) holes.push_back(uint32_t(y) * uint32_t(width) + uint32_t(x));

  PixelRing ring(std::move(holes));
  while (ring.Write() > ring.Read()) {
    const uint64_t begin = ring.Read(), end = ring.Write();
    uint64_t resolved = 0;
    for (uint64_t i = begin; i < end; ++i) {
      const uint32_t entry = ring.At(i);
      const int x = int(entry % uint32_t(width)), y = int(entry / uint32_t(width));
      bool reachable = false;
      for (int yy = std::max(0, y - 1); yy <= std::min(height - 1, y + 1) && !reachable; ++yy)
        for (int xx = std::max(0, x - 1); xx <= std::min(width - 1, x + 1); ++xx)
          if (double(view.At(xx, yy)[3]) > 0.95) {
            reachable = true;
            break;
          }
      if (!reachable) {
        ring.Append(entry);
        continue;
      }
      double sum[3] = {0.0, 0.0, 0.0}, alphaSum = 0.0;
      for (int yy = std::max(0, y - 3); yy <= std::min(height - 1, y + 3); ++yy)
        for (int xx = std::max(0, x - 3); xx <= std::min(width - 1, x + 3); ++xx) {
          const float* p = view.At(xx, yy);
          for (int c = 0; c < 3; ++c) sum[c] += double(p[c]) * double(p[3]);
          alphaSum += double(p[3]);
        }
      PendingPixel out{entry, {0.0f, 0.0f, 0.0f, 1.0f}};
      for (int c = 0; c < 3; ++c) out.mRGBA[c] = alphaSum == 0.0 ? 0.0f : float(sum[c] / alphaSum);
      pending.push_back(out);
      ++resolved;
    }
    for (const PendingPixel& p : pending)
      std::memcpy(view.At(int(p.mEntry % uint32_t(width)), int(p.mEntry / uint32_t(width))), p.mRGBA, sizeof p.mRGBA);
    pending.clear();
    ring.SetRead(end);
    if (resolved == 0 && ring.Write() > ring.Read()) {
      vek::DebugPrint("WARNING: %d pixels not resolved!", int(ring.Write() - ring.Read()));
      break;
    }
  }
  ReportTime(watch);
  return true;
}

bool BlurDepthDiscontinuities(Image& ioView, int32_t inViewIndex, int32_t inViewCount, double inStrength,
                              double inConvergence, const Image& inViewDepth, const Image& inBlurMap,
                              const Image& inLayerDepth, int32_t inDiscontinuityThreshold) {
  vek::DebugPrint("BlurDepthDiscontinuities");
  vek::StopWatch watch;
  watch.Start();
  const int width = int(ioView.GetWidth()), height = int(ioView.GetHeight());
  const uint32_t layerWidth = inLayerDepth.GetWidth(), layerHeight = inLayerDepth.GetHeight();
  // Images that do not fit each other are left alone rather than read past their ends.
  if (!HasLayout(ioView, vek::gfx::PixelFormat_RGBA32f, uint32_t(width), uint32_t(height)) ||
      !HasLayout(inViewDepth, vek::gfx::PixelFormat_Float32, uint32_t(width), uint32_t(height)) ||
      !HasLayout(inLayerDepth, vek::gfx::PixelFormat_Float32, layerWidth, layerHeight) ||
      !HasLayout(inBlurMap, vek::gfx::PixelFormat_Float32, layerWidth, layerHeight)) {
    ReportTime(watch);
    return true;
  }
  std::vector<uint8_t> levels(size_t(width) * size_t(height), 0);
  const double step = double(inDiscontinuityThreshold) / std::ceil(0.05 * double(width));
  const ViewGeometry geometry(inViewIndex, inViewCount, inStrength, inConvergence, uint32_t(width));

  for (int y = 0; y < int(layerHeight); ++y) {
    const float* depthRow = FloatRow(inLayerDepth, y);
    const float* blurRow = FloatRow(inBlurMap, y);
    for (int x = 0; x < int(layerWidth); ++x) {
      const double d = double(depthRow[x]);
      bool frontEdge = false;
      for (int yy = std::max(0, y - 1); yy <= std::min(int(layerHeight) - 1, y + 1) && !frontEdge; ++yy) {
        const float* row = FloatRow(inLayerDepth, yy);
        for (int xx = std::max(0, x - 1); xx <= std::min(int(layerWidth) - 1, x + 1); ++xx)
          if (d - double(row[xx]) >= step) {
            frontEdge = true;
            break;
          }
      }
      if (!frontEdge) continue;
      const double px = double(x) + geometry.mOffset + d * geometry.mDepthShift;
      const double radius = 1.0 / double(blurRow[x]);
      if (!(radius > 0.0)) continue;
      const double left = std::max(0.0, std::floor(px - radius)), right = std::min(double(width - 1), std::ceil(px + radius));
      const double top = std::max(0.0, std::floor(double(y) - radius));
      const double bottom = std::min(double(height - 1), std::ceil(double(y) + radius));
      if (!(left <= right && top <= bottom)) continue;
      for (int yy = int(top); yy <= int(bottom); ++yy) {
        const float* viewDepthRow = FloatRow(inViewDepth, yy);
        for (int xx = int(left); xx <= int(right); ++xx) {
          if (double(viewDepthRow[xx]) - d >= step) continue;  // a nearer surface
          const double dy = double(yy - y), dx = double(xx) - px;
          const double distance = std::sqrt(dy * dy + dx * dx);
          if (!(distance < radius)) continue;
          const double value = radius - distance + 0.5;
          const uint8_t level = value >= 255.0 ? 255 : uint8_t(int(value));
          uint8_t& stored = levels[size_t(yy) * size_t(width) + size_t(xx)];
          stored = std::max(stored, level);
        }
      }
    }
  }

  std::vector<uint32_t> entries;
  for (size_t i = 0; i < levels.size(); ++i)
    if (levels[i] >= 1) entries.push_back(uint32_t(i));
  FloatPixels view(ioView, 4);
  std::vector<PendingPixel> pending;
  PixelRing ring(std::move(entries));
  for (int pass = 1; ring.Write() > ring.Read(); ++pass) {
    const uint64_t begin = ring.Read(), end = ring.Write();
    for (uint64_t i = begin; i < end; ++i) {
      const uint32_t entry = ring.At(i);
      if (levels[entry] > pass) ring.Append(entry);
      const int x = int(entry % uint32_t(width)), y = int(entry / uint32_t(width));
      double sum[3] = {0.0, 0.0, 0.0}, alphaSum = 0.0;
      int count = 0;
      for (int yy = std::max(0, y - 1); yy <= std::min(height - 1, y + 1); ++yy)
        for (int xx = std::max(0, x - 1); xx <= std::min(width - 1, x + 1); ++xx) {
          const float* p = view.At(xx, yy);
          for (int c = 0; c < 3; ++c) sum[c] += double(p[c]) * double(p[3]);
          alphaSum += double(p[3]);
          ++count;
        }
      if (alphaSum == 0.0) continue;
      PendingPixel out{entry, {}};
      for (int c = 0; c < 3; ++c) out.mRGBA[c] = float(sum[c] / alphaSum);
      out.mRGBA[3] = float(alphaSum / double(count));
      pending.push_back(out);
    }
    for (const PendingPixel& p : pending)
      std::memcpy(view.At(int(p.mEntry % uint32_t(width)), int(p.mEntry / uint32_t(width))), p.mRGBA, sizeof p.mRGBA);
    pending.clear();
    ring.SetRead(end);
  }
  ReportTime(watch);
  return true;
}

}  // namespace lumora
