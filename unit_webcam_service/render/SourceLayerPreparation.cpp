// The one-time preparation of the high-quality source-and-depth task: blur map, repair of the
// colours at depth edges, and the layer list.
#include "unit_webcam_service/render/SourceLayerPreparation.h"

#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/io/ImageFiles.h"

#include "vek/Diagnostics.h"
#include "vek/PixelFormat.h"
#include "vek/StopWatch.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumora {

namespace {

using vek::gfx::Image;

constexpr int kPlainDraw = 9;       // no alpha blending, no resampling
constexpr int kResampledDraw = 10;  // no alpha blending, area resampling
// The mask stores growth levels in a byte.
constexpr int kLastLevel = 255;

void ReportTime(vek::StopWatch& ioWatch) {
  ioWatch.Stop();
  vek::DebugPrint("  Finished in %fms", double(float(ioWatch.GetStoppedMs())));
}

bool HasLayout(const Image& inImage, int32_t inFormat, uint32_t inWidth, uint32_t inHeight) {
  return inImage.IsValid() && inImage.GetFormat() == inFormat && inImage.GetWidth() == inWidth &&
         inImage.GetHeight() == inHeight && inImage.GetPixels() != nullptr;
}

// Row pointers of an image, for reads and writes by (x, y) in units of T.
template <class T>
struct Pixels {
  Pixels(const Image& inImage, int inChannels)
      : mBase(inImage.GetPixels()), mStride(inImage.GetStride()), mChannels(inChannels) {}
  T* At(int inX, int inY) const {
    return reinterpret_cast<T*>(const_cast<uint8_t*>(mBase) + int64_t(inY) * mStride) + int64_t(inX) * mChannels;
  }
  const uint8_t* mBase;
  int64_t mStride;
  int mChannels;
};

// Writable pixels of an image that this call may change (made private to the image first).
template <class T>
Pixels<T> Writable(Image& ioImage, int inChannels) {
  ioImage.MakeWritable();
  return Pixels<T>(ioImage, inChannels);
}

// Neighbourhood of (x, y) of the given radius, cut to the image.
struct Window {
  Window(int inX, int inY, int inRadius, int inWidth, int inHeight)
      : x0(std::max(0, inX - inRadius)), x1(std::min(inWidth - 1, inX + inRadius)),
        y0(std::max(0, inY - inRadius)), y1(std::min(inHeight - 1, inY + inRadius)) {}
  int x0, x1, y0, y1;
};

}  // namespace

bool CreateLayeredSourceDepth(const Image& inSource, const Image& inDepth, std::vector<SourceDepthLayer>& ioLayers,
                              Image& outBlurMap) {
  ioLayers.clear();
  Image colour = vek::gfx::RedrawImage(inSource, vek::gfx::PixelFormat_RGBA32f, 0, 0, 0, kPlainDraw);
  Image depth = vek::gfx::RedrawImage(inDepth, vek::gfx::PixelFormat_Float32, int(colour.GetWidth()),
                                      int(colour.GetHeight()), 0, kResampledDraw);
  Image mask(colour.GetWidth(), colour.GetHeight(), vek::gfx::PixelFormat_UInt8);
  mask.Clear();
  if (!colour.IsValid() || !depth.IsValid()) {
    vek::DebugPrint("ERROR: FAILED to initialize images");
    return false;
  }
  Image blur = GetBlurMap(colour);
  // At least 2: pictures under 100 pixels wide would otherwise get infinite radii.
  const int32_t widest = std::max(2, int32_t(double(colour.GetWidth()) * 0.01));
  ClipBlurMap(blur, 2, widest);
  if (!DeblurSourceImage(colour, depth, blur, mask)) return false;
  vek::gfx::SaveDiagnosticImage(colour, "ADJUSTED_SOURCE_IMAGE.tif");
  SourceDepthLayer layer;
  layer.mColour = std::move(colour);
  layer.mDepth = std::move(depth);
  layer.mDiscontinuityThreshold = 2;
  ioLayers.push_back(std::move(layer));
  outBlurMap = std::move(blur);
  return true;
}

