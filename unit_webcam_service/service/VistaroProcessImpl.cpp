#include "unit_webcam_service/service/VistaroProcessImpl.h"
#include "unit_webcam_service/service/ServiceLog.h"
#include "unit_webcam_service/sources/UserFileRights.h"

#include "platform/fs/PathMapping.h"
#include "platform/session/Sessions.h"
#include "platform/session/UserEnvironment.h"
#include "platform/sync/Events.h"
#include "platform/sync/Waits.h"
#include "unit_webcam_service/gfx/buffers/SharedBufferWriter.h"
#include "unit_webcam_service/gfx/draw/ImageComposing.h"
#include "unit_webcam_service/gfx/image/KeptImages.h"
#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "platform/session/FileRights.h"
#include "unit_webcam_service/service/RecordIcon.h"
#include "unit_webcam_service/service/OutputFormatTables.h"
#include "unit_webcam_service/service/StatusCard.h"
#include "unit_webcam_service/service/VistaroAnalytics.h"
#include "unit_webcam_service/sources/AnimatedSource.h"
#include "unit_webcam_service/sources/SourceFactory.h"
#include "unit_webcam_service/win/OwnCameraSwitch.h"
#include "vek/Diagnostics.h"
#include "vek/PixelFormat.h"
#include "vek/Registry.h"
#include "vek/Thread.h"
#include "vek/Timestamp.h"
#include "vek/TimerQueue.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <strings.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace lumora {

namespace sync = platform::sync;
using vek::gfx::Image;
using vek::gfx::ImageDescriptor;

namespace {

// E_ACCESSDENIED: the status a camera or background file gets when its user may not read it (or it
// is no regular file); a missing one gets HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
constexpr uint32_t kAccessDenied = 0x80070005;
constexpr uint32_t kFileNotFound = 0x80070002;

// The grey of the checkerboard behind transparent backgrounds.
constexpr float kCheckerFirst = 208.0f / 255.0f;
constexpr float kCheckerSecond = 187.0f / 255.0f;

// Calls a member of the wrapper while the link still holds it.
class WrapperCallback : public vek::VirtualCallback<void> {
public:
  using Target = void (*)(VistaroProcessImpl::SourceWrapper&);
  WrapperCallback(std::shared_ptr<VistaroProcessImpl::SourceWrapper::Link> inLink, Target inTarget)
      : mLink(std::move(inLink)), mTarget(inTarget) {}
  void Invoke() override {
    std::lock_guard<std::mutex> lock(mLink->mLock);
    if (mLink->mWrapper) mTarget(*mLink->mWrapper);
  }
  std::unique_ptr<vek::VirtualCallback<void>> Clone() const override {
    return std::make_unique<WrapperCallback>(mLink, mTarget);
  }

private:
  std::shared_ptr<VistaroProcessImpl::SourceWrapper::Link> mLink;
  Target mTarget;
};

bool EqualsNoCase(const vek::MBString& inFirst, const vek::MBString& inSecond) {
  return inFirst.Compare(inSecond, true) == 0;
}

void DefaultStampLastActive() {
  vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\LumoraVistaro\\LastActive"),
                           vek::MBString(vek::MakeTimestamp(true, true)));
}

// An image of the descriptor (stride and flags included), zeroed.
Image MakeImageOf(const ImageDescriptor& inDescriptor) {
  Image image(inDescriptor);
  if (image.IsValid()) std::memset(image.GetWritablePixels(), 0, inDescriptor.GetDataSize());
  return image;
}

}  // namespace

bool IsDepthSourceFor(int64_t inUser, const vek::MBString& inLocator) {
  // A locator that names no file (a depth camera's protocol) is told by its form; a file is parsed
  // only with the rights of the user whose settings name it, and never for nobody known.
  const bool file = !inLocator.IsEmpty() && !vek::Path(inLocator, vek::MBString("."), vek::Path::kDefaultKind, false).IsLocator();
  if (!file) return IsDepthSource(inLocator);
  const UserFileRights rights(inUser);
  return rights.IsHeld() && IsDepthSource(inLocator);
}

std::unique_ptr<VistaroProcess> CreateVistaroProcess(vek::gfx::SharedBuffers* inPool, const sync::Handle& inWakeEvent,
                                                     int32_t inDefaultQuality) {
  return std::unique_ptr<VistaroProcess>(new (std::nothrow) VistaroProcessImpl(inPool, inWakeEvent, inDefaultQuality));
}

VistaroProcessImpl::SourceWrapper::SourceWrapper() = default;

VistaroProcessImpl::VistaroProcessImpl(vek::gfx::SharedBuffers* inPool, const sync::Handle& inWakeEvent,
                                       int32_t inDefaultQuality, Environment inEnvironment)
    : mWakeEvent(inWakeEvent),
      mDriver([this] { return mEnvironment.mCreateEngine(); }),
      mDefaultQuality(inDefaultQuality),
      mPool(inPool),
      mEnvironment(std::move(inEnvironment)),
      mConverter([this](uint32_t, uint32_t) { return mChecker; }) {
  // From now on the service's own virtual camera is never opened as a source.
  SetOwnCameraAllowed(false);
  if (!mEnvironment.mOpenSource) mEnvironment.mOpenSource = [](const SourceURI& inURI) { return CreateFrameSource(inURI); };
  if (!mEnvironment.mClock) mEnvironment.mClock = [] { return vek::TimerQueue::Now(); };
  if (!mEnvironment.mStampLastActive) mEnvironment.mStampLastActive = DefaultStampLastActive;
  if (!mEnvironment.mRenderCard) mEnvironment.mRenderCard = RenderStatusCard;
  if (!mEnvironment.mCreateEngine) mEnvironment.mCreateEngine = [] { return CreatePlayTime(); };
  if (!mEnvironment.mPresets) mEnvironment.mPresets = [] { return GetPlayTimePresets(); };
  if (!mEnvironment.mNetworkFailure) mEnvironment.mNetworkFailure = EngineDriver::NetworkFailure;
  if (!mEnvironment.mRecordKeyPressed) mEnvironment.mRecordKeyPressed = DefaultRecordKeyPressed;
  if (!mEnvironment.mConsoleUser) mEnvironment.mConsoleUser = platform::session::ConsoleUser;
  if (!mEnvironment.mDefaultCaptureFolder) mEnvironment.mDefaultCaptureFolder = DefaultCaptureFolder;
  mCamera.mWakeEvent = &mWakeEvent;
  mBackground.mWakeEvent = &mWakeEvent;
  mGreyPixel = Image(1, 1, vek::gfx::PixelFormat_RGB);
  if (mGreyPixel.IsValid()) mGreyPixel.FillRect(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f);
  Image icon;
  if (vek::gfx::LoadImageFromSearchPath(vek::MBString("RecordIcon.png"), icon) && icon.IsValid()) {
    mRecordIcon = icon;
  } else {
    mRecordIcon = mGreyPixel;
  }
}

