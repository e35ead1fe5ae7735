#include "unit_webcam_driver/webcam-driver/PinContext.h"

#include <cstring>
#include <mutex>

#include "platform/ks/KsSections.h"
#include "unit_webcam_driver/webcam-driver/CallerProcess.h"
#include "unit_webcam_driver/webcam-driver/DeviceContextBase.h"
#include "unit_webcam_driver/webcam-driver/FilterContext.h"
#include "unit_webcam_driver/webcam-driver/FrameCopy.h"

namespace lumora::driver {

using namespace platform::ks;

PinContextBase::~PinContextBase() = default;
void PinContextBase::TakeTokens(TokenList&) {}
NTSTATUS PinContextBase::OnRun() { return STATUS_SUCCESS; }
NTSTATUS PinContextBase::OnPause() { return STATUS_SUCCESS; }
NTSTATUS PinContextBase::OnAcquire() { return STATUS_SUCCESS; }
NTSTATUS PinContextBase::OnStop() { return STATUS_SUCCESS; }

namespace {

class ProcessingLock {
public:
  explicit ProcessingLock(PKSPIN inPin) : mPin(inPin) { KsPinAcquireProcessingMutex(mPin); }
  ~ProcessingLock() { KsPinReleaseProcessingMutex(mPin); }
  ProcessingLock(const ProcessingLock&) = delete;
  ProcessingLock& operator=(const ProcessingLock&) = delete;

private:
  PKSPIN mPin;
};

const KS_DATAFORMAT_VIDEOINFOHEADER* ConnectionFormatOf(PKSPIN inPin) {
  if (inPin->ConnectionFormat == nullptr || inPin->ConnectionFormat->FormatSize < sizeof(KS_DATAFORMAT_VIDEOINFOHEADER)) {
    return nullptr;
  }
  return reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(inPin->ConnectionFormat);
}

}  // namespace

PinContext::PinContext(PKSPIN inPin, FilterContext* inFilter, DeviceContextBase* inDevice)
    : mPin(inPin),
      mFilter(inFilter),
      mDevice(inDevice),
      mPinInstanceId(inDevice != nullptr ? inDevice->NextPinInstanceId() : -1),
      mProcessId(inDevice != nullptr ? QueryProcessId(inDevice->QueryRoutine()) : 0) {}

PinContext::~PinContext() {
  if (mDevice != nullptr) mDevice->RemoveClient(mPinInstanceId);
  StreamSourceRecord record;
  TokenList tokens;
  {
    ProcessingLock lock(mPin);
    record = std::move(mRecord);
    tokens = mTokens.TakeAll();
  }
  if (record.mToken >= 0) (void)tokens.Append(record.mToken);
  if (mDevice != nullptr && !tokens.IsEmpty()) mDevice->QueueTokens(tokens);
  ReleaseClock();
}

void PinContext::AcquireClock() {
  PIKSREFERENCECLOCK clock = nullptr;
  if (NT_SUCCESS(KsPinGetReferenceClockInterface(mPin, &clock))) {
    ReleaseClock();
    mClock = clock;
  }
}

void PinContext::ReleaseClock() {
  if (mClock != nullptr) {
    mClock->Release();
    mClock = nullptr;
  }
}

void PinContext::TakeTokens(TokenList& ioList) {
  TokenList tokens;
  {
    ProcessingLock lock(mPin);
    tokens = mTokens.TakeAll();
  }
  (void)ioList.AppendAll(tokens);
}

NTSTATUS PinContext::OnRun() {
  const KS_DATAFORMAT_VIDEOINFOHEADER* format = ConnectionFormatOf(mPin);
  if (mDevice != nullptr && format != nullptr) mDevice->AddOrUpdateClient(mPinInstanceId, *format, mProcessId);
  return STATUS_SUCCESS;
}

NTSTATUS PinContext::OnPause() {
  if (mDevice != nullptr) mDevice->RemoveClient(mPinInstanceId);
  return STATUS_SUCCESS;
}

NTSTATUS PinContext::OnAcquire() { return STATUS_SUCCESS; }

NTSTATUS PinContext::OnStop() {
  {
    ProcessingLock lock(mPin);
    mLastPictureNumber = -1;
    mDroppedFrames = 0;
    ++mStopGeneration;
  }
  {
    // A stopped pin holds none of the service's sections (after a copy under way).
    std::lock_guard sections(mSectionsMutex);
    mSections.Clear();
  }
  if (mDevice != nullptr) mDevice->RemoveClient(mPinInstanceId);
  return STATUS_SUCCESS;
}

NTSTATUS PinContext::SetSource(const StreamSourceRecord& inRecord) {
  bool tokensWaiting = false;
  try {
    StreamSourceRecord copy = inRecord;
    ProcessingLock lock(mPin);
    const FrameToken superseded = mRecord.mToken;
    mRecord = std::move(copy);
    // The older record's frame is never delivered: its token goes back at once.
    if (superseded >= 0) (void)mTokens.Append(superseded);
    tokensWaiting = !mTokens.IsEmpty();
  } catch (const std::bad_alloc&) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  if (tokensWaiting && mDevice != nullptr) mDevice->SignalTokens();
  KsFilterAttemptProcessing(KsPinGetParentFilter(mPin), 1);
  return STATUS_SUCCESS;
}

uint32_t PinContext::CopyRecordFrame(const StreamSourceRecord& inRecord, PKSPROCESSPIN inProcessPin) {
  if (inProcessPin->BytesAvailable == 0 || inProcessPin->Data == nullptr) return 0;
  const KS_DATAFORMAT_VIDEOINFOHEADER* connection = ConnectionFormatOf(mPin);
  if (connection == nullptr) return 0;
  const BITMAPINFOHEADER& own = connection->VideoInfoHeader.bmiHeader;
  const BITMAPINFOHEADER& sent = inRecord.mEntry.mFormat.VideoInfoHeader.bmiHeader;
  if (sent.biWidth != own.biWidth || sent.biHeight != own.biHeight || sent.biBitCount != own.biBitCount ||
      sent.biCompression != own.biCompression || sent.biSizeImage != own.biSizeImage) {
    return 0;
  }
  const uint32_t size = sent.biSizeImage;
  if (size == 0 || inProcessPin->BytesAvailable < size) return 0;
  // The rows copied must lie within the image size, whatever the header claims.
  const int64_t rowBytes = ImageSize(sent.biWidth, sent.biHeight, sent.biBitCount);
  if (rowBytes < 0 || uint64_t(rowBytes) > size) return 0;

  const uint8_t* pixels = mSections.Pixels(inRecord.mSectionName, size);
  if (pixels == nullptr) return 0;
  CopyFrame(pixels, static_cast<uint8_t*>(inProcessPin->Data), size, sent);
  return size;
}

void PinContext::Process(PKSPROCESSPIN inProcessPin) {
  if (inProcessPin == nullptr || inProcessPin->Pin == nullptr) return;
  StreamSourceRecord record;
  uint64_t generation = 0;
  {
    ProcessingLock lock(mPin);
    record = std::move(mRecord);
    mRecord.Clear();
    generation = mStopGeneration;
  }
  // The copy runs outside the processing mutex: the service's next record for this pin and the
  // gathering of returned tokens take it under the device mutex, and a copy of a large frame held
  // there would stall every stream the service sends. The record is this call's alone by now; the
  // sections have their own lock, so a stop cannot close one under the copy.
  uint32_t copied = 0;
  {
    std::lock_guard sections(mSectionsMutex);
    copied = CopyRecordFrame(record, inProcessPin);
  }
  bool signal = false;
  {
    ProcessingLock lock(mPin);
    // A stop while copying began a new count: this frame belongs to the stream that ended.
    if (copied != 0 && generation == mStopGeneration) {
      const int64_t gap = record.mPictureNumber - mLastPictureNumber - 1;
      if (gap > 0) mDroppedFrames += gap;
      mLastPictureNumber = record.mPictureNumber;
      if (PKSSTREAM_POINTER pointer = inProcessPin->StreamPointer; pointer != nullptr && pointer->StreamHeader != nullptr) {
        KSSTREAM_HEADER* header = pointer->StreamHeader;
        if (mClock != nullptr) {
          header->PresentationTime.Time = mClock->GetTime();
          header->Duration = record.mEntry.mFormat.VideoInfoHeader.AvgTimePerFrame;
          header->OptionsFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
        }
        if (header->Size >= sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO)) {
          auto* info = reinterpret_cast<KS_FRAME_INFO*>(header + 1);
          info->ExtendedHeaderSize = sizeof(KS_FRAME_INFO);
          info->PictureNumber = mLastPictureNumber;
          info->DropCount = mDroppedFrames;
        }
      }
    } else {
      copied = 0;
    }
    inProcessPin->BytesUsed = copied;
    inProcessPin->Terminate = 1;
    if (record.mToken >= 0) {
      (void)mTokens.Append(record.mToken);
      signal = true;
    }
  }
  // Raised once the token can be taken: the service asks for it as soon as the event reaches it,
  // and would otherwise wait on this pin's processing mutex.
  if (signal && mDevice != nullptr) mDevice->SignalTokens();
}

}  // namespace lumora::driver
