// The queue between a frame-sequence writer's producer, its encoder threads and its one writer
// thread. Frames leave strictly in the order they came. The queued bytes count the raw pixels of
// frames waiting to be encoded and the encoded bytes of frames waiting to be written; frames a
// worker is busy with count for nothing.
#pragma once

#include "platform/sync/Handle.h"
#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/ByteBuffer.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace lumora {

struct QueuedFrame {
  enum State : int32_t { kQueued = 0, kEncoding = 1, kEncoded = 2, kWriting = 3 };

  int32_t mFrame = 0;
  std::vector<vek::gfx::Image> mViews;  // own copies, freed once encoded
  std::vector<vek::ByteBuffer> mBuffers;
  int32_t mState = kQueued;
  double mTime = 0.0;

  int64_t RawBytes() const;
  int64_t EncodedBytes() const;
};

class FrameQueue {
public:
  static constexpr uint64_t kDefaultMemoryLimit = 1610612736;  // 1536 MiB

  FrameQueue();
  ~FrameQueue();
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // Takes the frame; while stopping it is dropped. True when the limit is still at least the
  // queued bytes afterwards.
  bool Push(QueuedFrame* inFrame);
  // The oldest frame waiting to be encoded, now being encoded; waits for one. Null when stopping.
  QueuedFrame* NextToEncode();
  // The frame's buffers are filled: it waits for the writer (or is deleted when stopping).
  void Encoded(QueuedFrame* inFrame);
  // The front frame once it is encoded, now being written; waits for it. Null when stopping.
  QueuedFrame* NextToWrite();
  // The frame is written: removed from the front and deleted.
  void Written(QueuedFrame* inFrame);
  // True when the queue emptied within the time.
  bool WaitUntilEmpty(double inSeconds);
  // Deletes every frame no worker holds, empties the queue and wakes every waiter; frames a worker
  // holds are deleted by that worker when it hands them back.
  void Abort();

  void SetMemoryLimit(uint64_t inBytes);
  bool IsOverMemoryLimit() const;
  int64_t GetQueuedBytes() const;
  size_t GetSize() const;
  bool IsStopping() const;

private:
  mutable std::mutex mLock;
  std::deque<QueuedFrame*> mFrames;
  platform::sync::Handle mFrameQueued;
  platform::sync::Handle mFrameEncoded;
  platform::sync::Handle mFrameWritten;
  // Set once by Abort and never reset, so every waiter sees it.
  platform::sync::Handle mStop;
  int64_t mQueuedBytes = 0;
  uint64_t mMemoryLimit = kDefaultMemoryLimit;
  bool mStopping = false;
};

}  // namespace lumora
