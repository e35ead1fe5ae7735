#include "unit_webcam_service/gfx/image/ImageRange.h"

#include "vek/Diagnostics.h"

#include <cfloat>
#include <cstring>

namespace vek::gfx {

namespace {

// Channels of one pixel and how many of them are colour (alpha, when present, is the last).
struct Layout {
  int channels;
  int colour;
};

Layout ColourLayout(int32_t inFormat) {
  const int channels = GetPixelFormatChannelCount(inFormat);
  return {channels, channels == 4 ? 3 : channels};
}

// Not NaN-propagating: NaN goes to 0, so the integer conversion below is always defined.
double Clamp01(double inValue) {
  if (!(inValue > 0.0)) return 0.0;
  return inValue > 1.0 ? 1.0 : inValue;
}

void Extend(ValueRange& ioRange, double inValue) {
  if (inValue < ioRange.first) ioRange.first = inValue;
  if (inValue > ioRange.second) ioRange.second = inValue;
}

template <typename T, typename Normalise>
void ScanRange(const Image& inImage, Normalise inNormalise, ValueRange& ioRange) {
  const Layout layout = ColourLayout(inImage.GetFormat());
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y) {
    const uint8_t* row = inImage.GetRow(int(y));
    for (uint32_t x = 0; x < inImage.GetWidth(); ++x) {
      for (int c = 0; c < layout.colour; ++c) {
        T value;
        std::memcpy(&value, row + (size_t(x) * layout.channels + c) * sizeof(T), sizeof(T));
        Extend(ioRange, inNormalise(value));
      }
    }
  }
}

// Rewrites every colour channel of every pixel with inMap.
template <typename T, typename Map>
void MapChannels(Image& ioImage, Map inMap) {
  uint8_t* first = ioImage.GetWritablePixels();
  if (!first) return;
  const Layout layout = ColourLayout(ioImage.GetFormat());
  const int64_t stride = ioImage.GetStride();
  for (uint32_t y = 0; y < ioImage.GetHeight(); ++y) {
    uint8_t* row = first + int64_t(y) * stride;
    for (uint32_t x = 0; x < ioImage.GetWidth(); ++x) {
      for (int c = 0; c < layout.colour; ++c) {
        uint8_t* at = row + (size_t(x) * layout.channels + c) * sizeof(T);
        T value;
        std::memcpy(&value, at, sizeof(T));
        value = inMap(value);
        std::memcpy(at, &value, sizeof(T));
      }
    }
  }
}

// The three fields of a 5-6-5 word expanded to 8 bits and scaled to 0..1.
struct Fields565 {
  double r, g, b;
};
Fields565 Expand565(uint16_t inValue) {
  return {((inValue >> 8) & 0xF8) / 255.0, ((inValue >> 3) & 0xFC) / 255.0, ((inValue << 3) & 0xFF) / 255.0};
}

// The complement is taken in Wide (floats in double precision, stored back as float).
template <typename T, typename Wide>
void InvertRows(Image& ioImage, Wide inMaximum) {
  uint8_t* first = ioImage.GetWritablePixels();
  const int64_t count = int64_t(ioImage.GetWidth()) * GetPixelFormatChannelCount(ioImage.GetFormat());
  for (uint32_t y = 0; y < ioImage.GetHeight(); ++y) {
    T* row = reinterpret_cast<T*>(first + int64_t(y) * ioImage.GetStride());
    for (int64_t i = 0; i < count; ++i) row[i] = T(inMaximum - Wide(row[i]));
  }
}

}  // namespace

ValueRange GetEmptyValueRange() { return {DBL_MAX, -DBL_MAX}; }

ValueRange GetImageRange(const Image& inImage) {
  ValueRange range = GetEmptyValueRange();
  if (!inImage.GetData()) return range;
  switch (inImage.GetFormat()) {
    case PixelFormat_RGBA:
    case PixelFormat_BGRA:
    case PixelFormat_RGB:
    case PixelFormat_BGR: ScanRange<uint8_t>(inImage, [](uint8_t v) { return v / 255.0; }, range); break;
    case PixelFormat_UInt8:
    case PixelFormat_Alpha8: ScanRange<uint8_t>(inImage, [](uint8_t v) { return v * 256.0 / 65535.0; }, range); break;
    case PixelFormat_UInt16:
    case PixelFormat_RGBA16:
    case PixelFormat_BGRA16:
    case PixelFormat_RGB16:
    case PixelFormat_BGR16: ScanRange<uint16_t>(inImage, [](uint16_t v) { return v / 65535.0; }, range); break;
    case PixelFormat_Float32:
    case PixelFormat_RGBA32f:
    case PixelFormat_BGRA32f:
    case PixelFormat_RGB32f:
    case PixelFormat_BGR32f: ScanRange<float>(inImage, [](float v) { return double(v); }, range); break;
    case PixelFormat_Double64: ScanRange<double>(inImage, [](double v) { return v; }, range); break;
    case PixelFormat_RGB565:
    case PixelFormat_RGBA5551:
    case PixelFormat_RGBA4444:
      // One packed word per pixel, read as 5-6-5 whatever the real field widths.
      for (uint32_t y = 0; y < inImage.GetHeight(); ++y) {
        const uint8_t* row = inImage.GetRow(int(y));
        for (uint32_t x = 0; x < inImage.GetWidth(); ++x) {
          uint16_t word;
          std::memcpy(&word, row + 2 * size_t(x), 2);
          const Fields565 f = Expand565(word);
          Extend(range, f.r);
          Extend(range, f.g);
          Extend(range, f.b);
        }
      }
      break;
    default: AssertionFailure(false, "ImageUtils", 627, "false"); break;
  }
  return range;
}

