#include "unit_webcam_service/render/Photo.h"

#include "unit_webcam_service/gfx/image/ImageRange.h"
#include "unit_webcam_service/io/ImageFileInfo.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/io/JPEGFile.h"
#include "unit_webcam_service/io/MultiViewFiles.h"

#include "vek/MetaData.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <algorithm>
#include <string>

namespace {

using vek::MBString;
using vek::Path;
using vek::gfx::Image;
using vek::gfx::ImageLoadOptions;
using vek::gfx::kViewDepth;
using vek::gfx::kViewImage2D;
using vek::gfx::kViewXMPDepth;
using vek::gfx::StereoLayout;
using vek::gfx::ViewSpec;
using vek::image::RawImageData;

// The entries of the photo data that are copied under the same names when they hold text.
constexpr const char* kTextEntries[] = {"Title",          "Copyright",     "Company",      "Contact Name",
                                        "Contact E-mail", "Created Using", "Patent Notice"};
constexpr const char* kFilename = "Filename";
constexpr const char* kRelatedURL = "Related URL";
constexpr const char* kSceneDepth = "Scene Depth";
constexpr const char* kFocalPoint = "Focal Point";
constexpr const char* kParallax = "Parallax";
constexpr const char* kDepthData = "Morph Depth Data";
// The defaults of an image-plus-depth photo; the focal point is the single-precision 0.6666.
constexpr double kDefaultSceneDepth = 0.5;
constexpr double kDefaultFocalPoint = 0.6665999889373779;

bool IsNumbered(int32_t inViewId) { return inViewId >= 0 && inViewId < kViewImage2D; }

// Valid and really more than one picture: image plus depth, alternate rows or several views.
bool IsStereo(const StereoLayout& inLayout) {
  return inLayout.IsValid() && (inLayout.mImagePlusDepth || inLayout.mRowInterleaved || inLayout.GetViewCount() > 1);
}

// Layouts that are shown as one picture and never cut: flat 2D, anaglyph, checkerboard, mono.
bool ShowsAsOnePicture(const StereoLayout& inLayout) {
  return inLayout.mFlat2D || inLayout.mAnaglyphMode == vek::gfx::kAnaglyphMode || inLayout.mCheckerboard ||
         !IsStereo(inLayout);
}

ViewSpec SingleView(int32_t inViewId) {
  ViewSpec spec;
  spec.mViewId = inViewId;
  return spec;
}

Path Companion(const Path& inPath, const char* inSuffix) {
  Path result(inPath);
  result.SetParts(inPath.GetParts(vek::kPathBaseName) + MBString(inSuffix), vek::kPathBaseName);
  return result;
}

}  // namespace

Photo::Photo() : mMetadata(vek::Variant::kStringMap), mExtraData(vek::Variant::kStringMap) {}

Photo::Photo(const Photo& inOther)
    : mRefCount(1), mViews(inOther.mViews), mEncodedViews(inOther.mEncodedViews), mMetadata(inOther.mMetadata),
      mExtraData(inOther.mExtraData) {}

PhotoView* Photo::FindView(int32_t inViewId) {
  for (PhotoView& view : mViews)
    if (view.viewId == inViewId) return &view;
  return nullptr;
}

const PhotoView* Photo::FindView(int32_t inViewId) const { return const_cast<Photo*>(this)->FindView(inViewId); }

void Photo::AddView(int32_t inViewId, const Image& inImage, int32_t inFormat, bool inFallback) {
  PhotoView view;
  view.viewId = inViewId;
  view.image = inImage;
  view.format = inFormat;
  view.singleViewFallback = inFallback;
  mViews.push_back(view);
}

void Photo::AddEncoded(int32_t inViewId, const RawImageData& inData) {
  PhotoEncodedView encoded;
  encoded.selector = SingleView(inViewId);
  encoded.data = inData;
  mEncodedViews.push_back(std::move(encoded));
}

