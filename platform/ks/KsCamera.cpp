#include "platform/ks/KsCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace platform::ks {

namespace {

KSP_PIN PinRequest(ULONG inPinFactory, ULONG inId) {
  KSP_PIN request{};
  request.Property.Set = KSPROPSETID_Pin;
  request.Property.Id = inId;
  request.Property.Flags = KSPROPERTY_TYPE_GET;
  request.PinId = inPinFactory;
  return request;
}

// A get with its size asked first: answers of the pin set vary in size.
NTSTATUS GetSized(KsClient& ioOpening, const KSPROPERTY* inProperty, ULONG inPropertyLength,
                  std::vector<uint8_t>& outAnswer) {
  ULONG size = 0;
  NTSTATUS status = ioOpening.Property(inProperty, inPropertyLength, nullptr, 0, &size);
  if (status != STATUS_BUFFER_OVERFLOW) return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
  // 8-byte aligned, as the answers hold 64-bit fields.
  std::vector<uint64_t> answer((size + 7) / 8);
  ULONG returned = 0;
  status = ioOpening.Property(inProperty, inPropertyLength, answer.data(), size, &returned);
  if (!NT_SUCCESS(status)) return status;
  const auto* bytes = reinterpret_cast<const uint8_t*>(answer.data());
  outAnswer.assign(bytes, bytes + std::min(returned, size));
  return status;
}

}  // namespace

std::unique_ptr<KsCamera> KsCamera::Open(const std::string& inEndpoint, NTSTATUS* outStatus) {
  std::unique_ptr<KsClient> opening = KsClient::Connect(inEndpoint, outStatus);
  if (!opening) return nullptr;
  return Adopt(std::move(opening));
}

std::unique_ptr<KsCamera> KsCamera::Adopt(std::unique_ptr<KsClient> inOpening) {
  if (!inOpening) return nullptr;
  return std::unique_ptr<KsCamera>(new KsCamera(std::shared_ptr<KsClient>(std::move(inOpening))));
}

KsCamera::~KsCamera() = default;

bool KsCamera::IsConnected() const { return mOpening->IsConnected(); }

NTSTATUS KsCamera::PinProperty(ULONG inPinFactory, ULONG inId, std::vector<uint8_t>& outAnswer) {
  KSP_PIN request = PinRequest(inPinFactory, inId);
  return GetSized(*mOpening, &request.Property, sizeof request, outAnswer);
}

NTSTATUS KsCamera::PinFactoryCount(ULONG& outCount) {
  outCount = 0;
  KSP_PIN request = PinRequest(0, KSPROPERTY_PIN_CTYPES);
  ULONG returned = 0;
  ULONG count = 0;
  NTSTATUS status = mOpening->Property(&request.Property, sizeof(KSPROPERTY), &count, sizeof count, &returned);
  if (NT_SUCCESS(status)) outCount = count;
  return status;
}

NTSTATUS KsCamera::FindCapturePin(ULONG& outPinFactory) {
  ULONG count = 0;
  NTSTATUS status = PinFactoryCount(count);
  if (!NT_SUCCESS(status)) return status;
  for (ULONG id = 0; id < count; ++id) {
    KSP_PIN flowRequest = PinRequest(id, KSPROPERTY_PIN_DATAFLOW);
    KSP_PIN categoryRequest = PinRequest(id, KSPROPERTY_PIN_CATEGORY);
    int32_t flow = 0;
    GUID category{};
    ULONG returned = 0;
    if (!NT_SUCCESS(mOpening->Property(&flowRequest.Property, sizeof flowRequest, &flow, sizeof flow, &returned)) ||
        flow != KSPIN_DATAFLOW_OUT) {
      continue;
    }
    if (NT_SUCCESS(mOpening->Property(&categoryRequest.Property, sizeof categoryRequest, &category, sizeof category,
                                      &returned)) &&
        category == PINNAME_VIDEO_CAPTURE) {
      outPinFactory = id;
      return STATUS_SUCCESS;
    }
  }
  return STATUS_NOT_FOUND;
}

NTSTATUS KsCamera::DataRanges(ULONG inPinFactory, std::vector<std::vector<uint8_t>>& outRanges) {
  outRanges.clear();
  std::vector<uint8_t> answer;
  NTSTATUS status = PinProperty(inPinFactory, KSPROPERTY_PIN_DATARANGES, answer);
  if (!NT_SUCCESS(status)) return status;
  // A KSMULTIPLE_ITEM, then the ranges, each padded to 8 bytes. What the host sent is checked
  // before it is believed.
  KSMULTIPLE_ITEM items{};
  if (answer.size() < sizeof items) return STATUS_INVALID_PARAMETER;
  std::memcpy(&items, answer.data(), sizeof items);
  size_t end = std::min<size_t>(items.Size, answer.size());
  size_t offset = sizeof items;
  for (ULONG n = 0; n < items.Count; ++n) {
    KSDATARANGE range;
    if (end - offset < sizeof range) return STATUS_INVALID_PARAMETER;
    std::memcpy(&range, answer.data() + offset, sizeof range);
    if (range.FormatSize < sizeof range || range.FormatSize > end - offset) return STATUS_INVALID_PARAMETER;
    outRanges.emplace_back(answer.begin() + static_cast<ptrdiff_t>(offset),
                           answer.begin() + static_cast<ptrdiff_t>(offset + range.FormatSize));
    offset += (range.FormatSize + 7) & ~size_t{7};
    offset = std::min(offset, end);
  }
  return STATUS_SUCCESS;
}

