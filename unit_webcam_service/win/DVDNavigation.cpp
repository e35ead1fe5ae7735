#include "unit_webcam_service/win/DVDNavigation.h"

#include "platform/com/MemoryStream.h"
#include "platform/com/OleStream.h"
#include "platform/nls/LocaleInfo.h"
#include "unit_webcam_service/win/DSSErrorCodes.h"
#include "unit_webcam_service/win/DirectShowGraphHelpers.h"
#include "vek/TimerQueue.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace lumora {

using namespace platform::com;
using namespace platform::dshow;

namespace {

constexpr double kMinSeekSpacingMs = 200.0;
constexpr double kPausedStepBackSeconds = 5.0;
constexpr double kPausedStepAheadSeconds = 3.0;
// The frame of a paused seek that pauses the graph again: the fourth.
constexpr int kSteppedFramesBeforePause = 3;

uint32_t Pack(const DVD_HMSF_TIMECODE& inTime) {
  uint32_t packed = 0;
  std::memcpy(&packed, &inTime, sizeof(packed));
  return packed;
}

vek::MBString LanguageName(LCID inLanguage, platform::nls::LCTYPE inType) {
  char16_t buffer[128] = {};
  if (platform::nls::GetLocaleInfoW(inLanguage, inType, buffer, 128) <= 0) return vek::MBString();
  return vek::MBString(buffer);
}

}  // namespace

DVDNavigation::DVDNavigation()
    : mSeekKey(vek::TimerQueue::NewKey()),
      mTickKey(vek::TimerQueue::NewKey()),
      mClock([] { return vek::TimerQueue::Now(); }),
      mLastSeekTime(-std::numeric_limits<double>::infinity()) {}

void DVDNavigation::Attach(IDvdControl2* inControl, IDvdInfo2* inInfo) {
  mControl = platform::com::ComPtr<IDvdControl2>(inControl);
  mInfo = platform::com::ComPtr<IDvdInfo2>(inInfo);
  mCurrentTitle = 0;
  mCurrentChapter = 0;
  mChapterCount = 0;
  mButtonCount = 0;
  mSubpictures.clear();
  mCurrentSubpicture = 0;
}

void DVDNavigation::Detach() {
  mControl = nullptr;
  mInfo = nullptr;
}

bool DVDNavigation::ReadTitleTime(vek::MediaPosition& outDuration, double& outFrameRate) {
  if (!mInfo) return false;
  DVD_HMSF_TIMECODE time{};
  ULONG flags = 0;
  if (FAILED(mInfo->GetTotalTitleTime(&time, &flags))) return false;
  DvdTimecodeToMediaPosition(Pack(time), flags, outDuration, &outFrameRate);
  return true;
}

void DVDNavigation::RefreshSubpictures() {
  if (!mInfo) return;
  ULONG available = 0;
  ULONG current = 0;
  BOOL disabled = FALSE;
  if (FAILED(mInfo->GetCurrentSubpicture(&available, &current, &disabled))) {
    if (mSubpictures.empty()) {
      mSubpictures.push_back({vek::MBString("Off"), -1});
      mCurrentSubpicture = 0;
    }
    return;
  }
  std::vector<DVDSubpictureEntry> list{{vek::MBString("Off"), -1}};
  std::vector<LCID> languages;
  for (ULONG i = 0; i < available; ++i) {
    BOOL enabled = FALSE;
    if (FAILED(mInfo->IsSubpictureStreamEnabled(i, &enabled)) || !enabled) continue;
    LCID language = 0;
    if (FAILED(mInfo->GetSubpictureLanguage(i, &language))) language = 0;
    vek::MBString name = LanguageName(language, platform::nls::LOCALE_SENGLANGUAGE);
    const vek::MBString native = LanguageName(language, platform::nls::LOCALE_SNATIVELANGNAME);
    if (native != name) name += vek::MBString(" - ") + native;
    languages.push_back(language);
    int same = 0;
    for (LCID seen : languages) same += seen == language ? 1 : 0;
    if (same > 1) {
      vek::MBString count;
      count.Format(" (%d)", same);
      name += count;
    }
    list.push_back({name, int(i)});
  }
  mSubpictures = list;
  mCurrentSubpicture = disabled ? 0 : int(current) + 1;
}

