#include "unit_webcam_service/sources/WindowSource.h"

#include "platform/display/Display.h"
#include "platform/display/WindowCapture.h"
#include "unit_webcam_service/io/StereoLayout.h"
#include "unit_webcam_service/sources/SourceFactory.h"
#include "vek/AutoLock.h"
#include "vek/TopWindows.h"

#include <chrono>
#include <thread>

namespace lumora {

namespace {

constexpr double kWindowFrameRate = 10.0;
constexpr int kWindowDurationFrames = 100000;
constexpr int kIdlePollMs = 20;

}  // namespace

WindowSource::WindowSource(const SourceURI& inLocator) : FrameSourceImpl(inLocator), AnimatedSourceImpl(inLocator) {
  SetFrameRate(kWindowFrameRate, true);
  SetState(kSourceStarting);
}

WindowSource::~WindowSource() {
  mRun = false;
  if (mRunning) mCaptureThread.Wait(vek::Thread::kInfinite);
  {
    vek::AutoLock lock(mTimelineLock);
    mCurrentFrame.reset();
    mDeliveredFrame.reset();
  }
  mCapture.reset();
}

int WindowSource::ChooseWindow(const vek::WindowDescription& inWanted,
                               const std::vector<vek::WindowDescription>& inWindows) {
  int best = -1, bestScore = 0;
  int bestTitle = -1, bestTitleScore = 0;
  for (size_t i = 0; i < inWindows.size(); ++i) {
    const int score = vek::WindowMatch(inWindows[i], inWanted);
    if (score > bestScore) {
      bestScore = score;
      best = int(i);
    }
    const int titleScore = inWindows[i].mTitle.MatchScore(inWanted.mTitle);
    if (titleScore > bestTitleScore) {
      bestTitleScore = titleScore;
      bestTitle = int(i);
    }
  }
  return best >= 0 ? best : bestTitle;
}

void WindowSource::Open() {
  vek::WindowDescription wanted;
  if (wanted.Parse(GetPath().GetText())) {
    const std::vector<vek::WindowDescription> windows = vek::EnumerateTopWindows();
    const int chosen = ChooseWindow(wanted, windows);
    platform::display::RECT client{};
    const auto window = chosen >= 0 ? static_cast<platform::display::HWND>(windows[size_t(chosen)].mHandle) : nullptr;
    if (window && platform::display::GetClientRect(window, &client)) {
      auto capture = std::make_unique<platform::display::WindowCapture>(window, int(client.right - client.left),
                                                                        int(client.bottom - client.top));
      if (capture->IsValid()) {
        mCapture = std::move(capture);
        vek::MediaPosition duration;
        duration.mFrame = kWindowDurationFrames;
        duration.mByFrame = true;
        SetDuration(duration, false);
        SetState(kSourceRunning);
        mRun = true;
        mRunning = true;
        if (mCaptureThread.Start(vek::NewMemberCallback(this, &WindowSource::CaptureLoop), vek::Thread::kNormal)) return;
        mRun = false;
        mRunning = false;
      }
    }
  }
  SetState(kSourceFailed);
}

void WindowSource::CaptureLoop() {
  while (mRun) {
    const int frame = GetPosition().mFrame;  // brings the clock up to date
    bool have;
    {
      vek::AutoLock lock(mTimelineLock);
      have = mCurrentFrame && mCurrentFrame->mIndex == frame;
    }
    if (have) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kIdlePollMs));
      continue;
    }
    CaptureFrame(frame);
    ScheduleNextFrame(-1.0);
  }
  mRunning = false;
}

void WindowSource::CaptureFrame(int inIndex) {
  auto frame = std::make_shared<WindowFrame>();
  frame->mIndex = inIndex;
  if (mCapture->Capture()) {
    const uint32_t width = uint32_t(mCapture->GetWidth());
    const uint32_t height = uint32_t(mCapture->GetHeight());
    vek::gfx::ImageDescriptor bgra(width, height, vek::gfx::PixelFormat_BGRA);
    const vek::gfx::Image view(bgra, const_cast<uint8_t*>(mCapture->GetBits()), vek::gfx::ImageDataKind_Dumb);
    vek::gfx::Image rgb(width, height, vek::gfx::PixelFormat_RGB);
    if (rgb.IsValid() && view.CopyRegion(rgb, 0, 0, 0, 1)) frame->mImage = rgb;
  }
  vek::AutoLock lock(mTimelineLock);
  mCurrentFrame = std::move(frame);
}

std::shared_ptr<const WindowSource::WindowFrame> WindowSource::TakeCurrentFrame() {
  vek::AutoLock lock(mTimelineLock);
  if (mCurrentFrame != mDeliveredFrame) mDeliveredFrame = mCurrentFrame;
  return mDeliveredFrame;
}

void WindowSource::Shutdown() { SetState(kSourceStopped); }

bool WindowSource::GetFormat(vek::gfx::ImageDescriptor& outDescriptor) {
  vek::AutoLock lock(mTimelineLock);
  if (!mCurrentFrame) return false;
  outDescriptor = mCurrentFrame->mImage.GetDescriptor();
  return true;
}

void WindowSource::GetLayout(vek::gfx::StereoLayout& ioLayout, bool& outLayoutKnown, bool& outSecondViewIsDepth,
                             int& outViewCount) {
  vek::AutoLock lock(mTimelineLock);
  if (!mCurrentFrame) {
    outViewCount = 0;
    return;
  }
  ioLayout = vek::gfx::StereoLayout();
  outLayoutKnown = false;
  outSecondViewIsDepth = false;
  outViewCount = 1;
}

int WindowSource::GetLatestFrameNumber() {
  GetPosition();
  ScheduleNextFrame(-1.0);
  vek::AutoLock lock(mTimelineLock);
  return mCurrentFrame ? mCurrentFrame->mIndex : -1;
}

int WindowSource::ReadViews(std::vector<vek::gfx::Image>& outViews) {
  const std::shared_ptr<const WindowFrame> frame = TakeCurrentFrame();
  outViews.clear();
  if (!frame) return -1;
  outViews.push_back(frame->mImage);
  return frame->mIndex;
}

bool WindowSource::GetFrame(vek::gfx::Image& outImage) {
  const std::shared_ptr<const WindowFrame> frame = TakeCurrentFrame();
  if (!frame) return false;
  outImage = frame->mImage;
  return true;
}

int WindowSource::GetCaptureWidth() const { return mCapture ? mCapture->GetWidth() : 0; }
int WindowSource::GetCaptureHeight() const { return mCapture ? mCapture->GetHeight() : 0; }

std::unique_ptr<FrameSource> CreateWindowSource(const SourceURI& inLocator) {
  auto source = std::make_unique<WindowSource>(inLocator);
  source->Open();
  return source;
}

void RegisterWindowSource() { RegisterSourceClass("WindowSource", CreateWindowSource); }

}  // namespace lumora
