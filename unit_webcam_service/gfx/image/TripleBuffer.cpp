#include "unit_webcam_service/gfx/image/TripleBuffer.h"

#include "vek/AutoLock.h"
#include "vek/Diagnostics.h"

namespace vek::gfx {

namespace {
bool IsSlot(int inIndex) { return inIndex >= 0 && inIndex < TripleBuffer::mNumBuffers; }
}  // namespace

TripleBuffer::TripleBuffer(int inMode) : mNewestFirst(inMode != 0) {}

TripleBuffer::~TripleBuffer() = default;

int TripleBuffer::FindWritableSlot(bool inKeepUnread) {
  if (inKeepUnread) {
    // The newest frame must not be overwritten while nobody has read it.
    int newest = -1;
    int32_t highest = -1;
    for (int i = 0; i < mNumBuffers; ++i) {
      if (mSequences[i] > highest) {
        highest = mSequences[i];
        newest = i;
      }
    }
    if (newest >= 0 && mStates[newest] == kFull) return -1;
  }
  for (int i = 0; i < mNumBuffers; ++i)
    if (mStates[i] == kEmpty) return i;
  int chosen = -1;
  for (int i = 0; i < mNumBuffers; ++i) {
    const bool candidate = mStates[i] == kConsumed || (mNewestFirst && mStates[i] == kFull);
    if (candidate && (chosen < 0 || mSequences[i] < mSequences[chosen])) chosen = i;
  }
  return chosen;
}

int TripleBuffer::AcquireWrite(const ImageDescriptor& inLayout, Image& outImage, bool inKeepUnread) {
  AutoLock guard(mLock);
  const int slot = FindWritableSlot(inKeepUnread);
  if (slot < 0) return -1;
  mStates[slot] = kWriting;
  mSequences[slot] = mNextSequence++;
  // The writer must fill the slot's own bytes: a frame stored by Push may share copy-on-write
  // storage with its producer, where a write would only reach a private copy.
  Image& image = mImages[slot];
  if (image.GetDescriptor() != inLayout || !image.GetData() || image.GetData()->GetKind() != ImageDataKind_Shared)
    image = Image(inLayout, nullptr, ImageDataKind_Shared);
  outImage = image;
  return slot;
}

bool TripleBuffer::Push(const Image& inImage, const Duration& inTime) {
  AutoLock guard(mLock);
  const int slot = FindWritableSlot(false);
  if (slot < 0) return false;
  mStates[slot] = kFull;
  mSequences[slot] = mNextSequence++;
  mImages[slot] = inImage;
  mTimes[slot] = inTime;
  return true;
}

int TripleBuffer::AcquireRead(Image& outImage, bool inNewOnly) {
  AutoLock guard(mLock);
  int chosen = -1;
  if (mNewestFirst) {
    for (int i = 0; i < mNumBuffers; ++i) {
      const bool candidate = mStates[i] == kFull || (!inNewOnly && mStates[i] == kConsumed);
      if (candidate && (chosen < 0 || mSequences[i] > mSequences[chosen])) chosen = i;
    }
  } else {
    for (int i = 0; i < mNumBuffers; ++i)
      if (mStates[i] == kFull && (chosen < 0 || mSequences[i] < mSequences[chosen])) chosen = i;
    if (chosen < 0 && !inNewOnly) {
      // Nothing new: the last frame again.
      for (int i = 0; i < mNumBuffers; ++i)
        if (mStates[i] == kConsumed && (chosen < 0 || mSequences[i] > mSequences[chosen])) chosen = i;
    }
  }
  if (chosen < 0) return -1;
  mStates[chosen] = kReading;
  outImage = mImages[chosen];
  return chosen;
}

void TripleBuffer::Release(int inIndex) {
  AutoLock guard(mLock);
  if (!IsSlot(inIndex)) return;
  if (mStates[inIndex] == kReading)
    mStates[inIndex] = kConsumed;
  else if (mStates[inIndex] == kWriting)
    mStates[inIndex] = kFull;
  else
    DebugTrace("Releasing a buffer which is not in use");
}

void TripleBuffer::AbortWrite(int inIndex) {
  AutoLock guard(mLock);
  if (!IsSlot(inIndex) || mStates[inIndex] != kWriting) return;
  mStates[inIndex] = kEmpty;
  mSequences[inIndex] = -1;
}

Duration TripleBuffer::GetTime(int inIndex) {
  AutoLock guard(mLock);
  return IsSlot(inIndex) ? mTimes[inIndex] : Duration();
}

void TripleBuffer::SetTime(int inIndex, const Duration& inTime) {
  AutoLock guard(mLock);
  if (IsSlot(inIndex)) mTimes[inIndex] = inTime;
}

int32_t TripleBuffer::GetState(int inIndex) {
  AutoLock guard(mLock);
  return IsSlot(inIndex) ? mStates[inIndex] : -1;
}

int32_t TripleBuffer::GetSequence(int inIndex) {
  AutoLock guard(mLock);
  return IsSlot(inIndex) ? mSequences[inIndex] : -1;
}

}  // namespace vek::gfx