VistaroProcessImpl::~VistaroProcessImpl() {
  // Sources the thread could not see end stay alive on their own threads; none of their callbacks
  // may reach this object once it is gone.
  for (SourceWrapper* wrapper : {&mCamera, &mBackground}) {
    Detach(*wrapper);
    // A source that never ended may still be running on its own threads: it is left, not deleted.
    if (wrapper->mSource) (void)wrapper->mSource.release();
  }
}

double VistaroProcessImpl::Now() const { return mEnvironment.mClock(); }

// ---- setters (control thread) ----

void VistaroProcessImpl::SetSettings(const WebcamSettings& inSettings, int64_t inUser) {
  {
    std::lock_guard<std::mutex> lock(mChangeLock);
    mIncomingSettings = inSettings;
    mIncomingUser = inUser;
    mSettingsPending = true;
  }
  sync::SetEvent(mWakeEvent);
}

void VistaroProcessImpl::SetOutputFormat(const ImageDescriptor& inDescriptor, double inFps) {
  {
    std::lock_guard<std::mutex> lock(mChangeLock);
    if (inDescriptor.IsValid()) mPendingMaster = inDescriptor;
    if (inFps > 0.001) mPendingFps = inFps;
  }
  sync::SetEvent(mWakeEvent);
}

void VistaroProcessImpl::SetCaptureSettings(bool inExperimentalMode, uint64_t inMemoryLimit, uint32_t inThreadCount,
                                            const vek::MBString& inFolder, const vek::MBString& inPrefix) {
  std::lock_guard<std::mutex> lock(mChangeLock);
  mExperimentalMode = inExperimentalMode;
  mCaptureMemoryLimit = inMemoryLimit;
  mCaptureThreadCount = inThreadCount;
  mCaptureFolder = inFolder;
  mCapturePrefix = inPrefix;
}

void VistaroProcessImpl::RestartCamera() { mRestartCameraRequest = true; }

// ---- locators and settings queries ----

double VistaroProcessImpl::RateFor(const WebcamSettings& inSettings, double inMasterFps) const {
  const double configured = UsableConfiguredRate(inSettings.mFPS);
  double rate = configured > 0.0 ? configured : mParamsFps.load();
  // Written so that a rate that is not a number takes the master's too.
  if (!(rate >= 0.001 && rate <= inMasterFps)) return inMasterFps;
  return std::min(std::max(rate, GetFrameRateRange(0.0).mMinimum), inMasterFps);
}

vek::MBString VistaroProcessImpl::CameraURIFor(const WebcamSettings& inSettings, const ImageDescriptor& inMaster,
                                               double inMasterFps) const {
  vek::MBString uri = inSettings.mForegroundURI;
  if (uri.IsEmpty() || vek::Path(uri).GetSubtype() != vek::Path::kLocator) return uri;
  // A network address goes to its server as the user gave it: a query of ours would ask the server
  // for another resource (or be refused by it).
  const std::string scheme = vek::Path(uri).GetParts(vek::kPathScheme).GetUTF8();
  for (const char* network : {"http", "https", "rtsp"})
    if (strcasecmp(scheme.c_str(), network) == 0) return uri;
  vek::MBString query;
  query.Format("width=%d&height=%d&fps=%0.3f", int(inMaster.mWidth), int(inMaster.mHeight),
               RateFor(inSettings, inMasterFps));
  uri += vek::MBString(uri.Find(vek::MBString("?")) >= 0 ? "&" : "?");
  uri += query;
  return uri;
}

vek::MBString VistaroProcessImpl::GetCameraURI() const {
  // The size and rate the camera was opened for, which a smaller output or a lower rate leaves as
  // they are.
  ImageDescriptor size = mMaster;
  if (mCameraWidth > 0 && mCameraHeight > 0) {
    size.mWidth = mCameraWidth;
    size.mHeight = mCameraHeight;
  }
  return CameraURIFor(mSettings, size, mCameraFps > 0.001 ? mCameraFps : mMasterFps);
}

bool VistaroProcessImpl::IsDepthCamera() const { return IsDepthSourceFor(mSettingsUser, GetCameraURI()); }

int32_t VistaroProcessImpl::GetAlgorithm() const {
  return IsDepthCamera() ? mSettings.mAlgorithmRS : mSettings.mAlgorithm;
}

bool VistaroProcessImpl::IsGeneratedBackground() const {
  const vek::Path path(mSettings.mBackgroundURI);
  return path.IsLocator() && EqualsNoCase(path.GetParts(vek::kPathScheme), vek::MBString("gen"));
}

bool VistaroProcessImpl::IsTransparentBackground() const {
  return EqualsNoCase(mSettings.mBackgroundURI, vek::MBString("gen://transparent"));
}

vek::MBString VistaroProcessImpl::GetEffectiveFilter() const {
  return EffectiveFilterOf(mSettings, mBackground.mRunning || mBackgroundHold);
}