Image GetBlurMap(const Image& inColour) {
  vek::DebugPrint("GetBlurMap");
  const int width = int(inColour.GetWidth()), height = int(inColour.GetHeight());
  if (!HasLayout(inColour, vek::gfx::PixelFormat_RGBA32f, uint32_t(width), uint32_t(height))) return Image();
  Image out(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_Float32);
  if (!out.GetPixels()) return Image();
  const Pixels<float> colour(inColour, 4);
  const Pixels<float> map = Writable<float>(out, 1);
  const double decay = 0.02 * double(width);

  for (int y = 0; y < height; ++y) {
    double m = 0.0;
    for (int x = 0; x < width; ++x) {
      if (y > 0) m = std::max(m, double(*map.At(x, y - 1)));
      m = m - m / decay;
      const float* c = colour.At(x, y);
      const Window w(x, y, 1, width, height);
      for (int yy = w.y0; yy <= w.y1; ++yy)
        for (int xx = w.x0; xx <= w.x1; ++xx) {
          const float* n = colour.At(xx, yy);
          const double contrast = (std::fabs(double(n[0]) - double(c[0])) + std::fabs(double(n[1]) - double(c[1])) +
                                   std::fabs(double(n[2]) - double(c[2]))) *
                                  0.5;
          m = std::max(m, contrast);
        }
      m = std::min(1.0, std::max(0.0, m));
      *map.At(x, y) = float(m);
    }
  }
  for (int y = height - 1; y >= 0; --y) {
    double m = 0.0;
    for (int x = width - 1; x >= 0; --x) {
      if (y < height - 1) m = std::max(m, double(*map.At(x, y + 1)));
      m = m - m / decay;
      if (m < 0.0) m = 0.0;
      m = std::max(m, double(*map.At(x, y)));
      *map.At(x, y) = float(m);
    }
  }
  BlurGreyImage(out, int32_t(double(width) * 0.005));
  vek::gfx::SaveDiagnosticImage(out, "BLUR_MAP.tif");
  return out;
}

bool ClipBlurMap(Image& ioMap, int32_t inHigh, int32_t inLow) {
  vek::DebugPrint("ClipBlurMap");
  const double high = 1.0 / double(inHigh), low = 1.0 / double(inLow);
  const int width = int(ioMap.GetWidth()), height = int(ioMap.GetHeight());
  if (HasLayout(ioMap, vek::gfx::PixelFormat_Float32, uint32_t(width), uint32_t(height))) {
    const Pixels<float> map = Writable<float>(ioMap, 1);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        float* v = map.At(x, y);
        *v = float(std::max(low, std::min(high, double(*v))));
      }
  }
  vek::DebugPrint("  Finished");
  return true;
}

