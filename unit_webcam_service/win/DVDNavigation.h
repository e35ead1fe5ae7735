// The DVD side of a DirectShow source: the navigator's interfaces, the disc's state as the graph's
// events leave it, the per-disc settings with their bookmarks, the subpicture list, and the rules
// of DVD seeking and stepping. The source's command and event threads drive it; whoever calls a
// method that the source's timeline lock guards holds that lock.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/dshow/DvdInterfaces.h"
#include "unit_webcam_service/sources/DVDSource.h"
#include "vek/MediaPosition.h"

#include <atomic>
#include <functional>
#include <vector>

namespace lumora {

class DVDNavigation {
public:
  // Milliseconds; the process timer queue's clock unless a test gives its own.
  using Clock = std::function<double()>;

  DVDNavigation();

  void SetClock(Clock inClock) { mClock = std::move(inClock); }
  double Now() const { return mClock(); }

  // Both interfaces, or none (teardown). The disc state and the lists start afresh.
  void Attach(platform::dshow::IDvdControl2* inControl, platform::dshow::IDvdInfo2* inInfo);
  void Detach();
  platform::dshow::IDvdControl2* GetControl() const { return mControl.Get(); }
  platform::dshow::IDvdInfo2* GetInfo() const { return mInfo.Get(); }

  DVDSettings& GetSettings() { return mSettings; }
  const DVDSettings& GetSettings() const { return mSettings; }

  // The title's length from the navigator; false when it has none (the title time is unknown).
  bool ReadTitleTime(vek::MediaPosition& outDuration, double& outFrameRate);

  // Rebuilds the subpicture list ("Off" first) and its current entry from the navigator.
  void RefreshSubpictures();
  const std::vector<DVDSubpictureEntry>& GetSubpictures() const { return mSubpictures; }
  int GetCurrentSubpicture() const { return mCurrentSubpicture; }

  // Bookmarks. Adding appends one (kept even when its state could not be saved); the resume point
  // is element 0, made at teardown.
  bool AddBookmark();
  bool SaveResumePoint();
  int GetBookmarkCount() const;
  bool RestoreBookmark(int inIndex);

  // What a DVD seek does (see PlanSeek).
  struct SeekPlan {
    enum Kind { kIgnore, kPlayNow, kDefer } mKind = kIgnore;
    // The absolute target by time.
    vek::MediaPosition mTarget;
    // kPlayNow: where to play; with mFromPause the graph runs first and stepping starts.
    platform::dshow::DVD_HMSF_TIMECODE mTimecode{};
    bool mFromPause = false;
    // kDefer: when to seek again, on the clock.
    double mDue = 0.0;
  };
  // Seeks are at least 200 ms apart and none runs while the frames after a paused seek are
  // counted (ioStepping 0 or more; -1 when idle); a small step is ignored while playing and
  // widened to 5 s back or 3 s ahead while paused, so that the navigator moves at all. A seek to
  // play now is counted as made, and one from a pause starts the stepping count.
  SeekPlan PlanSeek(const vek::MediaPosition& inTarget, double inPositionSeconds, double inFrameRate, double inRate,
                    int& ioStepping);
  // A new frame: while stepping, true for the fourth after a paused seek, when the graph is paused
  // again and stepping ends.
  static bool CountSteppedFrame(int& ioStepping);

  // The source status code of a navigator error.
  static uint32_t ErrorStatusCode(long inError);

  // Disc state the events keep; callers read the counts without the timeline lock.
  std::atomic<int> mCurrentTitle{0};
  int mCurrentChapter = 0;  // from 0, under the timeline lock
  std::atomic<int> mChapterCount{0};
  std::atomic<int> mButtonCount{0};
  // The timer-queue keys of the deferred seek and of the tick that keeps still pictures shown.
  const int mSeekKey;
  const int mTickKey;

private:
  // The class of the states the navigator saves.
  bool NavigatorStateClass(platform::com::CLSID& outClass);

  Clock mClock;
  platform::com::ComPtr<platform::dshow::IDvdControl2> mControl;
  platform::com::ComPtr<platform::dshow::IDvdInfo2> mInfo;
  DVDSettings mSettings;
  std::vector<DVDSubpictureEntry> mSubpictures;
  int mCurrentSubpicture = 0;
  double mLastSeekTime;
};

}  // namespace lumora
