#include "unit_webcam_service/render/LumoraPhoto.h"

#include "unit_webcam_service/io/ChunkBounds.h"
#include "unit_webcam_service/io/ImageCodec.h"
#include "unit_webcam_service/io/JPEGCodec.h"

#include <cmath>
#include <memory>

namespace lumora {

namespace {

using vek::image::ImageCodec;
using vek::image::RawImageData;
using vek::image::RGBImage;

// The largest factor a stereo record may stretch a view by (records say 1 or 2).
constexpr double kMostViewScale = 16.0;

bool UsableScale(double inScale) { return std::isfinite(inScale) && inScale > 0 && inScale <= kMostViewScale; }

}  // namespace

void LumoraPhoto::TakeCounts() {
  mHasSourceImage = mPhotoData.HasSourceImage();
  int count = 0;
  if (mPhotoData.GetNumViews(count)) mNumViews = uint32_t(count);
  if (mPhotoData.GetNumOverlays(count)) mNumOverlays = uint32_t(count);
}

bool LumoraPhoto::ReadFile(const vek::Path& inPath, bool inForDecoding) {
  mPhotoData.Clear();
  mImage.Clear();
  mNumViews = 0;
  mNumOverlays = 0;
  mHasSourceImage = false;
  mSingleViewFallback = false;

  const std::unique_ptr<ImageCodec> codec = ImageCodec::CreateForFile(inPath);
  if (codec == nullptr) return false;
  vek::ByteBuffer extra;
  uint32_t width = 0;
  uint32_t height = 0;
  vek::image::StereoInfo stereo;
  bool result = false;
  if (inForDecoding && TakeFileBytes(inPath, *codec, stereo)) {
    // A plain picture: no photo data to parse.
  } else if (codec->ReadRaw(inPath, &mImage, &extra, width, height, &stereo) && mPhotoData.SetBlob(extra)) {
    TakeCounts();
    result = true;
  }
  mSingleViewFallback = stereo.mSingleViewFallback;
  if (int64_t(stereo.mColumns) * int64_t(stereo.mRows) > 1 || stereo.mMultiView) {
    // Kept as the format has it: a packed picture counts as a photo even when cutting it fails.
    SplitStereoImage(stereo);
    result = true;
  }
  return result;
}

bool LumoraPhoto::TakeFileBytes(const vek::Path& inPath, ImageCodec& inCodec, vek::image::StereoInfo& outStereo) {
  // The marker-free copy costs an entropy decode and encode of the whole picture; a JPEG decoded
  // from the file's own bytes has the same coefficients, tables and colour space, so the same
  // pixels. Photo data, a packed stereo picture and segments a decoder would refuse keep the copy.
  if (!vek::image::JPEGCodec::IsJPEGFile(inPath)) return false;
  vek::ByteBuffer extra;
  uint32_t width = 0;
  uint32_t height = 0;
  vek::image::StereoInfo stereo;
  if (!inCodec.ReadRaw(inPath, nullptr, &extra, width, height, &stereo) || extra.GetSize() != 0 ||
      int64_t(stereo.mColumns) * int64_t(stereo.mRows) > 1 || stereo.mMultiView)
    return false;
  vek::ByteBuffer bytes;
  if (bytes.LoadFile(inPath) == 0 || !vek::gfx::JPEGSegmentsFit(bytes.GetData(), bytes.GetSize())) return false;
  mImage.GetBytes().Swap(bytes);
  mImage.SetFormat(vek::image::kImageFormatJPEG);
  outStereo = stereo;
  return true;
}

bool LumoraPhoto::FromVariant(const vek::Variant& inValue) {
  if (inValue.GetType() != vek::Variant::kIntMap) return false;
  mPhotoData.Clear();
  mImage.Clear();
  mNumViews = 0;
  bool result = false;
  const vek::Variant& picture = inValue.IntKeyed(0);
  if (picture.GetType() == vek::Variant::kBinary) {
    const vek::BinaryBlobWrapper* blob = picture.GetBinary(nullptr);
    if (blob != nullptr) mImage.Assign(blob->GetBytes().GetData(), blob->GetBytes().GetSize(), blob->GetSubtype());
    result = true;
  }
  const vek::Variant& data = inValue.IntKeyed(1);
  if (data.GetType() == vek::Variant::kBinary && data.GetBinarySubtype() == kPhotoDataSubtype) {
    const vek::BinaryBlobWrapper* blob = data.GetBinary(nullptr);
    if (blob != nullptr && mPhotoData.SetBlob(blob->GetBytes())) {
      TakeCounts();
      result = true;
    }
  }
  return result;
}

bool LumoraPhoto::StoreView(int inIndex, const RGBImage& inImage) {
  if (inIndex == 0 && !SetSourceImage(inImage, vek::image::kImageFormatJPEG)) return false;
  const std::unique_ptr<ImageCodec> jpeg = ImageCodec::Create(vek::image::kImageFormatJPEG);
  std::unique_ptr<RawImageData> encoded;
  if (jpeg == nullptr || !jpeg->EncodeRGB(inImage, &encoded) || encoded == nullptr) return false;
  return SetView(inIndex, *encoded);
}

bool LumoraPhoto::SplitStereoImage(const vek::image::StereoInfo& inStereo) {
  const std::unique_ptr<ImageCodec> codec = ImageCodec::Create(mImage.GetFormat());
  uint32_t width = 0;
  uint32_t height = 0;
  std::unique_ptr<RGBImage> picture;
  const bool decoded = codec != nullptr && codec->GetImageSize(&mImage, width, height) &&
                       codec->DecodeRGBNew(&mImage, &picture) && picture != nullptr;
  mImage.Clear();
  if (!decoded) return false;
  width = picture->GetWidth();
  height = picture->GetHeight();

  try {
    if (inStereo.mColumns == 2 && inStereo.mRows == 1) {
      const uint32_t half = width / 2;
      if (half == 0 || height == 0) return false;
      for (uint32_t side = 0; side < 2; ++side) {
        RGBImage cut(half, height);
        picture->CopyRegionTo(cut, side * half, 0);
        const int index = inStereo.mSwapped ? int(side) : int(1 - side);
        if (inStereo.mScaleX != inStereo.mScaleY && UsableScale(inStereo.mScaleX) && UsableScale(inStereo.mScaleY)) {
          const uint32_t scaledWidth = uint32_t(half * inStereo.mScaleX);
          const uint32_t scaledHeight = uint32_t(height * inStereo.mScaleY);
          if (scaledWidth == 0 || scaledHeight == 0) return false;
          RGBImage scaled(scaledWidth, scaledHeight);
          cut.ScaleInto(scaled, 0, 0, -1, -1);
          StoreView(index, scaled);
        } else {
          StoreView(index, cut);
        }
      }
    } else {
      const uint32_t columns = uint32_t(std::max(inStereo.mColumns, 1));
      const uint32_t rows = uint32_t(std::max(inStereo.mRows, 1));
      if (width / columns == 0 || height / rows == 0) return false;
      RGBImage cell(width / columns, height / rows);
      picture->CopyRegionTo(cell, 0, 0);
      StoreView(0, cell);
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool LumoraPhoto::SetSourceImage(const RGBImage& inImage, int inFormat) {
  const std::unique_ptr<ImageCodec> codec = ImageCodec::Create(inFormat);
  std::unique_ptr<RawImageData> encoded;
  if (codec == nullptr || !codec->EncodeRGB(inImage, &encoded) || encoded == nullptr) return false;
  if (mHasSourceImage) return mPhotoData.SetSourceImage(*encoded);
  mImage = *encoded;
  return true;
}

bool LumoraPhoto::SetView(int inIndex, const RawImageData& inImage) {
  if (int64_t(mNumViews) < int64_t(inIndex) + 1) {
    mNumViews = uint32_t(inIndex + 1);
    mPhotoData.SetNumViews(int(mNumViews));
  }
  const bool written = mPhotoData.SetViewImage(inIndex, inImage);
  mPhotoData.SetViewAlpha(inIndex, inImage.GetCompanion());
  return written;
}

bool LumoraPhoto::GetSourceImage(RawImageData& outImage) {
  if (!mPhotoData.GetSourceImage(outImage)) outImage = mImage;
  if (outImage.GetSize() == 0) return false;
  mPhotoData.GetViewAlpha(0, outImage);
  return true;
}

bool LumoraPhoto::GetView(int inIndex, RawImageData& outImage) {
  bool found = mPhotoData.GetViewImage(inIndex, outImage);
  if (!found && mNumViews % 2 == 1 && uint32_t(inIndex) == mNumViews / 2) found = GetSourceImage(outImage);
  if (!found) return false;
  mPhotoData.GetViewAlpha(inIndex, outImage);
  return true;
}

}  // namespace lumora