vek::MBString VistaroProcessImpl::EffectiveFilterOf(const WebcamSettings& inSettings, bool inBackgroundLive) {
  vek::MBString filter = inSettings.mBackgroundFilter;
  const vek::Path background(inSettings.mBackgroundURI);
  const bool generated =
      background.IsLocator() && EqualsNoCase(background.GetParts(vek::kPathScheme), vek::MBString("gen"));
  const bool replacing =
      inSettings.mReplaceBackground && !inSettings.mBlurBackground && inBackgroundLive && !generated;
  if (!replacing) {
    const int at = filter.Find(vek::MBString("Rebalance"));
    if (at >= 0) filter.Erase(size_t(at), 9);
  }
  return filter;
}

bool VistaroProcessImpl::EffectsActive() const {
  return mSettings.mFilterBackground && !GetEffectiveFilter().IsEmpty() && mComposer.HasEffects();
}

OutputComposer::Options VistaroProcessImpl::OutputOptions() const {
  OutputComposer::Options options;
  options.mSmartBlur = SmartBlur();
  options.mBlurRadius = mSettings.mSmartBlurRadius;
  options.mEffects = EffectsActive();
  options.mFilter = GetEffectiveFilter();
  return options;
}

bool VistaroProcessImpl::HasAnyEffect() const {
  if (!EffectsActive()) return false;
  const vek::MBString filter = GetEffectiveFilter();
  for (const char* name : {"Blur", "Grainy", "Bloom", "Rebalance", "Camera Noise"})
    if (filter.Find(vek::MBString(name)) >= 0) return true;
  return false;
}

// ---- source wrappers ----

void VistaroProcessImpl::Restart(SourceWrapper& ioWrapper) {
  ioWrapper.mRunning = false;
  ioWrapper.mRestart = true;
  if (ioWrapper.mSource) ioWrapper.mSource->Shutdown();
}

void VistaroProcessImpl::Detach(SourceWrapper& ioWrapper) {
  if (ioWrapper.mLink) {
    // Waits for a callback that is running now; later ones find the link cut.
    std::lock_guard<std::mutex> lock(ioWrapper.mLink->mLock);
    ioWrapper.mLink->mWrapper = nullptr;
  }
  ioWrapper.mLink.reset();
  // Both callbacks go; the frame callback's replacement also cancels a queued delayed call. A call
  // already under way on the source's thread holds its own copy, which finds the link cut.
  if (ioWrapper.mSource) {
    ioWrapper.mSource->SetObserver(nullptr);
    ioWrapper.mSource->SetFrameCallback(nullptr);
  }
}

void VistaroProcessImpl::DeleteSource(SourceWrapper& ioWrapper) {
  Detach(ioWrapper);
  ioWrapper.mSource.reset();
}

void VistaroProcessImpl::EnsureSource(SourceWrapper& ioWrapper, const vek::MBString& inLocator) {
  if (ioWrapper.mDelete) {
    ioWrapper.mDelete = false;
    DeleteSource(ioWrapper);
  }
  if (ioWrapper.mRestart && !ioWrapper.mSource) {
    ioWrapper.mRestart = false;
    ioWrapper.mLastFrame = -1;
    ioWrapper.mEngineLatch = false;
    OpenSource(ioWrapper, inLocator);
  }
}

void VistaroProcessImpl::OpenSource(SourceWrapper& ioWrapper, const vek::MBString& inLocator) {
  if (ioWrapper.mSource) return;
  // A new locator starts with no error; the same one opened again keeps its error on the card.
  if (!EqualsNoCase(inLocator, ioWrapper.mURI)) ioWrapper.mStatusCode = 0;
  ioWrapper.mURI = inLocator;
  ioWrapper.mGotFrame = false;
  ioWrapper.mStallStart = 0.0;
  ioWrapper.mRetryAt = 0.0;
  SourceURI uri;
  uri.mPath = vek::Path(inLocator, vek::MBString("."), vek::Path::kDefaultKind, false);
  SourceReporter& report = ReportOf(ioWrapper);
  if (!inLocator.IsEmpty()) report.Opening(inLocator);
  // The files beside it (captions, media information) are opened the same way, with the rights of
  // the user whose settings named it.
  uri.mOpenFile = mEnvironment.mOpenUserFile;
  uri.mFileUser = mSettingsUser;
  uri.mOpenFile = uri.GetOpener();
  // The service runs privileged: a file the settings name is opened here, once, as its user could,
  // and the source reads that descriptor; the path is never opened again.
  if (!inLocator.IsEmpty() && !uri.mPath.IsLocator()) {
    int error = 0;
    // The path keeps the Windows form; the file system takes the POSIX one.
    uri.mFile = uri.mOpenFile(platform::fs::ToNativePath(uri.mPath.GetText().GetUTF8()), error);
    if (!uri.mFile) {
      // A file that is not there is said to be missing, not forbidden.
      const bool missing = error == ENOENT;
      ioWrapper.mStatusCode = missing ? kFileNotFound : kAccessDenied;
      if (!missing && mSettingsUser < 0 && !mEnvironment.mOpenUserFile) {
        report.NotOpened(inLocator, "it is not known whose settings name it, so nobody's rights open it "
                                    "(status 0x80070005)");
      } else if (error == EINVAL) {
        // What the opener refuses for its kind, not its rights: a folder, a pipe or a device.
        report.NotOpened(inLocator, "it is not a plain file (a folder, a pipe or a device) (status 0x80070005)");
      } else {
        report.NotOpened(inLocator, missing ? "the file does not exist (status 0x80070002)"
                                            : "the user whose settings name it may not read it (status 0x80070005)");
      }
      return;
    }
  }
  std::unique_ptr<FrameSource> source = mEnvironment.mOpenSource(uri);
  if (!source) {
    if (!inLocator.IsEmpty()) report.NotOpened(inLocator, SourceReporter::NotMadeReason(inLocator));
    return;
  }
  // Each source gets its own link, cut when the source is deleted or this object goes away.
  ioWrapper.mLink = std::make_shared<SourceWrapper::Link>();
  ioWrapper.mLink->mWrapper = &ioWrapper;
  ioWrapper.mSource = std::move(source);
  ioWrapper.mSource->SetObserver(std::make_unique<WrapperCallback>(ioWrapper.mLink, &VistaroProcessImpl::OnSourceState));
  ioWrapper.mSource->SetFrameCallback(
      std::make_unique<WrapperCallback>(ioWrapper.mLink, &VistaroProcessImpl::OnFrameArrived));
}