bool BlurGreyImage(Image& ioImage, int32_t inRadius) {
  vek::DebugPrint("BlurGreyImage");
  vek::StopWatch watch;
  watch.Start();
  const int width = int(ioImage.GetWidth()), height = int(ioImage.GetHeight());
  if (HasLayout(ioImage, vek::gfx::PixelFormat_Float32, uint32_t(width), uint32_t(height))) {
    const int64_t r = std::max<int64_t>(0, inRadius);
    const Pixels<float> image = Writable<float>(ioImage, 1);
    std::vector<float> across(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
      for (int64_t x = 0; x < width; ++x) {
        const int64_t x0 = std::max<int64_t>(0, x - r), x1 = std::min<int64_t>(width - 1, x + r);
        double sum = 0.0;
        for (int64_t i = x0; i <= x1; ++i) sum += double(*image.At(int(i), y));
        across[size_t(y) * size_t(width) + size_t(x)] = float(sum / double(x1 - x0 + 1));
      }
    for (int64_t y = 0; y < height; ++y) {
      const int64_t y0 = std::max<int64_t>(0, y - r), y1 = std::min<int64_t>(height - 1, y + r);
      for (int x = 0; x < width; ++x) {
        double sum = 0.0;
        for (int64_t i = y0; i <= y1; ++i) sum += double(across[size_t(i) * size_t(width) + size_t(x)]);
        *image.At(x, int(y)) = float(sum / double(y1 - y0 + 1));
      }
    }
  }
  ReportTime(watch);
  return true;
}

bool DeblurSourceImage(Image& ioColour, const Image& inDepth, const Image& inBlurMap, Image& ioMask) {
  vek::DebugPrint("DeblurSourceImage");
  const uint32_t w = ioColour.GetWidth(), h = ioColour.GetHeight();
  // The four are read at the same positions: another size or format would be read past its end.
  if (!HasLayout(ioColour, vek::gfx::PixelFormat_RGBA32f, w, h) ||
      !HasLayout(inDepth, vek::gfx::PixelFormat_Float32, w, h) ||
      !HasLayout(inBlurMap, vek::gfx::PixelFormat_Float32, w, h) ||
      !HasLayout(ioMask, vek::gfx::PixelFormat_UInt8, w, h)) {
    vek::DebugPrint("  INVALID Image");
    return false;
  }
  const int width = int(w), height = int(h);
  const Pixels<float> colour = Writable<float>(ioColour, 4);
  const Pixels<float> depth(inDepth, 1), blur(inBlurMap, 1);
  const Pixels<uint8_t> mask = Writable<uint8_t>(ioMask, 1);
  std::vector<float> alpha(size_t(width) * size_t(height), 1.0f);
  auto alphaAt = [&](int inX, int inY) -> float& { return alpha[size_t(inY) * size_t(width) + size_t(inX)]; };
  const double step = 2.0 / std::ceil(0.05 * double(width));

  // The zone in the order it grew; level L is points[levels[L - 1].first, levels[L - 1].second).
  std::vector<std::pair<int, int>> points;
  std::vector<std::pair<size_t, size_t>> levels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double d = double(*depth.At(x, y));
      const Window n(x, y, 1, width, height);
      bool edge = false;
      for (int yy = n.y0; yy <= n.y1 && !edge; ++yy)
        for (int xx = n.x0; xx <= n.x1; ++xx)
          if (std::fabs(d - double(*depth.At(xx, yy))) >= step) {
            edge = true;
            break;
          }
      if (!edge) continue;
      alphaAt(x, y) = *blur.At(x, y);
      *mask.At(x, y) = 1;
      points.emplace_back(x, y);
    }
  levels.emplace_back(0, points.size());
  vek::DebugPrint("  Built initial map from discontinuities");

  for (int g = 2; g <= kLastLevel; ++g) {
    const auto [begin, end] = levels.back();
    const size_t first = points.size();
    for (size_t i = begin; i < end; ++i) {
      const Window around(points[i].first, points[i].second, 1, width, height);
      for (int ny = around.y0; ny <= around.y1; ++ny)
        for (int nx = around.x0; nx <= around.x1; ++nx) {
          if (*mask.At(nx, ny) != 0) continue;
          const double dn = double(*depth.At(nx, ny));
          float best = 1.0f;
          const Window m(nx, ny, 1, width, height);
          for (int my = m.y0; my <= m.y1; ++my)
            for (int mx = m.x0; mx <= m.x1; ++mx)
              if (*mask.At(mx, my) < g && std::fabs(double(*depth.At(mx, my)) - dn) < step)
                best = std::min(best, alphaAt(mx, my));
          if (!(best < 1.0f)) continue;
          const float v = *blur.At(nx, ny) + best;
          if (!(v < 1.0f)) continue;
          alphaAt(nx, ny) = v;
          *mask.At(nx, ny) = uint8_t(g);
          points.emplace_back(nx, ny);
        }
    }
    levels.emplace_back(first, points.size());
    if (first == points.size()) break;
  }
  vek::DebugPrint("  Grown to maximum extents");
  for (const auto& [x, y] : points) {
    float& a = alphaAt(x, y);
    if (a < 1.0f) a = std::max(0.0f, 2.0f * a - 1.0f);
  }
  vek::DebugPrint("  Oversaturated alpha");
  vek::gfx::SaveDiagnosticImage(ioColour, "ALPHA_SOURCE_IMAGE.tif");

  // Outermost level first, so inner pixels draw on colours already repaired.
  for (size_t level = levels.size(); level >= 1; --level) {
    const auto [begin, end] = levels[level - 1];
    for (size_t i = begin; i < end; ++i) {
      const auto [x, y] = points[i];
      const double dp = double(*depth.At(x, y));
      double sum[3] = {0.0, 0.0, 0.0}, weights = 0.0;
      const Window n(x, y, 4, width, height);
      for (int yy = n.y0; yy <= n.y1; ++yy)
        for (int xx = n.x0; xx <= n.x1; ++xx) {
          const uint8_t zone = *mask.At(xx, yy);
          if (zone != 0 && size_t(zone) <= level) continue;
          double weight = 1.0 - std::fabs(dp - double(*depth.At(xx, yy))) * 10.0;
          if (!(weight > 0.0)) continue;
          const float* c = colour.At(xx, yy);
          weight *= double(c[3]);
          for (int k = 0; k < 3; ++k) sum[k] += weight * double(c[k]);
          weights += weight;
        }
      if (!(weights > 0.0)) continue;
      const double a = double(alphaAt(x, y));
      float* own = colour.At(x, y);
      for (int k = 0; k < 3; ++k) own[k] = float(a * double(own[k]) + (1.0 - a) * (sum[k] / weights));
    }
  }
  ioMask.Clear();
  return true;
}

}  // namespace lumora
