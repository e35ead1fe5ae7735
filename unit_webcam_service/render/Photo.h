// A photo as the photo frame source shows it: decoded views (one flat image, an image with its
// depth map, or numbered stereo views) with descriptive metadata, loaded from one file or a family
// of files: 3D photo files with photo data, multi-picture JPEG and MPO files, JPS files, packed
// stereo pictures named with a layout tag, companion files named with view tags, alpha companions
// ("_a", "-a") and colour-plus-depth IFF files. Not locked: one thread uses a photo at a time.
#pragma once

#include "unit_webcam_service/render/LumoraPhoto.h"
#include "unit_webcam_service/render/PhotoView.h"

#include "unit_webcam_service/io/StereoLayout.h"

#include "vek/Path.h"
#include "vek/Variant.h"

#include <cstdint>
#include <vector>

class Photo {
public:
  // Kinds of a photo.
  enum Kind : int { kKindNone = 0, kKindSingle = 1, kKindImageAndDepth = 2, kKindViews = 3 };

  Photo();
  // A copy for another holder: views share their pixels, encoded views are copied, the metadata
  // maps are shared until written; the count of the copy is 1.
  Photo(const Photo& inOther);
  Photo& operator=(const Photo&) = delete;

  bool Load(const vek::Path& inPath, bool inDropEncoded, bool inFindCompanions, int32_t inViewId, bool inNoPartnerView,
            bool inScaledSplit);
  bool LoadSingle(const vek::Path& inPath, bool inDropEncoded, int32_t inViewId);
  bool LoadViewsFromImageFile(const vek::Path& inPath, bool inDropEncoded);
  bool LoadFromPhotoFile(lumora::LumoraPhoto& ioPhoto, bool inDropEncoded);
  bool SplitPackedView(const vek::gfx::StereoLayout& inLayout, bool inScaledSplit);
  // The view's image (shared pixels), converted when another pixel type (not 0) is asked; the
  // 2D view falls back to the middle one. Empty when there is no such view.
  vek::gfx::Image GetView(int32_t inViewId, int32_t inPixelType) const;
  int GetKind() const;
  bool RenameView(int32_t inFrom, int32_t inTo);
  bool RemoveView(int32_t inViewId, bool inRenumber);
  void Clear();

  int32_t mRefCount = 1;
  std::vector<PhotoView> mViews;
  std::vector<PhotoEncodedView> mEncodedViews;
  vek::Variant mMetadata;
  vek::Variant mExtraData;

private:
  void AddView(int32_t inViewId, const vek::gfx::Image& inImage, int32_t inFormat, bool inFallback);
  void AddEncoded(int32_t inViewId, const vek::image::RawImageData& inData);
  PhotoView* FindView(int32_t inViewId);
  const PhotoView* FindView(int32_t inViewId) const;
};

// Whether the path's lower-cased extension is one of the image file extensions.
bool IsImageFileExtension(const vek::Path& inPath);