bool Photo::Load(const Path& inPath, bool inDropEncoded, bool inFindCompanions, int32_t inViewId, bool inNoPartnerView,
                 bool inScaledSplit) {
  const vek::ProfileScope scope("Photo::Load");
  const std::string extension = inPath.GetParts(vek::kPathExtension | vek::kPathLowerCase).GetUTF8();
  const bool isJPS = extension == "jps";
  const bool isIFF = extension == "iff";
  const bool isContainer = extension == "lumoraphoto";

  if ((extension == "mpo" || extension == "jpg") && LoadViewsFromImageFile(inPath, inDropEncoded)) return true;

  std::vector<ViewSpec> selectors;
  bool jpsIsStereo = false;
  if (isJPS) {
    ViewSpec spec;
    spec.mLayout = vek::gfx::ReadJPEGStereoLayout(inPath);
    jpsIsStereo = IsStereo(spec.mLayout);
    spec.mIsLayout = jpsIsStereo;
    selectors.push_back(spec);
  } else if (!isIFF && !isContainer && inFindCompanions) {
    selectors = vek::gfx::ListViewSpecs(inPath, 9);
  }

  bool result = false;
  const bool alone = selectors.empty() || (isJPS && !jpsIsStereo) ||
                     (selectors.size() == 1 && selectors[0].mIsLayout && ShowsAsOnePicture(selectors[0].mLayout));
  if (alone) {
    result = LoadSingle(inPath, inDropEncoded, inViewId);
    if (isIFF && !inNoPartnerView) {
      int32_t partner = -1;
      if (inViewId == kViewImage2D) partner = kViewDepth;
      if (inViewId == kViewDepth) partner = kViewImage2D;
      if (partner >= 0) result = LoadSingle(inPath, inDropEncoded, partner) || result;
    }
  } else {
    Clear();
    mMetadata[kFilename] = inPath.GetText();
    bool all = true;
    for (const ViewSpec& selector : selectors) {
      const int32_t viewId = selector.mIsLayout ? kViewImage2D : selector.mViewId;
      const Path file =
          selectors.size() > 1 ? vek::gfx::WithViewTag(inPath, MBString(ViewSpec::ToString(selector))) : inPath;
      bool loaded = LoadSingle(file, inDropEncoded, viewId);
      if (loaded && selector.mIsLayout) loaded = SplitPackedView(selector.mLayout, inScaledSplit);
      if (!loaded) {
        all = false;
        break;
      }
    }
    result = all || mViews.size() >= 2;
  }

  if (result && GetKind() == kKindImageAndDepth) {
    if (mMetadata.Find(kSceneDepth) == nullptr) mMetadata[kSceneDepth] = kDefaultSceneDepth;
    if (mMetadata.Find(kFocalPoint) == nullptr) mMetadata[kFocalPoint] = kDefaultFocalPoint;
  }
  return result;
}

bool Photo::LoadViewsFromImageFile(const Path& inPath, bool inDropEncoded) {
  Clear();
  mMetadata[kFilename] = inPath.GetText();
  vek::gfx::RawViewList views;
  std::vector<int> ids;
  if (!vek::gfx::ReadImageViews(inPath, views, ids)) return false;
  bool result = true;
  for (size_t i = 0; i < views.size(); ++i) {
    const int32_t stored = ids[i];
    const int32_t viewId = stored == kViewXMPDepth ? kViewDepth : stored;
    vek::gfx::ImageFileInfo info;
    Image image = vek::gfx::DecodeImage(views[i].get(), vek::gfx::kFileLoadOptions, &info);
    if (image.IsValid()) {
      if (stored == kViewXMPDepth) vek::gfx::InvertImage(image);
      if ((info.flags & vek::gfx::ImageFileInfo::kHasParallax) == vek::gfx::ImageFileInfo::kHasParallax)
        mMetadata[kParallax] = double(info.parallax);
    } else {
      result = false;
      image = Image();
    }
    AddView(viewId, image, views[i]->GetFormat(), false);
    if (!inDropEncoded) AddEncoded(viewId, *views[i]);
  }
  return result;
}

