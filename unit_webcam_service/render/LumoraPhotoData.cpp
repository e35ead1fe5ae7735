#include "unit_webcam_service/render/LumoraPhotoData.h"

#include "unit_webcam_service/render/PhotoDataKey.h"
#include "unit_webcam_service/render/PhotoKeys.h"

#include "vek/AES.h"

#include <cstdio>

namespace lumora {

namespace {

using vek::ByteBuffer;
using vek::MetaData;
using vek::image::RawImageData;

constexpr const char* kSourceImage = "LMPSourceImage";
constexpr const char* kSourceImageType = "LMPSourceImageType";
constexpr const char* kDepthImage = "LMPDepthImage";
constexpr const char* kDepthImageType = "LMPDepthImageType";
constexpr const char* kDepthData = "LMPDepthData";
constexpr const char* kViewImage = "LMPViewPrefixImage";
constexpr const char* kViewImageType = "LMPViewPrefixImageType";
constexpr const char* kViewAlpha = "LMPViewPrefixAlpha";
constexpr const char* kViewAlphaType = "LMPViewPrefixAlphaType";
constexpr const char* kNumViews = "LMPNumViews";
constexpr const char* kNumOverlays = "LMPNumOverlays";
constexpr const char* kSceneDepth = "LMPSceneDepth";
constexpr const char* kFocalPoint = "LMPFocalPoint";
constexpr const char* kRelatedURL = "LMPRelatedURL";

// The reserved keys that also make any key containing them a photo key: the two view-image keys,
// the fourteen overlay keys from "LMPOverlayPrefixName" to "LMPOverlayPrefixLocked" and
// "LMPNumOverlays" (positions in the reserved-key table).
constexpr int kContainedRanges[][2] = {{11, 13}, {24, 39}};

}  // namespace

std::string LumoraPhotoData::IndexedKey(const char* inPrefix, int inIndex) {
  char text[80];
  std::snprintf(text, sizeof text, "%s%d", inPrefix, inIndex);
  return text;
}

bool LumoraPhotoData::EnsureParsed() {
  if (mBlob.GetSize() == 0) return mEntries.GetCount() > 0;
  const PhotoDataKeyBytes key = GetPhotoDataKey();
  const ByteBuffer keyBytes(key.data(), unsigned(key.size()));
  ByteBuffer plain;
  if (!vek::AESDecryptECB(mBlob, keyBytes, plain)) return false;
  if (!mEntries.Parse(plain, false)) return false;
  mBlob.Clear();
  return true;
}

bool LumoraPhotoData::SetBlob(const ByteBuffer& inBytes) {
  mBlob = inBytes;
  return EnsureParsed();
}

void LumoraPhotoData::Clear() {
  mBlob.Clear();
  mEntries.Clear();
}

bool LumoraPhotoData::GetImage(const std::string& inKey, const std::string& inTypeKey, RawImageData& outImage) {
  if (!EnsureParsed() || mEntries.GetType(inKey) != MetaData::kBinary) return false;
  ByteBuffer bytes;
  int32_t format = 0;
  if (!mEntries.GetBinary(inKey, bytes) || !mEntries.GetInt(inTypeKey, format)) return false;
  outImage.GetBytes().Swap(bytes);
  outImage.SetFormat(format);
  return true;
}

bool LumoraPhotoData::SetImage(const std::string& inKey, const std::string& inTypeKey, const RawImageData& inImage) {
  EnsureParsed();
  if (!mEntries.SetBinary(inKey, inImage.GetBytes())) return false;
  return mEntries.SetInt(inTypeKey, inImage.GetFormat());
}

bool LumoraPhotoData::GetSingle(const char* inKey, float& outValue) {
  double value = 0;
  if (!EnsureParsed() || !mEntries.GetDouble(inKey, value)) return false;
  outValue = float(value);
  return true;
}

bool LumoraPhotoData::GetSourceImage(RawImageData& outImage) { return GetImage(kSourceImage, kSourceImageType, outImage); }

bool LumoraPhotoData::GetDepthImage(RawImageData& outImage) { return GetImage(kDepthImage, kDepthImageType, outImage); }

bool LumoraPhotoData::GetViewImage(int inIndex, RawImageData& outImage) {
  return GetImage(IndexedKey(kViewImage, inIndex), IndexedKey(kViewImageType, inIndex), outImage);
}

bool LumoraPhotoData::GetViewAlpha(int inIndex, RawImageData& ioImage) {
  if (!EnsureParsed()) return false;
  RawImageData* companion = ioImage.GetCompanion();
  if (companion == nullptr) {
    companion = new RawImageData();
    ioImage.SetCompanion(companion);
  }
  if (!GetImage(IndexedKey(kViewAlpha, inIndex), IndexedKey(kViewAlphaType, inIndex), *companion)) {
    ioImage.SetCompanion(nullptr);
    return false;
  }
  return true;
}

bool LumoraPhotoData::GetDepthData(ByteBuffer& outBytes) {
  if (!EnsureParsed() || mEntries.GetType(kDepthData) != MetaData::kBinary) return false;
  return mEntries.GetBinary(kDepthData, outBytes);
}

bool LumoraPhotoData::GetSceneDepth(float& outValue) { return GetSingle(kSceneDepth, outValue); }

bool LumoraPhotoData::GetFocalPoint(float& outValue) { return GetSingle(kFocalPoint, outValue); }

bool LumoraPhotoData::GetNumViews(int& outCount) {
  int32_t count = 0;
  if (!EnsureParsed() || !mEntries.GetInt(kNumViews, count)) return false;
  outCount = count;
  return true;
}

bool LumoraPhotoData::GetNumOverlays(int& outCount) {
  int32_t count = 0;
  if (!EnsureParsed() || !mEntries.GetInt(kNumOverlays, count)) return false;
  outCount = count;
  return true;
}

bool LumoraPhotoData::GetRelatedURL(std::string& outText) {
  if (!EnsureParsed() || mEntries.GetType(kRelatedURL) != MetaData::kText) return false;
  return mEntries.GetString(kRelatedURL, outText);
}

bool LumoraPhotoData::HasSourceImage() { return EnsureParsed() && mEntries.HasKey(kSourceImage); }

bool LumoraPhotoData::SetSourceImage(const RawImageData& inImage) {
  return SetImage(kSourceImage, kSourceImageType, inImage);
}

bool LumoraPhotoData::SetViewImage(int inIndex, const RawImageData& inImage) {
  return SetImage(IndexedKey(kViewImage, inIndex), IndexedKey(kViewImageType, inIndex), inImage);
}

bool LumoraPhotoData::SetViewAlpha(int inIndex, const RawImageData* inAlpha) {
  if (inAlpha != nullptr) return SetImage(IndexedKey(kViewAlpha, inIndex), IndexedKey(kViewAlphaType, inIndex), *inAlpha);
  EnsureParsed();
  mEntries.Remove(IndexedKey(kViewAlpha, inIndex));
  mEntries.Remove(IndexedKey(kViewAlphaType, inIndex));
  return true;
}

bool LumoraPhotoData::SetNumViews(int inCount) {
  EnsureParsed();
  return mEntries.SetInt(kNumViews, inCount);
}

void LumoraPhotoData::CopyMetadata(MetaData& outMetadata) {
  outMetadata.Clear();
  EnsureParsed();
  for (uint32_t i = 0; i < mEntries.GetCount(); ++i) {
    std::string key;
    if (!mEntries.GetKey(i, key) || IsPhotoKey(key)) continue;
    switch (mEntries.GetType(key)) {
      case MetaData::kText: {
        std::string text;
        mEntries.GetString(key, text);
        outMetadata.SetString(key, text);
        break;
      }
      case MetaData::kByte: {
        uint8_t value = 0;
        if (mEntries.GetBool(key, value)) outMetadata.SetBool(key, value);
        break;
      }
      case MetaData::kInteger: {
        int32_t value = 0;
        if (mEntries.GetInt(key, value)) outMetadata.SetInt(key, value);
        break;
      }
      case MetaData::kDouble: {
        double value = 0;
        if (mEntries.GetDouble(key, value)) outMetadata.SetDouble(key, value);
        break;
      }
      case MetaData::kBinary: {
        ByteBuffer bytes;
        mEntries.GetBinary(key, bytes);
        outMetadata.SetBinary(key, bytes);
        break;
      }
      default: break;
    }
  }
}

bool LumoraPhotoData::IsPhotoKey(const std::string& inKey) {
  for (const char* reserved : PhotoDataReservedKeys)
    if (inKey == reserved) return true;
  for (const auto& range : kContainedRanges)
    for (int i = range[0]; i < range[1]; ++i)
      if (inKey.find(PhotoDataReservedKeys[i]) != std::string::npos) return true;
  return false;
}

}  // namespace lumora
