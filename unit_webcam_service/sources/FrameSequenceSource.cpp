#include "unit_webcam_service/sources/FrameSequenceSource.h"

#include "platform/fs/PathMapping.h"
#include "unit_webcam_service/io/ImageSizeLimit.h"
#include "unit_webcam_service/sources/PictureTooLarge.h"
#include "unit_webcam_service/sources/SourceFactory.h"
#include "unit_webcam_service/sources/SourcePropertyIds.h"
#include "vek/AutoLock.h"
#include "vek/Diagnostics.h"

#include <chrono>
#include <thread>

namespace lumora {

FrameSequenceSource::FrameSequenceSource(const SourceURI& inLocator)
    : FrameSourceImpl(inLocator), AnimatedSourceImpl(inLocator) {
  SetState(kSourceStarting);
}

FrameSequenceSource::~FrameSequenceSource() {
  StopPlayback();
  {
    vek::AutoLock lock(mTimelineLock);
    mCurrentFrame.reset();
    mDeliveredFrame.reset();
  }
  mSequence.reset();
}

void FrameSequenceSource::StopPlayback() {
  mRun.store(false, std::memory_order_release);
  while (mRunning.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FrameSequenceSource::Open() {
  // A file the caller opened for us is read through its descriptor, never through the path again;
  // the frame files beside it are found by the name it was given and opened the same way. Without
  // one, the file is opened here with the rights of its user first.
  std::shared_ptr<const OpenedFile> file = GetOpenedFile();
  if (!file && !GetPath().IsLocator()) {
    int error = 0;
    file = OpenFileFor(GetFileOpener(), GetPath(), error);
  }
  if (file) {
    mSequence = OpenFrameSequence(vek::Path(file->GetReadPath()),
                                  GetPath().GetParts(vek::kPathFolder | vek::kPathNoTrailingSeparator), GetFileOpener());
    mOwnFile = std::move(file);
  }
  bool loaded = false;
  if (mSequence && mSequence->IsValid()) {
    SetFrameRate(mSequence->GetFrameRate(), true);
    vek::MediaPosition duration;
    duration.mFrame = mSequence->GetCount();
    duration.mByFrame = true;
    SetDuration(duration, false);
    uint64_t width = 0, height = 0;
    if (!LoadFrame(0, width, height)) {
      // Nothing to start with: the source ends saying why, rather than play frames that stay black.
      SetLastError(PictureTooLargeStatus(GetPath(), width, height));
      SetState(kSourceFailed);
      return;
    }
    loaded = true;
  }
  if (!loaded) {
    SetState(kSourceFailed);
    return;
  }
  SetState(kSourceRunning);
  mRun.store(true, std::memory_order_release);
  mRunning.store(true, std::memory_order_release);
  if (!mPlaybackThread.Start(vek::NewMemberCallback(this, &FrameSequenceSource::PlaybackLoop), vek::Thread::kNormal)) {
    mRun.store(false, std::memory_order_release);
    mRunning.store(false, std::memory_order_release);
  }
}

bool FrameSequenceSource::LoadFrame(int inIndex, uint64_t& outRefusedWidth, uint64_t& outRefusedHeight) {
  auto frame = std::make_shared<SequenceFrame>();
  frame->mIndex = inIndex;
  frame->mViews.resize(size_t(mSequence->GetStreamCount()));
  const int number = mSequence->GetFirst() + inIndex;
  bool kept = mRefusedFrames.count(inIndex) == 0;
  if (kept) {
    // A refusal from before this read is not this frame's.
    vek::gfx::TakeRefusedImageSize(outRefusedWidth, outRefusedHeight);
    double time = 0.0;
    // A frame that does not read whole is still shown, with the views it got.
    mSequence->ReadFrame(number, frame->mViews, time);
    if (vek::gfx::TakeRefusedImageSize(outRefusedWidth, outRefusedHeight)) {
      kept = false;
      mRefusedFrames.insert(inIndex);
      frame->mViews.assign(frame->mViews.size(), vek::gfx::Image());
      const std::string path = platform::fs::ToNativePath(GetPath().GetParts(vek::kPathFull).GetUTF8());
      vek::DebugPrint("frame %d of \"%s\" left out: %s\n", number, path.c_str(),
                      vek::gfx::DescribeRefusedImageSize(outRefusedWidth, outRefusedHeight).c_str());
    }
  }
  vek::AutoLock lock(mTimelineLock);
  mCurrentFrame = std::move(frame);
  ++mStatistics.mReceived;
  return kept;
}

void FrameSequenceSource::PlaybackLoop() {
  const int count = mSequence->GetCount();
  while (mRun.load(std::memory_order_acquire)) {
    int target = -1;
    {
      vek::AutoLock lock(mTimelineLock);
      UpdatePosition();
      const int frame = mPosition.mFrame;
      if (frame >= 0 && frame < count && (!mCurrentFrame || mCurrentFrame->mIndex != frame)) target = frame;
    }
    // At the end the consumer hears of the frame again on every pass. The call is made outside
    // the timeline lock: a consumer's frame callback reads frames, which takes that lock.
    if (IsAtEnd()) InvokeFrameCallback();
    if (target < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kIdlePollMs));
      continue;
    }
    uint64_t width = 0, height = 0;
    LoadFrame(target, width, height);
    InvokeFrameCallback();
  }
  mRunning.store(false, std::memory_order_release);
}

FrameSequenceSource::FramePtr FrameSequenceSource::TakeCurrentFrame() {
  vek::AutoLock lock(mTimelineLock);
  if (mCurrentFrame != mDeliveredFrame) {
    mDeliveredFrame = mCurrentFrame;
    ++mStatistics.mRead;
    mStatistics.mReadFrameNumber = mDeliveredFrame ? mDeliveredFrame->mIndex : -1;
    mStatistics.mSkippedByReader = mStatistics.mReceived - mStatistics.mRead;
  }
  return mDeliveredFrame;
}

vek::Variant FrameSequenceSource::GetProperty(uint32_t inId) {
  if (inId != kPropIndependentFrames) return FrameSourceBaseImpl::GetProperty(inId);
  vek::AutoLock lock(mTimelineLock);
  vek::Variant custom;
  // Only a plain map is read: the service's own recordings keep theirs scrambled.
  if (!mSequence || !mSequence->GetCustomData(custom) || custom.GetType() != vek::Variant::kStringMap)
    return vek::Variant();
  const vek::Variant* value = custom.Find("independentFrames");
  return value ? *value : vek::Variant();
}

bool FrameSequenceSource::IsPropertySet(uint32_t inId, int inKinds) {
  if (inId == kPropIndependentFrames && inKinds == 1) return true;
  return FrameSourceBaseImpl::IsPropertySet(inId, inKinds);
}

void FrameSequenceSource::Shutdown() {
  // Playback goes on until the source is deleted.
  SetState(kSourceStopped);
}

bool FrameSequenceSource::GetFormat(vek::gfx::ImageDescriptor& outDescriptor) {
  vek::AutoLock lock(mTimelineLock);
  if (!mCurrentFrame || mCurrentFrame->mViews.empty()) return false;
  outDescriptor = mCurrentFrame->mViews[0].GetDescriptor();
  return true;
}

void FrameSequenceSource::GetLayout(vek::gfx::StereoLayout& ioLayout, bool& outLayoutKnown, bool& outSecondViewIsDepth,
                                    int& outViewCount) {
  vek::AutoLock lock(mTimelineLock);
  outViewCount = 0;
  outLayoutKnown = false;
  outSecondViewIsDepth = false;
  if (!mCurrentFrame) return;
  for (int i = 0; i < mSequence->GetStreamCount(); ++i) {
    const int kind = mSequence->GetBufferType(i);
    if (kind != kViewKindColour && kind != kViewKindDeclaredDepth) continue;
    ++outViewCount;
    if (kind == kViewKindDeclaredDepth) outSecondViewIsDepth = true;
  }
  ioLayout = mSequence->GetLayout();
  outLayoutKnown = outViewCount == 1;
}

int FrameSequenceSource::GetViewKind(int inView) { return mSequence ? mSequence->GetBufferType(inView) : 0; }

int FrameSequenceSource::GetLatestFrameNumber() {
  vek::AutoLock lock(mTimelineLock);
  return mCurrentFrame ? mCurrentFrame->mIndex : -1;
}

int FrameSequenceSource::ReadViews(std::vector<vek::gfx::Image>& outViews) {
  const FramePtr frame = TakeCurrentFrame();
  if (!frame) return -1;
  outViews = frame->mViews;
  return frame->mIndex;
}

bool FrameSequenceSource::GetFrame(vek::gfx::Image& outImage) {
  const FramePtr frame = TakeCurrentFrame();
  if (!frame || frame->mViews.empty()) return false;
  outImage = frame->mViews[0];
  return true;
}

int FrameSequenceSource::QueryValue() { return mSequence ? mSequence->GetFirst() : 0; }

bool FrameSequenceSource::GetMovieInfo(FrameStatistics& outStatistics) {
  vek::AutoLock lock(mTimelineLock);
  outStatistics = mStatistics;
  return true;
}

std::unique_ptr<FrameSource> CreateFrameSequenceSource(const SourceURI& inLocator) {
  auto source = std::make_unique<FrameSequenceSource>(inLocator);
  source->Open();
  return source;
}

void RegisterFrameSequenceSource() { RegisterSourceClass("FrameSequence", CreateFrameSequenceSource); }

}  // namespace lumora