void VistaroProcessImpl::OnSourceState(SourceWrapper& ioWrapper) {
  FrameSource* source = ioWrapper.mSource.get();
  if (source) {
    vek::Status status;
    const int state = source->GetState(&status);
    if (state == kSourceStopped) {
      ioWrapper.mRunning = false;
      ioWrapper.mRestart = true;
      ioWrapper.mDelete = true;
    } else if (state == kSourceFailed) {
      ioWrapper.mStatusCode = status.GetCode();
    } else if (state == kSourceRunning) {
      ioWrapper.mStatusCode = 0;
    }
  }
  if (ioWrapper.mWakeEvent) sync::SetEvent(*ioWrapper.mWakeEvent);
}

void VistaroProcessImpl::OnFrameArrived(SourceWrapper& ioWrapper) {
  if (ioWrapper.mWakeEvent) sync::SetEvent(*ioWrapper.mWakeEvent);
}

void VistaroProcessImpl::PollSourceState(SourceWrapper& ioWrapper) {
  if (ioWrapper.mRunning || ioWrapper.mRestart || !ioWrapper.mSource) return;
  vek::Status status;
  const int state = ioWrapper.mSource->GetState(&status);
  if (state == kSourceFailed) {
    // A source may fail while it is made, before its observer is there: its error is read here
    // too, so the card says error rather than busy.
    if (status.GetCode() != 0) ioWrapper.mStatusCode = status.GetCode();
    // It is opened again on the stall schedule, not at once: a locator that cannot work would
    // otherwise be reopened on every step.
    const double now = Now();
    if (ioWrapper.mRetryAt < 0.000001) {
      ioWrapper.mRetryAt = now + RetryTimeout(ioWrapper);
      return;
    }
    if (now <= ioWrapper.mRetryAt) return;
    ioWrapper.mRetryAt = 0.0;
    ioWrapper.mRestartCount += 1;
    ioWrapper.mRunning = false;
    ioWrapper.mRestart = true;
    ioWrapper.mSource->Shutdown();
  } else if (state == kSourceRunning) {
    if (AnimatedSource* animated = ioWrapper.mSource->AsAnimatedSource()) {
      animated->SetRate(1.0);
      animated->SetLoop(true);
    }
    // A source that came up running before its observer was there reports it only here.
    ioWrapper.mStatusCode = 0;
    ioWrapper.mRunning = true;
  }
}

int32_t VistaroProcessImpl::CheckStalled(SourceWrapper& ioWrapper) {
  if (!ioWrapper.mSource || !ioWrapper.mRunning || ioWrapper.mGotFrame) return ioWrapper.mRestartCount;
  // A still picture keeps frame number 0 for ever: having it is having delivered.
  const int latest = ioWrapper.mSource->GetLatestFrameNumber();
  if (latest > 0 || (latest == 0 && !ioWrapper.mSource->IsDynamic())) {
    ioWrapper.mGotFrame = true;
    ioWrapper.mRestartCount = 0;
    return 0;
  }
  const double now = Now();
  if (ioWrapper.mStallStart < 0.000001) {
    ioWrapper.mStallStart = now;
    return ioWrapper.mRestartCount;
  }
  if (now > ioWrapper.mStallStart + RetryTimeout(ioWrapper)) {
    ReportOf(ioWrapper).Stalled(ioWrapper.mURI, RetryTimeout(ioWrapper));
    Restart(ioWrapper);
    ioWrapper.mRestartCount += 1;
  }
  return ioWrapper.mRestartCount;
}

double VistaroProcessImpl::RetryTimeout(const SourceWrapper& inWrapper) {
  return std::min(1000.0 * (inWrapper.mRestartCount + 1), 10000.0);
}

void VistaroProcessImpl::CheckCameraURI() {
  if (!EqualsNoCase(GetCameraURI(), mCamera.mURI)) Restart(mCamera);
}

bool VistaroProcessImpl::CheckBackgroundURI() {
  if (EqualsNoCase(GetBackgroundURI(), mBackground.mURI)) return false;
  Restart(mBackground);
  return true;
}

// ---- changes ----

const Image& VistaroProcessImpl::ChooseCard() const {
  if (mSettings.mForegroundURI.IsEmpty()) return mCardNoCamera;
  if (mCamera.mStatusCode != 0) return mCardError;
  return mCardBusy;
}

void VistaroProcessImpl::PublishCard() {
  const Image& card = ChooseCard();
  PublishImage(card);
  NoteShown(&card == &mCardNoCamera ? kCardNoCamera : &card == &mCardError ? kCardError : kCardBusy);
}

void VistaroProcessImpl::NoteShown(int inCard) {
  // A picture of the camera or a card ends the stand-in of a reopen.
  mHolding = false;
  if (inCard == mShownCard) return;
  const bool first = mShownCard < 0;
  mShownCard = inCard;
  if (inCard == 0) {
    // The first pictures of a run need no line: the camera's own line said it runs.
    if (!first) LogServiceEvent("Vistaro output: the camera's pictures again\n");
    return;
  }
  std::string reason;
  if (inCard == kCardNoCamera) {
    reason = "no camera is set (the webcam setting ForegroundURI is empty)";
  } else {
    reason = mCameraReport.GetLastFailure();
    if (reason.empty()) reason = "the camera \"" + std::string(mCamera.mURI.GetUTF8()) + "\" has given no picture";
  }
  const char* text = inCard == kCardNoCamera ? "No webcam" : inCard == kCardError ? "Webcam error" : "Webcam busy";
  LogServiceEvent("Vistaro output: card %d \"%s\": %s\n", inCard, text, reason.c_str());
}

