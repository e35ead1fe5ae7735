// A frame source that captures the client area of a top-level window, chosen once from a locator
// "window://<title>?hwnd=<handle>&class=<class>", on a timeline of 10 frames per second: a window is
// captured at most once per frame number and converted to "RGB".
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/sources/AnimatedSourceImpl.h"
#include "unit_webcam_service/sources/ModelSource.h"
#include "vek/Thread.h"
#include "vek/WindowDescription.h"

#include <atomic>
#include <memory>
#include <vector>

namespace platform::display {
class WindowCapture;
}

namespace lumora {

class WindowSource : public AnimatedSourceImpl {
public:
  explicit WindowSource(const SourceURI& inLocator);
  ~WindowSource() override;

  // The index of the window to capture among candidates: the best WindowMatch score (the first on
  // ties); when every score is 0, the best title match above 0; else -1.
  static int ChooseWindow(const vek::WindowDescription& inWanted, const std::vector<vek::WindowDescription>& inWindows);

  // Chooses the window and starts capturing (state 4), or state 3.
  void Open();

  void Shutdown() override;
  ModelSource* AsModelSource() override { return &mModel; }
  bool GetFormat(vek::gfx::ImageDescriptor& outDescriptor) override;
  void GetLayout(vek::gfx::StereoLayout& ioLayout, bool& outLayoutKnown, bool& outSecondViewIsDepth,
                 int& outViewCount) override;
  int GetLatestFrameNumber() override;
  int ReadViews(std::vector<vek::gfx::Image>& outViews) override;
  bool GetFrame(vek::gfx::Image& outImage) override;
  void ReleaseFrame() override {}
  bool IsDynamic() override { return true; }

  // The capture buffer's width (the client width rounded up to 4) and height; 0 without a window.
  int GetCaptureWidth() const;
  int GetCaptureHeight() const;

private:
  struct WindowFrame {
    int mIndex = 0;
    vek::gfx::Image mImage;  // "RGB"; empty when the capture failed
  };

  void CaptureLoop();
  void CaptureFrame(int inIndex);
  std::shared_ptr<const WindowFrame> TakeCurrentFrame();

  std::unique_ptr<platform::display::WindowCapture> mCapture;
  vek::Thread mCaptureThread{vek::Thread::kInfinite};
  std::atomic<bool> mRun{false};
  std::atomic<bool> mRunning{false};
  std::shared_ptr<const WindowFrame> mCurrentFrame;
  std::shared_ptr<const WindowFrame> mDeliveredFrame;
  DummyModelSource mModel;
};

std::unique_ptr<FrameSource> CreateWindowSource(const SourceURI& inLocator);
// Installs CreateWindowSource as the factory's "WindowSource" class.
void RegisterWindowSource();

}  // namespace lumora
