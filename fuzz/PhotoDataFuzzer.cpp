// Any bytes as the deciphered content of a photo data block: the bytes are enciphered with the
// program's key first, so the parser sees them as they are. Every reader, the user's entries,
// and the photo file object over the same block (views, source, alpha) must stay within them.
#include "unit_webcam_service/render/LumoraPhoto.h"
#include "unit_webcam_service/render/LumoraPhotoData.h"
#include "unit_webcam_service/render/PhotoDataKey.h"

#include "vek/AES.h"
#include "vek/Variant.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > (1u << 20)) return 0;
  const lumora::PhotoDataKeyBytes key = lumora::GetPhotoDataKey();
  vek::ByteBuffer block;
  if (!vek::AESEncryptECB(vek::ByteBuffer(inData, unsigned(inSize)), vek::ByteBuffer(key.data(), 16), block)) return 0;

  lumora::LumoraPhotoData data;
  if (data.SetBlob(block)) {
    vek::image::RawImageData image;
    data.GetSourceImage(image);
    data.GetDepthImage(image);
    for (int i = 0; i < 3; ++i) {
      data.GetViewImage(i, image);
      data.GetViewAlpha(i, image);
    }
    vek::ByteBuffer bytes;
    data.GetDepthData(bytes);
    float value = 0;
    data.GetSceneDepth(value);
    data.GetFocalPoint(value);
    int count = 0;
    data.GetNumViews(count);
    data.GetNumOverlays(count);
    std::string url;
    data.GetRelatedURL(url);
    vek::MetaData copied;
    data.CopyMetadata(copied);
    for (uint32_t i = 0; i < copied.GetCount(); ++i) {
      std::string copiedKey;
      if (copied.GetKey(i, copiedKey) && lumora::LumoraPhotoData::IsPhotoKey(copiedKey)) __builtin_trap();
    }
  }

  vek::Variant value(vek::Variant::kIntMap);
  value.IntKeyed(0).SetBinary(1, vek::ByteBuffer(inData, unsigned(inSize < 64 ? inSize : 64)));
  value.IntKeyed(1).SetBinary(lumora::LumoraPhoto::kPhotoDataSubtype, block);
  lumora::LumoraPhoto photo;
  if (photo.FromVariant(value)) {
    vek::image::RawImageData view;
    const uint32_t views = photo.GetNumViews() < 8 ? photo.GetNumViews() : 8;
    for (uint32_t i = 0; i <= views; ++i) photo.GetView(int(i), view);
    photo.GetSourceImage(view);
  }
  return 0;
}
