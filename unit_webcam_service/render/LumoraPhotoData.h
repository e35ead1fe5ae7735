// The photo data block of a 3D photo: an enciphered key/value record carried beside a photo
// file's picture (in the photo container, JPEG APP13 chunks, a PNG private chunk or a BMP
// trailer) holding the photo's extra pictures (2D source, numbered stereo views, alpha masks, a
// depth map) and a few values. Read as found in a file and parsed on first use; edited in memory
// only (the system never writes a block out).
#pragma once

#include "unit_webcam_service/io/RawImageData.h"

#include "vek/ByteBuffer.h"
#include "vek/MetaData.h"

#include <cstdint>
#include <string>

namespace lumora {

class LumoraPhotoData {
public:
  LumoraPhotoData() = default;
  LumoraPhotoData(const LumoraPhotoData&) = default;
  LumoraPhotoData& operator=(const LumoraPhotoData&) = default;
  virtual ~LumoraPhotoData() = default;

  // Deciphers and parses a held block (which then goes); without one, whether entries are held.
  bool EnsureParsed();
  // Holds the enciphered bytes, then parses them.
  bool SetBlob(const vek::ByteBuffer& inBytes);
  void Clear();

  // Readers: false when the block does not parse or the entries are missing.
  bool GetSourceImage(vek::image::RawImageData& outImage);
  bool GetDepthImage(vek::image::RawImageData& outImage);
  bool GetViewImage(int inIndex, vek::image::RawImageData& outImage);
  // The alpha mask of view n becomes ioImage's companion (read into the one it has, else a new
  // one); when the mask is missing the companion goes; when the block does not parse it stays.
  bool GetViewAlpha(int inIndex, vek::image::RawImageData& ioImage);
  bool GetDepthData(vek::ByteBuffer& outBytes);
  bool GetSceneDepth(float& outValue);
  bool GetFocalPoint(float& outValue);
  bool GetNumViews(int& outCount);
  bool GetNumOverlays(int& outCount);
  bool GetRelatedURL(std::string& outText);
  bool HasSourceImage();

  // Writers of the entries in memory.
  bool SetSourceImage(const vek::image::RawImageData& inImage);
  bool SetViewImage(int inIndex, const vek::image::RawImageData& inImage);
  // With a mask its bytes and format; without one both entries are removed (true).
  bool SetViewAlpha(int inIndex, const vek::image::RawImageData* inAlpha);
  bool SetNumViews(int inCount);

  // Every entry that is not a photo key, with its type, replacing outMetadata's content.
  void CopyMetadata(vek::MetaData& outMetadata);
  static bool IsPhotoKey(const std::string& inKey);

  // The key of view n: the prefix followed by n in decimal.
  static std::string IndexedKey(const char* inPrefix, int inIndex);

  const vek::ByteBuffer& GetBlob() const { return mBlob; }
  const vek::MetaData& GetEntries() const { return mEntries; }

private:
  bool GetImage(const std::string& inKey, const std::string& inTypeKey, vek::image::RawImageData& outImage);
  bool SetImage(const std::string& inKey, const std::string& inTypeKey, const vek::image::RawImageData& inImage);
  bool GetSingle(const char* inKey, float& outValue);

  vek::ByteBuffer mBlob;
  vek::MetaData mEntries;
};

}  // namespace lumora
