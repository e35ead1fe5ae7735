#include "unit_webcam_driver/webcam-driver/PinDispatch.h"

#include <cstddef>
#include <cstring>

#include "unit_webcam_driver/webcam-driver/DeviceContext.h"
#include "unit_webcam_driver/webcam-driver/DriverPool.h"
#include "unit_webcam_driver/webcam-driver/FilterContext.h"
#include "unit_webcam_driver/webcam-driver/FrameCopy.h"
#include "unit_webcam_driver/webcam-driver/PinContext.h"

namespace lumora::driver {

using namespace platform::ks;

namespace {

// The video info header ends in the bitmap header; a colour table or masks may follow it.
constexpr ULONG kRangeWithoutBitmapHeader = sizeof(KS_DATARANGE_VIDEO) - sizeof(BITMAPINFOHEADER);  // 256
constexpr ULONG kFormatWithoutBitmapHeader =
    sizeof(KS_DATAFORMAT_VIDEOINFOHEADER) - sizeof(BITMAPINFOHEADER);  // 112
constexpr ULONG kVideoInfoWithoutBitmapHeader = sizeof(VIDEOINFOHEADER) - sizeof(BITMAPINFOHEADER);  // 48
static_assert(sizeof(KS_DATARANGE_VIDEO) == 296 && kRangeWithoutBitmapHeader == 256);
static_assert(kFormatWithoutBitmapHeader == 112 && kVideoInfoWithoutBitmapHeader == 48);
static_assert(sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO) == 128);

void DeletePinContext(void* inItem) { PoolDelete(static_cast<PinContext*>(inItem), kTagContext); }

// inBase + inBiSize without overflow of 32 bits.
bool SizeWithBitmapHeader(ULONG inBase, ULONG inBiSize, ULONG& outSize) {
  const uint64_t size = uint64_t(inBase) + inBiSize;
  if (size > UINT32_MAX) return false;
  outSize = ULONG(size);
  return true;
}

}  // namespace

NTSTATUS PinCreate(PKSPIN inPin, PIRP) {
  FilterContext* filter = FilterContextOf(KsPinGetParentFilter(inPin));
  DeviceContext* device = DeviceContextOf(inPin);
  PinContext* context = PoolNew<PinContext>(kTagContext, inPin, filter, device);
  if (context == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = KsAddItemToObjectBag(inPin->Bag, context, &DeletePinContext);
  if (!NT_SUCCESS(status)) {
    PoolDelete(context, kTagContext);
    return status;
  }
  inPin->Context = context;

  status = KsEdit(inPin, &inPin->Descriptor, kTagPinDescriptor);
  if (!NT_SUCCESS(status)) return status;
  auto* descriptor = const_cast<KSPIN_DESCRIPTOR_EX*>(inPin->Descriptor);
  status = KsEdit(inPin, &descriptor->AllocatorFraming, kTagPinDescriptor);
  if (!NT_SUCCESS(status)) return status;
  auto* framing = const_cast<KSALLOCATOR_FRAMING_EX*>(descriptor->AllocatorFraming);
  const auto* format = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(inPin->ConnectionFormat);
  const ULONG imageSize = format->VideoInfoHeader.bmiHeader.biSizeImage;
  KS_FRAMING_ITEM& item = framing->FramingItem[0];
  item.Frames = 2;
  item.PhysicalRange.MinFrameSize = item.PhysicalRange.MaxFrameSize = imageSize;
  item.PhysicalRange.Stepping = 0;
  item.FramingRange.Range.MinFrameSize = item.FramingRange.Range.MaxFrameSize = imageSize;
  item.FramingRange.Range.Stepping = 0;

  inPin->StreamHeaderSize = sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO);
  return STATUS_SUCCESS;
}

