// A frame source over option records that name several classes: tries the runs of records of one
// class in order until a source reaches the running state, then forwards every operation to it.
// When every run fails it reports the most severe error, each raised to its records'
// "error-priority".
#pragma once

#include "unit_webcam_service/sources/FrameSource.h"
#include "unit_webcam_service/sources/SourceURI.h"
#include "vek/CriticalSection.h"

#include <atomic>
#include <memory>
#include <vector>

namespace lumora {

class FrameSourceDelegate : public FrameSource {
public:
  explicit FrameSourceDelegate(const SourceURI& inLocator);
  ~FrameSourceDelegate() override;

  vek::Variant GetProperty(uint32_t inId) override;
  bool SetProperty(uint32_t inId, const vek::Variant& inValue) override;
  vek::Variant GetPropertyOrDefault(uint32_t inId) override;
  vek::Variant GetPropertyValue(uint32_t inId, const vek::Variant& inArgument) override;
  const IdSet& GetPropertyIds(int inKind) override;
  bool HasProperty(uint32_t inId, int inKinds) override;
  bool IsPropertySet(uint32_t inId, int inKinds) override;

  void Shutdown() override;
  void SetObserver(SourceCallback inObserver) override;
  void SetFrameCallback(SourceCallback inCallback) override;
  int GetState(vek::Status* outStatus = nullptr) override;
  bool SaveMediaInfo() override;
  bool IsNotDVD() override;
  bool HasDecoderStereoInterface() override;
  MovieSource* AsMovieSource() override;
  AnimatedSource* AsAnimatedSource() override;
  DVDSource* AsDVDSource() override;
  SubtitleSource* AsSubtitleSource() override;
  ModelSource* AsModelSource() override;
  bool GetFormat(vek::gfx::ImageDescriptor& outDescriptor) override;
  void GetLayout(vek::gfx::StereoLayout& ioLayout, bool& outLayoutKnown, bool& outSecondViewIsDepth,
                 int& outViewCount) override;
  int GetViewKind(int inView) override;
  void GetStoredLayout(vek::gfx::StereoLayout& ioLayout) override;
  bool IsLayoutEnabled() override;
  int GetLatestFrameNumber() override;
  int GetChangeCount() override;
  int ReadViews(std::vector<vek::gfx::Image>& outViews) override;
  int GetViews(std::vector<vek::gfx::Image>& outViews) override;
  void ReleaseFrame() override;
  bool GetFrame(vek::gfx::Image& outImage) override;
  bool GetFrameRGB(vek::gfx::Image& outImage) override;
  bool GetLayoutFlag() override;
  bool IsDynamic() override;
  int GetRefreshCount() override;
  vek::MBString GetDescription() override;
  std::vector<vek::MBString> GetInfoLines() override;
  vek::Path GetPath() override;

private:
  void TryNext();
  void OnCandidateState();
  void NotifyObserver();
  // Puts a candidate aside: it may still be inside one of its own calls on this stack.
  void Retire(std::unique_ptr<FrameSource> inSource);

  // The locator without its records: its path, file, opener and user go to every candidate.
  SourceURI mLocator;
  vek::Variant mRemaining;
  std::unique_ptr<FrameSource> mActive;
  std::unique_ptr<FrameSource> mCandidate;
  SourceCallback mObserver;
  std::atomic<int> mState{kSourceStarting};
  bool mStopping = false;
  vek::Status mLastError;
  double mRunErrorPriority = 0.0;
  vek::CriticalSection mLock;
  // A frame callback set before a source became active, handed to that source.
  SourceCallback mPendingFrameCallback;
  std::vector<std::unique_ptr<FrameSource>> mRetired;
};

}  // namespace lumora
