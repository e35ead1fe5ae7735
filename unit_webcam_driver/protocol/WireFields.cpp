#include "unit_webcam_driver/protocol/WireFields.h"

#include "unit_webcam_driver/protocol/VistaroProtocol.h"

#include <limits>
#include <new>

namespace lumora {

using namespace platform::com;
using namespace platform::ks;

namespace {

// Reserves inSize bytes of the output for one field: counts them, and tells whether they are to be
// written (ioCursor non-null and room enough).
NTSTATUS Claim(size_t inSize, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal, uint8_t*& outAt) {
  ioTotal += inSize;
  outAt = nullptr;
  if (!ioCursor) return STATUS_SUCCESS;
  if (ioRemaining < inSize) return STATUS_BUFFER_TOO_SMALL;
  outAt = ioCursor;
  ioCursor += inSize;
  ioRemaining -= inSize;
  return STATUS_SUCCESS;
}

NTSTATUS Take(size_t inSize, const uint8_t*& ioCursor, size_t& ioRemaining, const uint8_t*& outAt) {
  if (ioRemaining < inSize) return STATUS_BUFFER_OVERFLOW;
  if (!ioCursor) return STATUS_INVALID_PARAMETER;
  outAt = ioCursor;
  ioCursor += inSize;
  ioRemaining -= inSize;
  return STATUS_SUCCESS;
}

void Put(uint8_t* outAt, uint64_t inValue, int inBytes) {
  for (int i = 0; i < inBytes; ++i) outAt[i] = uint8_t(inValue >> (8 * i));
}

uint64_t Get(const uint8_t* inAt, int inBytes) {
  uint64_t value = 0;
  for (int i = 0; i < inBytes; ++i) value |= uint64_t(inAt[i]) << (8 * i);
  return value;
}

NTSTATUS PutInteger(uint64_t inBits, int inBytes, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) {
  uint8_t* at = nullptr;
  const NTSTATUS status = Claim(size_t(inBytes), ioCursor, ioRemaining, ioTotal, at);
  if (at) Put(at, inBits, inBytes);
  return status;
}

template <typename T>
NTSTATUS GetInteger(T& outValue, const uint8_t*& ioCursor, size_t& ioRemaining) {
  const uint8_t* at = nullptr;
  const NTSTATUS status = Take(sizeof(T), ioCursor, ioRemaining, at);
  if (NT_SUCCESS(status)) outValue = static_cast<T>(Get(at, int(sizeof(T))));
  return status;
}

// Runs the coders of a composite in wire order and keeps the first failure.
struct Writer {
  uint8_t*& mCursor;
  size_t& mRemaining;
  size_t& mTotal;
  NTSTATUS mStatus = STATUS_SUCCESS;
  template <typename T>
  Writer& operator()(const T& inValue) {
    if (NT_SUCCESS(mStatus)) mStatus = WriteField(inValue, mCursor, mRemaining, mTotal);
    return *this;
  }
};

struct Reader {
  const uint8_t*& mCursor;
  size_t& mRemaining;
  NTSTATUS mStatus = STATUS_SUCCESS;
  template <typename T>
  Reader& operator()(T& outValue) {
    if (NT_SUCCESS(mStatus)) mStatus = ReadField(outValue, mCursor, mRemaining);
    return *this;
  }
};

}  // namespace

bool CountFits(int64_t inCount, size_t inItemSize, size_t inRemaining) {
  if (inCount <= 0) return true;
  if (inItemSize == 0) return true;
  return uint64_t(inCount) <= uint64_t(inRemaining / inItemSize);
}

NTSTATUS WriteField(int16_t inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) {
  return PutInteger(uint16_t(inValue), 2, ioCursor, ioRemaining, ioTotal);
}
NTSTATUS WriteField(uint16_t inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) {
  return PutInteger(inValue, 2, ioCursor, ioRemaining, ioTotal);
}
NTSTATUS WriteField(int32_t inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) {
  return PutInteger(uint32_t(inValue), 4, ioCursor, ioRemaining, ioTotal);
}
NTSTATUS WriteField(uint32_t inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) {
  return PutInteger(inValue, 4, ioCursor, ioRemaining, ioTotal);
}
NTSTATUS WriteField(int64_t inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) {
  return PutInteger(uint64_t(inValue), 8, ioCursor, ioRemaining, ioTotal);
}

NTSTATUS WriteField(const GUID& inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) {
  uint8_t* at = nullptr;
  const NTSTATUS status = Claim(kWireGuidSize, ioCursor, ioRemaining, ioTotal, at);
  if (at) {
    Put(at, inValue.Data1, 4);
    Put(at + 4, inValue.Data2, 2);
    Put(at + 6, inValue.Data3, 2);
    for (int i = 0; i < 8; ++i) at[8 + i] = inValue.Data4[i];
  }
  return status;
}

NTSTATUS WriteField(const RECT& inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) {
  return Writer{ioCursor, ioRemaining, ioTotal}(inValue.left)(inValue.top)(inValue.right)(inValue.bottom).mStatus;
}

NTSTATUS WriteField(const KSDATAFORMAT& inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) {
  const int64_t alignment = int64_t(uint64_t(inValue.FormatSize) | (uint64_t(inValue.Flags) << 32));
  return Writer{ioCursor, ioRemaining, ioTotal}(inValue.FormatSize)(inValue.Flags)(inValue.SampleSize)(
             inValue.Reserved)(inValue.MajorFormat)(inValue.SubFormat)(inValue.Specifier)(alignment)
      .mStatus;
}

NTSTATUS WriteField(const BITMAPINFOHEADER& inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) {
  return Writer{ioCursor, ioRemaining, ioTotal}(inValue.biSize)(inValue.biWidth)(inValue.biHeight)(
             inValue.biPlanes)(inValue.biBitCount)(inValue.biCompression)(inValue.biSizeImage)(
             inValue.biXPelsPerMeter)(inValue.biYPelsPerMeter)(inValue.biClrUsed)(inValue.biClrImportant)
      .mStatus;
}

NTSTATUS WriteField(const VIDEOINFOHEADER& inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) {
  return Writer{ioCursor, ioRemaining, ioTotal}(inValue.rcSource)(inValue.rcTarget)(inValue.dwBitRate)(
             inValue.dwBitErrorRate)(inValue.AvgTimePerFrame)(inValue.bmiHeader)
      .mStatus;
}

NTSTATUS WriteField(const KS_DATAFORMAT_VIDEOINFOHEADER& inValue, uint8_t*& ioCursor, size_t& ioRemaining,
                    size_t& ioTotal) {
  return Writer{ioCursor, ioRemaining, ioTotal}(inValue.DataFormat)(inValue.VideoInfoHeader).mStatus;
}

NTSTATUS WriteField(const VIDEO_STREAM_CONFIG_CAPS& inValue, uint8_t*& ioCursor, size_t& ioRemaining,
                    size_t& ioTotal) {
  const VIDEO_STREAM_CONFIG_CAPS& c = inValue;
  return Writer{ioCursor, ioRemaining, ioTotal}(c.guid)(c.VideoStandard)(c.InputSize.cx)(c.InputSize.cy)(
             c.MinCroppingSize.cx)(c.MinCroppingSize.cy)(c.MaxCroppingSize.cx)(c.MaxCroppingSize.cy)(
             c.CropGranularityX)(c.CropGranularityY)(c.CropAlignX)(c.CropAlignY)(c.MinOutputSize.cx)(
             c.MinOutputSize.cy)(c.MaxOutputSize.cx)(c.MaxOutputSize.cy)(c.OutputGranularityX)(
             c.OutputGranularityY)(c.StretchTapsX)(c.StretchTapsY)(c.ShrinkTapsX)(c.ShrinkTapsY)(
             c.MinFrameInterval)(c.MaxFrameInterval)(c.MinBitsPerSecond)(c.MaxBitsPerSecond)
      .mStatus;
}

NTSTATUS WriteField(const KS_DATARANGE_VIDEO& inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) {
  return Writer{ioCursor, ioRemaining, ioTotal}(inValue.DataRange)(inValue.bFixedSizeSamples)(
             inValue.bTemporalCompression)(inValue.StreamDescriptionFlags)(inValue.MemoryAllocationFlags)(
             inValue.ConfigCaps)(inValue.VideoInfoHeader)
      .mStatus;
}

NTSTATUS WriteField(const ClientEntry& inValue, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) {
  return Writer{ioCursor, ioRemaining, ioTotal}(inValue.mPinInstanceId)(inValue.mFormat)(inValue.mProcessId)
      .mStatus;
}

NTSTATUS WriteText(const std::u16string& inText, uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) {
  if (inText.size() > size_t(std::numeric_limits<int32_t>::max())) return STATUS_INVALID_PARAMETER;
  NTSTATUS status = WriteField(int32_t(inText.size()), ioCursor, ioRemaining, ioTotal);
  if (!NT_SUCCESS(status)) return status;
  uint8_t* at = nullptr;
  status = Claim(inText.size() * 2, ioCursor, ioRemaining, ioTotal, at);
  if (at) {
    for (char16_t unit : inText) {
      Put(at, unit, 2);
      at += 2;
    }
  }
  return status;
}

NTSTATUS ReadField(int16_t& outValue, const uint8_t*& ioCursor, size_t& ioRemaining) {
  return GetInteger(outValue, ioCursor, ioRemaining);
}
NTSTATUS ReadField(uint16_t& outValue, const uint8_t*& ioCursor, size_t& ioRemaining) {
  return GetInteger(outValue, ioCursor, ioRemaining);
}
NTSTATUS ReadField(int32_t& outValue, const uint8_t*& ioCursor, size_t& ioRemaining) {
  return GetInteger(outValue, ioCursor, ioRemaining);
}
NTSTATUS ReadField(uint32_t& outValue, const uint8_t*& ioCursor, size_t& ioRemaining) {
  return GetInteger(outValue, ioCursor, ioRemaining);
}
NTSTATUS ReadField(int64_t& outValue, const uint8_t*& ioCursor, size_t& ioRemaining) {
  return GetInteger(outValue, ioCursor, ioRemaining);
}

NTSTATUS ReadField(GUID& outValue, const uint8_t*& ioCursor, size_t& ioRemaining) {
  const uint8_t* at = nullptr;
  const NTSTATUS status = Take(kWireGuidSize, ioCursor, ioRemaining, at);
  if (!NT_SUCCESS(status)) return status;
  outValue.Data1 = uint32_t(Get(at, 4));
  outValue.Data2 = uint16_t(Get(at + 4, 2));
  outValue.Data3 = uint16_t(Get(at + 6, 2));
  for (int i = 0; i < 8; ++i) outValue.Data4[i] = at[8 + i];
  return status;
}

// Composites are read into a copy and stored only when every field was read.
NTSTATUS ReadField(RECT& outValue, const uint8_t*& ioCursor, size_t& ioRemaining) {
  RECT value{};
  const NTSTATUS status =
      Reader{ioCursor, ioRemaining}(value.left)(value.top)(value.right)(value.bottom).mStatus;
  if (NT_SUCCESS(status)) outValue = value;
  return status;
}

NTSTATUS ReadField(KSDATAFORMAT& outValue, const uint8_t*& ioCursor, size_t& ioRemaining) {
  KSDATAFORMAT value{};
  uint32_t leadingSize = 0;
  uint32_t leadingFlags = 0;
  int64_t alignment = 0;
  const NTSTATUS status = Reader{ioCursor, ioRemaining}(leadingSize)(leadingFlags)(value.SampleSize)(
                              value.Reserved)(value.MajorFormat)(value.SubFormat)(value.Specifier)(alignment)
                              .mStatus;
  if (!NT_SUCCESS(status)) return status;
  value.FormatSize = uint32_t(uint64_t(alignment));
  value.Flags = uint32_t(uint64_t(alignment) >> 32);
  outValue = value;
  return status;
}

NTSTATUS ReadField(BITMAPINFOHEADER& outValue, const uint8_t*& ioCursor, size_t& ioRemaining) {
  BITMAPINFOHEADER v{};
  const NTSTATUS status = Reader{ioCursor, ioRemaining}(v.biSize)(v.biWidth)(v.biHeight)(v.biPlanes)(
                              v.biBitCount)(v.biCompression)(v.biSizeImage)(v.biXPelsPerMeter)(v.biYPelsPerMeter)(
                              v.biClrUsed)(v.biClrImportant)
                              .mStatus;
  if (NT_SUCCESS(status)) outValue = v;
  return status;
}

NTSTATUS ReadField(VIDEOINFOHEADER& outValue, const uint8_t*& ioCursor, size_t& ioRemaining) {
  VIDEOINFOHEADER v{};
  const NTSTATUS status = Reader{ioCursor, ioRemaining}(v.rcSource)(v.rcTarget)(v.dwBitRate)(v.dwBitErrorRate)(
                              v.AvgTimePerFrame)(v.bmiHeader)
                              .mStatus;
  if (NT_SUCCESS(status)) outValue = v;
  return status;
}

NTSTATUS ReadField(KS_DATAFORMAT_VIDEOINFOHEADER& outValue, const uint8_t*& ioCursor, size_t& ioRemaining) {
  KS_DATAFORMAT_VIDEOINFOHEADER v{};
  const NTSTATUS status = Reader{ioCursor, ioRemaining}(v.DataFormat)(v.VideoInfoHeader).mStatus;
  if (NT_SUCCESS(status)) outValue = v;
  return status;
}

NTSTATUS ReadField(VIDEO_STREAM_CONFIG_CAPS& outValue, const uint8_t*& ioCursor, size_t& ioRemaining) {
  VIDEO_STREAM_CONFIG_CAPS c{};
  const NTSTATUS status =
      Reader{ioCursor, ioRemaining}(c.guid)(c.VideoStandard)(c.InputSize.cx)(c.InputSize.cy)(c.MinCroppingSize.cx)(
          c.MinCroppingSize.cy)(c.MaxCroppingSize.cx)(c.MaxCroppingSize.cy)(c.CropGranularityX)(c.CropGranularityY)(
          c.CropAlignX)(c.CropAlignY)(c.MinOutputSize.cx)(c.MinOutputSize.cy)(c.MaxOutputSize.cx)(
          c.MaxOutputSize.cy)(c.OutputGranularityX)(c.OutputGranularityY)(c.StretchTapsX)(c.StretchTapsY)(
          c.ShrinkTapsX)(c.ShrinkTapsY)(c.MinFrameInterval)(c.MaxFrameInterval)(c.MinBitsPerSecond)(
          c.MaxBitsPerSecond)
          .mStatus;
  if (NT_SUCCESS(status)) outValue = c;
  return status;
}

NTSTATUS ReadField(KS_DATARANGE_VIDEO& outValue, const uint8_t*& ioCursor, size_t& ioRemaining) {
  KS_DATARANGE_VIDEO v{};
  const NTSTATUS status = Reader{ioCursor, ioRemaining}(v.DataRange)(v.bFixedSizeSamples)(v.bTemporalCompression)(
                              v.StreamDescriptionFlags)(v.MemoryAllocationFlags)(v.ConfigCaps)(v.VideoInfoHeader)
                              .mStatus;
  if (NT_SUCCESS(status)) outValue = v;
  return status;
}

NTSTATUS ReadField(ClientEntry& outValue, const uint8_t*& ioCursor, size_t& ioRemaining) {
  ClientEntry v;
  const NTSTATUS status = Reader{ioCursor, ioRemaining}(v.mPinInstanceId)(v.mFormat)(v.mProcessId).mStatus;
  if (NT_SUCCESS(status)) outValue = v;
  return status;
}

NTSTATUS ReadText(std::u16string& outText, const uint8_t*& ioCursor, size_t& ioRemaining) {
  int32_t count = 0;
  NTSTATUS status = ReadField(count, ioCursor, ioRemaining);
  if (!NT_SUCCESS(status)) return status;
  if (count <= 0) {
    outText.clear();
    return STATUS_SUCCESS;
  }
  if (!CountFits(count, 2, ioRemaining)) return STATUS_BUFFER_OVERFLOW;
  std::u16string text;
  try {
    text.resize(size_t(count));
  } catch (const std::bad_alloc&) {
    return STATUS_NO_MEMORY;
  }
  const uint8_t* at = nullptr;
  status = Take(size_t(count) * 2, ioCursor, ioRemaining, at);
  if (!NT_SUCCESS(status)) return status;
  for (int32_t i = 0; i < count; ++i) text[size_t(i)] = char16_t(Get(at + 2 * i, 2));
  outText.swap(text);
  return STATUS_SUCCESS;
}

}  // namespace lumora
