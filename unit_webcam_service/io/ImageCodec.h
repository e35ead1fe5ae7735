// The codec library's common interface: every still-image codec (JPEG, PNG, BMP, TGA and the photo
// container) reads and writes files, decodes and encodes pictures held as RawImageData, and carries
// an opaque block of extra data (the photo data) beside the picture. Operations report failure only
// by their result; they never log and never let a library error escape. Codec objects belong to one
// thread at a time.
#pragma once

#include "unit_webcam_service/io/ImageTmpl.h"
#include "unit_webcam_service/io/RGBAImage.h"
#include "unit_webcam_service/io/RawImageData.h"
#include "unit_webcam_service/io/StereoInfo.h"

#include "vek/ByteBuffer.h"
#include "vek/Path.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vek::image {

// Image flags of GetFileImageSize and the codecs' header readers.
enum ImageFlags : int {
  kImageHasColour = 1,
  kImageHasAlpha = 2,
  kImageDecodable = 4,
};

// Image out slots: an image of the wanted size already in the slot is reused and overwritten;
// otherwise it is destroyed and a new one of that size, owned by the caller, takes its place.
GreyImage* EnsureGreyImage(std::unique_ptr<GreyImage>* ioImage, uint32_t inWidth, uint32_t inHeight);
RGBImage* EnsureRGBImage(std::unique_ptr<RGBImage>* ioImage, uint32_t inWidth, uint32_t inHeight);
RGBAImage* EnsureRGBAImage(std::unique_ptr<RGBAImage>* ioImage, uint32_t inWidth, uint32_t inHeight);

// The file's first inCount bytes; false when it does not open or is shorter.
bool ReadFileStart(const Path& inPath, void* outBytes, size_t inCount);

class ImageCodec {
public:
  ImageCodec(const ImageCodec&) = delete;
  ImageCodec& operator=(const ImageCodec&) = delete;
  virtual ~ImageCodec();

  // Files. A null image slot makes a reading operation fail; extra data is filled when given (what
  // happens to it when the file has none is each codec's own).
  virtual bool ReadGrey(const Path& inPath, std::unique_ptr<GreyImage>* ioImage, ByteBuffer* ioExtra) = 0;
  virtual bool ReadRGB(const Path& inPath, std::unique_ptr<RGBImage>* ioImage, ByteBuffer* ioExtra) = 0;
  virtual bool ReadRGBA(const Path& inPath, std::unique_ptr<RGBAImage>* ioImage, ByteBuffer* ioExtra) = 0;
  // The file's encoded picture (format code set), its extra data, size and stereo record; any of
  // ioRaw, ioExtra and outStereo may be null.
  virtual bool ReadRaw(const Path& inPath, RawImageData* ioRaw, ByteBuffer* ioExtra, uint32_t& outWidth,
                       uint32_t& outHeight, StereoInfo* outStereo) = 0;
  virtual bool WriteGrey(const Path& inPath, const GreyImage& inImage, const ByteBuffer* inExtra) = 0;
  virtual bool WriteRGB(const Path& inPath, const RGBImage& inImage, const ByteBuffer* inExtra,
                        const StereoInfo* inStereo) = 0;
  virtual bool WriteRGBA(const Path& inPath, const RGBAImage& inImage, const ByteBuffer* inExtra,
                         const StereoInfo* inStereo) = 0;
  // Stores already encoded bytes with the extra data.
  virtual bool WriteRaw(const Path& inPath, const RawImageData* inRaw, const ByteBuffer* inExtra) = 0;

  virtual bool GetImageSize(const RawImageData* inRaw, uint32_t& outWidth, uint32_t& outHeight) = 0;
  // Sets the flags to 0 and asks ReadRaw for the size.
  virtual bool GetFileImageSize(const Path& inPath, uint32_t& outWidth, uint32_t& outHeight, int& outFlags);
  // Copies a record of a single view into the held one; false (nothing kept) for any other.
  virtual bool SetStereoInfo(const StereoInfo& inStereo);

