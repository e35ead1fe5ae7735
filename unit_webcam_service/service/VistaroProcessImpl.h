// The processing object: opens the camera and the replacement background as frame sources, watches
// them for errors and stalls, and publishes into the pool, in the master output format, either the
// camera frame (conformed, or run through the engine and composited), a black frame or a status card.
#pragma once

#include "platform/session/UserEnvironment.h"
#include "platform/sync/Handle.h"
#include "unit_webcam_service/gfx/buffers/FrameConverter.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/buffers/SharedBuffers.h"
#include "unit_webcam_service/output/EngineDriver.h"
#include "unit_webcam_service/output/OutputComposer.h"
#include "unit_webcam_service/playtime/engine/PlayTime.h"
#include "unit_webcam_service/service/SourceReporter.h"
#include "unit_webcam_service/service/VistaroProcess.h"
#include "unit_webcam_service/service/WebcamSettings.h"
#include "unit_webcam_service/sources/FrameSequence.h"
#include "unit_webcam_service/sources/FrameSource.h"
#include "unit_webcam_service/sources/SourceURI.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumora {

class VistaroProcessImpl : public VistaroProcess {
public:
  // What the object reaches outside itself; each empty member takes the service's own.
  struct Environment {
    // Opens a locator (CreateFrameSource).
    std::function<std::unique_ptr<FrameSource>(const SourceURI&)> mOpenSource;
    // Milliseconds of the timer-queue clock.
    std::function<double()> mClock;
    // Draws a status card (image, first line, second line, code) in place.
    std::function<void(vek::gfx::Image&, const vek::MBString&, const vek::MBString&, int)> mRenderCard;
    // Writes the LastActive stamp.
    std::function<void()> mStampLastActive;
    // Opens a user-named file (by its POSIX path) for its source; null with an errno value when
    // it may not or cannot be opened. Unset: OpenFileAsUser with the user whose settings named
    // it.
    std::function<std::shared_ptr<const OpenedFile>(const std::string&, int&)> mOpenUserFile;
    // The engine (CreatePlayTime) and its presets document (GetPlayTimePresets).
    std::function<PlayTime*()> mCreateEngine;
    std::function<vek::Variant()> mPresets;
    // Why the parameters' person network cannot run (empty when it can, or when they choose none).
    std::function<std::string(const PlayTimeParams&)> mNetworkFailure;
    // Whether the record key went down since the previous query (F2 at the console).
    std::function<bool()> mRecordKeyPressed;
    // The user at the console, whose rights a root service records with; false when nobody is there.
    std::function<bool(platform::session::UserIdentity&)> mConsoleUser;
    // Where recordings go when the settings name no folder (empty: nowhere).
    std::function<vek::MBString()> mDefaultCaptureFolder;
  };

  // One source (camera or background) and what the step knows of it. The flags the source's own
  // threads write are atomic.
  struct SourceWrapper {
    SourceWrapper();
    std::unique_ptr<FrameSource> mSource;
    vek::gfx::ImageDescriptor mEngineInput;
    std::atomic<bool> mRunning{false};
    bool mEngineLatch = false;
    int32_t mLastFrame = -1;
    vek::MBString mURI;
    std::atomic<bool> mRestart{false};
    std::atomic<bool> mDelete{false};
    bool mGotFrame = false;
    double mStallStart = 0.0;
    int32_t mRestartCount = 0;
    double mRetryAt = 0.0;  // when a failed source is shut down to be opened again (0 = not failed)
    std::atomic<uint32_t> mStatusCode{0};
    const platform::sync::Handle* mWakeEvent = nullptr;
    vek::gfx::Image mLatestImage;
    // What the source's observer and frame callback reach; cut before the wrapper goes away.
    struct Link {
      std::mutex mLock;
      SourceWrapper* mWrapper = nullptr;
    };
    std::shared_ptr<Link> mLink;
  };

