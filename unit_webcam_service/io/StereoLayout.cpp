#include "unit_webcam_service/io/StereoLayout.h"

#include "unit_webcam_service/io/FormatSupport.h"
#include "vek/Path.h"
#include "vek/Registry.h"

#include <array>
#include <utility>

namespace vek::gfx {

namespace {

constexpr uint32_t kMaxViews = 64;

bool StartsWith(std::string_view inText, std::string_view inPrefix) {
  return inText.substr(0, inPrefix.size()) == inPrefix;
}

// Tag aliases, applied in this order, each to its first occurrence. Built once (a function-local
// static, so the first use from several threads is safe).
const std::array<std::pair<std::string, std::string>, 6>& Aliases() {
  static const std::array<std::pair<std::string, std::string>, 6> table = {{
      {"3di", "oeq"},
      {"3dir", "eoq"},
      {"ab", "z1x2"},
      {"ba", "z1x2r"},
      {"lr", "z2x1"},
      {"rl", "z2x1r"},
  }};
  return table;
}

bool IsDigit(char inChar) { return inChar >= '0' && inChar <= '9'; }

// A run of decimal digits at the cursor (0 when none); saturates instead of wrapping.
uint32_t ReadNumber(const std::string& inText, size_t& ioCursor) {
  uint64_t value = 0;
  while (ioCursor < inText.size() && IsDigit(inText[ioCursor])) {
    value = value * 10 + uint64_t(inText[ioCursor] - '0');
    if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
    ++ioCursor;
  }
  return uint32_t(value);
}

StereoLayout SingleView(int32_t inProjection) {
  StereoLayout layout;
  layout.mProjection = inProjection;
  return layout;
}

}  // namespace

StereoLayout StereoLayout::Invalid() {
  StereoLayout layout;
  layout.mColumns = 0;
  layout.mRows = 0;
  return layout;
}

uint32_t StereoLayout::GetViewCount() const {
  const uint64_t count = uint64_t(uint32_t(mColumns)) * uint32_t(mRows);
  return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(count);
}

bool StereoLayout::IsValid() const {
  const uint64_t views = uint64_t(uint32_t(mColumns)) * uint32_t(mRows);
  if (views == 0) return false;
  if (mImagePlusDepth) return views == 2 && uint64_t(uint32_t(mImageShare)) * uint32_t(mDepthShare) != 0;
  if (mRowInterleaved && (mColumns != 1 || mRows != 2)) return false;
  if (mColumnPairFlag && (mColumns != 2 || mRows != 1)) return false;
  return true;
}

bool StereoLayout::Parse(StereoLayout& ioLayout, std::string_view inText, bool inRestrictPairs) {
  std::string text = MBString(std::string(inText)).ToLower().GetUTF8();
  StereoLayout layout = Invalid();

  // Projections.
  if (StartsWith(text, "360")) {
    layout.mProjection = kProjection360;
    text.erase(0, 3);
  }
  if (StartsWith(text, "cyl")) {
    layout.mProjection = kProjectionCylinder;
    text.erase(0, 3);
  }
  if (StartsWith(text, "cube3x2")) {
    ioLayout = SingleView(kProjectionCube3x2);
    return true;
  }
  if (StartsWith(text, "cube")) {
    ioLayout = SingleView(kProjectionCube);
    return true;
  }
  if (text.empty() && layout.mProjection != kProjectionNone) {
    ioLayout = SingleView(layout.mProjection);
    return true;
  }

  for (const auto& [key, value] : Aliases()) {
    const size_t at = text.find(key);
    if (at != std::string::npos) text.replace(at, key.size(), value);
  }

  size_t cursor = 0;
  const auto at = [&](size_t inIndex) { return inIndex < text.size() ? text[inIndex] : '\0'; };
  bool depthForm = false;
  if (at(cursor) == 's') {
    depthForm = true;
    layout.mColumns = 2;
    layout.mRows = 1;
    layout.mImagePlusDepth = true;
    ++cursor;
    if (at(cursor) == 'd') {
      layout.mImageShare = 1;
      layout.mDepthShare = 1;
      ++cursor;
    } else {
      layout.mImageShare = int32_t(ReadNumber(text, cursor));
      const bool hasDepth = at(cursor) == 'd';
      if (cursor < text.size()) ++cursor;
      layout.mDepthShare = hasDepth ? int32_t(ReadNumber(text, cursor)) : 0;
    }
  }
  if (at(cursor) == 'z') ++cursor;

  if ((at(cursor) == 'e' && at(cursor + 1) == 'o') || (at(cursor) == 'o' && at(cursor + 1) == 'e')) {
    layout.mRowInterleaved = true;
    layout.mColumns = 1;
    layout.mRows = 2;
    layout.mSwapped = at(cursor) == 'o';
    cursor += 2;
  } else if (IsDigit(at(cursor))) {
    uint64_t columns = ReadNumber(text, cursor);
    const bool hasRows = at(cursor) == 'x';
    if (cursor < text.size()) ++cursor;
    uint64_t rows = hasRows ? ReadNumber(text, cursor) : 0;
    if (columns * rows > kMaxViews) columns = rows = 0;
    layout.mColumns = int32_t(columns);
    layout.mRows = int32_t(rows);
    if (columns == 2 && rows == 1 && !depthForm && inRestrictPairs && !GetOEMFullFormatSupport()) {
      layout.mColumns = 1;
      layout.mFlat2D = true;
      layout.mSingleViewFallback = true;
    }
  }

  for (; cursor < text.size(); ++cursor) {
    const char c = text[cursor];
    if (c == 'm') {
      layout.mMirrored = true;
    } else if (c == 'q') {
      layout.mSqueezed = true;
    } else if (c == 'r') {
      layout.mSwapped = !layout.mSwapped;
    } else {
      layout.mColumns = 0;
      break;
    }
  }

  if (text == "2d") {
    layout.mColumns = layout.mRows = 1;
    layout.mFlat2D = true;
  } else if (text == "3d") {
    layout.mColumns = layout.mRows = 1;
  } else if (text == "ana" || text == "anaglyph") {
    layout.mColumns = layout.mRows = 1;
    layout.mAnaglyphMode = kAnaglyphMode;
  } else if (StartsWith(text, "cb") || StartsWith(text, "checkerboard")) {
    layout.mColumns = layout.mRows = 1;
    layout.mCheckerboard = true;
    layout.mSwapped = text.back() == 'r';
  }

  layout.mGuessed = true;
  if (!layout.IsValid()) return false;
  ioLayout = layout;
  return true;
}

std::string StereoLayout::ToString(const StereoLayout& inLayout) {
  if (!inLayout.IsValid()) return std::string();
  const StereoLayout& l = inLayout;
  std::string text;
  const bool sharesDiffer = !l.mRowInterleaved && l.mImageShare != l.mDepthShare;
  if (l.mImagePlusDepth) {
    text = "s";
    if (sharesDiffer) text += std::to_string(uint32_t(l.mImageShare));
    text += "d";
    if (sharesDiffer) text += std::to_string(uint32_t(l.mDepthShare));
  }
  if (l.mRowInterleaved) {
    text += l.mSwapped ? "oe" : "eo";
  } else if (l.mColumns == 2 && l.mRows == 1) {
    if (l.mSwapped) {
      text += "rl";
    } else if (!l.mImagePlusDepth) {
      text += "lr";
    }
  } else if (l.mColumns == 1 && l.mRows == 2) {
    text += l.mSwapped ? "ba" : "ab";
  } else {
    text = std::to_string(uint32_t(l.mColumns)) + "x" + std::to_string(uint32_t(l.mRows));
    if (l.mSwapped) text += "r";
  }
  if (l.mSqueezed) {
    text += "q";
    if (l.mRowInterleaved && !l.mImagePlusDepth) text = l.mSwapped ? "3di" : "3dir";
  }
  if (l.mMirrored) text += "m";
  if (l.mFlat2D) text = "2d";
  if (l.mAnaglyphMode == kAnaglyphMode) text = "ana";
  if (l.mCheckerboard) text = l.mSwapped ? "cbr" : "cb";
  const bool single = l.mColumns == 1 && l.mRows == 1;
  if (l.mProjection == kProjection360) {
    text = single ? std::string("360") : "360" + text;
  } else if (l.mProjection == kProjectionCylinder) {
    text = single ? std::string("cyl") : "cyl" + text;
  } else if (l.mProjection == kProjectionCube) {
    text = "cube";
  } else if (l.mProjection == kProjectionCube3x2) {
    text = "cube3x2";
  }
  return text;
}

double StereoLayout::GetAspectScale(const StereoLayout& inLayout) {
  if (!inLayout.IsValid() || !inLayout.mSqueezed) return 1.0;
  if (inLayout.mColumnPairFlag) return 0.5;
  const double columns = uint32_t(inLayout.mColumns);
  const double rows = uint32_t(inLayout.mRows);
  if (inLayout.mImagePlusDepth) {
    const double image = uint32_t(inLayout.mImageShare);
    const double x = (image + double(uint32_t(inLayout.mDepthShare))) / image;
    return rows > columns && x > 0 ? 1.0 / x : x;
  }
  return columns / rows;
}

StereoLayout StereoLayout::FromLocator(const MBString& inLocator, bool inUseNameTags, bool inRestrictPairs) {
  if (!inUseNameTags) {
    StereoLayout layout = Invalid();
    Parse(layout, inLocator.GetUTF8(), inRestrictPairs);
    return layout;
  }
  const Path path(inLocator);
  std::string tag;
  if (path.IsLocator()) {
    tag = path.GetParts(kPathFull | kPathLowerCase).GetUTF8();
    const size_t dot = tag.rfind('.');
    if (dot != std::string::npos) tag.erase(dot);
  } else {
    tag = path.GetParts(kPathBaseName | kPathLowerCase).GetUTF8();
  }
  const size_t separator = tag.find_last_of("-_?=");
  if (separator != std::string::npos) {
    StereoLayout layout;
    if (Parse(layout, std::string_view(tag).substr(separator + 1), inRestrictPairs)) return layout;
  }
  if (RegistryRead(2, "Software\\Vek\\LumoraVidlune", "SetDefault3DFormatToLRQ").AsBool(false)) {
    StereoLayout layout;
    Parse(layout, "lrq", false);
    return layout;
  }
  return StereoLayout();
}

}  // namespace vek::gfx
