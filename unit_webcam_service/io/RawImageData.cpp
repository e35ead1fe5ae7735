#include "unit_webcam_service/io/RawImageData.h"

namespace vek::image {

RawImageData::RawImageData() = default;

RawImageData::RawImageData(const ByteBuffer& inBytes, int32_t inFormat)
    : mFormat(inFormat), mBytes(inBytes.GetData(), inBytes.GetSize()) {}

RawImageData::RawImageData(const RawImageData& inOther)
    : mFormat(inOther.mFormat), mBytes(inOther.mBytes.GetData(), inOther.mBytes.GetSize()) {
  if (inOther.mCompanion != nullptr) mCompanion = new RawImageData(*inOther.mCompanion);
}

RawImageData& RawImageData::operator=(const RawImageData& inOther) {
  if (this == &inOther) return *this;
  // The copy of the companion chain is made first, so a source that lies inside our own chain
  // is still intact while it is read.
  RawImageData* companion = inOther.mCompanion != nullptr ? new RawImageData(*inOther.mCompanion) : nullptr;
  mBytes.Assign(inOther.mBytes.GetData(), inOther.mBytes.GetSize());
  mFormat = inOther.mFormat;
  delete mCompanion;
  mCompanion = companion;
  return *this;
}

RawImageData::~RawImageData() { delete mCompanion; }

void RawImageData::Clear() {
  mBytes.Clear();
  mFormat = kImageFormatUnknown;
  delete mCompanion;
  mCompanion = nullptr;
}

void RawImageData::Assign(const uint8_t* inData, unsigned inLength, int32_t inFormat) {
  if (inLength != 0) mBytes.Write(0, inData, inLength);
  mFormat = inFormat;
}

void RawImageData::SetCompanion(RawImageData* inCompanion) {
  if (inCompanion == mCompanion) return;
  delete mCompanion;
  mCompanion = inCompanion;
}

}  // namespace vek::image