NTSTATUS PinIntersect(void*, PIRP, void*, PKSDATARANGE inCallerRange, PKSDATARANGE inDescriptorRange,
                      ULONG inBufferSize, void* outData, PULONG outDataSize) {
  if (inCallerRange == nullptr || inDescriptorRange == nullptr || outDataSize == nullptr) return STATUS_INVALID_PARAMETER;
  if (!(inCallerRange->Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO) ||
      inCallerRange->FormatSize < sizeof(KS_DATARANGE_VIDEO)) {
    return STATUS_NO_MATCH;
  }
  const auto* caller = reinterpret_cast<const KS_DATARANGE_VIDEO*>(inCallerRange);
  const auto* own = reinterpret_cast<const KS_DATARANGE_VIDEO*>(inDescriptorRange);
  if (caller->bFixedSizeSamples != own->bFixedSizeSamples ||
      caller->bTemporalCompression != own->bTemporalCompression ||
      caller->StreamDescriptionFlags != own->StreamDescriptionFlags ||
      caller->MemoryAllocationFlags != own->MemoryAllocationFlags ||
      std::memcmp(&caller->ConfigCaps, &own->ConfigCaps, sizeof(KS_VIDEO_STREAM_CONFIG_CAPS)) != 0) {
    return STATUS_NO_MATCH;
  }
  const ULONG biSize = caller->VideoInfoHeader.bmiHeader.biSize;
  ULONG needed = 0;
  if (!SizeWithBitmapHeader(kRangeWithoutBitmapHeader, biSize, needed) || inCallerRange->FormatSize < needed) {
    return STATUS_INVALID_PARAMETER;
  }
  ULONG formatSize = 0;
  if (!SizeWithBitmapHeader(kFormatWithoutBitmapHeader, biSize, formatSize)) return STATUS_INVALID_PARAMETER;
  if (inBufferSize == 0) {
    *outDataSize = formatSize;
    return STATUS_BUFFER_OVERFLOW;
  }
  if (inBufferSize < formatSize || outData == nullptr) return STATUS_BUFFER_TOO_SMALL;

  const BITMAPINFOHEADER& header = caller->VideoInfoHeader.bmiHeader;
  const int64_t imageSize = ImageSize(header.biWidth, header.biHeight, header.biBitCount);
  if (imageSize < 0) return STATUS_INVALID_PARAMETER;

  auto* out = static_cast<uint8_t*>(outData);
  std::memcpy(out, inDescriptorRange, sizeof(KSDATAFORMAT));
  std::memcpy(out + sizeof(KSDATAFORMAT), &caller->VideoInfoHeader, kVideoInfoWithoutBitmapHeader + biSize);
  auto* format = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(out);
  format->DataFormat.FormatSize = formatSize;
  format->DataFormat.SampleSize = ULONG(imageSize);
  format->VideoInfoHeader.bmiHeader.biSizeImage = ULONG(imageSize);
  *outDataSize = formatSize;
  return STATUS_SUCCESS;
}

NTSTATUS PinSetDataFormat(PKSPIN inPin, PKSDATAFORMAT inOldFormat, void*, const KSDATARANGE* inRange, const void*) {
  const KSDATAFORMAT* connection = inPin->ConnectionFormat;
  if (connection == nullptr || inRange == nullptr) return STATUS_INVALID_PARAMETER;
  if (!(connection->Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO) ||
      connection->FormatSize < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER)) {
    return STATUS_NO_MATCH;
  }
  const auto* format = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(connection);
  const BITMAPINFOHEADER& header = format->VideoInfoHeader.bmiHeader;
  ULONG needed = 0;
  if (!SizeWithBitmapHeader(kFormatWithoutBitmapHeader, header.biSize, needed) || connection->FormatSize < needed) {
    return STATUS_INVALID_PARAMETER;
  }
  if (inRange->FormatSize < sizeof(KS_DATARANGE_VIDEO)) return STATUS_NO_MATCH;
  const BITMAPINFOHEADER& range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(inRange)->VideoInfoHeader.bmiHeader;
  if (header.biWidth != range.biWidth || header.biHeight != range.biHeight ||
      header.biCompression != range.biCompression) {
    return STATUS_NO_MATCH;
  }
  // The frame copy trusts the bit count and the image size: they must be the range's and agree
  // with the size, or a copy could run past the section or the client's buffer.
  const int64_t imageSize = ImageSize(header.biWidth, header.biHeight, header.biBitCount);
  if (header.biBitCount != range.biBitCount || imageSize < 0 || header.biSizeImage != uint64_t(imageSize)) {
    return STATUS_NO_MATCH;
  }
  // The frame interval must lie within the range's: the service paces each stream at its rate, and
  // an interval of 0 or less, or shorter than offered, would ask for frames it never sends or
  // for more than it can make.
  const KS_VIDEO_STREAM_CONFIG_CAPS& caps = reinterpret_cast<const KS_DATARANGE_VIDEO*>(inRange)->ConfigCaps;
  const REFERENCE_TIME interval = format->VideoInfoHeader.AvgTimePerFrame;
  if (interval <= 0 || interval < caps.MinFrameInterval || interval > caps.MaxFrameInterval) return STATUS_NO_MATCH;
  if (inOldFormat != nullptr && inPin->DeviceState != KSSTATE_STOP) return STATUS_INVALID_DEVICE_STATE;
  return STATUS_SUCCESS;
}

NTSTATUS PinSetDeviceState(PKSPIN inPin, KSSTATE inTo, KSSTATE inFrom) {
  PinContext* context = PinContextOf(inPin);
  if (context == nullptr) return STATUS_SUCCESS;
  NTSTATUS status = STATUS_SUCCESS;
  switch (inTo) {
    case KSSTATE_STOP:
      context->ReleaseClock();
      status = context->OnStop();
      break;
    case KSSTATE_ACQUIRE:
      if (inFrom == KSSTATE_STOP) context->AcquireClock();
      status = context->OnAcquire();
      break;
    case KSSTATE_PAUSE:
      status = context->OnPause();
      break;
    case KSSTATE_RUN:
      status = context->OnRun();
      break;
    default:
      return STATUS_SUCCESS;
  }
  if (NT_SUCCESS(status)) context->SetState(inTo);
  return status;
}

}  // namespace lumora::driver