bool Photo::LoadSingle(const Path& inPath, bool inDropEncoded, int32_t inViewId) {
  const vek::ProfileScope scope("Photo::LoadSingle");
  lumora::LumoraPhoto file;
  bool result = false;
  // Encoded pictures that are dropped once decoded are decoded as the files hold them.
  if (file.ReadFile(inPath, inDropEncoded)) {
    lumora::LumoraPhoto copy(file);
    result = LoadFromPhotoFile(copy, inDropEncoded);
  } else {
    RawImageData encoded;
    bool haveEncoded = false;
    bool fallback = false;
    Image image;
    if (file.GetSourceImage(encoded)) {
      haveEncoded = true;
      fallback = file.IsSingleViewFallback();
      for (const char* suffix : {"_a", "-a"}) {
        const vek::ProfileScope alphaScope("Photo::Seek alpha");
        lumora::LumoraPhoto alphaFile;
        RawImageData alpha;
        const Path companion = Companion(inPath, suffix);
        if (!vek::gfx::MayReadOrSay(companion, "picture beside the photo")) continue;
        if (!alphaFile.ReadFile(companion, inDropEncoded) && alphaFile.GetSourceImage(alpha))
          encoded.SetCompanion(new RawImageData(alpha));
      }
    } else if (!inDropEncoded) {
      const vek::ProfileScope ioScope("Photo::Try Image IO");
      vek::ByteBuffer bytes;
      const int format = vek::gfx::ImageFormatFromPath(inPath);
      if (bytes.LoadFile(inPath) != 0 && format != vek::image::kImageFormatUnknown) {
        encoded.GetBytes().Swap(bytes);
        encoded.SetFormat(format);
        haveEncoded = true;
      }
    } else {
      vek::gfx::LoadImage(image, inPath, ImageLoadOptions{0, 0, inViewId == kViewDepth});
    }

    if (haveEncoded) {
      const vek::ProfileScope decodeScope("Photo::Decode raw image");
      image = vek::gfx::DecodeImage(&encoded, ImageLoadOptions{0, 0, inViewId == kViewDepth}, nullptr);
    }
    if (image.IsValid()) {
      RemoveView(inViewId, false);
      AddView(inViewId, image, haveEncoded ? encoded.GetFormat() : vek::image::kImageFormatUnknown, fallback);
      if (!inDropEncoded && haveEncoded) AddEncoded(inViewId, encoded);
      result = true;
    }
  }
  if (result) mMetadata[kFilename] = inPath.GetText();
  return result;
}

bool Photo::LoadFromPhotoFile(lumora::LumoraPhoto& ioPhoto, bool inDropEncoded) {
  Clear();
  const auto addDecoded = [&](int32_t inViewId, const RawImageData& inData, int32_t inPixelType) {
    const Image image = vek::gfx::DecodeImage(&inData, ImageLoadOptions{inPixelType, 0, false}, nullptr);
    if (!image.IsValid()) return false;
    AddView(inViewId, image, inData.GetFormat(), false);
    if (!inDropEncoded) AddEncoded(inViewId, inData);
    return true;
  };

  bool result = false;
  const uint32_t count = ioPhoto.GetNumViews();
  if (count < 2) {
    RawImageData source;
    if (ioPhoto.GetSourceImage(source) && addDecoded(kViewImage2D, source, 0)) {
      RawImageData depth;
      result = ioPhoto.GetDepthImage(depth) && addDecoded(kViewDepth, depth, vek::gfx::PixelFormat_UInt8);
    }
  } else {
    result = true;
    for (uint32_t i = 0; i < count; ++i) {
      RawImageData view;
      // Stored views run the other way round.
      if (!ioPhoto.GetView(int(count - 1 - i), view) || !addDecoded(int32_t(i), view, 0)) {
        result = false;
        break;
      }
    }
  }

  if (result) {
    vek::MetaData entries;
    ioPhoto.CopyMetadata(entries);
    for (const char* key : kTextEntries) {
      std::string text;
      if (entries.GetType(key) == vek::MetaData::kText && entries.GetString(key, text)) mMetadata[key] = text;
    }
    std::string url;
    if (ioPhoto.GetRelatedURL(url)) mMetadata[kRelatedURL] = url;
    float value = 0;
    if (ioPhoto.GetSceneDepth(value)) mMetadata[kSceneDepth] = double(value);
    if (ioPhoto.GetFocalPoint(value)) mMetadata[kFocalPoint] = double(value);
    vek::ByteBuffer depthData;
    if (ioPhoto.GetDepthData(depthData)) mExtraData[kDepthData] = depthData;
  }
  return result;
}

