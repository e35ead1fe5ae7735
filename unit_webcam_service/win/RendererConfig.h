// What a DirectShow source asks of its video renderers: the frame size and rate the locator
// requested, whether only exact sizes or only formats with alpha will do, and the accepted pixel
// formats in order of preference. The source keeps one and copies it into every renderer.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::ks {
struct VIDEO_STREAM_CONFIG_CAPS;
}

namespace lumora {

struct RendererConfig {
  int32_t mWidth = -1;   // -1: none requested
  int32_t mHeight = -1;
  double mFps = -1.0;
  bool mStrict = false;
  bool mTransparent = false;
  bool mAllowMjpeg = true;
  std::vector<int32_t> mFormats;  // empty: any

  bool WidthRequested() const { return mWidth > 0; }
  bool HeightRequested() const { return mHeight > 0; }
  bool FpsRequested() const { return mFps > 0.0; }
  // Formats without alpha are refused when transparency is asked for; otherwise the format must
  // be in the list, when there is one.
  bool FormatAllowed(int32_t inFormat) const;
  // Whether a frame of this size matches the requested width and height (those requested).
  bool SizeMatches(int64_t inWidth, int64_t inHeight) const;

  // Capture-format scoring against one capability of a device (its slowest and fastest rate come
  // from the longest and shortest frame interval).
  bool FpsFits(double inMediaFps, const platform::ks::VIDEO_STREAM_CONFIG_CAPS& inCaps) const;
  int FpsPenalty(double inMediaFps, const platform::ks::VIDEO_STREAM_CONFIG_CAPS& inCaps) const;
  int64_t SizePenalty(int64_t inWidth, int64_t inHeight) const;
};

}  // namespace lumora
