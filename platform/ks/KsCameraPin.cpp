#include "platform/ks/KsCameraPin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace platform::ks {

KsCameraPin::KsCameraPin(std::shared_ptr<KsClient> inOpening, const KsPinInfo& inInfo,
                         std::vector<KsStreamBuffer> inBuffers)
    : mOpening(std::move(inOpening)), mInfo(inInfo), mBuffers(std::move(inBuffers)),
      mQueued(mBuffers.size(), false),
      mGiven(mBuffers.size(), false),
      mOnBoard(mBuffers.size(), false) {}

KsCameraPin::~KsCameraPin() { Close(); }

NTSTATUS KsCameraPin::SetState(KSSTATE inState) {
  if (mClosed) return STATUS_INVALID_HANDLE;
  NTSTATUS status = mOpening->SetPinState(mInfo.pin, inState);
  if (NT_SUCCESS(status)) mState = inState;
  return status;
}

bool KsCameraPin::BoardReady() {
  if (!mBoardTried) {
    mBoardTried = true;
    const auto slots = static_cast<uint32_t>(mBuffers.size());
    // A host that takes no board is served with requests, as before.
    if (mBoard.Create(slots * uint32_t(sizeof(uint32_t))) != 0 ||
        !NT_SUCCESS(mOpening->GiveReturnBoard(mInfo.pin, slots, mBoard))) {
      mBoard.Release();
    }
  }
  return mBoard.Data() != nullptr;
}

NTSTATUS KsCameraPin::Queue(uint32_t inSlot) {
  if (mClosed) return STATUS_INVALID_HANDLE;
  if (inSlot >= mBuffers.size() || mQueued[inSlot]) return STATUS_INVALID_PARAMETER;
  if (mGiven[inSlot] && mState != KSSTATE_STOP && BoardReady()) {
    // The host cleared the word when it took the buffer last; the frame written into the buffer
    // before it came back is read by now.
    std::atomic_ref<uint32_t>(reinterpret_cast<uint32_t*>(mBoard.Data())[inSlot])
        .store(mBuffers[inSlot].Size(), std::memory_order_release);
    mQueued[inSlot] = mOnBoard[inSlot] = true;
    return STATUS_SUCCESS;
  }
  mOnBoard[inSlot] = false;
  // A fresh header each time: what the driver wrote into the last one must not survive.
  std::vector<uint64_t> header((mInfo.streamHeaderSize + 7) / 8);
  if (mInfo.streamHeaderSize >= sizeof(KSSTREAM_HEADER)) {
    auto* stream = reinterpret_cast<KSSTREAM_HEADER*>(header.data());
    stream->Size = mInfo.streamHeaderSize;
    stream->FrameExtent = mBuffers[inSlot].Size();
  }
  NTSTATUS status = mOpening->QueueBuffer(mInfo.pin, inSlot, mBuffers[inSlot], mBuffers[inSlot].Size(),
                                          header.data(), mInfo.streamHeaderSize, !mGiven[inSlot]);
  if (status == STATUS_INVALID_HANDLE && mGiven[inSlot]) {
    // The host keeps memory for only so many buffers and forgot this one's: it goes again.
    status = mOpening->QueueBuffer(mInfo.pin, inSlot, mBuffers[inSlot], mBuffers[inSlot].Size(), header.data(),
                                   mInfo.streamHeaderSize, true);
  }
  if (NT_SUCCESS(status)) mQueued[inSlot] = mGiven[inSlot] = true;
  return status;
}

NTSTATUS KsCameraPin::QueueAll() {
  for (uint32_t slot = 0; slot < mBuffers.size(); ++slot) {
    if (mQueued[slot]) continue;
    if (NTSTATUS status = Queue(slot); !NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}

size_t KsCameraPin::QueuedCount() const {
  size_t count = 0;
  for (bool queued : mQueued) count += queued ? 1 : 0;
  return count;
}

bool KsCameraPin::WaitFrame(KsFrame& outFrame, int inTimeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(inTimeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    KsCompletion completion;
    if (!mOpening->WaitCompletion(completion, static_cast<int>(std::max<int64_t>(left.count(), 0)))) return false;
    // One pin per camera in practice; a completion of another pin or an unknown buffer is dropped.
    if (completion.pin != mInfo.pin || completion.buffer >= mBuffers.size()) continue;
    const auto slot = static_cast<uint32_t>(completion.buffer);
    mQueued[slot] = false;
    if (mOnBoard[slot] && completion.status == STATUS_INVALID_HANDLE) {
      // The host forgot the buffer's memory (it keeps memory for only so many buffers): it goes
      // again with a request, and the wait goes on.
      mGiven[slot] = false;
      if (NT_SUCCESS(Queue(slot))) continue;
    }
    outFrame = KsFrame{};
    outFrame.slot = slot;
    outFrame.status = completion.status;
    outFrame.data = mBuffers[slot].Data();
    outFrame.bytesUsed = std::min(completion.bytesUsed, mBuffers[slot].Size());
    ReadStreamHeader(completion.header, outFrame);
    return true;
  }
}

NTSTATUS KsCameraPin::Close() {
  if (mClosed) return STATUS_SUCCESS;
  mClosed = true;
  // The host walks the pin down to STOP and returns its buffers before it closes it.
  NTSTATUS status = mOpening->ClosePin(mInfo.pin);
  std::fill(mQueued.begin(), mQueued.end(), false);
  return status;
}

void ReadStreamHeader(const std::vector<uint8_t>& inHeader, KsFrame& ioFrame) {
  if (inHeader.size() < sizeof(KSSTREAM_HEADER)) return;
  KSSTREAM_HEADER stream;
  std::memcpy(&stream, inHeader.data(), sizeof stream);
  ioFrame.optionsFlags = stream.OptionsFlags;
  ioFrame.timeValid = (stream.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID) != 0;
  ioFrame.durationValid = (stream.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DURATIONVALID) != 0;
  if (ioFrame.timeValid) ioFrame.presentationTime = stream.PresentationTime.Time;
  if (ioFrame.durationValid) ioFrame.duration = stream.Duration;
  if (stream.Size < sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO) ||
      inHeader.size() < sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO)) {
    return;
  }
  KS_FRAME_INFO info;
  std::memcpy(&info, inHeader.data() + sizeof(KSSTREAM_HEADER), sizeof info);
  // Queued with a size of 0: a driver that fills the frame information gives its size.
  if (info.ExtendedHeaderSize < sizeof(KS_FRAME_INFO)) return;
  ioFrame.hasFrameInfo = true;
  ioFrame.pictureNumber = info.PictureNumber;
  ioFrame.dropCount = info.DropCount;
  ioFrame.frameFlags = info.dwFrameFlags;
}

}  // namespace platform::ks