bool Photo::SplitPackedView(const StereoLayout& inLayout, bool inScaledSplit) {
  PhotoView* packed = FindView(kViewImage2D);
  if (packed == nullptr) packed = FindView(0);
  if (packed == nullptr || GetKind() != kKindSingle) return false;
  const PhotoView split = *packed;
  const std::vector<vek::gfx::StereoView> views = vek::gfx::SplitIntoViews(split.image, inLayout, inScaledSplit);
  mViews.erase(mViews.begin() + (packed - mViews.data()));
  for (const vek::gfx::StereoView& view : views) AddView(view.mViewId, view.mImage, split.format, false);
  for (PhotoEncodedView& encoded : mEncodedViews) {
    if (!encoded.selector.mIsLayout && encoded.selector.mViewId == kViewImage2D) {
      encoded.selector.mIsLayout = true;
      encoded.selector.mLayout = inLayout;
    }
  }
  return views.size() > 1;
}

Image Photo::GetView(int32_t inViewId, int32_t inPixelType) const {
  int32_t wanted = inViewId;
  if (inViewId == kViewImage2D && FindView(kViewImage2D) == nullptr) wanted = int32_t(mViews.size() / 2);
  const PhotoView* view = FindView(wanted);
  if (view == nullptr) return Image();
  if (!view->image.IsValid() || inPixelType == 0 || view->image.GetFormat() == inPixelType) return view->image;
  Image converted;
  if (!view->image.ConvertInto(converted, inPixelType, 1)) return Image();
  return converted;
}

int Photo::GetKind() const {
  int images = 0, depths = 0, others = 0;
  for (const PhotoView& view : mViews) {
    if (view.viewId == kViewImage2D)
      ++images;
    else if (view.viewId == kViewDepth)
      ++depths;
    else
      ++others;
  }
  if (images == 1) {
    if (depths == 1 && others == 0) return kKindImageAndDepth;
    if (depths == 0 && others == 0) return kKindSingle;
    return kKindNone;
  }
  if (images > 1 || depths > 0) return kKindNone;
  if (others == 0) return kKindNone;
  if (others == 1) return kKindSingle;
  for (int32_t id = 0; id < others; ++id)
    if (FindView(id) == nullptr) return kKindNone;
  return kKindViews;
}

bool Photo::RenameView(int32_t inFrom, int32_t inTo) {
  PhotoView* view = FindView(inFrom);
  if (FindView(inTo) != nullptr || view == nullptr) return false;
  view->viewId = inTo;
  for (auto encoded = mEncodedViews.begin(); encoded != mEncodedViews.end(); ++encoded) {
    if (!ViewSpec::Selects(encoded->selector, inFrom)) continue;
    if (encoded->selector.mIsLayout)
      mEncodedViews.erase(encoded);
    else
      encoded->selector.mViewId = inTo;
    break;
  }
  return true;
}

bool Photo::RemoveView(int32_t inViewId, bool inRenumber) {
  PhotoView* view = FindView(inViewId);
  if (view == nullptr) return false;
  mViews.erase(mViews.begin() + (view - mViews.data()));
  for (auto encoded = mEncodedViews.begin(); encoded != mEncodedViews.end(); ++encoded) {
    if (ViewSpec::Selects(encoded->selector, inViewId)) {
      mEncodedViews.erase(encoded);
      break;
    }
  }
  if (inRenumber && IsNumbered(inViewId)) {
    const int32_t count = int32_t(mViews.size());
    for (int32_t id = inViewId + 1; id <= count; ++id) RenameView(id, id - 1);
  }
  return true;
}

void Photo::Clear() {
  mViews.clear();
  mEncodedViews.clear();
  mMetadata.ClearContents();
  mExtraData.ClearContents();
}

bool IsImageFileExtension(const Path& inPath) {
  const MBString extension = inPath.GetParts(vek::kPathExtension | vek::kPathLowerCase);
  for (const MBString& known : vek::gfx::GetImageFileExtensions())
    if (extension == known) return true;
  return false;
}
