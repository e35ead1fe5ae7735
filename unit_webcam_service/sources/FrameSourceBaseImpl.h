// The base state of every concrete frame source: locator and option records, state and observer,
// frame callback (with its delayed calls on the timer queue), the property store and its
// media-info bindings, the media-info record, the layout and the rotation from the file name.
#pragma once

#include "unit_webcam_service/io/MediaSidecar.h"
#include "unit_webcam_service/sources/FrameSource.h"
#include "unit_webcam_service/sources/SourceURI.h"
#include "vek/Mutex.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace lumora {

class FrameSourceBaseImpl : public FrameSource {
public:
  explicit FrameSourceBaseImpl(const SourceURI& inLocator);
  ~FrameSourceBaseImpl() override;

  // vek::PropertyHandler
  vek::Variant GetProperty(uint32_t inId) override;
  bool SetProperty(uint32_t inId, const vek::Variant& inValue) override;
  vek::Variant GetPropertyOrDefault(uint32_t inId) override;
  vek::Variant GetPropertyValue(uint32_t inId, const vek::Variant& inArgument) override;
  const IdSet& GetPropertyIds(int inKind) override;
  bool IsPropertySet(uint32_t inId, int inKinds) override;

  // FrameSource
  void SetObserver(SourceCallback inObserver) override;
  void SetFrameCallback(SourceCallback inCallback) override;
  int GetState(vek::Status* outStatus = nullptr) override;
  bool SaveMediaInfo() override;
  bool IsNotDVD() override { return false; }
  bool HasDecoderStereoInterface() override { return false; }
  MovieSource* AsMovieSource() override { return nullptr; }
  AnimatedSource* AsAnimatedSource() override { return nullptr; }
  DVDSource* AsDVDSource() override { return nullptr; }
  SubtitleSource* AsSubtitleSource() override { return nullptr; }
  ModelSource* AsModelSource() override { return nullptr; }
  void GetLayout(vek::gfx::StereoLayout& ioLayout, bool& outLayoutKnown, bool& outSecondViewIsDepth,
                 int& outViewCount) override;
  int GetViewKind(int inView) override;
  void GetStoredLayout(vek::gfx::StereoLayout& ioLayout) override;
  bool IsLayoutEnabled() override { return mLayoutKnown && mMediaLayoutAllowed; }
  int GetChangeCount() override { return mChangeCount; }
  int GetViews(std::vector<vek::gfx::Image>& outViews) override;
  bool GetLayoutFlag() override;
  bool IsDynamic() override { return true; }
  int GetRefreshCount() override { return mRefreshCount; }
  vek::MBString GetDescription() override;
  std::vector<vek::MBString> GetInfoLines() override { return {}; }
  vek::Path GetPath() override { return mPath; }
  // What a reader of the file opens: the file opened for the source when there is one, else the
  // path's text.
  vek::MBString GetReadPath() const { return mFile ? mFile->GetReadPath() : mPath.GetText(); }
  bool HasOpenedFile() const { return mFile != nullptr; }
  const std::shared_ptr<const OpenedFile>& GetOpenedFile() const { return mFile; }
  // How the files beside the media file are opened: as the locator's opener does, or with the
  // rights of its user (SourceURI::GetOpener).
  const FileOpener& GetFileOpener() const { return mOpenFile; }
  // The user whose rights further files are read with (SourceURI::mFileUser).
  int64_t GetFileUser() const { return mFileUser; }

  // For the concrete sources.
  void SetState(int inState);
  void SetLayout(const vek::gfx::StereoLayout& inLayout, bool inMediaLayoutAllowed);
  void SetViewInfo(bool inSecondViewIsDepth, int inNumViews);
  void SetMediaInfo(std::unique_ptr<MediaSidecar> inRecord);
  MediaSidecar* GetMediaInfo() const { return mMediaInfo.get(); }
  int GetCurrentFrameIndex();
  int GetRotation() const { return mRotation; }
  int GetTimerKey() const { return mTimerKey; }
  const vek::Variant& GetOptionRecords() const { return mRecords; }
  void SetLastError(const vek::Status& inError) { mLastError = inError; }
  // For sources that keep some properties in a store of their own.
  void CountChange() { ++mChangeCount; }

  // Invokes the frame callback under the callback mutex.
  void InvokeFrameCallback();
  // Queues one call of a copy of the frame callback on the timer queue under the source's timer
  // key, due after inSeconds less 10 ms (at least 1 ms); a call already queued under the key keeps
  // its earlier time.
  void ScheduleFrameCallback(double inSeconds);

  // The rotation a locator's name asks for: "-rot90", then "-rot270", then "-rot180".
  static int RotationFromPath(const vek::Path& inPath);

protected:
  vek::Mutex mCallbackMutex;
  std::atomic<int> mRefreshCount{0};  // advanced on streaming threads, read by the consumer

private:
  // The observer is set on the owner's thread and called on the source's: it is kept under its own
  // lock and called through a copy taken there, outside the lock.
  std::mutex mObserverLock;
  SourceCallback mObserver;
  SourceCallback mFrameCallback;
  std::atomic<int> mState{kSourceStopped};
  int mTimerKey;
  vek::Path mPath;
  std::shared_ptr<const OpenedFile> mFile;
  FileOpener mOpenFile;
  int64_t mFileUser = -1;
  vek::Variant mRecords;
  int mCurrentRecord = 0;
  vek::Variant mStore{vek::Variant::kIntMap};
  std::unique_ptr<MediaSidecar> mMediaInfo;
  vek::gfx::StereoLayout mLayout;
  bool mLayoutKnown = false;
  bool mSecondViewIsDepth = false;
  int mViewCount = 0;
  int mRotation = 0;
  bool mMediaLayoutAllowed = true;
  int mChangeCount = 0;
  vek::Status mLastError;
};

}  // namespace lumora
