#include "unit_webcam_service/gfx/source/ImageSource.h"

#include "vek/PixelFormat.h"

namespace vek::gfx {

ImageSourcePropertyMap::ImageSourcePropertyMap(const ImageSourcePropertyMap& inOther) {
  for (const auto& [key, property] : inOther.mMap) mMap.emplace(key, property->Clone());
}

ImageSourcePropertyMap& ImageSourcePropertyMap::operator=(const ImageSourcePropertyMap& inOther) {
  if (this != &inOther) {
    ImageSourcePropertyMap copy(inOther);
    Clear();
    mMap.swap(copy.mMap);
  }
  return *this;
}

ImageSourcePropertyMap::~ImageSourcePropertyMap() { Clear(); }

ImageSourceProperty* ImageSourcePropertyMap::Get(const MBString& inKey) const {
  const auto it = mMap.find(inKey);
  return it == mMap.end() ? nullptr : it->second;
}

void ImageSourcePropertyMap::Set(const MBString& inKey, ImageSourceProperty* inProperty) {
  auto [it, added] = mMap.emplace(inKey, inProperty);
  if (!added) {
    if (it->second != inProperty) it->second->Release();
    it->second = inProperty;
  }
}

void ImageSourcePropertyMap::Clear() {
  for (auto& [key, property] : mMap) property->Release();
  mMap.clear();
}

ImageSource::~ImageSource() = default;

ImageSourceProperty* ImageSource::GetProperty(const MBString&) const { return nullptr; }

ImageSourcePropertyMap* ImageSource::CloneProperties() const { return nullptr; }

bool ImageSource::SetProperty(const MBString&, ImageSourceProperty* inProperty) {
  if (inProperty) inProperty->Release();
  return false;
}

size_t GetSourceRowBytes(const ImageSource& inSource) {
  const int width = inSource.GetWidth();
  const int bytes = GetBytesPerPixel(inSource.GetFormat());
  return width > 0 && bytes > 0 ? size_t(width) * size_t(bytes) : 0;
}

ImageDataSourceBase::ImageDataSourceBase(const ImageSourcePropertyMap* inProperties) {
  if (inProperties) mProperties = *inProperties;
}

ImageSourceProperty* ImageDataSourceBase::GetProperty(const MBString& inKey) const { return mProperties.Get(inKey); }

ImageSourcePropertyMap* ImageDataSourceBase::CloneProperties() const { return new ImageSourcePropertyMap(mProperties); }

bool ImageDataSourceBase::SetProperty(const MBString& inKey, ImageSourceProperty* inProperty) {
  if (!inProperty) return false;
  mProperties.Set(inKey, inProperty);
  return true;
}

const uint8_t* ImageSourceHelper::GetRow(int inY) {
  ReadRow(inY, mRowBuffer.data());
  return mRowBuffer.data();
}

void ImageSourceHelper::SizeRowBuffer(int inWidth, int inBytesPerPixel) {
  mRowBuffer.assign(inWidth > 0 && inBytesPerPixel > 0 ? size_t(inWidth) * size_t(inBytesPerPixel) : 0, 0);
}

}  // namespace vek::gfx
