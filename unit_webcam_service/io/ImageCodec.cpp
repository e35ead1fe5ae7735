#include "unit_webcam_service/io/ImageCodec.h"

#include "unit_webcam_service/io/BMPCodec.h"
#include "unit_webcam_service/io/ImageCodecTables.h"
#include "unit_webcam_service/io/JPEGCodec.h"
#include "unit_webcam_service/io/LumoraPhotoCodec.h"
#include "unit_webcam_service/io/PNGCodec.h"
#include "unit_webcam_service/io/TGACodec.h"

#include <cstdio>

namespace vek::image {

namespace {

constexpr float kNotSet = -1.0f;

template <class T>
T* EnsureImage(std::unique_ptr<T>* ioImage, uint32_t inWidth, uint32_t inHeight) {
  if (ioImage == nullptr) return nullptr;
  if (*ioImage != nullptr && (*ioImage)->GetWidth() == inWidth && (*ioImage)->GetHeight() == inHeight)
    return ioImage->get();
  ioImage->reset();
  *ioImage = std::make_unique<T>(inWidth, inHeight);
  return ioImage->get();
}

bool AssignText(const char* inText, std::string& outText) {
  outText = inText != nullptr ? inText : "";
  return true;
}

}  // namespace

GreyImage* EnsureGreyImage(std::unique_ptr<GreyImage>* ioImage, uint32_t inWidth, uint32_t inHeight) {
  return EnsureImage(ioImage, inWidth, inHeight);
}

RGBImage* EnsureRGBImage(std::unique_ptr<RGBImage>* ioImage, uint32_t inWidth, uint32_t inHeight) {
  return EnsureImage(ioImage, inWidth, inHeight);
}

RGBAImage* EnsureRGBAImage(std::unique_ptr<RGBAImage>* ioImage, uint32_t inWidth, uint32_t inHeight) {
  return EnsureImage(ioImage, inWidth, inHeight);
}

bool ReadFileStart(const Path& inPath, void* outBytes, size_t inCount) {
  FILE* file = inPath.Open("rb");
  if (file == nullptr) return false;
  const bool read = std::fread(outBytes, 1, inCount, file) == inCount;
  std::fclose(file);
  return read;
}

ImageCodec::ImageCodec(int inParameterRow)
    : mParameterRow(inParameterRow >= 0 && inParameterRow < kCodecFormatRowCount ? inParameterRow : 0) {}

ImageCodec::~ImageCodec() = default;

bool ImageCodec::GetFileImageSize(const Path& inPath, uint32_t& outWidth, uint32_t& outHeight, int& outFlags) {
  outFlags = 0;
  StereoInfo mono;
  return ReadRaw(inPath, nullptr, nullptr, outWidth, outHeight, &mono);
}

bool ImageCodec::SetStereoInfo(const StereoInfo& inStereo) {
  if (!inStereo.IsSingleView()) return false;
  mStereoInfo = inStereo;
  return true;
}

int ImageCodec::IdAtIndex(int inIndex) const {
  const CodecFormatRow& row = kCodecFormatTable[mParameterRow];
  if (inIndex < 0 || inIndex >= row.mParameterCount) return 0;
  return row.mParameterIds[inIndex];
}

bool ImageCodec::RowHasId(int inId) const {
  const CodecFormatRow& row = kCodecFormatTable[mParameterRow];
  for (int i = 0; i < row.mParameterCount; ++i)
    if (row.mParameterIds[i] == inId) return true;
  return false;
}

bool ImageCodec::GetSetValue(int inId, float& outValue) const {
  if (inId <= 0 || inId >= kParameterCount || mParameterValues[inId] == kNotSet) return false;
  outValue = mParameterValues[inId];
  return true;
}

bool ImageCodec::GetParameterValueById(int inId, float& outValue) const {
  if (!RowHasId(inId)) return false;
  outValue = mParameterValues[inId] != kNotSet ? mParameterValues[inId] : kParameterTable[inId].mDefault;
  return true;
}

bool ImageCodec::SetParameterValue(int inIndex, float inValue) {
  const int id = IdAtIndex(inIndex);
  return id != 0 && SetParameterValueById(id, inValue);
}

bool ImageCodec::SetParameterValueById(int inId, float inValue) {
  // The negated test also refuses NaN.
  if (!RowHasId(inId) || !(inValue >= 0.0f && inValue <= 1.0f)) return false;
  mParameterValues[inId] = inValue;
  return true;
}

bool ImageCodec::ResetParameter(int inIndex) {
  const int id = IdAtIndex(inIndex);
  return id != 0 && ResetParameterById(id);
}

bool ImageCodec::ResetParameterById(int inId) {
  if (!RowHasId(inId)) return false;
  mParameterValues[inId] = kNotSet;
  return true;
}

int ImageCodec::GetParameterCount() const { return kCodecFormatTable[mParameterRow].mParameterCount; }

bool ImageCodec::GetParameterValue(int inIndex, float& outValue) const {
  const int id = IdAtIndex(inIndex);
  return id != 0 && GetParameterValueById(id, outValue);
}

bool ImageCodec::GetParameterId(int inIndex, int& outId) const {
  const int id = IdAtIndex(inIndex);
  if (id == 0) return false;
  outId = id;
  return true;
}

bool ImageCodec::GetParameterGroup(int inIndex, std::string& outText) const {
  const int id = IdAtIndex(inIndex);
  return id != 0 && AssignText(kParameterTable[id].mGroup, outText);
}

bool ImageCodec::GetParameterName(int inIndex, std::string& outText) const {
  const int id = IdAtIndex(inIndex);
  return id != 0 && AssignText(kParameterTable[id].mName, outText);
}

bool ImageCodec::GetParameterMinLabel(int inIndex, std::string& outText) const {
  const int id = IdAtIndex(inIndex);
  return id != 0 && AssignText(kParameterTable[id].mLowLabel, outText);
}

bool ImageCodec::GetParameterMaxLabel(int inIndex, std::string& outText) const {
  const int id = IdAtIndex(inIndex);
  return id != 0 && AssignText(kParameterTable[id].mHighLabel, outText);
}

bool ImageCodec::HasNewerVersion(const Path&) { return false; }

bool ImageCodec::TakeHeldImageSize(bool inWithGrey) {
  if (inWithGrey && mGreyImage != nullptr) {
    mWidth = mGreyImage->GetWidth();
    mHeight = mGreyImage->GetHeight();
  } else if (mRGBImage != nullptr) {
    mWidth = mRGBImage->GetWidth();
    mHeight = mRGBImage->GetHeight();
  } else if (mRGBAImage != nullptr) {
    mWidth = mRGBAImage->GetWidth();
    mHeight = mRGBAImage->GetHeight();
  } else {
    return false;
  }
  return true;
}

void ImageCodec::UpdateHeldSize(bool inWithGrey) {
  if (TakeHeldImageSize(inWithGrey) || mRawImage.GetSize() == 0) return;
  uint32_t width = 0, height = 0;
  if (GetImageSize(&mRawImage, width, height)) {
    mWidth = width;
    mHeight = height;
  }
}

std::unique_ptr<ImageCodec> ImageCodec::Create(int inFormat) {
  switch (inFormat) {
    case kImageFormatJPEG: return JPEGCodec::Create();
    case kImageFormatPNG: return PNGCodec::Create();
    case kImageFormatBMP: return BMPCodec::Create();
    case kImageFormatTGA: return TGACodec::Create();
    default: return nullptr;
  }
}

std::unique_ptr<ImageCodec> ImageCodec::CreateForFile(const Path& inPath) {
  if (LumoraPhotoCodec::IsContainerFile(inPath)) return LumoraPhotoCodec::Create();
  if (JPEGCodec::IsJPEGFile(inPath)) return JPEGCodec::Create();
  if (PNGCodec::IsPNGFile(inPath)) return PNGCodec::Create();
  if (BMPCodec::IsBMPFile(inPath)) return BMPCodec::Create();
  if (TGACodec::IsTGAFile(inPath)) return TGACodec::Create();
  return nullptr;
}

bool ImageCodec::FileHasNewerVersion(const Path& inPath) {
  const std::unique_ptr<ImageCodec> codec = CreateForFile(inPath);
  return codec != nullptr && codec->HasNewerVersion(inPath);
}

}  // namespace vek::image