  VistaroProcessImpl(vek::gfx::SharedBuffers* inPool, const platform::sync::Handle& inWakeEvent,
                     int32_t inDefaultQuality, Environment inEnvironment = {});
  ~VistaroProcessImpl() override;

  bool Init() override { return true; }
  void ProcessThreadMain(vek::ThreadCallbacks& ioCallbacks) override;
  using VistaroProcess::SetSettings;
  void SetSettings(const WebcamSettings& inSettings, int64_t inUser) override;
  void SetOutputFormat(const vek::gfx::ImageDescriptor& inDescriptor, double inFps) override;
  void SetCaptureSettings(bool inExperimentalMode, uint64_t inMemoryLimit, uint32_t inThreadCount,
                          const vek::MBString& inFolder, const vek::MBString& inPrefix) override;
  void ReportState(VistaroAnalytics* inAnalytics) override;
  void RestartCamera() override;

  // One pass of the thread: take over changes, keep the sources open, publish at most one image.
  void Step();

  // For tests: what the step works with.
  int32_t GetStepCount() const { return mStepCount; }
  const SourceWrapper& GetCamera() const { return mCamera; }
  const SourceWrapper& GetBackground() const { return mBackground; }
  const vek::gfx::ImageDescriptor& GetMasterDescriptor() const { return mMaster; }
  const vek::gfx::Image& GetBlackFrame() const { return mBlackFrame; }
  double GetFade() const { return mDriver.GetFade(); }
  bool HasEngine() const { return mDriver.GetEngine() != nullptr; }
  vek::MBString GetCameraURI() const;
  // The background's locator while it is shown (replacement on, blur off); otherwise none, so a
  // background nobody sees is neither opened nor decoded.
  vek::MBString GetBackgroundURI() const {
    return mSettings.mReplaceBackground && !mSettings.mBlurBackground ? mSettings.mBackgroundURI : vek::MBString();
  }
  vek::MBString GetEffectiveFilter() const;
  bool EffectsActive() const;
  bool HasAnyEffect() const;
  bool IsGeneratedBackground() const;
  bool IsTransparentBackground() const;
  uint64_t GetCaptureMemoryLimit() const { return mCaptureMemoryLimit; }
  bool IsRecording() const { return mRecordingStart > 0.0; }
  FrameSequence* GetRecorder() const { return mRecorder.get(); }
  // The file name the next recording would get (empty when none may be made).
  vek::MBString NextRecordingPath() const;

  static constexpr uint32_t kWaitMs = 200;
  static constexpr double kCardDelayMs = 2000.0;
  // The longest time the last picture stands in for a camera being opened again.
  static constexpr double kHoldLimitMs = 10000.0;
  static constexpr double kStampPeriodMs = 20000.0;
  static constexpr int kEndWaits = 100;
  static constexpr uint32_t kEndWaitMs = 10;
  static constexpr int kReportWaits = 10;
  static constexpr int kCardNoCamera = 401;
  static constexpr int kCardBusy = 402;
  static constexpr int kCardError = 403;
  // A second press of the record key within this time does not stop the recording.
  static constexpr double kRecordKeyRepeatMs = 500.0;
  static constexpr double kRecordingLimitMs = 30000.0;
  // The seed of the recordings' scrambled custom data.
  static constexpr int kRecordingSeed = 0x2f17;
  static constexpr const char* kCaptureFolderName = "Lumora Vistaro";
  // The console user's videos folder + "/Lumora Vistaro" (this process's own user's when not root).
  static vek::MBString DefaultCaptureFolder();
  static bool DefaultRecordKeyPressed();

  // The engine preset of an algorithm setting (0 "WebCam", 2 "WebCamWithDepth", 3 "JustMe"), or
  // null when the algorithm has none.
  static const char* PresetNameFor(int32_t inAlgorithm);
  // The preset run in place of one whose person network cannot run: its classical twin.
  static std::string ClassicTwinOf(const char* inName) { return std::string(inName) + "Classic"; }

