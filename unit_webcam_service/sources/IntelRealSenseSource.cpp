#include "unit_webcam_service/sources/IntelRealSenseSource.h"

#include "unit_webcam_service/sources/DepthCameraNames.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "unit_webcam_service/sources/SourceFactory.h"
#include "unit_webcam_service/sources/SourcePropertyIds.h"
#include "vek/AutoLock.h"
#include "vek/Diagnostics.h"

#include <cmath>
#include <cstdlib>

namespace lumora {

namespace rs = platform::realsense;

namespace {

bool IsColourProfileFormat(int32_t inFormat) {
  return inFormat == rs::kPixelFormatRgb32 || inFormat == rs::kPixelFormatRgb24;
}

struct ChosenProfile {
  bool mAnyDepth = false;  // some device has a depth stream
  bool mNamed = false;     // a device with a depth stream has the name the locator gives
  bool mFound = false;
  int mWidth = 0;
  int mHeight = 0;
  double mRate = 0.0;
};

// The colour profile nearest the requested size (then rate) among the devices with a depth
// stream whose name holds inName, of the first capture implementation that has one.
ChosenProfile ChooseProfile(rs::Session* inSession, const std::string& inName, int inWidth, int inHeight, int inRate) {
  ChosenProfile chosen;
  if (inSession == nullptr) return chosen;
  int bestDistance = 1000000;
  double bestRateDifference = 1000000.0;
  rs::ImplDesc query{};
  query.group = rs::kImplGroupSensor;
  query.subgroup = rs::kImplSubgroupVideoCapture;
  for (int32_t implIndex = 0; !chosen.mFound; ++implIndex) {
    rs::ImplDesc desc{};
    if (inSession->QueryImpl(&query, implIndex, &desc) < 0) break;
    void* instance = nullptr;
    if (inSession->CreateImpl(&desc, rs::kCaptureInterfaceId, &instance) < 0 || instance == nullptr) continue;
    auto* capture = static_cast<rs::Capture*>(instance);
    rs::DeviceInfo info{};
    for (int32_t deviceIndex = 0; capture->QueryDeviceInfo(deviceIndex, &info) >= 0; ++deviceIndex) {
      if (!(info.streams & rs::kStreamTypeDepth)) continue;
      chosen.mAnyDepth = true;
      if (!DepthCameraNameMatches(DepthDeviceName(info), inName)) continue;
      chosen.mNamed = true;
      rs::Device* device = capture->CreateDevice(deviceIndex);
      if (device == nullptr) continue;
      const int32_t count = device->QueryStreamProfileCount(rs::kStreamTypeColour);
      for (int32_t i = 0; i < count; ++i) {
        rs::StreamProfile profile{};
        if (device->QueryStreamProfile(rs::kStreamTypeColour, i, &profile) < 0) continue;
        if (!IsColourProfileFormat(profile.imageInfo.format)) continue;
        const int distance = std::abs(inHeight - profile.imageInfo.height) + std::abs(inWidth - profile.imageInfo.width);
        const double rateDifference = std::fabs(double(inRate) - double(profile.frameRate));
        if (distance < bestDistance || (distance == bestDistance && rateDifference < bestRateDifference)) {
          bestDistance = distance;
          bestRateDifference = rateDifference;
          chosen = {true, true, true, profile.imageInfo.width, profile.imageInfo.height, double(profile.frameRate)};
        }
      }
      device->Release();
    }
    capture->Release();
  }
  return chosen;
}

}  // namespace

IntelRealSenseSource::IntelRealSenseSource(const SourceURI& inLocator, int inMode, bool inDepthOn,
                                           bool inSecondDepthKind, bool inSegmentation)
    : FrameSourceImpl(inLocator),
      AnimatedSourceImpl(inLocator),
      mMode(inMode),
      mDepthOn(inDepthOn),
      mSegmentation(inSegmentation),
      mSecondDepthKind(inSecondDepthKind) {
  const vek::Path path = GetPath();
  // Asked for anywhere in the locator, as written.
  mSegmentation = path.GetText().GetUTF8().find("3dseg=true") != std::string::npos;
  if (!path.IsLocator()) {
    vek::Status status;
    status.SetError(vek::StatusCode(ecKSFilenameNotURL));
    status.SetDetail("FILE", vek::Variant(path.GetText()));
    SetLastError(status);
    SetState(kSourceFailed);
    return;
  }
  SetState(kSourceStarting);
  mCommandThreadStarted = mCommandThread.Start(
      std::make_unique<vek::MemberCallback<IntelRealSenseSource, void>>(this, &IntelRealSenseSource::CommandLoop),
      vek::Thread::kNormal);
  if (!mCommandThreadStarted) Fail(0);
}

IntelRealSenseSource::~IntelRealSenseSource() {
  if (mCommandThreadStarted) {
    if (mCommandThread.IsCurrentThread()) {
      // Deleted from within its own state-6 notification: the command thread returns from it
      // without touching the source again.
      mCommandThread.MarkFinished();
    } else {
      if (GetState() != kSourceStopped) mCommands.Post(CommandQueue::kShutDown);
      mCommandThread.Wait(vek::Thread::kInfinite);
    }
  }
  if (mCaptureStarted) mCaptureThread.Wait(vek::Thread::kInfinite);
  {
    vek::AutoLock lock(mTimelineLock);
    mStreams.clear();
  }
  if (mSenseManager) mSenseManager->Release();
  mSenseManager = nullptr;
  mSession.reset();
}

std::unique_ptr<FrameSource> CreateIntelRealSenseSource(const SourceURI& inLocator) {
  return std::make_unique<IntelRealSenseSource>(inLocator, 9, true, false, false);
}

void RegisterIntelRealSenseSource() { RegisterSourceClass("IntelPXC", CreateIntelRealSenseSource); }

// ---- Properties ---------------------------------------------------------------------------------

vek::Variant IntelRealSenseSource::GetProperty(uint32_t inId) {
  if (!IsDepthRequestProperty(inId)) return AnimatedSourceImpl::GetProperty(inId);
  vek::AutoLock lock(mRequestLock);
  switch (inId) {
    case kPropDepthWanted: return mRequests.mWanted;
    case kPropSecondDepthWanted: return mRequests.mSecondWanted;
    case kPropDepthWidth: return mRequests.mWidth;
    default: return mRequests.mHeight;
  }
}

bool IntelRealSenseSource::SetProperty(uint32_t inId, const vek::Variant& inValue) {
  if (!IsDepthRequestProperty(inId)) return AnimatedSourceImpl::SetProperty(inId, inValue);
  bool changed = false;
  {
    vek::AutoLock lock(mRequestLock);
    vek::Variant& stored = inId == kPropDepthWanted         ? mRequests.mWanted
                           : inId == kPropSecondDepthWanted ? mRequests.mSecondWanted
                           : inId == kPropDepthWidth        ? mRequests.mWidth
                                                            : mRequests.mHeight;
    if (stored.GetType() == vek::Variant::kUndefined || stored != inValue) {
      stored = inValue;
      changed = true;
    }
  }
  if (changed) CountChange();
  return true;
}

IntelRealSenseSource::DepthRequests IntelRealSenseSource::ReadDepthRequests() {
  vek::AutoLock lock(mRequestLock);
  return mRequests;
}

// ---- Command thread -----------------------------------------------------------------------------

void IntelRealSenseSource::Shutdown() { mCommands.Post(CommandQueue::kShutDown); }

void IntelRealSenseSource::SetRate(double inRate) {
  mCommands.Post(IsZero(inRate) ? CommandQueue::kPause : CommandQueue::kPlay);
}

void IntelRealSenseSource::CommandLoop() {
  Start();
  if (mStarted.load()) {
    mStopRequested = false;
    mCaptureRunning = true;
    mCaptureStarted = mCaptureThread.Start(
        std::make_unique<vek::MemberCallback<IntelRealSenseSource, void>>(this, &IntelRealSenseSource::CaptureLoop),
        vek::Thread::kNormal);
    if (!mCaptureStarted) mCaptureRunning = false;
  }
  while (GetState() != kSourceStopping) {
    const int command = mCommands.Wait();
    switch (command) {
      case CommandQueue::kShutDown:
        if (mCaptureRunning.load())
          mStopRequested = true;
        else
          mCommands.Post(CommandQueue::kCaptureEnded);
        break;
      case CommandQueue::kCaptureEnded:
        SetState(kSourceStopping);
        ReleaseStreams();
        break;
      case CommandQueue::kPlay: mPlaying = true; break;
      case CommandQueue::kPause: mPlaying = false; break;
      default: DebugTrace("KS: Invalid command type %d", command); break;
    }
  }
  if (mCaptureStarted) mCaptureThread.Wait(vek::Thread::kInfinite);
  if (mSenseManager) {
    mSenseManager->Close();
    mSenseManager->Release();
    mSenseManager = nullptr;
    mSegmentationModule = nullptr;
  }
  // The owner may delete the source from within this notification: nothing follows it.
  SetState(kSourceStopped);
}

void IntelRealSenseSource::Fail(uint32_t inCode) {
  {
    // Gone before the state changes: the consumer then copies a status nothing else shares.
    vek::Status status;
    if (inCode != 0) status.SetError(vek::StatusCode(inCode));
    status.SetDetail("FILE", vek::Variant(GetPath().GetText()));
    SetLastError(status);
  }
  SetState(kSourceFailed);
}

void IntelRealSenseSource::Start() {
  // 1. The colour picture asked for.
  int width = kDefaultWidth, height = kDefaultHeight, rate = kDefaultRate;
  const vek::MBString queryText = GetPath().GetParts(vek::kPathQuery);
  if (!queryText.IsEmpty()) {
    vek::Variant query;
    query.FromQueryString(queryText, true);
    if (query.GetType() == vek::Variant::kStringMap) {
      if (const vek::Variant* value = query.Find("width")) width = value->AsInt(width);
      if (const vek::Variant* value = query.Find("height")) height = value->AsInt(height);
      if (const vek::Variant* value = query.Find("fps")) rate = value->AsInt(rate);
    }
  }
  // 2. What the consumer asks of depth.
  const DepthRequests requests = ReadDepthRequests();
  mDepthOn = requests.mWanted.GetType() == vek::Variant::kUndefined ? true : requests.mWanted.AsBool(true);
  mSecondDepthKind =
      requests.mSecondWanted.GetType() == vek::Variant::kUndefined ? false : requests.mSecondWanted.AsBool(false);
  int viewWidth = requests.mWidth.GetType() == vek::Variant::kUndefined ? mViewWidth.load()
                                                                         : requests.mWidth.AsInt(mViewWidth.load());
  int viewHeight = requests.mHeight.GetType() == vek::Variant::kUndefined ? mViewHeight.load()
                                                                           : requests.mHeight.AsInt(mViewHeight.load());
  if (int64_t(viewWidth) * int64_t(viewHeight) == 0) viewWidth = kDefaultViewWidth, viewHeight = kDefaultViewHeight;
  mViewWidth = viewWidth;
  mViewHeight = viewHeight;

  // 3. Whatever was open goes.
  if (mSenseManager) mSenseManager->Close();
  mSegmentationModule = nullptr;
  {
    vek::AutoLock lock(mTimelineLock);
    mStreams.clear();
  }

  // 4. The profile.
  if (!mSession) mSession = rs::SdkSession::Create();
  const ChosenProfile chosen =
      ChooseProfile(mSession ? mSession->Get() : nullptr, DepthCameraNameOf(GetPath()), width, height, rate);
  // A name that no depth camera has opens none, as a capture:// name that matches no camera.
  if (chosen.mAnyDepth && !chosen.mNamed && GetState() != kSourceFailed) Fail(ecSourceNoSuchDepthCamera);

  // 5. The sense manager, made once.
  if (chosen.mFound && mSenseManager == nullptr) {
    void* instance = nullptr;
    if (mSession->Get()->CreateImpl(nullptr, rs::kSenseManagerInterfaceId, &instance) >= 0)
      mSenseManager = static_cast<rs::SenseManager*>(instance);
  }

  // 6. Open the camera. Without a profile nothing is asked of a sense manager left from before.
  if (mSenseManager && chosen.mFound) {
    if (mSegmentation) {
      mMode = 8;
      if (mSenseManager->EnableModule(rs::kSegmentationModuleId) >= 0)
        mSegmentationModule = static_cast<rs::Segmentation*>(mSenseManager->QueryModule(rs::kSegmentationModuleId));
    }
    std::vector<std::unique_ptr<IntelRealSenseStream>> streams;
    streams.push_back(std::make_unique<IntelRealSenseStream>(
        IntelRealSenseStream::kColour, mMode == 8 ? rs::kPixelFormatRgb32 : rs::kPixelFormatRgb24, chosen.mWidth,
        chosen.mHeight, mSegmentation, 0, 0));
    rs::StreamRequest request{};
    request.color = {chosen.mWidth, chosen.mHeight, float(chosen.mRate), float(chosen.mRate)};
    if (mDepthOn.load()) {
      streams.push_back(std::make_unique<IntelRealSenseStream>(IntelRealSenseStream::kDepth, rs::kPixelFormatDepth,
                                                               640, 480, false, viewWidth, viewHeight));
      request.depth = {640, 480, float(chosen.mRate), float(chosen.mRate)};
    }
    mSenseManager->EnableStreams(&request);
    SetFrameRate(chosen.mRate, true);
    if (mSenseManager->Init() >= 0) {
      for (auto& stream : streams) stream->Configure(mSenseManager);
      {
        vek::AutoLock lock(mTimelineLock);
        mStreams = std::move(streams);
        mNewFrames.assign(mStreams.size(), 0);
        mProfileWidth = chosen.mWidth;
        mProfileHeight = chosen.mHeight;
        mProfileRate = chosen.mRate;
      }
      // The same every time: set once, so a restart writes nothing the consumer reads.
      if (!mViewInfoSet) SetViewInfo(false, 1);
      mViewInfoSet = true;
      if (!mStarted.exchange(true)) SetState(kSourceRunning);
    } else {
      mStarted = false;
      Fail(ecKSDepthCameraInit);
    }
  }
  // 7.
  if (!mStarted.load()) {
    if (GetState() != kSourceFailed) Fail(0);
    ReleaseStreams();
  }
}

void IntelRealSenseSource::ReleaseStreams() {
  mStarted = false;
  vek::AutoLock lock(mTimelineLock);
  mStreams.clear();
}

// ---- Capture thread -----------------------------------------------------------------------------

void IntelRealSenseSource::CaptureLoop() {
  {
    vek::AutoLock lock(mTimelineLock);
    mNewFrames.assign(mStreams.size(), 0);
  }
  while (!mStopRequested.load()) {
    const DepthRequests requests = ReadDepthRequests();
    const bool depthWanted =
        requests.mWanted.GetType() == vek::Variant::kUndefined ? true : requests.mWanted.AsBool(true);
    const bool secondWanted =
        requests.mSecondWanted.GetType() == vek::Variant::kUndefined ? false : requests.mSecondWanted.AsBool(false);
    if (depthWanted != mDepthOn.load() || secondWanted != mSecondDepthKind.load()) {
      Start();
    } else if (mDepthOn.load()) {
      const int width = requests.mWidth.GetType() == vek::Variant::kUndefined ? mViewWidth.load()
                                                                               : requests.mWidth.AsInt(mViewWidth.load());
      const int height = requests.mHeight.GetType() == vek::Variant::kUndefined
                             ? mViewHeight.load()
                             : requests.mHeight.AsInt(mViewHeight.load());
      if ((width != mViewWidth.load() || height != mViewHeight.load()) && int64_t(width) * int64_t(height) > 0) {
        mViewWidth = width;
        mViewHeight = height;
        // Only this thread changes the list while capturing.
        if (mStreams.size() == 2) mStreams[1]->SetOutputSize(width, height);
      }
    }
    if (mSenseManager == nullptr || mSenseManager->AcquireFrame(true, -1) < 0) break;
    if (!mPlaying.load()) {
      mSenseManager->ReleaseFrame();
      continue;
    }
    for (size_t i = 0; i < mStreams.size(); ++i)
      if (mStreams[i]->ProcessFrame(mSenseManager, mSegmentationModule)) ++mNewFrames[i];
    mSenseManager->ReleaseFrame();
    bool complete = !mStreams.empty();
    for (size_t i = 0; i < mStreams.size(); ++i) complete = complete && mNewFrames[i] >= 1;
    if (complete) {
      InvokeFrameCallback();
      for (int& count : mNewFrames) --count;
    }
  }
  mCommands.Post(CommandQueue::kCaptureEnded);
  mCaptureRunning = false;
}

// ---- Frames -------------------------------------------------------------------------------------

bool IntelRealSenseSource::GetFormat(vek::gfx::ImageDescriptor& outDescriptor) {
  vek::AutoLock lock(mTimelineLock);
  if (!mStarted.load() || mStreams.empty()) return false;
  outDescriptor = mStreams[0]->GetLayout();
  return outDescriptor.IsValid();
}

int IntelRealSenseSource::GetViewKind(int inView) {
  const bool depth = mDepthOn.load(), second = mSecondDepthKind.load();
  if (inView == 1 && depth) return kViewKindDepthCamera;
  if ((inView == 1 || (inView == 2 && depth)) && second) return kViewKindDepthSecond;
  return FrameSourceBaseImpl::GetViewKind(inView);
}

int IntelRealSenseSource::GetLatestFrameNumber() {
  vek::AutoLock lock(mTimelineLock);
  if (!mStarted.load() || mStreams.empty()) return -1;
  return mStreams[0]->GetFrameNumber();
}

int IntelRealSenseSource::ReadViews(std::vector<vek::gfx::Image>& outViews) {
  vek::AutoLock lock(mTimelineLock);
  if (!mStarted.load()) return -1;
  outViews.assign(mStreams.size(), vek::gfx::Image());
  bool all = !mStreams.empty();
  int colourFrame = -1;
  for (size_t i = 0; i < mStreams.size(); ++i) {
    int frame = 0;
    const bool got = mStreams[i]->ReadNewest(outViews[i], frame);
    if (i == 0) colourFrame = frame;
    all = all && got;
  }
  return all ? colourFrame : -1;
}

void IntelRealSenseSource::ReleaseFrame() {
  vek::AutoLock lock(mTimelineLock);
  for (auto& stream : mStreams) stream->ReleaseRead();
}

bool IntelRealSenseSource::GetFrame(vek::gfx::Image& outImage) {
  vek::AutoLock lock(mTimelineLock);
  if (!mStarted.load() || mStreams.empty()) return false;
  return mStreams[0]->CopyLastRead(outImage);
}

bool IntelRealSenseSource::GetMovieInfo(FrameStatistics& outStatistics) {
  vek::AutoLock lock(mTimelineLock);
  if (mStarted.load() && !mStreams.empty()) outStatistics = mStreams[0]->GetStatistics();
  // The record is filled: the base's media-info frame number follows it.
  return true;
}

// ---- Inspection ---------------------------------------------------------------------------------

int IntelRealSenseSource::GetStreamCount() {
  vek::AutoLock lock(mTimelineLock);
  return int(mStreams.size());
}

void IntelRealSenseSource::GetDepthViewSize(int& outWidth, int& outHeight) const {
  outWidth = mViewWidth.load();
  outHeight = mViewHeight.load();
}

bool IntelRealSenseSource::GetColourProfile(int& outWidth, int& outHeight, double& outRate) {
  vek::AutoLock lock(mTimelineLock);
  if (!mStarted.load()) return false;
  outWidth = mProfileWidth;
  outHeight = mProfileHeight;
  outRate = mProfileRate;
  return true;
}

int IntelRealSenseSource::GetMisfitFrames() {
  vek::AutoLock lock(mTimelineLock);
  int count = 0;
  for (auto& stream : mStreams) count += stream->GetMisfitFrames();
  return count;
}

}  // namespace lumora
