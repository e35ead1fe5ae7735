#include "unit_webcam_service/win/SampleQueue.h"

#include "vek/AutoLock.h"
#include "vek/AutoUnlock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumora {

using vek::AutoLock;
using vek::AutoUnlock;
using vek::Duration;

namespace {

// A sample is due a little before the clock reaches it, so one stamped exactly at the clock's
// time is shown now rather than on the next wake-up.
constexpr double kDueSlack = 0.000001;

int64_t ToTicks(const Duration& inTime) { return std::llround(inTime.Get(Duration::kTicks)); }

}  // namespace

SampleQueue::SampleQueue(SampleQueueClient* inClient, int inCapacity) : mClient(inClient), mCapacity(inCapacity) {}

SampleQueue::~SampleQueue() {
  AutoLock lock(mLock);
  ReleaseReadLocked();
}

bool SampleQueue::Push(vek::gfx::IImageSurface* inSurface, const Duration& inTime, bool inPrerolling) {
  AutoLock lock(mLock);
  if (mOutstanding == 0) {
    mUnrequested = true;
    return false;
  }
  --mOutstanding;
  if (!mStarted || int(mEntries.size()) >= mCapacity || inSurface == nullptr) return false;
  if (mScrubbing) mEntries.clear();  // a scrub shows the newest picture at once
  mEntries.push_back(Entry{SurfacePtr(inSurface), inTime, mNextSequence++});
  ++mStatistics.mReceived;
  if (!inPrerolling) {
    AutoUnlock unlock(lock);
    Update();
    unlock.Lock();
  }
  return true;
}

void SampleQueue::Update(std::optional<Duration> inTime) {
  AutoLock lock(mLock);
  if (mClient == nullptr || !mStarted) return;
  SampleQueueClient* const client = mClient;
  Duration clock;
  bool hasClock = false;
  {
    AutoUnlock unlock(lock);
    hasClock = client->GetTime(clock);
    unlock.Lock();
  }
  if (mClient == nullptr || !mStarted) return;

  double now = hasClock ? clock.GetSeconds() : 0.0;
  if (inTime && inTime->GetSeconds() > now) now = inTime->GetSeconds();
  now += kDueSlack;

  const Entry* choice = nullptr;
  if (mScrubbing && mEntries.size() == 1) {
    choice = &mEntries.front();
  } else {
    for (const Entry& entry : mEntries) {
      const double time = entry.mTime.GetSeconds();
      if (time < now && (choice == nullptr || time > choice->mTime.GetSeconds())) choice = &entry;
    }
  }
  if (choice != nullptr && choice->mSurface.Get() != mCurrent.mSurface.Get()) {
    mCurrent = *choice;
    AutoUnlock unlock(lock);
    client->OnNewFrame();
    DropOlder();
    unlock.Lock();
    if (mClient == nullptr || !mStarted) return;
  }

  if (mScrubbing) return;
  const bool timerPending = mScheduled.GetSeconds() >= 0.0;
  const Entry* next = nullptr;
  for (const Entry& entry : mEntries) {
    if (timerPending && entry.mTime.GetSeconds() <= mCurrent.mTime.GetSeconds()) continue;
    if (next == nullptr || entry.mTime.GetSeconds() < next->mTime.GetSeconds()) next = &entry;
  }
  if (next != nullptr && !(next->mTime == mScheduled)) {
    mScheduled = next->mTime;
    const Duration wakeUp = mScheduled;
    AutoUnlock unlock(lock);
    client->ScheduleUpdate(wakeUp);
    unlock.Lock();
  }
}

void SampleQueue::DropOlder() {
  {
    AutoLock lock(mLock);
    const double current = mCurrent.mTime.GetSeconds();
    mEntries.erase(std::remove_if(mEntries.begin(), mEntries.end(),
                                  [&](const Entry& inEntry) { return inEntry.mTime.GetSeconds() < current; }),
                   mEntries.end());
  }
  RequestSamples(false);
}

