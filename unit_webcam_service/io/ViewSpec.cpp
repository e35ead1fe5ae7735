#include "unit_webcam_service/io/ViewSpec.h"

namespace vek::gfx {

namespace {

// The tail of a base name after its last "-" or "_" (the whole name when there is none), and
// where it starts.
size_t TagStart(const std::string& inName) {
  const size_t separator = inName.find_last_of("-_");
  return separator == std::string::npos ? 0 : separator + 1;
}

}  // namespace

bool ParseViewSpec(ViewSpec& outSpec, std::string_view inText) {
  ViewSpec spec;
  if (StereoLayout::Parse(spec.mLayout, inText, true)) {
    spec.mIsLayout = true;
    outSpec = spec;
    return true;
  }
  const std::string text = MBString(std::string(inText)).ToLower().GetUTF8();
  if (text.empty()) return false;
  spec.mLetter = text[0];
  if (text == "d") {
    spec.mViewId = kViewDepth;
  } else if (text == "l") {
    spec.mViewId = 0;
  } else if (text == "r") {
    spec.mViewId = 1;
  } else if (text == "s") {
    spec.mViewId = kViewImage2D;
  } else if (text[0] == 'v' && text.size() > 1) {
    uint64_t number = 0;
    for (size_t i = 1; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      number = number * 10 + uint64_t(text[i] - '0');
      if (number > 0x7FFFFFFF) return false;
    }
    if (number == 0) return false;
    spec.mViewId = int32_t(number - 1);
  } else {
    return false;
  }
  outSpec = spec;
  return true;
}

std::string ViewSpec::ToString(const ViewSpec& inSpec) {
  if (inSpec.mIsLayout) return StereoLayout::ToString(inSpec.mLayout);
  if (inSpec.mViewId == kViewImage2D) return "s";
  if (inSpec.mViewId == kViewDepth) return "d";
  if (inSpec.mLetter == 'l' || inSpec.mLetter == 'r') {
    if (inSpec.mViewId == 0) return "l";
    if (inSpec.mViewId == 1) return "r";
    return std::string();
  }
  if (inSpec.mLetter == 'v') return "v" + std::to_string(int64_t(inSpec.mViewId) + 1);
  return std::string();
}

bool ViewSpec::Selects(const ViewSpec& inSpec, int32_t inViewId) {
  if (!inSpec.mIsLayout) return inSpec.mViewId == inViewId;
  if (inSpec.mLayout.mImagePlusDepth) return inViewId == kViewImage2D || inViewId == kViewDepth;
  return inViewId >= 0 && uint32_t(inViewId) < inSpec.mLayout.GetViewCount();
}

MBString GetViewTag(const Path& inPath) {
  const std::string name = inPath.GetParts(kPathBaseName).GetUTF8();
  const std::string tag = MBString(name.substr(TagStart(name))).ToLower().GetUTF8();
  ViewSpec spec;
  return ParseViewSpec(spec, tag) ? MBString(tag) : MBString();
}

Path StripViewTag(const Path& inPath, bool inKeepSeparator) {
  std::string name = inPath.GetParts(kPathBaseName).GetUTF8();
  const size_t start = TagStart(name);
  ViewSpec spec;
  if (ParseViewSpec(spec, std::string_view(name).substr(start))) {
    if (start == 0) {
      name = inKeepSeparator ? "-" : "";
    } else {
      name.erase(inKeepSeparator ? start : start - 1);
    }
  } else if (inKeepSeparator) {
    name += "-";
  } else {
    return inPath;
  }
  Path result(inPath);
  result.SetParts(MBString(name), kPathBaseName);
  return result;
}

Path WithViewTag(const Path& inPath, const MBString& inTag) {
  Path result = StripViewTag(inPath, !inTag.IsEmpty());
  if (!inTag.IsEmpty()) result.SetParts(result.GetParts(kPathBaseName) + inTag, kPathBaseName);
  return result;
}

std::vector<ViewSpec> ListViewSpecs(const Path& inPath, int inCount) {
  std::vector<ViewSpec> specs;
  ViewSpec spec;
  if (!ParseViewSpec(spec, GetViewTag(inPath).GetUTF8())) return specs;
  if (spec.mIsLayout) {
    specs.push_back(spec);
  } else if (spec.mViewId == kViewImage2D || spec.mViewId == kViewDepth) {
    ViewSpec image = spec, depth = spec;
    image.mViewId = kViewImage2D;
    depth.mViewId = kViewDepth;
    if (spec.mViewId == kViewImage2D) {
      specs = {image, depth};
    } else {
      specs = {depth, image};
    }
  } else {
    for (int i = 0; i < inCount; ++i) {
      ViewSpec view = spec;
      view.mViewId = i;
      specs.push_back(view);
    }
  }
  return specs;
}

}  // namespace vek::gfx