void Image::ApplyRange(double inOffset, double inScale) {
  if (!mData) return;
  const double o = inOffset, s = inScale;
  switch (mDescriptor.mFormat) {
    case PixelFormat_RGBA:
    case PixelFormat_BGRA:
    case PixelFormat_RGB:
    case PixelFormat_BGR:
      MapChannels<uint8_t>(*this, [o, s](uint8_t v) { return uint8_t(Clamp01((v / 255.0 - o) * s) * 255.0); });
      break;
    case PixelFormat_UInt16:
    case PixelFormat_RGBA16:
    case PixelFormat_BGRA16:
    case PixelFormat_RGB16:
    case PixelFormat_BGR16:
      MapChannels<uint16_t>(*this, [o, s](uint16_t v) { return uint16_t(Clamp01((v / 65535.0 - o) * s) * 65535.0); });
      break;
    case PixelFormat_UInt8:
      MapChannels<uint8_t>(*this, [o, s](uint8_t v) {
        return uint8_t(uint32_t(Clamp01((v * 256.0 / 65535.0 - o) * s) * 65535.0) >> 8);
      });
      break;
    case PixelFormat_RGB565:
    case PixelFormat_RGBA5551:
    case PixelFormat_RGBA4444: {
      uint8_t* first = GetWritablePixels();
      if (!first) return;
      for (uint32_t y = 0; y < mDescriptor.mHeight; ++y) {
        uint8_t* row = first + int64_t(y) * mDescriptor.mStride;
        for (uint32_t x = 0; x < mDescriptor.mWidth; ++x) {
          uint16_t word;
          std::memcpy(&word, row + 2 * size_t(x), 2);
          const Fields565 f = Expand565(word);
          const uint32_t r = uint32_t(Clamp01((f.r - o) * s) * 255.0);
          const uint32_t g = uint32_t(Clamp01((f.g - o) * s) * 255.0);
          const uint32_t b = uint32_t(Clamp01((f.b - o) * s) * 255.0);
          word = uint16_t((r >> 3) << 11 | (g & 0xFC) << 3 | b >> 3);
          std::memcpy(row + 2 * size_t(x), &word, 2);
        }
      }
      break;
    }
    case PixelFormat_Float32:
    case PixelFormat_RGBA32f:
    case PixelFormat_BGRA32f:
    case PixelFormat_RGB32f:
    case PixelFormat_BGR32f: MapChannels<float>(*this, [o, s](float v) { return float((v - o) * s); }); break;
    case PixelFormat_Double64: MapChannels<double>(*this, [o, s](double v) { return (v - o) * s; }); break;
    case PixelFormat_Alpha8: break;
    default: AssertionFailure(false, "ImageUtils", 716, "false"); break;
  }
}

ValueRange NormaliseImageRange(Image& ioImage, bool inForce) {
  if (!inForce && !PixelFormatIsFloat(ioImage.GetFormat())) return GetEmptyValueRange();
  const ValueRange range = GetImageRange(ioImage);
  double offset = 0.0, scale = 1.0;
  if (range.first <= range.second) {
    offset = range.first;
    if (range.second != range.first) scale = 1.0 / (range.second - range.first);
  }
  ioImage.ApplyRange(offset, scale);
  return range;
}

bool InvertImage(Image& ioImage) {
  if (!ioImage.GetData()) return false;
  switch (GetPixelFormatChannelType(ioImage.GetFormat())) {
    case PixelChannelType_UInt8:
      if (!ioImage.GetWritablePixels()) return false;
      InvertRows<uint8_t, int>(ioImage, 255);
      return true;
    case PixelChannelType_UInt16:
      if (!ioImage.GetWritablePixels()) return false;
      InvertRows<uint16_t, int>(ioImage, 65535);
      return true;
    case PixelChannelType_Float32:
      if (!ioImage.GetWritablePixels()) return false;
      InvertRows<float, double>(ioImage, 1.0);
      return true;
    case PixelChannelType_Float64:
      if (!ioImage.GetWritablePixels()) return false;
      InvertRows<double, double>(ioImage, 1.0);
      return true;
    default: return false;
  }
}

}  // namespace vek::gfx