NTSTATUS KsCamera::VideoRanges(ULONG inPinFactory, std::vector<KS_DATARANGE_VIDEO>& outRanges) {
  outRanges.clear();
  std::vector<std::vector<uint8_t>> ranges;
  NTSTATUS status = DataRanges(inPinFactory, ranges);
  if (!NT_SUCCESS(status)) return status;
  for (const auto& bytes : ranges) {
    KS_DATARANGE_VIDEO range;
    if (bytes.size() < sizeof range) continue;
    std::memcpy(&range, bytes.data(), sizeof range);
    if (!(range.DataRange.Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO)) continue;
    outRanges.push_back(range);
  }
  return STATUS_SUCCESS;
}

NTSTATUS KsCamera::Intersect(ULONG inPinFactory, const KSDATARANGE& inRange, std::vector<uint8_t>& outFormat) {
  outFormat.clear();
  if (inRange.FormatSize < sizeof(KSDATARANGE) || inRange.FormatSize > (1u << 16)) return STATUS_INVALID_PARAMETER;
  // KSP_PIN, then a KSMULTIPLE_ITEM holding the one range.
  const size_t rangeSize = inRange.FormatSize;
  const size_t size = sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM) + ((rangeSize + 7) & ~size_t{7});
  std::vector<uint64_t> request(size / 8);
  auto* base = reinterpret_cast<uint8_t*>(request.data());
  KSP_PIN pin = PinRequest(inPinFactory, KSPROPERTY_PIN_DATAINTERSECTION);
  std::memcpy(base, &pin, sizeof pin);
  KSMULTIPLE_ITEM items{static_cast<ULONG>(size - sizeof(KSP_PIN)), 1};
  std::memcpy(base + sizeof pin, &items, sizeof items);
  std::memcpy(base + sizeof pin + sizeof items, &inRange, rangeSize);
  return GetSized(*mOpening, reinterpret_cast<const KSPROPERTY*>(base), static_cast<ULONG>(size), outFormat);
}

NTSTATUS KsCamera::CreatePin(ULONG inPinFactory, const KSDATAFORMAT& inFormat, bool inWithClock, uint32_t inBuffers,
                             std::unique_ptr<KsCameraPin>& outPin) {
  outPin.reset();
  KsPinInfo info;
  NTSTATUS status = mOpening->CreatePin(inPinFactory, &inFormat, inWithClock, info);
  if (!NT_SUCCESS(status)) return status;
  uint32_t size = std::max(info.frameSize, inFormat.SampleSize);
  if (inFormat.FormatSize >= sizeof(KS_DATAFORMAT_VIDEOINFOHEADER) &&
      inFormat.Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO) {
    const auto& video = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER&>(inFormat);
    size = std::max(size, video.VideoInfoHeader.bmiHeader.biSizeImage);
  }
  uint32_t count = inBuffers != 0 ? inBuffers : std::max<uint32_t>(info.frames, 2);
  std::vector<KsStreamBuffer> buffers(std::min<uint32_t>(count, 64));
  for (KsStreamBuffer& buffer : buffers) {
    if (size == 0 || buffer.Create(size) != 0) {
      mOpening->ClosePin(info.pin);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
  }
  outPin = std::make_unique<KsCameraPin>(mOpening, info, std::move(buffers));
  return STATUS_SUCCESS;
}

KS_DATAFORMAT_VIDEOINFOHEADER MakeVideoFormat(const KS_DATARANGE_VIDEO& inRange, double inFramesPerSecond) {
  KS_DATAFORMAT_VIDEOINFOHEADER format{};
  format.DataFormat = inRange.DataRange;
  format.DataFormat.FormatSize = sizeof format;
  format.VideoInfoHeader = inRange.VideoInfoHeader;
  const DWORD imageSize = format.VideoInfoHeader.bmiHeader.biSizeImage;
  format.DataFormat.SampleSize = imageSize;
  if (inFramesPerSecond > 0) {
    format.VideoInfoHeader.AvgTimePerFrame = static_cast<REFERENCE_TIME>(std::llround(10'000'000.0 / inFramesPerSecond));
    // Bytes per second, as the system's own ranges count it.
    double rate = static_cast<double>(imageSize) * inFramesPerSecond;
    format.VideoInfoHeader.dwBitRate =
        static_cast<DWORD>(std::min(rate, static_cast<double>(std::numeric_limits<DWORD>::max())));
  }
  return format;
}

}  // namespace platform::ks