  // The frame-source property ids that tell the camera what the engine needs.
  static constexpr uint32_t kPropDepthWanted = 0x9820013e;
  static constexpr uint32_t kPropSecondDepthWanted = 0xa72cbf90;
  static constexpr uint32_t kPropDepthWidth = 0x8f4330d1;
  static constexpr uint32_t kPropDepthHeight = 0xb91c36b7;

private:
  double Now() const;
  double RateFor(const WebcamSettings& inSettings, double inMasterFps) const;
  vek::MBString CameraURIFor(const WebcamSettings& inSettings, const vek::gfx::ImageDescriptor& inMaster,
                             double inMasterFps) const;
  static vek::MBString EffectiveFilterOf(const WebcamSettings& inSettings, bool inBackgroundLive);
  bool IsDepthCamera() const;
  bool PersonFromDepth() const;
  int32_t GetAlgorithm() const;
  bool SmartBlur() const { return mSettings.mBlurBackground && mSettings.mSmartBlurRadius >= 1; }

  // Source wrapper operations.
  void EnsureSource(SourceWrapper& ioWrapper, const vek::MBString& inLocator);
  void OpenSource(SourceWrapper& ioWrapper, const vek::MBString& inLocator);
  void PollSourceState(SourceWrapper& ioWrapper);
  int32_t CheckStalled(SourceWrapper& ioWrapper);
  // How long a source that opened without a frame, or failed, is given: 1 s more per shutdown
  // since the last delivered frame, at most 10 s.
  static double RetryTimeout(const SourceWrapper& inWrapper);
  static void Restart(SourceWrapper& ioWrapper);
  void CheckCameraURI();
  bool CheckBackgroundURI();
  static void OnSourceState(SourceWrapper& ioWrapper);
  static void OnFrameArrived(SourceWrapper& ioWrapper);
  // Cuts the callbacks of a wrapper's source from the wrapper.
  static void Detach(SourceWrapper& ioWrapper);
  static void DeleteSource(SourceWrapper& ioWrapper);

  const vek::gfx::Image& ChooseCard() const;
  // Publishes the card ChooseCard picks; the log hears of each change of card.
  void PublishCard();
  // What the clients are shown now (a card's code, or 0 for the camera's pictures), logged on a change.
  void NoteShown(int inCard);
  SourceReporter& ReportOf(const SourceWrapper& inWrapper) {
    return &inWrapper == &mBackground ? mBackgroundReport : mCameraReport;
  }
  void ApplyChanges();
  // A new output size, format or rate: served from the open camera where it can be, else the
  // camera is opened again while its last picture stands in.
  void ApplyOutputChange();
  void RebuildForOutput();
  // Keeps a copy of a camera picture just published, for a reopen to show.
  void KeepPicture(const vek::gfx::Image& inPicture);
  // The camera's frame in the master's format (as ConvertToFormatOf), and fitted to the master's
  // size and format for the pass-through (as ConformTo).
  void ConvertToMasterFormat(vek::gfx::Image& ioFrame);
  void ConformCameraFrame(vek::gfx::Image& ioFrame);
  // Copies an image of the master size into a fresh pool buffer and publishes it.
  bool PublishImage(const vek::gfx::Image& inImage);
  // An image's bytes into a buffer's image (drawn into it when the layouts differ).
  bool CopyInto(const vek::gfx::Image& inImage, vek::gfx::Image& ioTarget);
  void ProcessFrame(const std::vector<vek::gfx::Image>& inViews, int32_t inCameraFrame, int32_t inBackgroundFrame,
                    bool inReplace, bool inComposite, bool inEngineWanted, bool& outPublished,
                    bool& outBackgroundRead);

  // Engine and effects.
  void CreateEngine();
  bool LoadPreset(int32_t inAlgorithm, int32_t inQuality);
  void UpdateEngineParams();
  void RunEngine(const vek::gfx::Image& inFrame);
  // What the settings say about the output now (the effective filter follows the background).
  OutputComposer::Options OutputOptions() const;
  void ReleaseSources();

