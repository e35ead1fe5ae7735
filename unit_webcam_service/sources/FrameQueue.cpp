#include "unit_webcam_service/sources/FrameQueue.h"

#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"

#include <chrono>

namespace lumora {

namespace sync = platform::sync;

int64_t QueuedFrame::RawBytes() const {
  int64_t total = 0;
  for (const vek::gfx::Image& view : mViews) {
    if (view.IsValid()) total += int64_t(view.GetDescriptor().GetDataSize64());
  }
  return total;
}

int64_t QueuedFrame::EncodedBytes() const {
  int64_t total = 0;
  for (const vek::ByteBuffer& buffer : mBuffers) total += buffer.GetSize();
  return total;
}

FrameQueue::FrameQueue() {
  sync::CreateEvent(mFrameQueued, sync::EventReset::Auto, false);
  sync::CreateEvent(mFrameEncoded, sync::EventReset::Auto, false);
  sync::CreateEvent(mFrameWritten, sync::EventReset::Auto, false);
  sync::CreateEvent(mStop, sync::EventReset::Manual, false);
}

FrameQueue::~FrameQueue() {
  for (QueuedFrame* frame : mFrames) delete frame;
}

bool FrameQueue::Push(QueuedFrame* inFrame) {
  std::lock_guard<std::mutex> lock(mLock);
  if (mStopping) {
    delete inFrame;
  } else {
    mFrames.push_back(inFrame);
    mQueuedBytes += inFrame->RawBytes();
    sync::SetEvent(mFrameQueued);
  }
  return mQueuedBytes <= 0 || mMemoryLimit >= uint64_t(mQueuedBytes);
}

QueuedFrame* FrameQueue::NextToEncode() {
  std::unique_lock<std::mutex> lock(mLock);
  for (;;) {
    if (mStopping) return nullptr;
    QueuedFrame* found = nullptr;
    bool more = false;
    for (QueuedFrame* frame : mFrames) {
      if (frame->mState != QueuedFrame::kQueued) continue;
      if (found) {
        more = true;
        break;
      }
      found = frame;
    }
    if (found) {
      found->mState = QueuedFrame::kEncoding;
      mQueuedBytes -= found->RawBytes();
      // One set wakes one encoder: pass the wake on while frames are left for the others.
      if (more) sync::SetEvent(mFrameQueued);
      return found;
    }
    lock.unlock();
    sync::WaitForAny({&mStop, &mFrameQueued}, sync::kInfinite);
    lock.lock();
  }
}

void FrameQueue::Encoded(QueuedFrame* inFrame) {
  std::lock_guard<std::mutex> lock(mLock);
  if (mStopping) {
    delete inFrame;
  } else {
    inFrame->mState = QueuedFrame::kEncoded;
    mQueuedBytes += inFrame->EncodedBytes();
  }
  sync::SetEvent(mFrameEncoded);
}

QueuedFrame* FrameQueue::NextToWrite() {
  std::unique_lock<std::mutex> lock(mLock);
  for (;;) {
    if (mStopping) return nullptr;
    if (!mFrames.empty() && mFrames.front()->mState == QueuedFrame::kEncoded) {
      QueuedFrame* frame = mFrames.front();
      frame->mState = QueuedFrame::kWriting;
      mQueuedBytes -= frame->EncodedBytes();
      return frame;
    }
    // The front frame is not encoded yet (or there is none): wait for the next one that is.
    lock.unlock();
    sync::WaitForAny({&mStop, &mFrameEncoded}, sync::kInfinite);
    lock.lock();
  }
}

void FrameQueue::Written(QueuedFrame* inFrame) {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mStopping && !mFrames.empty() && mFrames.front() == inFrame) mFrames.pop_front();
  delete inFrame;
  sync::SetEvent(mFrameWritten);
}

bool FrameQueue::WaitUntilEmpty(double inSeconds) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mLock);
  while (!mFrames.empty() && !mStopping &&
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < inSeconds) {
    lock.unlock();
    sync::WaitForAny({&mStop, &mFrameWritten}, 1000);
    lock.lock();
  }
  return mFrames.empty();
}

void FrameQueue::Abort() {
  std::lock_guard<std::mutex> lock(mLock);
  for (QueuedFrame* frame : mFrames) {
    if (frame->mState == QueuedFrame::kQueued || frame->mState == QueuedFrame::kEncoded) delete frame;
  }
  mFrames.clear();
  mQueuedBytes = 0;
  mStopping = true;
  sync::SetEvent(mStop);
  sync::SetEvent(mFrameQueued);
  sync::SetEvent(mFrameEncoded);
  sync::SetEvent(mFrameWritten);
}

void FrameQueue::SetMemoryLimit(uint64_t inBytes) {
  std::lock_guard<std::mutex> lock(mLock);
  mMemoryLimit = inBytes;
}

bool FrameQueue::IsOverMemoryLimit() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mQueuedBytes > 0 && mMemoryLimit < uint64_t(mQueuedBytes);
}

int64_t FrameQueue::GetQueuedBytes() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mQueuedBytes;
}

size_t FrameQueue::GetSize() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mFrames.size();
}

bool FrameQueue::IsStopping() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mStopping;
}

}  // namespace lumora
