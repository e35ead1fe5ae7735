// The live depth camera, opened through the depth-camera SDK runtime (source class "IntelPXC").
// It gives the colour picture (BGR, or BGRA with the person mask in alpha when the locator asks
// for "3dseg=true") and, while depth is wanted, a second view: 8-bit depth projected onto the
// colour picture at the size the consumer asks for through the depth request properties.
//
// Threads: the command thread opens the camera and obeys play, pause and shut down; the capture
// thread waits for each frame set, copies it into the streams' triple buffers and calls the frame
// callback; the consumer reads frames on its own. The stream list changes only under the source
// lock (the timeline lock), each stream's read state under its statistics lock.
#pragma once

#include "platform/realsense/RealSenseRuntime.h"
#include "platform/realsense/RealSenseSdk.h"
#include "unit_webcam_service/sources/AnimatedSourceImpl.h"
#include "unit_webcam_service/sources/CommandQueue.h"
#include "unit_webcam_service/sources/IntelRealSenseStream.h"
#include "unit_webcam_service/sources/MovieSource.h"
#include "vek/Thread.h"

#include <atomic>
#include <memory>
#include <vector>

namespace lumora {

class IntelRealSenseSource final : public AnimatedSourceImpl, public MovieSource {
public:
  // The locator's query: "width", "height" and "fps" of the colour picture.
  static constexpr int kDefaultWidth = 1280;
  static constexpr int kDefaultHeight = 720;
  static constexpr int kDefaultRate = 30;
  static constexpr int kDefaultViewWidth = 320;
  static constexpr int kDefaultViewHeight = 180;

  // inMode 9 (8 with segmentation); segmentation comes from the locator in any case.
  IntelRealSenseSource(const SourceURI& inLocator, int inMode, bool inDepthOn, bool inSecondDepthKind,
                       bool inSegmentation);
  ~IntelRealSenseSource() override;
  IntelRealSenseSource(const IntelRealSenseSource&) = delete;
  IntelRealSenseSource& operator=(const IntelRealSenseSource&) = delete;

  // vek::PropertyHandler: every id is stored, the depth requests too.
  vek::Variant GetProperty(uint32_t inId) override;
  bool SetProperty(uint32_t inId, const vek::Variant& inValue) override;

  // FrameSource
  void Shutdown() override;
  MovieSource* AsMovieSource() override { return this; }
  AnimatedSource* AsAnimatedSource() override { return this; }
  bool GetFormat(vek::gfx::ImageDescriptor& outDescriptor) override;
  int GetViewKind(int inView) override;
  int GetLatestFrameNumber() override;
  int ReadViews(std::vector<vek::gfx::Image>& outViews) override;
  void ReleaseFrame() override;
  bool GetFrame(vek::gfx::Image& outImage) override;

  // AnimatedSource: a live camera has no timeline; the rate only plays or pauses.
  void SetRate(double inRate) override;
  void Seek(const vek::MediaPosition&) override {}
  vek::MediaPosition GetPosition() override { return vek::MediaPosition(); }
  bool IsAtEnd() override { return false; }
  bool CanSeek() override { return false; }

  // MovieSource
  void SetVolume(double) override {}
  bool GetMovieInfo(FrameStatistics& outStatistics) override;
  bool GetStreamInfo(PinConnectionInfo&) override { return false; }
  void SetZeroCopy(bool) override {}
  bool GetBufferState(int&, int&) override { return false; }
  bool GetBufferingProgress(double&, vek::Duration&) override { return false; }

  // For inspection.
  int GetMode() const { return mMode.load(); }
  bool IsSegmentation() const { return mSegmentation; }
  bool IsStarted() const { return mStarted.load(); }
  bool IsPlaying() const { return mPlaying.load(); }
  int GetStreamCount();
  // The depth view size in force.
  void GetDepthViewSize(int& outWidth, int& outHeight) const;
  // The colour stream's SDK profile in use: width, height and rate; false when not started.
  bool GetColourProfile(int& outWidth, int& outHeight, double& outRate);
  // Frame sets whose image could not be used, summed over the streams.
  int GetMisfitFrames();

private:
  // The depth requests, read by the command and capture threads while the consumer writes them.
  struct DepthRequests {
    vek::Variant mWanted;
    vek::Variant mSecondWanted;
    vek::Variant mWidth;
    vek::Variant mHeight;
  };

  void CommandLoop();
  void CaptureLoop();
  void Start();
  void ReleaseStreams();
  DepthRequests ReadDepthRequests();
  void Fail(uint32_t inCode);

  vek::Thread mCommandThread{vek::Thread::kInfinite};
  SourceCommandQueue mCommands;
  std::atomic<bool> mStarted{false};
  std::atomic<bool> mPlaying{false};
  std::unique_ptr<platform::realsense::SdkSession> mSession;
  platform::realsense::SenseManager* mSenseManager = nullptr;
  std::vector<std::unique_ptr<IntelRealSenseStream>> mStreams;
  platform::realsense::Segmentation* mSegmentationModule = nullptr;
  std::atomic<int> mMode;
  std::atomic<bool> mDepthOn;
  bool mSegmentation;
  std::atomic<bool> mSecondDepthKind;
  vek::Thread mCaptureThread{vek::Thread::kInfinite};
  bool mCaptureStarted = false;
  std::atomic<bool> mCaptureRunning{false};
  std::atomic<bool> mStopRequested{false};
  std::vector<int> mNewFrames;
  std::atomic<int> mViewWidth{kDefaultViewWidth};
  std::atomic<int> mViewHeight{kDefaultViewHeight};
  bool mCommandThreadStarted = false;
  bool mViewInfoSet = false;

  vek::CriticalSection mRequestLock;
  DepthRequests mRequests;
  // The profile chosen at the last start (command or capture thread; read under the source lock).
  int mProfileWidth = 0;
  int mProfileHeight = 0;
  double mProfileRate = 0.0;
};

// The factory's function for "IntelPXC": mode 9, depth on, second depth kind and segmentation off.
std::unique_ptr<FrameSource> CreateIntelRealSenseSource(const SourceURI& inLocator);
void RegisterIntelRealSenseSource();

}  // namespace lumora
