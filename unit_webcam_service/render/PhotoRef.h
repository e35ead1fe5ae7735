// The shared handle to a Photo: copies share one photo and count it; the last handle to go frees
// it. Anything that changes the photo first gives this handle a copy of its own when others share
// it (the photo file load excepted, which changes the photo for every holder).
#pragma once

#include "unit_webcam_service/render/Photo.h"

#include <string>

class PhotoRef {
public:
  PhotoRef() = default;
  PhotoRef(const PhotoRef& inOther);
  PhotoRef& operator=(const PhotoRef& inOther);
  ~PhotoRef() { Release(); }

  // A handle to a new, empty photo.
  static PhotoRef Create();
  // Gives up this handle's share; the last share frees the photo. The handle refers to nothing.
  void Release();

  bool Load(const vek::Path& inPath, bool inDropEncoded, bool inFindCompanions, int32_t inViewId, bool inNoPartnerView,
            bool inScaledSplit);
  bool LoadFromPhotoFile(lumora::LumoraPhoto inPhoto, bool inDropEncoded);
  bool SetMeta(const std::string& inKey, const vek::Variant& inValue);
  // The entry, or the invalid value (type -1) when absent.
  const vek::Variant& GetMeta(const std::string& inKey) const;
  bool HasMeta(const std::string& inKey) const;
  const vek::gfx::Image& GetView(vek::gfx::Image& outImage, int32_t inViewId, int32_t inPixelType) const;
  int GetViewCount() const;
  int GetKind() const;
  // Exactly one view, reduced from a side-by-side pair by the codec.
  bool IsSingleViewFallback() const;

  Photo* Get() const { return mPhoto; }
  explicit operator bool() const { return mPhoto != nullptr; }

private:
  // This handle's own photo, made or copied as needed.
  Photo& Writable();

  Photo* mPhoto = nullptr;
};