  // Recording.
  void CheckRecordKey();
  void RecordFrame(const std::vector<vek::gfx::Image>& inViews, FrameSource* inCamera, double inElapsed);
  void StartRecording(size_t inViewCount, FrameSource* inCamera);
  vek::Variant RecordingCustomData() const;

  const platform::sync::Handle& mWakeEvent;
  mutable std::mutex mChangeLock;  // the incoming settings, the pending output format, the capture settings
  std::atomic<bool> mSettingsPending{false};
  std::atomic<bool> mSettingsApplying{false};
  WebcamSettings mSettings;
  WebcamSettings mIncomingSettings;
  int64_t mSettingsUser = kUnknownUser;  // whose settings mSettings are
  int64_t mIncomingUser = kUnknownUser;
  vek::gfx::ImageDescriptor mMaster;
  vek::gfx::ImageDescriptor mPendingMaster;
  // The output size and rate the camera was last opened for; 0 before the first output format.
  uint32_t mCameraWidth = 0;
  uint32_t mCameraHeight = 0;
  double mCameraFps = 0.0;
  // The last camera picture published, and whether it stands in (in the master format) while the
  // camera is opened again for a client's larger size or rate.
  vek::gfx::Image mHeldPicture;
  // The camera frames' conversions go into whichever of these no other image holds (the other is
  // usually the held picture), so a steady stream of frames allocates no frame buffers.
  vek::gfx::Image mConverted[2];
  bool mHolding = false;
  double mHoldSince = 0.0;
  double mMasterFps = 0.0;
  double mPendingFps = 0.0;
  SourceWrapper mCamera;
  SourceWrapper mBackground;
  SourceReporter mCameraReport{"camera"};
  SourceReporter mBackgroundReport{"background"};
  int mShownCard = -1;  // -1 until something was shown
  std::atomic<bool> mRestartCameraRequest{false};
  bool mBackgroundHold = false;
  bool mBackgroundHoldShared = false;  // the hold flag as the control thread may read it

  // The engine with its matte and fade.
  EngineDriver mDriver;
  // The preset as loaded; the engine gets it with the service's options.
  PlayTimeParams mParams;
  std::atomic<double> mParamsFps{0.0};
  vek::MBString mRecolouring{"None"};
  // The last matte path told to the log, so a change is logged once and a repeat not at all.
  std::string mMattePathLogged;

  vek::gfx::Image mGreyPixel;
  vek::gfx::Image mBlackFrame;
  vek::gfx::Image mCardNoCamera;
  vek::gfx::Image mCardBusy;
  vek::gfx::Image mCardError;
  vek::gfx::Image mRecordIcon;
  vek::gfx::Image mChecker;

  double mNoFrameSince = 0.0;
  double mLastStamp = 0.0;

  // The blur or replacement composite and the effects over it.
  OutputComposer mComposer;

  std::atomic<int32_t> mStepCount{0};
  int32_t mDefaultQuality;
  bool mExperimentalMode = false;
  double mRecordingStart = 0.0;
  uint64_t mCaptureMemoryLimit = 0;
  uint32_t mCaptureThreadCount = 0;
  vek::MBString mCaptureFolder;
  vek::MBString mCapturePrefix;
  std::unique_ptr<FrameSequence> mRecorder;
  int32_t mRecordedIndex = 0;

  vek::gfx::SharedBuffers* mPool;
  Environment mEnvironment;
  // Draws an image of another layout into a buffer (kept scratch images).
  vek::gfx::FrameConverter mConverter;
};

// A new processing object over the pool and the processing wake event.
std::unique_ptr<VistaroProcess> CreateVistaroProcess(vek::gfx::SharedBuffers* inPool,
                                                     const platform::sync::Handle& inWakeEvent,
                                                     int32_t inDefaultQuality);

// Whether a locator is a depth camera, asked with the rights of the user whose settings name it
// (the probe of a frame sequence parses the file): no file is parsed for an unknown user when root.
bool IsDepthSourceFor(int64_t inUser, const vek::MBString& inLocator);

}  // namespace lumora