void VistaroProcessImpl::ApplyChanges() {
  if (mRestartCameraRequest.exchange(false)) Restart(mCamera);

  std::lock_guard<std::mutex> lock(mChangeLock);
  if (mSettingsPending) {
    mSettingsApplying = true;
    mSettingsPending = false;
    mSettings.CopyFrom(mIncomingSettings);
    if (mIncomingUser != mSettingsUser) {
      // Files opened with the last user's rights are not for the next one: the same locator is
      // opened again with the new user's.
      mSettingsUser = mIncomingUser;
      Restart(mCamera);
      Restart(mBackground);
    }
    // Another camera is no reopen of this one: its last picture does not stand in for it.
    if (mSettings.IsChanged("ForegroundURI")) mHolding = false;
    CheckCameraURI();
    if (CheckBackgroundURI() && !mSettings.IsChanged("ReplaceBackground") && !mSettings.IsChanged("BlurBackground"))
      mBackgroundHold = true;
    if (mSettings.IsChanged("Algorithm") || mSettings.IsChanged("AlgorithmRS") || mSettings.IsChanged("Quality") ||
        mSettings.IsChanged("UseDepth")) {
      mCamera.mEngineLatch = false;
    } else if (mSettings.IsChanged("BackgroundURI") || mSettings.IsChanged("EdgeSmoothing")) {
      UpdateEngineParams();
    }
    mSettingsApplying = false;
  }
  if (std::fabs(mPendingFps - mMasterFps) > 0.001 || mPendingMaster != mMaster) ApplyOutputChange();
  mBackgroundHoldShared = mBackgroundHold;
}

void VistaroProcessImpl::ApplyOutputChange() {
  mMasterFps = mPendingFps;
  if (mPendingMaster != mMaster) {
    if (mPendingMaster.mFormat != mMaster.mFormat) mCamera.mEngineLatch = false;
    mMaster = mPendingMaster;
    // The frames in hand are made again in the new output format.
    mBackground.mLatestImage = Image();
    mCamera.mLastFrame = -1;
    mBackground.mLastFrame = -1;
    RebuildForOutput();
  }
  // A client that joins or leaves with a smaller size, a lower rate or another format is served
  // from the open camera, so the others see no gap and a movie keeps its place. Only a larger size
  // or a higher rate than it was opened for opens it again, and only when its locator says so.
  if (mMaster.mWidth > mCameraWidth || mMaster.mHeight > mCameraHeight) {
    mCameraWidth = mMaster.mWidth;
    mCameraHeight = mMaster.mHeight;
  }
  mCameraFps = std::max(mCameraFps, mMasterFps);
  if (EqualsNoCase(GetCameraURI(), mCamera.mURI)) return;
  // Meanwhile the last picture, in the new size, stands in for the black frame.
  if (mCamera.mRunning && mHeldPicture.IsValid()) {
    Image held = mHeldPicture;
    held.ConformTo(mMaster, true, true, true);
    mHeldPicture.AssignDetached(held);
    mHolding = mHeldPicture.IsValid();
    mHoldSince = Now();
  }
  Restart(mCamera);
}

void VistaroProcessImpl::KeepPicture(const Image& inPicture) { mHeldPicture.AssignDetached(inPicture); }

void VistaroProcessImpl::ConvertToMasterFormat(Image& ioFrame) {
  const ImageDescriptor& frame = ioFrame.GetDescriptor();
  // A frame whose alpha is marked invalid may have it made opaque first, and an encoded one is
  // decoded: those take the long way.
  const bool plain = ioFrame.IsValid() && frame.mFormat != mMaster.mFormat &&
                     !vek::gfx::PixelFormatIsEncoded(frame.mFormat) &&
                     !(frame.mAlphaInvalid && vek::gfx::PixelFormatHasAlpha(frame.mFormat));
  if (plain) {
    Image& kept = vek::gfx::FirstUnheld(mConverted);
    if (ioFrame.ConvertIntoReusing(kept, mMaster.mFormat, 1)) {
      ioFrame = kept;
      return;
    }
    kept.Reset();
  }
  ioFrame.ConvertToFormatOf(mMaster);
}

void VistaroProcessImpl::ConformCameraFrame(Image& ioFrame) {
  // At the master's size the fit converts and leaves the size alone.
  if (ioFrame.GetWidth() == mMaster.mWidth && ioFrame.GetHeight() == mMaster.mHeight) {
    ConvertToMasterFormat(ioFrame);
    vek::gfx::ResizeImageToFit(ioFrame, mMaster, false, true, true, 0.0);
    return;
  }
  ioFrame.ConformTo(mMaster, false, true, true);
}

void VistaroProcessImpl::RebuildForOutput() {
  mComposer.SetOutputFormat(mMaster.mFormat);

  mBlackFrame = MakeImageOf(mMaster);
  if (mBlackFrame.IsValid()) mBlackFrame.FillRect(0.0f, 0.0f, 0.0f, 1.0f);

  struct CardText {
    Image* mImage;
    const char* mLine;
    int mCode;
  };
  for (const CardText& card : {CardText{&mCardNoCamera, "No webcam", kCardNoCamera},
                               CardText{&mCardBusy, "Webcam busy", kCardBusy},
                               CardText{&mCardError, "Webcam error", kCardError}}) {
    *card.mImage = MakeImageOf(mMaster);
    if (card.mImage->IsValid() && mEnvironment.mRenderCard)
      mEnvironment.mRenderCard(*card.mImage, vek::MBString(card.mLine).Translate(), vek::MBString(), card.mCode);
  }

  const int cell = int(mMaster.mHeight) / 36;
  mChecker = vek::gfx::MakeCheckerImage(int(mMaster.mWidth), int(mMaster.mHeight), cell, cell,
                                        vek::Colour(kCheckerFirst, kCheckerFirst, kCheckerFirst, 1.0f),
                                        vek::Colour(kCheckerSecond, kCheckerSecond, kCheckerSecond, 1.0f));
}

