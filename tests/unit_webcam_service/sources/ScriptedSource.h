// A frame source whose frames and states the test sets, registered under the class names of the
// factory's table.
#pragma once

#include "unit_webcam_service/sources/AnimatedSourceImpl.h"
#include "unit_webcam_service/sources/MovieSource.h"
#include "unit_webcam_service/sources/SourceFactory.h"

#include <string>
#include <vector>

namespace lumora::testing {

class ScriptedSource : public AnimatedSourceImpl, public MovieSource {
public:
  explicit ScriptedSource(const SourceURI& inLocator, std::string inClass = "")
      : FrameSourceImpl(inLocator), AnimatedSourceImpl(inLocator), mClass(std::move(inClass)) {
    Created().push_back(this);
  }
  ~ScriptedSource() override {
    auto& all = Created();
    for (auto& entry : all)
      if (entry == this) entry = nullptr;
  }

  // Every source made since the last Reset, in order (null once deleted).
  static std::vector<ScriptedSource*>& Created() {
    static std::vector<ScriptedSource*> created;
    return created;
  }
  // Installs a factory for every class name of the table.
  static void RegisterAll() {
    Created().clear();
    for (const std::string& name : SourceClassNames())
      RegisterSourceClass(name, [name](const SourceURI& inLocator) -> std::unique_ptr<FrameSource> {
        return std::make_unique<ScriptedSource>(inLocator, name);
      });
  }
  static void UnregisterAll() {
    for (const std::string& name : SourceClassNames()) RegisterSourceClass(name, nullptr);
  }

  void Fail(uint32_t inCode) {
    vek::Status error;
    error.SetError(vek::StatusCode(inCode));
    SetLastError(error);
    SetState(kSourceFailed);
  }
  void Shutdown() override {
    ++mShutdowns;
    if (mDeferShutdown) return;
    SetState(kSourceStopping);
    SetState(kSourceStopped);
  }

  bool GetFormat(vek::gfx::ImageDescriptor& outDescriptor) override {
    outDescriptor = mFrame.GetDescriptor();
    return mFrame.IsValid();
  }
  int GetLatestFrameNumber() override { return mFrameNumber; }
  int ReadViews(std::vector<vek::gfx::Image>& outViews) override {
    outViews = mViews;
    return mFrameNumber;
  }
  void ReleaseFrame() override {}
  bool GetFrame(vek::gfx::Image& outImage) override {
    outImage = mFrame;
    return mFrame.IsValid();
  }
  MovieSource* AsMovieSource() override { return mIsMovie ? this : nullptr; }

  // MovieSource
  void SetVolume(double) override {}
  bool GetMovieInfo(FrameStatistics& outStatistics) override {
    outStatistics.mReadFrameNumber = mReadFrame;
    return true;
  }
  bool GetStreamInfo(PinConnectionInfo&) override { return false; }
  void SetZeroCopy(bool) override {}
  bool GetBufferState(int&, int&) override { return false; }
  bool GetBufferingProgress(double&, vek::Duration&) override { return false; }

  using FrameSourceBaseImpl::SetLayout;
  using FrameSourceBaseImpl::SetState;
  using FrameSourceBaseImpl::SetViewInfo;

  std::string mClass;
  vek::gfx::Image mFrame;
  std::vector<vek::gfx::Image> mViews;
  int mFrameNumber = -1;
  int mShutdowns = 0;
  bool mDeferShutdown = false;
  bool mIsMovie = false;
  int mReadFrame = 0;
};

}  // namespace lumora::testing