bool DVDNavigation::AddBookmark() {
  // Element 0 is the resume point's place even before there is one, so the first bookmark of a
  // disc is never taken for it.
  if (mSettings.mBookmarks.empty()) mSettings.mBookmarks.emplace_back();
  mSettings.mBookmarks.emplace_back();
  DVDBookmark& bookmark = mSettings.mBookmarks.back();
  if (!mInfo) return false;

  DVD_PLAYBACK_LOCATION2 location{};
  if (SUCCEEDED(mInfo->GetCurrentLocation(&location))) {
    DvdTimecodeToMediaPosition(Pack(location.TimeCode), location.TimeCodeFlags, bookmark.mLocation);
    bookmark.mLocation.mValue1 = int(location.TitleNum);
    bookmark.mLocation.mValue2 = int(location.ChapterNum);
  }
  ComPtr<IDvdState> state;
  if (FAILED(mInfo->GetState(state.ReleaseAndGetAddressOf())) || !state) return false;
  ComPtr<IPersistStream> persist;
  if (FAILED(state.As(persist)) || !persist) return false;
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf())) || !stream) return false;
  if (FAILED(OleSaveToStream(persist.Get(), stream.Get()))) return false;
  HGLOBAL block = nullptr;
  STATSTG stat{};
  if (FAILED(GetHGlobalFromStream(stream.Get(), &block)) || FAILED(stream->Stat(&stat, 0)) || stat.cbSize == 0 ||
      stat.cbSize > GlobalSize(block) || stat.cbSize > std::numeric_limits<uint32_t>::max())
    return false;
  const void* bytes = GlobalLock(block);
  if (bytes == nullptr) return false;
  bookmark.mState = vek::ByteBuffer(static_cast<const uint8_t*>(bytes), unsigned(stat.cbSize));
  GlobalUnlock(block);
  return true;
}

bool DVDNavigation::SaveResumePoint() {
  std::vector<DVDBookmark>& bookmarks = mSettings.mBookmarks;
  if (bookmarks.empty()) bookmarks.emplace_back();
  const bool saved = AddBookmark();
  bookmarks.front() = bookmarks.back();
  bookmarks.pop_back();
  mSettings.mResumeValid = saved && bookmarks.front().mState.GetSize() > 0;
  return mSettings.mResumeValid;
}

int DVDNavigation::GetBookmarkCount() const {
  const int count = int(mSettings.mBookmarks.size());
  return mSettings.mResumeValid || count == 0 ? count : count - 1;
}

bool DVDNavigation::NavigatorStateClass(CLSID& outClass) {
  ComPtr<IDvdState> state;
  ComPtr<IPersistStream> persist;
  return mInfo && SUCCEEDED(mInfo->GetState(state.ReleaseAndGetAddressOf())) && state &&
         SUCCEEDED(state.As(persist)) && persist && SUCCEEDED(persist->GetClassID(&outClass));
}

bool DVDNavigation::RestoreBookmark(int inIndex) {
  const int index = mSettings.mResumeValid ? inIndex : inIndex + 1;
  if (inIndex < 0 || index >= int(mSettings.mBookmarks.size()) || !mControl) return false;
  const vek::ByteBuffer& saved = mSettings.mBookmarks[size_t(index)].mState;
  // The saved bytes come from the user's hive and name the class that reads them: only the class
  // of the navigator's own states is made.
  CLSID stateClass{};
  if (saved.GetSize() < sizeof(CLSID) || !NavigatorStateClass(stateClass) ||
      std::memcmp(saved.GetData(), &stateClass, sizeof(CLSID)) != 0)
    return false;
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, saved.GetSize());
  if (block == nullptr) return false;
  std::memcpy(GlobalLock(block), saved.GetData(), saved.GetSize());
  GlobalUnlock(block);
  bool restored = false;
  {
    ComPtr<IStream> stream;
    ComPtr<IDvdState> state;
    if (SUCCEEDED(CreateStreamOnHGlobal(block, FALSE, stream.ReleaseAndGetAddressOf())) && stream &&
        SUCCEEDED(OleLoadFromStream(stream.Get(), IDvdState::kIid, reinterpret_cast<void**>(state.ReleaseAndGetAddressOf()))) &&
        state)
      restored = SUCCEEDED(mControl->SetState(state.Get(), DVD_CMD_FLAG_Block, nullptr));
  }
  GlobalFree(block);
  return restored;
}

