// One photo file as the photo loader reads it: the file's own encoded picture, its photo data and
// the counts taken from it. A packed stereo picture (side by side, or a grid) is cut into stored
// views. Short-lived: made per file, read and dropped.
#pragma once

#include "unit_webcam_service/io/ImageTmpl.h"
#include "unit_webcam_service/io/RawImageData.h"
#include "unit_webcam_service/io/StereoInfo.h"
#include "unit_webcam_service/render/LumoraPhotoData.h"

#include "vek/MetaData.h"
#include "vek/Path.h"
#include "vek/Variant.h"

#include <cstdint>
#include <string>

namespace vek::image {
class ImageCodec;
}

namespace lumora {

class LumoraPhoto {
public:
  // The binary subtype of a photo data block inside a value.
  static constexpr int kPhotoDataSubtype = 100;

  LumoraPhoto() = default;
  LumoraPhoto(const LumoraPhoto&) = default;
  LumoraPhoto& operator=(const LumoraPhoto&) = default;
  virtual ~LumoraPhoto() = default;

  // True when the file carries photo data, or holds a packed stereo picture (then cut into views,
  // whether or not that works). A plain picture gives false but stays readable as the source:
  // without its markers, or, when inForDecoding says it is only decoded, as the file has it.
  bool ReadFile(const vek::Path& inPath, bool inForDecoding = false);
  // An int-keyed map: entry 0 the picture (binary, subtype the format code), entry 1 the photo
  // data (binary of subtype 100).
  bool FromVariant(const vek::Variant& inValue);
  // Cuts the held picture into views as the stereo record says; the held picture goes.
  bool SplitStereoImage(const vek::image::StereoInfo& inStereo);

  // The source picture with the alpha of view 0 as its companion; false without bytes.
  bool GetSourceImage(vek::image::RawImageData& outImage);
  // View n with its alpha; the middle view of an odd count falls back to the source picture.
  bool GetView(int inIndex, vek::image::RawImageData& outImage);
  // Encodes the picture in the format; into the photo data when it has a source picture, else it
  // replaces the held picture.
  bool SetSourceImage(const vek::image::RGBImage& inImage, int inFormat);
  bool SetView(int inIndex, const vek::image::RawImageData& inImage);

  uint32_t GetNumViews() const { return mNumViews; }
  uint32_t GetNumOverlays() const { return mNumOverlays; }
  bool HasSourceImage() const { return mHasSourceImage; }
  bool IsSingleViewFallback() const { return mSingleViewFallback; }
  bool GetDepthImage(vek::image::RawImageData& outImage) { return mPhotoData.GetDepthImage(outImage); }
  bool GetDepthData(vek::ByteBuffer& outBytes) { return mPhotoData.GetDepthData(outBytes); }
  bool GetSceneDepth(float& outValue) { return mPhotoData.GetSceneDepth(outValue); }
  bool GetFocalPoint(float& outValue) { return mPhotoData.GetFocalPoint(outValue); }
  bool GetRelatedURL(std::string& outText) { return mPhotoData.GetRelatedURL(outText); }
  void CopyMetadata(vek::MetaData& outMetadata) { mPhotoData.CopyMetadata(outMetadata); }

  LumoraPhotoData& GetPhotoData() { return mPhotoData; }
  const vek::image::RawImageData& GetImage() const { return mImage; }

private:
  // The counts and the source flag from parsed photo data.
  void TakeCounts();
  // The file's own bytes as the picture of a plain JPEG; false leaves the picture untouched.
  bool TakeFileBytes(const vek::Path& inPath, vek::image::ImageCodec& inCodec, vek::image::StereoInfo& outStereo);
  bool StoreView(int inIndex, const vek::image::RGBImage& inImage);

  LumoraPhotoData mPhotoData;
  vek::image::RawImageData mImage;
  uint32_t mNumViews = 0;
  uint32_t mNumOverlays = 0;
  bool mHasSourceImage = false;
  bool mSingleViewFallback = false;
};

}  // namespace lumora
