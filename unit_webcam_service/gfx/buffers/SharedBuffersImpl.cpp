#include "unit_webcam_service/gfx/buffers/SharedBuffersImpl.h"

#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/gfx/buffers/FrameConverter.h"

#include "vek/AutoLock.h"
#include "vek/PixelFormat.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPoolAbstention.h"

#include <algorithm>

namespace vek::gfx {

std::unique_ptr<SharedBuffers> SharedBuffers::Create(const MBString& inBaseName, bool inGlobal, int32_t inCount,
                                                     int32_t inDigits, bool inEvents) {
  return std::make_unique<SharedBuffersImpl>(inBaseName, inGlobal, inCount, inDigits, inEvents);
}

SharedBuffersImpl::SharedBuffersImpl(const MBString& inBaseName, bool inGlobal, int32_t inCount, int32_t inDigits,
                                     bool inEvents)
    : mBaseName(inBaseName),
      mGlobal(inGlobal),
      mCount(std::max(inCount, 0)),
      mDigits(inDigits),
      mEvents(inEvents),
      mOutstandingTokens(size_t(std::max(inCount, 0)), 0),
      mConverter([this](uint32_t inWidth, uint32_t inHeight) { return GetCheckerboard(inWidth, inHeight); }) {
  for (int32_t i = 0; i < mCount; ++i) mFreeIndices.push_back(i);
  if (mEvents) {
    mNewFrameEvent = std::make_unique<vek::detail::AutoResetEvent>();
    mFinishedEvent = std::make_unique<vek::detail::AutoResetEvent>();
  }
}

SharedBuffersImpl::~SharedBuffersImpl() {
  Stop();
  {
    AutoLock threadLock(mThreadLock);
    StopConversionThread();
  }
  mNewFrameEvent.reset();
  mFinishedEvent.reset();
  // Buffers still in use are left to their users (the service stops them first).
}

bool SharedBuffersImpl::IsAccepted(const ImageDescriptor& inDescriptor) const {
  if (inDescriptor == mMasterFormat) return true;
  return std::find(mAllowedFormats.begin(), mAllowedFormats.end(), inDescriptor) != mAllowedFormats.end();
}

SharedBuffer* SharedBuffersImpl::Acquire(const ImageDescriptor& inDescriptor, int64_t inSequence, int32_t inKey) {
  AutoLock lock(mLock);
  return AcquireLocked(inDescriptor, inSequence, inKey);
}

SharedBufferImpl* SharedBuffersImpl::AcquireLocked(const ImageDescriptor& inDescriptor, int64_t inSequence,
                                                   int32_t inKey) {
  if (mStopped || !IsAccepted(inDescriptor)) return nullptr;
  bool newFrame = false;
  int64_t sequence = inSequence;
  if (sequence < 0) {
    sequence = ++mSequenceCounter;
    newFrame = true;
  }
  // The buffer holding the newest published frame stays for the readers.
  int64_t newest = -1;
  for (SharedBufferImpl* buffer : mBuffers) {
    if (buffer->Matches(inDescriptor, inKey) && !buffer->IsWriting()) newest = std::max(newest, buffer->GetSequence());
  }
  for (SharedBufferImpl* buffer : mBuffers) {
    if (!buffer->Matches(inDescriptor, inKey) || (newest >= 0 && buffer->GetSequence() == newest)) continue;
    if (buffer->TryClaim(sequence, newFrame)) return buffer;
  }
  if (mFreeIndices.empty()) return nullptr;
  const int32_t index = mFreeIndices.front();
  SharedBufferImpl* buffer =
      new (std::nothrow) SharedBufferImpl(index, mBaseName, mGlobal, mDigits, inDescriptor, inKey);
  if (!buffer) return nullptr;
  mFreeIndices.pop_front();
  mKeys.insert(inKey);
  mBuffers.push_back(buffer);
  buffer->TryClaim(sequence, newFrame);
  return buffer;
}

SharedBufferImpl* SharedBuffersImpl::FindNewestLocked(const ImageDescriptor& inDescriptor, int32_t inKey) {
  if (mStopped || !IsAccepted(inDescriptor)) return nullptr;
  SharedBufferImpl* candidate = nullptr;
  for (SharedBufferImpl* buffer : mBuffers) {
    if (!buffer->Matches(inDescriptor, inKey) || !buffer->TryAddReader()) continue;
    if (!candidate) {
      candidate = buffer;
    } else if (buffer->GetSequence() > candidate->GetSequence()) {
      candidate->ReleaseUse();
      candidate = buffer;
    } else {
      buffer->ReleaseUse();
    }
  }
  return candidate;
}

SharedBuffer* SharedBuffersImpl::FindNewest(const ImageDescriptor& inDescriptor, int32_t inKey) {
  AutoLock lock(mLock);
  SharedBufferImpl* buffer = FindNewestLocked(inDescriptor, inKey);
  if (buffer) ++mOutstandingTokens[size_t(buffer->GetIndex())];
  return buffer;
}

SharedBufferImpl* SharedBuffersImpl::FindByIndexLocked(int32_t inIndex) {
  for (SharedBufferImpl* buffer : mBuffers) {
    if (buffer->GetIndex() == inIndex) return buffer;
  }
  return nullptr;
}

void SharedBuffersImpl::ReleaseByIndex(int32_t inIndex) {
  AutoLock lock(mLock);
  // A token comes back from another process: only one handed out and not yet returned gives back
  // a reader use; a forged or repeated one never ends a write claim or another holder's use.
  if (inIndex < 0 || inIndex >= mCount || mOutstandingTokens[size_t(inIndex)] <= 0) return;
  SharedBufferImpl* buffer = FindByIndexLocked(inIndex);
  if (!buffer || buffer->GetReaders() <= 0) return;
  ReleaseLocked(buffer);
}

void SharedBuffersImpl::ReleaseAllTokens() {
  AutoLock lock(mLock);
  for (int32_t index = 0; index < mCount; ++index) {
    int32_t& tokens = mOutstandingTokens[size_t(index)];
    while (tokens > 0) {
      SharedBufferImpl* buffer = FindByIndexLocked(index);
      if (!buffer || buffer->GetReaders() <= 0 || buffer->IsWriting()) {
        tokens = 0;
        break;
      }
      // Deleting the buffer clears the count.
      ReleaseLocked(buffer);
    }
  }
}

void SharedBuffersImpl::Release(SharedBuffer* inBuffer) {
  if (!inBuffer) return;
  AutoLock lock(mLock);
  // Only buffers of this pool are released.
  auto found = std::find(mBuffers.begin(), mBuffers.end(), inBuffer);
  if (found == mBuffers.end()) return;
  ReleaseLocked(*found);
}

void SharedBuffersImpl::ReleaseLocked(SharedBufferImpl* inBuffer) {
  bool endedWrite = false;
  bool newFrame = false;
  inBuffer->ReleaseUse(&endedWrite, &newFrame);
  int32_t& tokens = mOutstandingTokens[size_t(inBuffer->GetIndex())];
  if (!endedWrite && tokens > 0) --tokens;
  if (inBuffer->IsDeletable()) {
    DeleteBufferLocked(std::find(mBuffers.begin(), mBuffers.end(), inBuffer));
    return;
  }
  if (mEvents && endedWrite && newFrame) SignalNewFrame();
}

void SharedBuffersImpl::SignalNewFrame() {
  ++mNewFrameSignals;
  mNewFrameEvent->Set();
}

void SharedBuffersImpl::DeleteBufferLocked(std::list<SharedBufferImpl*>::iterator inAt) {
  SharedBufferImpl* buffer = *inAt;
  mFreeIndices.push_back(buffer->GetIndex());
  mOutstandingTokens[size_t(buffer->GetIndex())] = 0;
  mBuffers.erase(inAt);
  delete buffer;
}

void SharedBuffersImpl::DeleteIdleMarkedLocked() {
  for (auto it = mBuffers.begin(); it != mBuffers.end();) {
    auto next = std::next(it);
    if ((*it)->IsDeletable()) DeleteBufferLocked(it);
    it = next;
  }
}

void SharedBuffersImpl::Stop() {
  AutoLock lock(mLock);
  mStopped = true;
  for (SharedBufferImpl* buffer : mBuffers) buffer->Mark();
  DeleteIdleMarkedLocked();
}

void SharedBuffersImpl::Restart() {
  AutoLock lock(mLock);
  mStopped = false;
}

ImageDescriptor SharedBuffersImpl::GetMasterFormat() {
  AutoLock lock(mLock);
  return mMasterFormat;
}

void SharedBuffersImpl::SetFormats(const ImageDescriptor& inMaster, const std::vector<ImageDescriptor>& inAllowed) {
  bool needThread = false;
  {
    AutoLock lock(mLock);
    mMasterFormat = inMaster;
    mAllowedFormats = inAllowed;
    for (SharedBufferImpl* buffer : mBuffers) {
      if (!IsAccepted(buffer->GetImageDescriptor())) buffer->Mark();
    }
    DeleteIdleMarkedLocked();
    for (const ImageDescriptor& format : mAllowedFormats) {
      if (format != mMasterFormat) needThread = true;
    }
  }
  if (!mEvents) return;
  AutoLock threadLock(mThreadLock);
  if (!needThread) {
    StopConversionThread();
    return;
  }
  if (mRunning) {
    SignalNewFrame();
    return;
  }
  mRunning = true;
  if (!mConversionThread.Start(NewMemberCallback(this, &SharedBuffersImpl::ConversionThreadMain), Thread::kNormal)) {
    mRunning = false;
  }
}

void SharedBuffersImpl::StopConversionThread() {
  if (!mRunning) return;
  mStopRequest = true;
  mNewFrameEvent->Set();
  mFinishedEvent->Wait();
  mConversionThread.Wait(Thread::kInfinite);
  mRunning = false;
  mStopRequest = false;
  AutoLock lock(mLock);
  mCheckerCache.clear();
}

bool SharedBuffersImpl::IsConversionRunning() {
  AutoLock threadLock(mThreadLock);
  return mRunning;
}

size_t SharedBuffersImpl::GetBufferCount() {
  AutoLock lock(mLock);
  return mBuffers.size();
}

void SharedBuffersImpl::ConversionThreadMain() {
  // The processing thread claims the worker pool for its stages; a conversion holding the pool
  // would leave them on one thread, so conversions never claim it.
  const WorkerPoolAbstention abstention;
  std::vector<ImageDescriptor> allowed;
  std::vector<int32_t> keys;
  ImageDescriptor master;
  while (!mStopRequest) {
    {
      AutoLock lock(mLock);
      master = mMasterFormat;
      allowed = mAllowedFormats;
      keys.assign(mKeys.begin(), mKeys.end());
    }
    for (const ImageDescriptor& stream : allowed) {
      if (stream == master) continue;
      for (int32_t key : keys) ConvertForStream(master, stream, key);
    }
    ++mConversionPasses;
    mNewFrameEvent->Wait();
  }
  mFinishedEvent->Set();
}

void SharedBuffersImpl::ConvertForStream(const ImageDescriptor& inMaster, const ImageDescriptor& inStream,
                                         int32_t inKey) {
  SharedBufferImpl* master = nullptr;
  SharedBufferImpl* stream = nullptr;
  {
    AutoLock lock(mLock);
    master = FindNewestLocked(inMaster, inKey);
    stream = FindNewestLocked(inStream, inKey);
  }
  if (!master) {
    if (stream) stream->ReleaseUse();
    return;
  }
  const int64_t sequence = master->GetSequence();
  if (stream) {
    const bool current = stream->GetSequence() >= sequence;
    stream->ReleaseUse();
    if (current) {
      master->ReleaseUse();
      return;
    }
  }
  SharedBufferImpl* target = nullptr;
  {
    AutoLock lock(mLock);
    target = AcquireLocked(inStream, sequence, inKey);
  }
  if (target) {
    Image* targetImage = target->GetClaimedImage();
    // Streams of this frame share the converter's steps: flattened, fitted and packed once.
    const bool converted = targetImage && mConverter.Convert(*master->GetImagePointer(), *targetImage, sequence);
    // A frame that could not be made is not published: the stream keeps its previous one.
    if (!converted) target->Unpublish();
    target->ReleaseUse();
  }
  master->ReleaseUse();
}

Image SharedBuffersImpl::GetCheckerboard(uint32_t inWidth, uint32_t inHeight) {
  AutoLock lock(mLock);
  for (const Image& image : mCheckerCache) {
    if (image.GetWidth() == inWidth && image.GetHeight() == inHeight) return image;
  }
  // Cells of a 36th of the height, at least one pixel for small frames.
  const int cell = std::max(int(inHeight / 36), 1);
  const Colour first(float(0xD0) / 255.0f, float(0xD0) / 255.0f, float(0xD0) / 255.0f, 1.0f);
  const Colour second(float(0xBB) / 255.0f, float(0xBB) / 255.0f, float(0xBB) / 255.0f, 1.0f);
  Image checker = MakeCheckerImage(int(inWidth), int(inHeight), cell, cell, first, second);
  if (!checker.IsValid()) return mEmptyImage;
  mCheckerCache.push_back(checker);
  return checker;
}

}  // namespace vek::gfx