  // Decoding into an existing image of the encoded size.
  virtual bool DecodeGrey(const RawImageData* inRaw, GreyImage* ioImage) = 0;
  virtual bool DecodeRGB(const RawImageData* inRaw, RGBImage* ioImage) = 0;
  virtual bool DecodeRGBA(const RawImageData* inRaw, RGBAImage* ioImage) = 0;
  // Decoding into an image out slot.
  virtual bool DecodeGreyNew(const RawImageData* inRaw, std::unique_ptr<GreyImage>* ioImage) = 0;
  virtual bool DecodeRGBNew(const RawImageData* inRaw, std::unique_ptr<RGBImage>* ioImage) = 0;
  virtual bool DecodeRGBANew(const RawImageData* inRaw, std::unique_ptr<RGBAImage>* ioImage) = 0;
  // Encoding into a RawImageData slot, created when it holds none.
  virtual bool EncodeGrey(const GreyImage& inImage, std::unique_ptr<RawImageData>* ioRaw) = 0;
  virtual bool EncodeRGB(const RGBImage& inImage, std::unique_ptr<RawImageData>* ioRaw) = 0;
  virtual bool EncodeRGBA(const RGBAImage& inImage, std::unique_ptr<RawImageData>* ioRaw) = 0;

  virtual bool IsLossless() const = 0;
  // The bytes look decodable by this codec.
  virtual bool CanDecode(const RawImageData* inRaw) = 0;

  // Tuning parameters, by index in the codec's row of the codec table or by id; values in [0, 1].
  virtual bool GetParameterValueById(int inId, float& outValue) const;
  virtual bool SetParameterValue(int inIndex, float inValue);
  virtual bool SetParameterValueById(int inId, float inValue);
  virtual bool ResetParameter(int inIndex);
  virtual bool ResetParameterById(int inId);
  virtual int GetParameterCount() const;
  virtual bool GetParameterValue(int inIndex, float& outValue) const;
  virtual bool GetParameterId(int inIndex, int& outId) const;
  virtual bool GetParameterGroup(int inIndex, std::string& outText) const;
  virtual bool GetParameterName(int inIndex, std::string& outText) const;
  virtual bool GetParameterMinLabel(int inIndex, std::string& outText) const;
  virtual bool GetParameterMaxLabel(int inIndex, std::string& outText) const;

  virtual int GetFormat() const = 0;
  // The file was written by a newer version of the format than this system writes.
  virtual bool HasNewerVersion(const Path& inPath);
  virtual bool SupportsAlpha() const = 0;
  // Refreshes the held width and height from the held images or the held encoded picture.
  virtual void UpdateImageSize() = 0;

  // A new codec for a format code: JPEG 1, PNG 2, BMP 4, TGA 5; null for any other (3 included).
  static std::unique_ptr<ImageCodec> Create(int inFormat);
  // A new codec chosen by the file's first bytes: photo container, JPEG, PNG, BMP, then TGA; null
  // when none recognises the file or it does not open.
  static std::unique_ptr<ImageCodec> CreateForFile(const Path& inPath);
  static bool FileHasNewerVersion(const Path& inPath);

  // The held state.
  uint32_t GetHeldWidth() const { return mWidth; }
  uint32_t GetHeldHeight() const { return mHeight; }
  const StereoInfo& GetHeldStereoInfo() const { return mStereoInfo; }
  void HoldImage(std::unique_ptr<GreyImage> inImage) { mGreyImage = std::move(inImage); }
  void HoldImage(std::unique_ptr<RGBImage> inImage) { mRGBImage = std::move(inImage); }
  void HoldImage(std::unique_ptr<RGBAImage> inImage) { mRGBAImage = std::move(inImage); }
  RawImageData& GetHeldRawImage() { return mRawImage; }

protected:
  // inParameterRow: the codec's row of the codec table (0 for none).
  explicit ImageCodec(int inParameterRow);

  // The value set for the id, when one is set.
  bool GetSetValue(int inId, float& outValue) const;
  // The size of the first held image in the order grey (when asked), RGB, RGBA; false when none.
  bool TakeHeldImageSize(bool inWithGrey);
  // The held images' size as TakeHeldImageSize finds it, else the held encoded picture's.
  void UpdateHeldSize(bool inWithGrey);

  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  std::unique_ptr<GreyImage> mGreyImage;
  std::unique_ptr<RGBImage> mRGBImage;
  std::unique_ptr<RGBAImage> mRGBAImage;
  RawImageData mRawImage;
  StereoInfo mStereoInfo;

private:
  // The id at an index of the row; 0 when the index is outside it.
  int IdAtIndex(int inIndex) const;
  bool RowHasId(int inId) const;

  int mParameterRow;
  float mParameterValues[3] = {-1.0f, -1.0f, -1.0f};
};

}  // namespace vek::image