// ---- publishing ----

bool VistaroProcessImpl::PublishImage(const Image& inImage) {
  if (!mPool || !inImage.IsValid()) return false;
  vek::gfx::SharedBufferWriter writer(*mPool, mMaster, 0);
  if (!writer.IsValid()) return false;
  Image target;
  bool drawn = writer.GetImage(target) && target.IsValid();
  if (drawn) {
    Image work = inImage;
    const bool convert = work.GetFormat() != mMaster.mFormat;
    if (convert) {
      // The icon goes on in the image's own type, which may be one it can be drawn on.
      if (IsRecording()) {
        work.MakeWritable();
        DrawRecordIcon(mRecordIcon, work);
      }
      work.ConvertToFormatOf(mMaster);
    }
    drawn = CopyInto(work, target);
    if (drawn && !convert && IsRecording()) DrawRecordIcon(mRecordIcon, target);
  }
  // Nothing drawn: the buffer goes back without becoming a frame.
  writer.SetDrawn(drawn);
  return drawn;
}

bool VistaroProcessImpl::CopyInto(const Image& inImage, Image& ioTarget) {
  const ImageDescriptor& from = inImage.GetDescriptor();
  const ImageDescriptor& to = ioTarget.GetDescriptor();
  if (from.mWidth == to.mWidth && from.mHeight == to.mHeight && from.mFormat == to.mFormat &&
      from.mStride == to.mStride && from.mBottomUp == to.mBottomUp && inImage.GetPixels()) {
    std::memcpy(ioTarget.GetWritablePixels(), inImage.GetPixels(), to.GetDataSize());
    return true;
  }
  // Another layout (only when a conversion could not make the master's): drawn into the buffer.
  return mConverter.Convert(inImage, ioTarget);
}

// ---- the step ----

void VistaroProcessImpl::Step() {
  if (!mPool) return;
  ApplyChanges();

  EnsureSource(mCamera, GetCameraURI());
  EnsureSource(mBackground, GetBackgroundURI());
  PollSourceState(mCamera);
  PollSourceState(mBackground);
  mCameraReport.Observe(mCamera.mSource.get(), mCamera.mURI);
  mBackgroundReport.Observe(mBackground.mSource.get(), mBackground.mURI);

  if (!mCamera.mEngineLatch) mRecordingStart = 0.0;
  CheckRecordKey();

  double now = Now();
  if (mLastStamp < 0.000001 || now > mLastStamp + kStampPeriodMs) {
    mEnvironment.mStampLastActive();
    mLastStamp = now;
  }

  // The last picture stands in while the camera reopens, until it fails or takes too long.
  if (mHolding && (mCamera.mStatusCode != 0 || now > mHoldSince + kHoldLimitMs)) mHolding = false;

  bool published = false;
  if (CheckStalled(mCamera) >= 2) {
    PublishCard();
    published = true;
  } else if (!mCamera.mRunning) {
    if (mNoFrameSince < 0.000001) {
      mNoFrameSince = now;
    } else if (now > mNoFrameSince + kCardDelayMs && !mHolding) {
      PublishCard();
      published = true;
    }
  }
  if (mCamera.mRunning) mNoFrameSince = 0.0;

  const bool replace = mSettings.mReplaceBackground && !mSettings.mBlurBackground;
  if (mCamera.mRunning && mCamera.mSource &&
      (!replace || mBackground.mRunning || mBackground.mLatestImage.IsValid())) {
    const int32_t cf = mCamera.mSource->GetLatestFrameNumber();
    const int32_t bf = mBackground.mSource ? mBackground.mSource->GetLatestFrameNumber() : -1;
    if (cf >= 0 && (bf >= 0 || !mBackground.mRunning || !replace)) {
      const double elapsed = IsRecording() ? (Now() - mRecordingStart) / 1000.0 : -1.0;
      if (cf == mCamera.mLastFrame && bf == mBackground.mLastFrame) {
        mStepCount += 1;
        return;
      }
      const bool composite = replace && (mBackground.mRunning || mBackgroundHold);
      const bool engineWanted = composite || HasAnyEffect() || SmartBlur();
      if (!engineWanted) mCamera.mEngineLatch = false;

      bool backgroundRead = false;
      std::vector<Image> views;
      mCamera.mSource->ReadViews(views);
      if (!composite && !EffectsActive() && !SmartBlur()) {
        if (!views.empty() && views[0].IsValid()) {
          Image frame = views[0];
          frame.NormalisePixelAspect(-1, -1);
          ConformCameraFrame(frame);
          if (PublishImage(frame)) {
            published = true;
            KeepPicture(frame);
            NoteShown(0);
          }
          mCamera.mLastFrame = cf;
        }
        mBackgroundHold = false;
      } else {
        ProcessFrame(views, cf, bf, replace, composite, engineWanted, published, backgroundRead);
        if (published) NoteShown(0);
      }
      if (IsRecording()) {
        RecordFrame(views, mCamera.mSource.get(), elapsed);
      } else if (mRecorder) {
        // Frames still queued in it are dropped.
        mRecorder.reset();
      }
      mCamera.mSource->ReleaseFrame();
      if (backgroundRead && mBackground.mSource) mBackground.mSource->ReleaseFrame();
    }
  }

  if (!published) PublishImage(mHolding ? mHeldPicture : mBlackFrame);
  mStepCount += 1;
}