DVDNavigation::SeekPlan DVDNavigation::PlanSeek(const vek::MediaPosition& inTarget, double inPositionSeconds,
                                                double inFrameRate, double inRate, int& ioStepping) {
  SeekPlan plan;
  vek::MediaPosition target = inTarget;
  if (target.mByFrame && inFrameRate > 1e-6) target.SetSeconds(target.mFrame / inFrameRate);
  if (target.mRelative) target.SetSeconds(target.GetSeconds() + inPositionSeconds);
  target.mByFrame = false;
  target.mRelative = false;

  const bool paused = std::fabs(inRate) <= 1e-6;
  const double delta = target.GetSeconds() - inPositionSeconds;
  if (-kPausedStepBackSeconds < delta && delta < kPausedStepAheadSeconds) {
    if (!paused) return plan;
    target.SetSeconds(delta < -1e-6 ? inPositionSeconds - kPausedStepBackSeconds
                                    : inPositionSeconds + kPausedStepAheadSeconds);
  }
  // A time code has no sign.
  if (!(target.GetSeconds() > 0.0)) target.SetSeconds(0.0);
  plan.mTarget = target;

  const double now = Now();
  if (ioStepping == -1 && now - mLastSeekTime >= kMinSeekSpacingMs) {
    mLastSeekTime = now;
    const double seconds = target.GetSeconds();
    const double whole = std::floor(seconds);
    const double total = std::min(whole, 255.0 * 3600.0 + 59 * 60 + 59);
    plan.mTimecode.bHours = BYTE(int(total) / 3600);
    plan.mTimecode.bMinutes = BYTE(int(total) / 60 % 60);
    plan.mTimecode.bSeconds = BYTE(int(total) % 60);
    const double milliseconds = (seconds - whole) * 1000.0;
    plan.mTimecode.bFrames = inFrameRate > 0.0 ? BYTE(std::lround(milliseconds * inFrameRate / 1000.0)) : 0;
    plan.mFromPause = paused;
    if (paused) ioStepping = 0;
    plan.mKind = SeekPlan::kPlayNow;
    return plan;
  }
  plan.mKind = SeekPlan::kDefer;
  plan.mDue = ioStepping == -1 ? mLastSeekTime + kMinSeekSpacingMs : now + kMinSeekSpacingMs;
  return plan;
}

bool DVDNavigation::CountSteppedFrame(int& ioStepping) {
  if (ioStepping < 0) return false;
  if (ioStepping++ != kSteppedFramesBeforePause) return false;
  ioStepping = -1;
  return true;
}

uint32_t DVDNavigation::ErrorStatusCode(long inError) {
  switch (inError) {
    case DVD_ERROR_Unexpected: return ecDSSDVDErrUnexpected;
    case DVD_ERROR_CopyProtectFail: return ecDSSDVDErrCopyProtectFail;
    case DVD_ERROR_InvalidDVD1_0Disc: return ecDSSDVDErrInvalidDVD1_0Disc;
    case DVD_ERROR_InvalidDiscRegion: return ecDSSDVDErrInvalidDiscRegion;
    case DVD_ERROR_LowParentalLevel: return ecDSSDVDErrLowParentalLevel;
    case DVD_ERROR_MacrovisionFail: return ecDSSDVDErrMacrovisionFail;
    case DVD_ERROR_IncompatibleSystemAndDecoderRegions: return ecDSSDVDErrIncompatibleSystemAndDecoderRegions;
    case DVD_ERROR_IncompatibleDiscAndDecoderRegions: return ecDSSDVDErrIncompatibleDiscAndDecoderRegions;
    default: return ecDSSDVDErr;
  }
}

}  // namespace lumora
