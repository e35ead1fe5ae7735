#include "unit_webcam_service/render/PhotoRef.h"

PhotoRef::PhotoRef(const PhotoRef& inOther) : mPhoto(inOther.mPhoto) {
  if (mPhoto != nullptr) ++mPhoto->mRefCount;
}

PhotoRef& PhotoRef::operator=(const PhotoRef& inOther) {
  if (this != &inOther && mPhoto != inOther.mPhoto) {
    Release();
    mPhoto = inOther.mPhoto;
    if (mPhoto != nullptr) ++mPhoto->mRefCount;
  }
  return *this;
}

PhotoRef PhotoRef::Create() {
  PhotoRef handle;
  handle.mPhoto = new Photo();
  return handle;
}

void PhotoRef::Release() {
  if (mPhoto == nullptr) return;
  if (mPhoto->mRefCount < 2)
    delete mPhoto;
  else
    --mPhoto->mRefCount;
  mPhoto = nullptr;
}

Photo& PhotoRef::Writable() {
  if (mPhoto == nullptr) {
    mPhoto = new Photo();
  } else if (mPhoto->mRefCount > 1) {
    Photo* own = new Photo(*mPhoto);
    --mPhoto->mRefCount;
    mPhoto = own;
  }
  return *mPhoto;
}

bool PhotoRef::Load(const vek::Path& inPath, bool inDropEncoded, bool inFindCompanions, int32_t inViewId,
                    bool inNoPartnerView, bool inScaledSplit) {
  return Writable().Load(inPath, inDropEncoded, inFindCompanions, inViewId, inNoPartnerView, inScaledSplit);
}

bool PhotoRef::LoadFromPhotoFile(lumora::LumoraPhoto inPhoto, bool inDropEncoded) {
  if (mPhoto == nullptr) mPhoto = new Photo();
  return mPhoto->LoadFromPhotoFile(inPhoto, inDropEncoded);
}

bool PhotoRef::SetMeta(const std::string& inKey, const vek::Variant& inValue) {
  Writable().mMetadata[inKey] = inValue;
  return true;
}

const vek::Variant& PhotoRef::GetMeta(const std::string& inKey) const {
  if (mPhoto == nullptr) return vek::Variant::GetInvalid();
  const vek::Variant* value = static_cast<const vek::Variant&>(mPhoto->mMetadata).Find(inKey);
  return value != nullptr ? *value : vek::Variant::GetInvalid();
}

bool PhotoRef::HasMeta(const std::string& inKey) const { return GetMeta(inKey).GetType() != vek::Variant::kInvalid; }

const vek::gfx::Image& PhotoRef::GetView(vek::gfx::Image& outImage, int32_t inViewId, int32_t inPixelType) const {
  outImage = mPhoto != nullptr ? mPhoto->GetView(inViewId, inPixelType) : vek::gfx::Image();
  return outImage;
}

int PhotoRef::GetViewCount() const { return mPhoto != nullptr ? int(mPhoto->mViews.size()) : 0; }

int PhotoRef::GetKind() const { return mPhoto != nullptr ? mPhoto->GetKind() : Photo::kKindNone; }

bool PhotoRef::IsSingleViewFallback() const {
  return mPhoto != nullptr && mPhoto->mViews.size() == 1 && mPhoto->mViews[0].singleViewFallback;
}