void VistaroProcessImpl::ProcessFrame(const std::vector<Image>& inViews, int32_t inCameraFrame, int32_t inBackgroundFrame,
                                      bool inReplace, bool inComposite, bool inEngineWanted, bool& outPublished,
                                      bool& outBackgroundRead) {
  const std::vector<Image>& views = inViews;

  // What the engine needs of the camera, and the camera's extra views for it.
  if (PlayTime* engine = mDriver.GetEngine()) {
    mCamera.mSource->SetProperty(kPropDepthWanted, vek::Variant(engine->AnyStageWants(0)));
    mCamera.mSource->SetProperty(kPropSecondDepthWanted, vek::Variant(engine->AnyStageWants(1)));
    mCamera.mSource->SetProperty(kPropDepthWidth, vek::Variant(engine->GetWidth()));
    mCamera.mSource->SetProperty(kPropDepthHeight, vek::Variant(engine->GetHeight()));
    for (size_t i = 1; i < views.size(); ++i) {
      const int kind = mCamera.mSource->GetViewKind(int(i));
      if (kind == kViewKindDepthCamera) engine->SetSlotImage(views[i], 0);
      else if (kind == kViewKindDepthSecond) engine->SetSlotImage(views[i], 1);
    }
  }

  // The background at the output's size and format.
  Image background;
  bool freshBackground = false;
  if (inReplace) {
    if (inBackgroundFrame == mBackground.mLastFrame || !mBackground.mRunning || !mBackground.mSource) {
      background = mBackground.mLatestImage;
    } else {
      std::vector<Image> backgroundViews;
      mBackground.mSource->ReadViews(backgroundViews);
      outBackgroundRead = true;
      // An invalid frame is replaced by the black one (and not kept as the latest).
      freshBackground = !backgroundViews.empty() && backgroundViews[0].IsValid();
      background = freshBackground ? backgroundViews[0] : mBlackFrame;
      // Transparent parts show the checkerboard when the output has no alpha.
      vek::gfx::ResizeImageToFit(background, mMaster, inBackgroundFrame == 0, true, true, 0.0);
      background.FlattenOnto(mMaster, mChecker);
    }
  }

  Image frame = views.empty() ? Image() : views[0];
  if (frame.IsValid()) {
    frame.NormalisePixelAspect(int(mMaster.mWidth), int(mMaster.mHeight));
    ConvertToMasterFormat(frame);
  }

  // Engine and composite run only with a camera frame and, when replacing, a background.
  const bool run = frame.IsValid() && (!inReplace || background.IsValid());
  if (run && inEngineWanted) {
    if (!mCamera.mEngineLatch) {
      mCamera.mEngineInput = frame.GetDescriptor();
      mCamera.mEngineLatch = true;
      CreateEngine();
    }
    RunEngine(frame);
    if (!mDriver.FaceSeen() && !PersonFromDepth()) {
      background = mBlackFrame;
      freshBackground = false;
    }
  }

  if (run && (mDriver.GetMatte().IsValid() || !inEngineWanted)) {
    vek::gfx::SharedBufferWriter writer(*mPool, mMaster, 0);
    if (writer.IsValid()) {
      Image output;
      bool drawn = writer.GetImage(output) && output.IsValid();
      const Image bufferImage = output;
      if (drawn) {
        OutputComposer::Frame composed;
        composed.mFrame = &frame;
        composed.mBackground = &background;
        composed.mEngineInput = mCamera.mEngineInput;
        composed.mComposite = inComposite;
        composed.mEngineWanted = inEngineWanted;
        composed.mFade = PersonFromDepth() ? 0.0 : mDriver.GetFade();
        drawn = mComposer.Compose(mDriver, OutputOptions(), composed, output);
      }
      if (drawn && output.GetPixels() != bufferImage.GetPixels()) {
        // The composite made an image of its own: its bytes go into the buffer.
        output.ConvertToFormatOf(mMaster);
        Image target = bufferImage;
        drawn = CopyInto(output, target);
      }
      if (drawn) KeepPicture(bufferImage);
      if (drawn && IsRecording()) {
        Image target = bufferImage;
        DrawRecordIcon(mRecordIcon, target);
      }
      writer.SetDrawn(drawn);
      if (drawn) outPublished = true;
    }
  }

  if (frame.IsValid()) mCamera.mLastFrame = inCameraFrame;
  if (freshBackground) {
    mBackground.mLatestImage = background;
    mBackground.mLastFrame = inBackgroundFrame;
  }
  if (!inComposite) mBackgroundHold = false;
}

// ---- engine and effects ----

void VistaroProcessImpl::CreateEngine() {
  if (!mDriver.Create(mCamera.mEngineInput)) return;
  const int32_t quality = mSettings.mQuality < 0 ? mDefaultQuality : mSettings.mQuality;
  if (LoadPreset(GetAlgorithm(), quality)) {
    UpdateEngineParams();
    // The preset's frame rate can change the camera's locator.
    if (!EqualsNoCase(GetCameraURI(), mCamera.mURI)) Restart(mCamera);
  } else {
    mDriver.Destroy();
  }
}

const char* VistaroProcessImpl::PresetNameFor(int32_t inAlgorithm) {
  return inAlgorithm == 0 ? "WebCam" : inAlgorithm == 2 ? "WebCamWithDepth" : inAlgorithm == 3 ? "JustMe" : nullptr;
}

bool VistaroProcessImpl::LoadPreset(int32_t inAlgorithm, int32_t inQuality) {
  bool loaded = false;
  const vek::Variant presets = mEnvironment.mPresets();
  if (!presets.IsNull()) {
    const char* name = PresetNameFor(inAlgorithm);
    if (name) {
      const vek::Variant entry = vek::Variant::FromFragments(presets, name, inQuality);
      if (entry.GetType() == vek::Variant::kStringMap) {
        mParams.FromVariant(entry);
        loaded = true;
        // Without its network (library or model missing or refused) a preset gives way to its
        // classical twin, which finds the person by face, torso and background instead.
        const std::string failure = mEnvironment.mNetworkFailure(mParams);
        std::string path = std::string("the \"") + name + "\" preset's person network";
        if (!failure.empty()) {
          const std::string classic = ClassicTwinOf(name);
          const vek::Variant fallback = vek::Variant::FromFragments(presets, classic.c_str(), inQuality);
          path = "the \"" + classic + "\" preset (face, torso and background stages), because " + failure;
          if (fallback.GetType() == vek::Variant::kStringMap) {
            mParams = PlayTimeParams();
            mParams.FromVariant(fallback);
          } else {
            path = "the \"" + std::string(name) + "\" preset without its network, which leaves no person, because " +
                   failure + " (no \"" + classic + "\" preset)";
          }
        } else if (!EngineDriver::ChoosesPersonNetwork(mParams)) {
          path = std::string("the \"") + name + "\" preset";
        }
        if (path != mMattePathLogged) {
          LogServiceEvent("Vistaro process: the person matte comes from %s\n", path.c_str());
          mMattePathLogged = path;
        }
      }
    }
  }
  if (mParams.mCustom.GetType() != vek::Variant::kStringMap) mParams.mCustom = vek::Variant(vek::Variant::kStringMap);
  vek::Variant& recolouring = mParams.mCustom["recolouring"];
  mRecolouring = recolouring.IsNull() ? vek::MBString("None") : vek::MBString(recolouring.AsString("").c_str());
  mParamsFps = mParams.mFPS;
  return loaded;
}

