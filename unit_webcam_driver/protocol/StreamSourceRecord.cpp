#include "unit_webcam_driver/protocol/StreamSourceRecord.h"

#include "unit_webcam_driver/protocol/WireFields.h"

namespace lumora {

using namespace platform::com;

void StreamSourceRecord::Clear() {
  mPictureNumber = -1;
  mToken = kNoFrameToken;
  mSectionName.clear();
}

NTSTATUS StreamSourceRecord::Write(uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) const {
  NTSTATUS status = WriteField(mEntry, ioCursor, ioRemaining, ioTotal);
  if (NT_SUCCESS(status)) status = WriteField(mPictureNumber, ioCursor, ioRemaining, ioTotal);
  if (NT_SUCCESS(status)) status = WriteField(mToken, ioCursor, ioRemaining, ioTotal);
  if (NT_SUCCESS(status)) status = WriteText(mSectionName, ioCursor, ioRemaining, ioTotal);
  return status;
}

NTSTATUS StreamSourceRecord::Read(const uint8_t*& ioCursor, size_t& ioRemaining) {
  StreamSourceRecord record;
  NTSTATUS status = ReadField(record.mEntry, ioCursor, ioRemaining);
  if (NT_SUCCESS(status)) status = ReadField(record.mPictureNumber, ioCursor, ioRemaining);
  if (NT_SUCCESS(status)) status = ReadField(record.mToken, ioCursor, ioRemaining);
  if (NT_SUCCESS(status)) status = ReadText(record.mSectionName, ioCursor, ioRemaining);
  if (NT_SUCCESS(status)) *this = std::move(record);
  return status;
}

}  // namespace lumora
