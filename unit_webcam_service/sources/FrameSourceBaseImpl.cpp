#include "unit_webcam_service/sources/FrameSourceBaseImpl.h"

#include "unit_webcam_service/sources/MovieSource.h"
#include "unit_webcam_service/sources/SourceImageOps.h"
#include "unit_webcam_service/sources/SourcePropertyIds.h"
#include "vek/AutoLock.h"
#include "vek/Diagnostics.h"
#include "vek/TimerQueue.h"

#include <algorithm>

namespace lumora {

using vek::gfx::StereoLayout;

namespace {

// Splits a text value at "," into its parts.
std::vector<std::string> SplitText(const vek::Variant& inValue) {
  std::vector<std::string> parts;
  const std::string text = inValue.AsString("");
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

bool ParseInt(const std::string& inText, int& outValue) {
  size_t begin = inText.find_first_not_of(" \t");
  size_t end = inText.find_last_not_of(" \t");
  if (begin == std::string::npos) return false;
  const std::string trimmed = inText.substr(begin, end - begin + 1);
  char* stop = nullptr;
  errno = 0;
  const long value = std::strtol(trimmed.c_str(), &stop, 10);
  if (errno != 0 || *stop != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
  outValue = static_cast<int>(value);
  return true;
}

}  // namespace

FrameSourceBaseImpl::FrameSourceBaseImpl(const SourceURI& inLocator)
    : mTimerKey(vek::TimerQueue::NewKey()),
      mPath(inLocator.mPath),
      mFile(inLocator.mFile),
      mOpenFile(inLocator.GetOpener()),
      mFileUser(inLocator.mFileUser),
      mRecords(inLocator.mRecords),
      mLayout(StereoLayout::Invalid()),
      mRotation(RotationFromPath(inLocator.mPath)) {}

FrameSourceBaseImpl::~FrameSourceBaseImpl() {
  // A queued call of the frame callback must not outlive the source that queued it.
  vek::TimerQueue::Cancel(mTimerKey);
}

int FrameSourceBaseImpl::RotationFromPath(const vek::Path& inPath) {
  const std::string name = inPath.GetParts(vek::kPathBaseName).GetUTF8();
  if (name.find("-rot90") != std::string::npos) return 90;
  if (name.find("-rot270") != std::string::npos) return 270;
  if (name.find("-rot180") != std::string::npos) return 180;
  return 0;
}

void FrameSourceBaseImpl::SetState(int inState) {
  mState = inState;
  SourceCallback observer;
  {
    std::lock_guard<std::mutex> lock(mObserverLock);
    if (mObserver) observer = mObserver->Clone();
  }
  if (observer) observer->Invoke();
}

void FrameSourceBaseImpl::SetObserver(SourceCallback inObserver) {
  SourceCallback old;
  std::lock_guard<std::mutex> lock(mObserverLock);
  old = std::move(mObserver);
  mObserver = std::move(inObserver);
}

void FrameSourceBaseImpl::SetFrameCallback(SourceCallback inCallback) {
  vek::AutoLock lock(mCallbackMutex);
  vek::TimerQueue::Cancel(mTimerKey);
  mFrameCallback = std::move(inCallback);
}

void FrameSourceBaseImpl::InvokeFrameCallback() {
  vek::AutoLock lock(mCallbackMutex);
  if (mFrameCallback) mFrameCallback->Invoke();
}

void FrameSourceBaseImpl::ScheduleFrameCallback(double inSeconds) {
  vek::AutoLock lock(mCallbackMutex);
  if (!mFrameCallback) return;
  std::unique_ptr<vek::VirtualCallback<void>> copy = mFrameCallback->Clone();
  if (!copy) return;
  vek::TimerQueue::Schedule(-std::max(1.0, inSeconds * 1000.0 - 10.0), std::move(copy), mTimerKey);
}

int FrameSourceBaseImpl::GetState(vek::Status* outStatus) {
  const int state = mState;
  if (state == kSourceFailed && outStatus && outStatus->IsOK()) *outStatus = mLastError;
  return state;
}

bool FrameSourceBaseImpl::SaveMediaInfo() { return mMediaInfo && mMediaInfo->Save(vek::Path(), false); }

void FrameSourceBaseImpl::SetLayout(const StereoLayout& inLayout, bool inMediaLayoutAllowed) {
  mLayout = inLayout;
  mLayoutKnown = true;
  mViewCount = 1;
  mMediaLayoutAllowed = inMediaLayoutAllowed;
}

void FrameSourceBaseImpl::SetViewInfo(bool inSecondViewIsDepth, int inNumViews) {
  mLayoutKnown = false;
  mSecondViewIsDepth = inSecondViewIsDepth;
  mViewCount = inNumViews;
  if (inSecondViewIsDepth) {
    AssertionFailure(inNumViews == 2, "FrameSourceBaseImpl", __LINE__, "inNumViews == 2");
  } else if (inNumViews == 1) {
    // One view of its own: 1 x 1, flags clear except the default-layout flag.
    mLayout = StereoLayout();
    mLayoutKnown = true;
  }
}

void FrameSourceBaseImpl::SetMediaInfo(std::unique_ptr<MediaSidecar> inRecord) { mMediaInfo = std::move(inRecord); }

void FrameSourceBaseImpl::GetLayout(StereoLayout& ioLayout, bool& outLayoutKnown, bool& outSecondViewIsDepth,
                                    int& outViewCount) {
  ioLayout = mLayout;
  if (mMediaLayoutAllowed && mMediaInfo) {
    StereoLayout stored = mMediaInfo->GetLayout();
    if (stored.IsValid()) {
      stored.mGuessed = false;
      ioLayout = stored;
    }
  }
  outLayoutKnown = mLayoutKnown;
  outSecondViewIsDepth = mSecondViewIsDepth;
  outViewCount = mViewCount;
}

void FrameSourceBaseImpl::GetStoredLayout(StereoLayout& ioLayout) {
  ioLayout = mLayout;
  if (mMediaInfo) {
    const StereoLayout stored = mMediaInfo->GetStoredLayout();
    if (stored.IsValid()) ioLayout = stored;
  }
}

int FrameSourceBaseImpl::GetViewKind(int inView) {
  return inView == 1 && mSecondViewIsDepth ? kViewKindDeclaredDepth : kViewKindColour;
}

bool FrameSourceBaseImpl::GetLayoutFlag() {
  StereoLayout layout = StereoLayout::Invalid();
  bool known = false, depth = false;
  int views = 0;
  GetLayout(layout, known, depth, views);
  return layout.mSingleViewFallback;
}

int FrameSourceBaseImpl::GetViews(std::vector<vek::gfx::Image>& outViews) {
  const int frame = ReadViews(outViews);
  if (mRotation == 0 || frame < 0 || outViews.size() != 1) return frame;
  const int turns = mRotation == 90 ? 3 : mRotation == 270 ? 1 : 2;
  vek::gfx::Image rotated;
  if (RotateImageQuarterTurns(outViews[0], turns, rotated)) outViews[0] = std::move(rotated);
  return frame;
}

vek::MBString FrameSourceBaseImpl::GetDescription() {
  const vek::Variant& record = mRecords[mCurrentRecord];
  const vek::Variant* description =
      record.GetType() == vek::Variant::kStringMap ? record.Find("description") : nullptr;
  return description ? vek::MBString(description->AsString("")) : vek::MBString();
}

int FrameSourceBaseImpl::GetCurrentFrameIndex() {
  if (!mMediaInfo || !mMediaInfo->IsFrameBased()) return 0;
  MovieSource* movie = AsMovieSource();
  FrameStatistics statistics;
  if (!movie || !movie->GetMovieInfo(statistics)) return 0;
  return statistics.mReadFrameNumber;
}

// Properties -------------------------------------------------------------------------------------

const vek::PropertyHandler::IdSet& FrameSourceBaseImpl::GetPropertyIds(int inKind) { return SourcePropertyIds(inKind); }

vek::Variant FrameSourceBaseImpl::GetProperty(uint32_t inId) {
  if (mMediaInfo) {
    MediaSidecar& info = *mMediaInfo;
    switch (inId) {
      case kPropFrameSceneDepth:
      case kPropFrameInFront: {
        double depth = 0.0, inFront = 0.0;
        if (info.GetFrameEntry(GetCurrentFrameIndex(), depth, inFront))
          return vek::Variant(inId == kPropFrameSceneDepth ? depth : inFront);
        break;
      }
      case kPropFrameParallax: {
        double parallax = 0.0;
        if (info.GetFrameParallax(GetCurrentFrameIndex(), parallax)) return vek::Variant(parallax);
        break;
      }
      case kPropFramePreset: return vek::Variant(info.GetFramePreset(GetCurrentFrameIndex()));
      case kPropCutAfter:
      case kPropCutBefore:
      case kPropNextSceneStart:
      case kPropSceneEnd: {
        const int frame = GetCurrentFrameIndex();
        if (frame < 0) return vek::Variant(-1);
        if (inId == kPropCutAfter) return vek::Variant(info.NextMarker(frame));
        if (inId == kPropCutBefore) return vek::Variant(info.PrevMarker(frame));
        if (inId == kPropNextSceneStart) return vek::Variant(info.NextKeyFrame(frame));
        return vek::Variant(info.GetFrameBeforeKeyFrame(frame));
      }
      case kPropPresetSceneDepth: return vek::Variant(info.GetPresetSceneDepth(0));
      case kPropPresetInFront: return vek::Variant(info.GetPresetInFront(0));
      case kPropLayout:
      case kPropStoredLayout: {
        StereoLayout layout = StereoLayout::Invalid();
        if (inId == kPropLayout) {
          bool known = false, depth = false;
          int views = 0;
          GetLayout(layout, known, depth, views);
        } else {
          GetStoredLayout(layout);
        }
        return vek::Variant(StereoLayout::ToString(layout));
      }
      case kPropScenes: {
        vek::Variant scenes;
        info.GetDepthParams(scenes);
        return scenes;
      }
      case kPropCuts: {
        vek::Variant cuts;
        info.GetMarkers(cuts);
        return cuts;
      }
      case kPropCutsVersion: return vek::Variant(info.GetMarkerChangeId());
      case kPropPresetsVersion: return vek::Variant(info.GetDataChangeId());
      case kPropThumbnailFolder: return vek::Variant(info.GetThumbsBase());
      default: break;
    }
  }
  const vek::Variant* stored = mStore.FindIntKeyed(static_cast<int32_t>(inId));
  return stored ? *stored : vek::Variant::GetInvalid();
}

bool FrameSourceBaseImpl::SetProperty(uint32_t inId, const vek::Variant& inValue) {
  if (IsDepthRequestProperty(inId)) return false;
  if (mMediaInfo) {
    MediaSidecar& info = *mMediaInfo;
    const int state = info.GetState();
    const bool hasMode = state == MediaSidecar::kStateDepth || state == MediaSidecar::kStateParallax;
    switch (inId) {
      case kPropFrameParallax: {
        if (!hasMode) info.SetParallaxMode();
        const int frame = GetCurrentFrameIndex();
        if (info.IsFrameBased()) return info.SetFrameParallax(frame, inValue.AsDouble(0.0));
        info.SetPresetParallax(inValue.AsDouble(0.0), 0);
        ++mChangeCount;
        return true;
      }
      case kPropFrameSceneDepth:
      case kPropFrameInFront: {
        if (!hasMode) info.SetDepthMode();
        const double value = inValue.AsDouble(0.0);
        if (!info.IsFrameBased()) {
          if (inId == kPropFrameSceneDepth)
            info.SetPresetSceneDepth(value, 0);
          else
            info.SetPresetInFront(value, 0);
          ++mChangeCount;
          return true;
        }
        const int frame = GetCurrentFrameIndex();
        double depth = 0.0, inFront = 0.0;
        if (!info.GetFrameEntry(frame, depth, inFront)) {
          ++mChangeCount;
          return true;
        }
        (inId == kPropFrameSceneDepth ? depth : inFront) = value;
        return info.SetFrameDepth(frame, depth, inFront);
      }
      case kPropFramePreset: {
        const std::vector<std::string> parts = SplitText(inValue);
        int preset = 0, first = 0, end = 0;
        if (parts.size() == 1) {
          if (!ParseInt(parts[0], preset)) return false;
          return info.SetFramePreset(GetCurrentFrameIndex(), preset);
        }
        if (parts.size() == 3) {
          return ParseInt(parts[0], preset) && ParseInt(parts[1], first) && ParseInt(parts[2], end) &&
                 info.ApplyPresetToKeyFrames(first, end, preset);
        }
        ++mChangeCount;
        return false;
      }
      case kPropPresetSceneDepth: return info.SetPresetSceneDepth(inValue.AsDouble(0.0), 0);
      case kPropPresetInFront: return info.SetPresetInFront(inValue.AsDouble(0.0), 0);
      case kPropEraseScenes: {
        ++mChangeCount;
        const std::vector<std::string> parts = SplitText(inValue);
        int first = 0, second = 0;
        return parts.size() == 2 && ParseInt(parts[0], first) && ParseInt(parts[1], second) &&
               info.RemoveKeyFrames(first, second);
      }
      case kPropStoredLayout:
      case kPropLayout: {
        StereoLayout layout = StereoLayout::Invalid();
        StereoLayout::Parse(layout, inValue.AsString(""), true);
        if (inId == kPropStoredLayout) {
          info.SetStoredLayout(layout);
        } else {
          layout.mGuessed = false;
          info.SetLayout(layout);
        }
        ++mChangeCount;
        return true;
      }
      case kPropAddCut: return info.AddMarker(GetCurrentFrameIndex());
      default: break;
    }
  }
  vek::Variant& stored = mStore.IntKeyed(static_cast<int32_t>(inId));
  if (stored.GetType() == vek::Variant::kUndefined || stored != inValue) {
    stored = inValue;
    ++mChangeCount;
  }
  return true;
}

vek::Variant FrameSourceBaseImpl::GetPropertyOrDefault(uint32_t inId) { return GetPropertyValue(inId, vek::Variant()); }

vek::Variant FrameSourceBaseImpl::GetPropertyValue(uint32_t inId, const vek::Variant&) {
  if (!mMediaInfo) return vek::Variant::GetInvalid();
  switch (inId) {
    case kPropMediaInfoRedo: return vek::Variant(mMediaInfo->Redo());
    case kPropMediaInfoUndo: return vek::Variant(mMediaInfo->Undo());
    case kPropSaveThumbnail: {
      vek::gfx::Image rgb;
      GetFrameRGB(rgb);
      return vek::Variant(mMediaInfo->SaveThumbnail(GetCurrentFrameIndex(), rgb));
    }
    default: return vek::Variant::GetInvalid();
  }
}

bool FrameSourceBaseImpl::IsPropertySet(uint32_t inId, int inKinds) {
  if (mMediaInfo) {
    const int state = mMediaInfo->GetState();
    switch (inId) {
      case kPropFrameParallax:
        if (state == MediaSidecar::kStateParallax) return true;
        break;
      case kPropFrameSceneDepth:
      case kPropFrameInFront:
        if (state == MediaSidecar::kStateDepth) return true;
        break;
      case kPropNextSceneStart:
      case kPropScenes:
      case kPropSceneEnd:
      case kPropPresetsVersion: return mMediaInfo->IsFrameBased();
      case kPropLayout: return mMediaInfo->GetLayout().IsValid();
      case kPropStoredLayout: return mMediaInfo->GetStoredLayout().IsValid();
      case kPropCuts:
      case kPropCutsVersion: return AsAnimatedSource() != nullptr;
      default: return HasProperty(inId, inKinds);
    }
  }
  return mStore.FindIntKeyed(static_cast<int32_t>(inId)) != nullptr;
}

}  // namespace lumora