void VistaroProcessImpl::UpdateEngineParams() {
  EngineDriver::Options options;
  options.mUseDepth = IsDepthCamera() && mSettings.mUseDepth;
  options.mHardAlphaCutoff = IsGeneratedBackground() && !IsTransparentBackground();
  options.mEdgeSmoothing = mSettings.mEdgeSmoothing;
  options.mSmartBlur = SmartBlur();
  options.mRecolouring = mRecolouring;
  mDriver.SetParams(mParams, options);
}

// The depth camera's preset finds the person by nearness, not by a face: its matte holds with no
// face, so neither the black background before a face nor the fades that follow the face apply (a
// replaced background did nothing with a depth camera whose person showed no face).
bool VistaroProcessImpl::PersonFromDepth() const { return mSettings.mUseDepth && IsDepthCamera(); }

void VistaroProcessImpl::RunEngine(const Image& inFrame) { mDriver.Run(inFrame, Now(), SmartBlur()); }

// ---- state report ----

void VistaroProcessImpl::ReportState(VistaroAnalytics* inAnalytics) {
  if (!inAnalytics) return;
  for (int i = 0; i < kReportWaits && (mSettingsPending || mSettingsApplying); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  WebcamSettings settings;
  ImageDescriptor master;
  double masterFps = 0.0;
  bool haveEffects = false;
  bool backgroundLive = false;
  int64_t user = kUnknownUser;
  {
    std::lock_guard<std::mutex> lock(mChangeLock);
    settings = mSettings;
    master = mMaster;
    masterFps = mMasterFps;
    haveEffects = mComposer.HasEffects();
    backgroundLive = mBackground.mRunning || mBackgroundHoldShared;
    user = mSettingsUser;
  }
  const vek::MBString camera = CameraURIFor(settings, master, masterFps);
  const bool depth = IsDepthSourceFor(user, camera);
  const vek::MBString source = depth ? vek::MBString("RealSense") : camera;
  const vek::MBString background = !settings.mReplaceBackground || settings.mBlurBackground
                                       ? vek::MBString("None")
                                       : settings.mBackgroundURI;
  const vek::MBString effective = EffectiveFilterOf(settings, backgroundLive);
  const vek::MBString filter =
      settings.mFilterBackground && !effective.IsEmpty() && haveEffects ? effective : vek::MBString("None");
  const double rate = RateFor(settings, masterFps);
  const int32_t algorithm = depth ? settings.mAlgorithmRS : settings.mAlgorithm;
  const int32_t quality = settings.mQuality < 0 ? mDefaultQuality : settings.mQuality;
  const int32_t smartBlur =
      settings.mBlurBackground && settings.mSmartBlurRadius >= 1 ? settings.mSmartBlurRadius : -1;

  inAnalytics->SetSource(source);
  inAnalytics->SetBackground(background);
  inAnalytics->SetEffect(filter);
  inAnalytics->SetFrameRate(rate);
  inAnalytics->SetAlgorithm(algorithm);
  inAnalytics->SetQuality(quality);
  inAnalytics->SetResolution(int32_t(master.mWidth), int32_t(master.mHeight));
  inAnalytics->SetEdgeSmoothing(settings.mEdgeSmoothing);
  inAnalytics->SetSmartBlurRadius(smartBlur);
}

// ---- the thread ----

void VistaroProcessImpl::ProcessThreadMain(vek::ThreadCallbacks& ioCallbacks) {
  setpriority(PRIO_PROCESS, id_t(vek::GetCurrentThreadId()), 10);
  mStepCount = 0;
  // The network runs as often as the processor allows, so a figure of this run's cost means
  // little without how often it ran: said once when the run ends.
  const uint64_t networkRunsBefore = EngineDriver::PersonNetworkAnswers();
  const auto startedAt = std::chrono::steady_clock::now();
  while (ioCallbacks.mShouldStop && !ioCallbacks.mShouldStop->Invoke()) {
    Step();
    sync::WaitForOne(mWakeEvent, kWaitMs);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
  const uint64_t networkRuns = EngineDriver::PersonNetworkAnswers() - networkRunsBefore;
  LogServiceEvent("Vistaro process: the person network answered %llu times in %.1f s of processing\n",
                  static_cast<unsigned long long>(networkRuns), seconds);
  ReleaseSources();
  mRecorder.reset();
  ioCallbacks.Exit();
}

void VistaroProcessImpl::ReleaseSources() {
  mDriver.Destroy();
  mHolding = false;
  mHeldPicture = Image();
  // The next session opens the camera for its own clients, not for the largest of this one.
  mCameraWidth = mCameraHeight = 0;
  mCameraFps = 0.0;
  Restart(mCamera);
  Restart(mBackground);
  for (int i = 0; i < kEndWaits && (mCamera.mSource || mBackground.mSource); ++i) {
    sync::WaitForOne(mWakeEvent, kEndWaitMs);
    for (SourceWrapper* wrapper : {&mCamera, &mBackground}) {
      if (wrapper->mDelete) {
        wrapper->mDelete = false;
        DeleteSource(*wrapper);
      }
    }
  }
}

}  // namespace lumora
