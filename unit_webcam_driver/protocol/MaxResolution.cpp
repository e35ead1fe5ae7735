#include "unit_webcam_driver/protocol/MaxResolution.h"

#include "unit_webcam_driver/protocol/WireFields.h"

namespace lumora {

using namespace platform::com;

NTSTATUS MaxResolution::Write(uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) const {
  NTSTATUS status = WriteField(mWidth, ioCursor, ioRemaining, ioTotal);
  if (NT_SUCCESS(status)) status = WriteField(mHeight, ioCursor, ioRemaining, ioTotal);
  return status;
}

NTSTATUS MaxResolution::Read(const uint8_t*& ioCursor, size_t& ioRemaining) {
  MaxResolution value;
  NTSTATUS status = ReadField(value.mWidth, ioCursor, ioRemaining);
  if (NT_SUCCESS(status)) status = ReadField(value.mHeight, ioCursor, ioRemaining);
  if (NT_SUCCESS(status)) *this = value;
  return status;
}

}  // namespace lumora
