// A capture pin of a camera (KsCamera::CreatePin) with its stream buffers: the application runs
// it, queues buffers and receives them back filled, each with the frame's picture number, drop
// count and times as the driver wrote them into the buffer's stream header. Used from one thread
// at a time; the pin closes when it goes.
#pragma once

#include <memory>
#include <vector>

#include "platform/ks/KsClient.h"
#include "platform/ks/KsStreamBuffer.h"

namespace platform::ks {

// One buffer as it came back.
struct KsFrame {
  uint32_t slot = 0;                // the buffer's index in the pin's set
  NTSTATUS status = STATUS_SUCCESS;  // STATUS_CANCELLED: returned unfilled because the pin stopped
  const uint8_t* data = nullptr;    // the buffer's memory; valid until the buffer is queued again
  uint32_t bytesUsed = 0;           // 0 is an empty frame
  ULONG optionsFlags = 0;           // KSSTREAM_HEADER_OPTIONSF_...
  bool timeValid = false;
  LONGLONG presentationTime = 0;    // 100-ns units of the pin's reference clock, when timeValid
  bool durationValid = false;
  LONGLONG duration = 0;
  bool hasFrameInfo = false;        // the driver filled the KS_FRAME_INFO
  LONGLONG pictureNumber = 0;
  LONGLONG dropCount = 0;
  DWORD frameFlags = 0;
};

class KsCameraPin {
public:
  KsCameraPin(std::shared_ptr<KsClient> inOpening, const KsPinInfo& inInfo, std::vector<KsStreamBuffer> inBuffers);
  ~KsCameraPin();
  KsCameraPin(const KsCameraPin&) = delete;
  KsCameraPin& operator=(const KsCameraPin&) = delete;

  const KsPinInfo& Info() const { return mInfo; }
  size_t BufferCount() const { return mBuffers.size(); }
  uint32_t BufferSize() const { return mBuffers.empty() ? 0 : mBuffers.front().Size(); }

  // The host walks the pin one state at a time (STOP, ACQUIRE, PAUSE, RUN). Stopping returns
  // every queued buffer unfilled (STATUS_CANCELLED).
  NTSTATUS SetState(KSSTATE inState);
  KSSTATE State() const { return mState; }

  // Queues one buffer, or every buffer that is not queued. A buffer's memory goes to the host with
  // its first queueing only; after that, while the pin is not stopped, a buffer goes back on the
  // pin's return board, without a request.
  NTSTATUS Queue(uint32_t inSlot);
  NTSTATUS QueueAll();
  size_t QueuedCount() const;

  // The next buffer of this pin that came back; false when none came within the time or the
  // camera is gone.
  bool WaitFrame(KsFrame& outFrame, int inTimeoutMs);

  // Stops and closes the pin on the host (the destructor does it too).
  NTSTATUS Close();

private:
  std::shared_ptr<KsClient> mOpening;
  KsPinInfo mInfo;
  std::vector<KsStreamBuffer> mBuffers;
  std::vector<bool> mQueued;
  std::vector<bool> mGiven;  // the host keeps the buffer's memory for the pin
  std::vector<bool> mOnBoard;  // queued last through the return board
  KsStreamBuffer mBoard;       // shared with the host once the first buffer's memory was given
  bool mBoardTried = false;

  // Whether the return board is shared with the host (made and given on first use).
  bool BoardReady();
  KSSTATE mState = KSSTATE_STOP;
  bool mClosed = false;
};

// Reads a returned stream header (KSSTREAM_HEADER, then KS_FRAME_INFO when the header is large
// enough and the driver gave its size) into the frame's fields.
void ReadStreamHeader(const std::vector<uint8_t>& inHeader, KsFrame& ioFrame);

}  // namespace platform::ks
