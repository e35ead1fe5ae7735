// Field coders of the private property payloads. Wire form: little-endian, packed, no padding;
// text is an int32 count of UTF-16 units followed by the units, without a terminator.
//
// Encoders (value, cursor, remaining, total) always add the field's wire size to total. A null
// cursor is the size pass: nothing is written and the call succeeds. Too little room gives
// STATUS_BUFFER_TOO_SMALL; otherwise the bytes are written, the cursor advances and remaining drops.
//
// Decoders (destination, cursor, remaining): too few bytes give STATUS_BUFFER_OVERFLOW, a null
// cursor STATUS_INVALID_PARAMETER; otherwise the field is read, the cursor advances and remaining
// drops. Composite coders run their fields in wire order and stop at the first failure.
#pragma once

#include "platform/com/NtStatus.h"
#include "platform/ks/KsMedia.h"
#include "unit_webcam_driver/protocol/ClientEntry.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace lumora {

using platform::com::NTSTATUS;

NTSTATUS WriteField(int16_t inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal);
NTSTATUS WriteField(uint16_t inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal);
NTSTATUS WriteField(int32_t inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal);
NTSTATUS WriteField(uint32_t inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal);
NTSTATUS WriteField(int64_t inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal);
NTSTATUS WriteField(const platform::com::GUID& inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal);
NTSTATUS WriteField(const platform::com::RECT& inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal);
// FormatSize and Flags are written twice: in front and as the trailing alignment int64.
NTSTATUS WriteField(const platform::ks::KSDATAFORMAT& inValue, uint8_t*& ioCursor, size_t& ioRemaining,
                    size_t& ioTotal);
NTSTATUS WriteField(const platform::ks::BITMAPINFOHEADER& inValue, uint8_t*& ioCursor, size_t& ioRemaining,
                    size_t& ioTotal);
NTSTATUS WriteField(const platform::ks::VIDEOINFOHEADER& inValue, uint8_t*& ioCursor, size_t& ioRemaining,
                    size_t& ioTotal);
NTSTATUS WriteField(const platform::ks::KS_DATAFORMAT_VIDEOINFOHEADER& inValue, uint8_t*& ioCursor,
                    size_t& ioRemaining, size_t& ioTotal);
NTSTATUS WriteField(const platform::ks::VIDEO_STREAM_CONFIG_CAPS& inValue, uint8_t*& ioCursor, size_t& ioRemaining,
                    size_t& ioTotal);
NTSTATUS WriteField(const platform::ks::KS_DATARANGE_VIDEO& inValue, uint8_t*& ioCursor, size_t& ioRemaining,
                    size_t& ioTotal);
NTSTATUS WriteField(const ClientEntry& inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal);
// A text longer than an int32 count can say is STATUS_INVALID_PARAMETER.
NTSTATUS WriteText(const std::u16string& inText, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal);

NTSTATUS ReadField(int16_t& outValue, const uint8_t*& ioCursor, size_t& ioRemaining);
NTSTATUS ReadField(uint16_t& outValue, const uint8_t*& ioCursor, size_t& ioRemaining);
NTSTATUS ReadField(int32_t& outValue, const uint8_t*& ioCursor, size_t& ioRemaining);
NTSTATUS ReadField(uint32_t& outValue, const uint8_t*& ioCursor, size_t& ioRemaining);
NTSTATUS ReadField(int64_t& outValue, const uint8_t*& ioCursor, size_t& ioRemaining);
NTSTATUS ReadField(platform::com::GUID& outValue, const uint8_t*& ioCursor, size_t& ioRemaining);
NTSTATUS ReadField(platform::com::RECT& outValue, const uint8_t*& ioCursor, size_t& ioRemaining);
// FormatSize and Flags come from the trailing int64 (low half, high half), whatever leads.
NTSTATUS ReadField(platform::ks::KSDATAFORMAT& outValue, const uint8_t*& ioCursor, size_t& ioRemaining);
NTSTATUS ReadField(platform::ks::BITMAPINFOHEADER& outValue, const uint8_t*& ioCursor, size_t& ioRemaining);
NTSTATUS ReadField(platform::ks::VIDEOINFOHEADER& outValue, const uint8_t*& ioCursor, size_t& ioRemaining);
NTSTATUS ReadField(platform::ks::KS_DATAFORMAT_VIDEOINFOHEADER& outValue, const uint8_t*& ioCursor,
                   size_t& ioRemaining);
NTSTATUS ReadField(platform::ks::VIDEO_STREAM_CONFIG_CAPS& outValue, const uint8_t*& ioCursor, size_t& ioRemaining);
NTSTATUS ReadField(platform::ks::KS_DATARANGE_VIDEO& outValue, const uint8_t*& ioCursor, size_t& ioRemaining);
NTSTATUS ReadField(ClientEntry& outValue, const uint8_t*& ioCursor, size_t& ioRemaining);
// A count of 0 or less is the empty text. A positive count must fit in the bytes left before any
// room is made for it (a count from another process is never trusted); otherwise
// STATUS_BUFFER_OVERFLOW and the text is left as it was.
NTSTATUS ReadText(std::u16string& outText, const uint8_t*& ioCursor, size_t& ioRemaining);

// Whether a count of items of at least inItemSize wire bytes each can fit in inRemaining bytes.
// Counts of 0 or less fit (they read no items).
bool CountFits(int64_t inCount, size_t inItemSize, size_t inRemaining);

}  // namespace lumora

namespace lumora {

// Sends a payload the way both sides do: the size pass, then the bytes into a buffer of exactly
// that size. outBytes is replaced only on success.
template <typename Payload>
NTSTATUS EncodePayload(const Payload& inPayload, std::vector<uint8_t>& outBytes) {
  uint8_t* cursor = nullptr;
  size_t remaining = 0;
  size_t size = 0;
  NTSTATUS status = inPayload.Write(cursor, remaining, size);
  if (!platform::com::NT_SUCCESS(status)) return status;
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return platform::com::STATUS_NO_MEMORY;
  }
  cursor = bytes.data();
  remaining = size;
  size = 0;
  status = inPayload.Write(cursor, remaining, size);
  if (platform::com::NT_SUCCESS(status)) outBytes.swap(bytes);
  return status;
}

// Decodes a payload from inLength bytes; outConsumed (when given) gets the bytes used, also on
// failure. Bytes after a complete payload are ignored.
template <typename Payload>
NTSTATUS DecodePayload(Payload& ioPayload, const void* inData, size_t inLength, size_t* outConsumed = nullptr) {
  const uint8_t* cursor = static_cast<const uint8_t*>(inData);
  size_t remaining = inLength;
  const NTSTATUS status = ioPayload.Read(cursor, remaining);
  if (outConsumed) *outConsumed = inLength - remaining;
  return status;
}

}  // namespace lumora