void SampleQueue::RequestSamples(bool inScrubStep) {
  AutoLock lock(mLock);
  if (!mStarted || mClient == nullptr) return;
  const int wanted = mScrubbing ? (inScrubStep ? 1 : 0) : std::numeric_limits<int>::max();
  const int count = std::min(wanted, mCapacity - int(mEntries.size()) - mOutstanding);
  if (count < 1) return;
  mOutstanding += count;
  SampleQueueClient* const client = mClient;
  AutoUnlock unlock(lock);
  client->RequestSamples(uint32_t(count));
  unlock.Lock();
}

void SampleQueue::Start(const Duration& inStart, bool inScrubbing) {
  {
    AutoLock lock(mLock);
    // Continuing from where it is keeps what is queued.
    const Duration start = inStart.GetSeconds() < 0.0 ? mLastStart : inStart;
    mScrubbing = inScrubbing;
    if (!(start == mLastStart)) {
      FlushLocked();
      mLastStart = start;
    }
    mStarted = true;
  }
  RequestSamples(inScrubbing);
}

void SampleQueue::Flush() {
  AutoLock lock(mLock);
  FlushLocked();
}

void SampleQueue::FlushLocked() {
  mEntries.clear();
  mStatistics.Reset();
  mLastReadSequence = -1;
  mStarted = false;
  mScheduled = Duration(Duration::kSeconds, -1.0);
  mOutstanding = 0;
  mUnrequested = false;
}

void SampleQueue::Stop() {
  AutoLock lock(mLock);
  mClient = nullptr;
  FlushLocked();
  ReleaseReadLocked();
  mCurrent = Entry();
}

int SampleQueue::GetCount() {
  AutoLock lock(mLock);
  return int(mEntries.size());
}

int SampleQueue::ReadCurrent(vek::gfx::Image& outImage) {
  outImage.Reset();
  SampleQueueClient* client = nullptr;
  {
    AutoLock lock(mLock);
    client = mClient;
  }
  Duration clock;
  const bool hasClock = client != nullptr && client->GetTime(clock);

  AutoLock lock(mLock);
  ReleaseReadLocked();
  if (!mCurrent.mSurface) return -1;
  mCurrent.mSurface->Lock(outImage);
  mReadSurface = mCurrent.mSurface;
  if (mCurrent.mSequence != mLastReadSequence) {
    ++mStatistics.mRead;
    if (mLastReadSequence >= 0) mStatistics.mSkippedByReader += mCurrent.mSequence - mLastReadSequence - 1;
    mStatistics.mReadSlotTime = mCurrent.mTime;
    mLastReadSequence = mCurrent.mSequence;
    if (hasClock) mStatistics.mStreamTimeAtRead = ToTicks(clock);
    mStatistics.mReadPosition = mStatistics.mReadSlotTime;
    mStatistics.mReadFrameNumber = 0;
  }
  return mCurrent.mSequence;
}

void SampleQueue::ReleaseRead() {
  AutoLock lock(mLock);
  ReleaseReadLocked();
}

void SampleQueue::ReleaseReadLocked() {
  if (!mReadSurface) return;
  mReadSurface->Unlock();
  mReadSurface = nullptr;
}

bool SampleQueue::GetCurrentImage(vek::gfx::Image& outImage) {
  outImage.Reset();
  AutoLock lock(mLock);
  if (!mCurrent.mSurface) return false;
  // The image keeps its own hold on the pixels, so this loan ends at once.
  mCurrent.mSurface->Lock(outImage);
  mCurrent.mSurface->Unlock();
  const vek::gfx::ImageDescriptor& d = outImage.GetDescriptor();
  return d.mWidth != 0 && d.mHeight != 0 && d.mFormat != 0 && d.mStride > 0 && d.mPixelAspect >= 0.0;
}

int SampleQueue::GetCurrentSequence() {
  AutoLock lock(mLock);
  return mCurrent.mSequence;
}

FrameStatistics SampleQueue::GetStatistics() {
  AutoLock lock(mLock);
  return mStatistics;
}

bool SampleQueue::HasUnrequestedSample() {
  AutoLock lock(mLock);
  return mUnrequested;
}

}  // namespace lumora
