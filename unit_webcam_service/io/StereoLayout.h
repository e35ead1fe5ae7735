// How the views of a 3D media frame are packed: side by side, above each other, on alternate
// rows, as a checkerboard or an anaglyph, a 2D image beside its depth map, or a grid of up to 64
// views, optionally with a projection. Read from and printed as short tags ("lrq", "s2d1", "2x2").
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/MBString.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vek::gfx {

// View ids: numbered views 0..n-1, and the two views of an image-plus-depth frame.
inline constexpr int32_t kViewImage2D = 0x10000;
inline constexpr int32_t kViewDepth = 0x10001;
// A depth map read from an XMP packet.
inline constexpr int32_t kViewXMPDepth = 0x10002;

inline constexpr int32_t kAnaglyphMode = 0x101;
inline constexpr int32_t kProjectionNone = -1;
inline constexpr int32_t kProjection360 = 0x10002;
inline constexpr int32_t kProjectionCylinder = 0x10003;
inline constexpr int32_t kProjectionCube = 0x10004;
inline constexpr int32_t kProjectionCube3x2 = 0x10005;

struct StereoLayout {
  int32_t mAnaglyphMode = 0;
  int32_t mColumns = 1;
  int32_t mRows = 1;
  bool mImagePlusDepth = false;
  bool mRowInterleaved = false;
  bool mColumnPairFlag = false;
  bool mSwapped = false;
  bool mSqueezed = false;
  bool mMirrored = false;
  bool mFlat2D = false;
  bool mCheckerboard = false;
  bool mReservedFlag = false;
  bool mSingleViewFallback = false;
  bool mGuessed = true;
  int32_t mProjection = kProjectionNone;
  int32_t mImageShare = 1;
  int32_t mDepthShare = 1;

  // The layout with no views (columns and rows 0) that a failed name gives.
  static StereoLayout Invalid();

  bool IsValid() const;
  // The number of views (columns x rows), 0 for an invalid shape.
  uint32_t GetViewCount() const;

  // Parses a tag text (UTF-8, any case); on failure the layout is left as it was.
  static bool Parse(StereoLayout& ioLayout, std::string_view inText, bool inRestrictPairs);
  // The layout of a media locator (file path or URL): its tag, else the registry's default.
  static StereoLayout FromLocator(const MBString& inLocator, bool inUseNameTags, bool inRestrictPairs);
  // The tag text; empty for an invalid layout.
  static std::string ToString(const StereoLayout& inLayout);
  // The factor the frame's pixel aspect is multiplied by when squeezed views are shown.
  static double GetAspectScale(const StereoLayout& inLayout);

  bool operator==(const StereoLayout&) const = default;
};

// The geometry of one view inside a frame.
struct StereoViewRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowStep = 1;  // rows of the frame between two rows of the view (2 on alternate rows)
  int32_t displayWidth = 0;
  int32_t displayHeight = 0;
  bool flipVertical = false;
  bool flipHorizontal = false;
  int32_t viewId = 0;
};

// One view image cut out of a frame.
struct StereoView {
  Image mImage;
  int32_t mViewId = 0;
};

// The pixel-aspect code of a frame size, taken from one view when the views are not squeezed.
int LookupAspectCodeForLayout(int inWidth, int inHeight, const StereoLayout& inLayout, bool* outFound);

std::vector<StereoViewRect> ComputeViewRects(uint32_t inWidth, uint32_t inHeight, const StereoLayout& inLayout);

// One image per view (at display size when inScaled, else at stored size with a pixel aspect that
// makes up for it); the depth view is 8-bit grey. Nothing for an invalid image.
std::vector<StereoView> SplitIntoViews(const Image& inImage, const StereoLayout& inLayout, bool inScaled);

}  // namespace vek::gfx
