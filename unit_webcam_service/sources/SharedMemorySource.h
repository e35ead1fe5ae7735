// A frame source that reads a fixed 320 x 240 "BGR" picture (rows top-down, no header) which
// another process writes into a named shared-memory section, e.g. "shm://CameraFeed-lr". A new frame
// is announced every 10 ms; each read copies the whole picture out of the mapping.
#pragma once

#include "platform/sync/Handle.h"
#include "platform/sync/SectionView.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/sources/FrameSourceImpl.h"
#include "vek/Thread.h"

#include <atomic>
#include <memory>
#include <string>

namespace lumora {

class SharedMemorySource : public FrameSourceImpl {
public:
  explicit SharedMemorySource(const SourceURI& inLocator);
  ~SharedMemorySource() override;

  bool IsOpened() const { return mOpened; }
  // The status of the open: OK when the section was opened and mapped.
  const vek::Status& GetOpenStatus() const { return mOpenStatus; }
  // A section name from a locator: not empty, no path separators, no NUL.
  static bool IsAcceptableName(const std::string& inName);

  void Shutdown() override;
  bool GetFormat(vek::gfx::ImageDescriptor& outDescriptor) override;
  int GetLatestFrameNumber() override { return mReadCount + 1; }
  int ReadViews(std::vector<vek::gfx::Image>& outViews) override;
  bool GetFrame(vek::gfx::Image& outImage) override;
  vek::MBString GetDescription() override { return vek::MBString(); }
  void ReleaseFrame() override {}

private:
  void PollLoop();

  bool mOpened = false;
  vek::gfx::ImageDescriptor mDescriptor;
  platform::sync::Handle mMapping;
  platform::sync::SectionView mView;
  vek::gfx::Image mLastImage;
  std::atomic<int> mReadCount{-1};
  std::atomic<bool> mDestroying{false};
  vek::Status mOpenStatus;
  vek::Thread mPollThread{vek::Thread::kInfinite};
};

// The source, or null when the section cannot be opened or mapped.
std::unique_ptr<FrameSource> CreateSharedMemorySource(const SourceURI& inLocator);
// Installs CreateSharedMemorySource as the factory's "SharedMemory" class.
void RegisterSharedMemorySource();

}  // namespace lumora
