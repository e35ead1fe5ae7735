#include "unit_webcam_service/sources/FrameSourceDelegate.h"

#include "unit_webcam_service/sources/SourceFactory.h"
#include "vek/AutoLock.h"

#include <cfloat>

namespace lumora {

FrameSourceDelegate::FrameSourceDelegate(const SourceURI& inLocator)
    : mLocator(inLocator.WithRecords(vek::Variant(vek::Variant::kArray))), mRemaining(inLocator.mRecords) {
  vek::AutoLock lock(mLock);
  TryNext();
}

FrameSourceDelegate::~FrameSourceDelegate() {
  vek::AutoLock lock(mLock);
  mActive.reset();
  mCandidate.reset();
  mRetired.clear();
}

void FrameSourceDelegate::Retire(std::unique_ptr<FrameSource> inSource) {
  if (inSource) mRetired.push_back(std::move(inSource));
}

void FrameSourceDelegate::NotifyObserver() {
  if (mObserver) mObserver->Invoke();
}

void FrameSourceDelegate::TryNext() {
  while (true) {
    if (mActive) return;
    Retire(std::move(mCandidate));
    const int left = mRemaining.GetType() == vek::Variant::kArray ? int(mRemaining.GetArray().size()) : 0;
    if (left > 0) {
      std::string className;
      int count = 1;
      SourceURI::GetSourceClass(mLocator.WithRecords(mRemaining), className, &count);
      vek::Variant run(vek::Variant::kArray);
      vek::Variant rest(vek::Variant::kArray);
      mRunErrorPriority = -DBL_MAX;
      for (int i = 0; i < left; ++i) {
        const vek::Variant& record = mRemaining.GetArray()[i];
        if (i < count) {
          run[i] = record;
          const vek::Variant* priority = record.GetType() == vek::Variant::kStringMap ? record.Find("error-priority") : nullptr;
          mRunErrorPriority = std::max(mRunErrorPriority, priority ? priority->AsDouble(0.0) : 0.0);
        } else {
          rest[i - count] = record;
        }
      }
      mRemaining = rest;
      // Each candidate reads the file opened for the locator, with the same user's rights.
      mCandidate = CreateFrameSource(mLocator.WithRecords(run));
    }
    if (mCandidate) {
      mCandidate->SetObserver(vek::NewMemberCallback(this, &FrameSourceDelegate::OnCandidateState));
      // A candidate that failed or came up running while it was made tells no observer: it is
      // judged now, or the chain would wait on it for ever.
      const int state = mCandidate->GetState();
      if (state == kSourceFailed || state == kSourceRunning) OnCandidateState();
      return;
    }
    if (mRemaining.GetArray().empty()) {
      mState = kSourceFailed;
      NotifyObserver();
      return;
    }
  }
}

void FrameSourceDelegate::OnCandidateState() {
  mLock.Lock();
  if (mCandidate) {
    vek::Status error;
    const int state = mCandidate->GetState(&error);
    if (!mStopping && state == kSourceFailed) {
      // Recorded first: the shutdown may report state 6 at once and end the last run.
      error.SetSeverity(mRunErrorPriority, false);
      mLastError.UpdateStatus(error, true);
      mCandidate->Shutdown();
    } else if (!mStopping && state == kSourceRunning) {
      mActive = std::move(mCandidate);
      if (mPendingFrameCallback) mActive->SetFrameCallback(std::move(mPendingFrameCallback));
    } else if (!mStopping && state == kSourceStopped) {
      TryNext();
    } else if (mStopping && state == kSourceStopped) {
      Retire(std::move(mCandidate));
      mLock.Unlock();
      mState = kSourceStopped;
      NotifyObserver();
      return;
    }
  }
  if (mActive) {
    mLock.Unlock();
    NotifyObserver();
    return;
  }
  mLock.Unlock();
}

int FrameSourceDelegate::GetState(vek::Status* outStatus) {
  if (mActive) return mActive->GetState(outStatus);
  const int state = mState;
  if (state == kSourceFailed && outStatus && outStatus->IsOK()) *outStatus = mLastError;
  return state;
}

void FrameSourceDelegate::Shutdown() {
  {
    vek::AutoLock lock(mLock);
    mStopping = true;
  }
  if (mActive) {
    mActive->Shutdown();
  } else if (mCandidate) {
    mCandidate->Shutdown();
  } else {
    mState = kSourceStopped;
    NotifyObserver();
  }
}

void FrameSourceDelegate::SetObserver(SourceCallback inObserver) {
  vek::AutoLock lock(mLock);
  mObserver = std::move(inObserver);
}

void FrameSourceDelegate::SetFrameCallback(SourceCallback inCallback) {
  vek::AutoLock lock(mLock);
  if (mActive)
    mActive->SetFrameCallback(std::move(inCallback));
  else
    mPendingFrameCallback = std::move(inCallback);
}

// Forwarded operations: the active source answers; without one, the neutral answers.
vek::Variant FrameSourceDelegate::GetProperty(uint32_t inId) {
  return mActive ? mActive->GetProperty(inId) : vek::Variant::GetInvalid();
}
bool FrameSourceDelegate::SetProperty(uint32_t inId, const vek::Variant& inValue) {
  return mActive && mActive->SetProperty(inId, inValue);
}
vek::Variant FrameSourceDelegate::GetPropertyOrDefault(uint32_t inId) {
  return mActive ? mActive->GetPropertyOrDefault(inId) : vek::Variant::GetInvalid();
}
vek::Variant FrameSourceDelegate::GetPropertyValue(uint32_t inId, const vek::Variant& inArgument) {
  return mActive ? mActive->GetPropertyValue(inId, inArgument) : vek::Variant::GetInvalid();
}
const vek::PropertyHandler::IdSet& FrameSourceDelegate::GetPropertyIds(int inKind) {
  return mActive ? mActive->GetPropertyIds(inKind) : EmptyIdSet();
}
bool FrameSourceDelegate::HasProperty(uint32_t inId, int inKinds) {
  return mActive && mActive->HasProperty(inId, inKinds);
}
bool FrameSourceDelegate::IsPropertySet(uint32_t inId, int inKinds) {
  return mActive && mActive->IsPropertySet(inId, inKinds);
}
bool FrameSourceDelegate::SaveMediaInfo() { return mActive && mActive->SaveMediaInfo(); }
bool FrameSourceDelegate::IsNotDVD() { return mActive && mActive->IsNotDVD(); }
bool FrameSourceDelegate::HasDecoderStereoInterface() { return mActive && mActive->HasDecoderStereoInterface(); }
MovieSource* FrameSourceDelegate::AsMovieSource() { return mActive ? mActive->AsMovieSource() : nullptr; }
AnimatedSource* FrameSourceDelegate::AsAnimatedSource() { return mActive ? mActive->AsAnimatedSource() : nullptr; }
DVDSource* FrameSourceDelegate::AsDVDSource() { return mActive ? mActive->AsDVDSource() : nullptr; }
SubtitleSource* FrameSourceDelegate::AsSubtitleSource() { return mActive ? mActive->AsSubtitleSource() : nullptr; }
ModelSource* FrameSourceDelegate::AsModelSource() { return mActive ? mActive->AsModelSource() : nullptr; }
bool FrameSourceDelegate::GetFormat(vek::gfx::ImageDescriptor& outDescriptor) {
  return mActive && mActive->GetFormat(outDescriptor);
}
void FrameSourceDelegate::GetLayout(vek::gfx::StereoLayout& ioLayout, bool& outLayoutKnown,
                                    bool& outSecondViewIsDepth, int& outViewCount) {
  if (mActive) mActive->GetLayout(ioLayout, outLayoutKnown, outSecondViewIsDepth, outViewCount);
}
int FrameSourceDelegate::GetViewKind(int inView) { return mActive ? mActive->GetViewKind(inView) : 0; }
void FrameSourceDelegate::GetStoredLayout(vek::gfx::StereoLayout& ioLayout) {
  if (mActive) mActive->GetStoredLayout(ioLayout);
}
bool FrameSourceDelegate::IsLayoutEnabled() { return mActive && mActive->IsLayoutEnabled(); }
int FrameSourceDelegate::GetLatestFrameNumber() { return mActive ? mActive->GetLatestFrameNumber() : 0; }
int FrameSourceDelegate::GetChangeCount() { return mActive ? mActive->GetChangeCount() : 0; }
int FrameSourceDelegate::ReadViews(std::vector<vek::gfx::Image>& outViews) {
  return mActive ? mActive->ReadViews(outViews) : 0;
}
int FrameSourceDelegate::GetViews(std::vector<vek::gfx::Image>& outViews) {
  return mActive ? mActive->GetViews(outViews) : 0;
}
void FrameSourceDelegate::ReleaseFrame() {
  if (mActive) mActive->ReleaseFrame();
}
bool FrameSourceDelegate::GetFrame(vek::gfx::Image& outImage) { return mActive && mActive->GetFrame(outImage); }
bool FrameSourceDelegate::GetFrameRGB(vek::gfx::Image& outImage) { return mActive && mActive->GetFrameRGB(outImage); }
bool FrameSourceDelegate::GetLayoutFlag() { return mActive && mActive->GetLayoutFlag(); }
bool FrameSourceDelegate::IsDynamic() { return mActive && mActive->IsDynamic(); }
int FrameSourceDelegate::GetRefreshCount() { return mActive ? mActive->GetRefreshCount() : 0; }
vek::MBString FrameSourceDelegate::GetDescription() { return mActive ? mActive->GetDescription() : vek::MBString(); }
std::vector<vek::MBString> FrameSourceDelegate::GetInfoLines() {
  return mActive ? mActive->GetInfoLines() : std::vector<vek::MBString>();
}
vek::Path FrameSourceDelegate::GetPath() { return mActive ? mActive->GetPath() : vek::Path(); }

}  // namespace lumora
