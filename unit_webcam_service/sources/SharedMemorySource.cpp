#include "unit_webcam_service/sources/SharedMemorySource.h"

#include "platform/sync/Sections.h"
#include "platform/sync/SyncCodes.h"
#include "unit_webcam_service/io/StereoLayout.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "unit_webcam_service/sources/SourceFactory.h"

#include <cstring>
#include <thread>

namespace lumora {

namespace {

constexpr uint32_t kSharedWidth = 320;
constexpr uint32_t kSharedHeight = 240;
constexpr uint32_t kPollMs = 10;

}  // namespace

bool SharedMemorySource::IsAcceptableName(const std::string& inName) {
  return !inName.empty() && inName.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

SharedMemorySource::SharedMemorySource(const SourceURI& inLocator)
    : FrameSourceImpl(inLocator),
      mDescriptor(kSharedWidth, kSharedHeight, vek::gfx::PixelFormat_BGR) {
  const vek::Path& path = inLocator.mPath;
  const std::string name = path.IsLocator() ? path.GetParts(vek::kPathAddress).GetUTF8() : std::string();
  const uint64_t frameBytes = mDescriptor.GetDataSize64();

  // The name comes from the locator: one that could reach another namespace or folder is refused.
  if (!mOpenStatus.CheckSuccess(IsAcceptableName(name), ecSourceBadSharedName, vek::Variant(name))) return;
  if (!mOpenStatus.CheckSuccess(
          platform::sync::OpenSection(mMapping, name, platform::sync::SectionAccess::Read) == platform::sync::kSuccess,
          ecSourceSharedOpen, vek::Variant(name)))
    return;
  // A section smaller than the picture is refused before mapping, so a read can never run past it.
  uint64_t size = 0;
  if (!mOpenStatus.CheckSuccess(
          platform::sync::GetSectionSize(mMapping, size) == platform::sync::kSuccess && size >= frameBytes,
          ecSourceSharedTooSmall, vek::Variant(name)))
    return;
  if (!mOpenStatus.CheckSuccess(
          mView.Map(mMapping, platform::sync::SectionAccess::Read, 0, frameBytes) == platform::sync::kSuccess,
          ecSourceSharedOpen, vek::Variant(name)))
    return;
  mOpened = mView.IsMapped();
  if (!mOpened) return;

  SetLayout(vek::gfx::StereoLayout::FromLocator(vek::MBString(name), true, false), true);
  SetState(kSourceRunning);
  mPollThread.Start(vek::NewMemberCallback(this, &SharedMemorySource::PollLoop), vek::Thread::kNormal);
}

SharedMemorySource::~SharedMemorySource() {
  // A source destroyed while running stops its poll thread here instead of waiting for it forever.
  mDestroying = true;
  // The observer may delete the source from the poll thread's own state-6 notification.
  if (mPollThread.IsCurrentThread())
    mPollThread.MarkFinished();
  else
    mPollThread.Wait(vek::Thread::kInfinite);
  mView.Unmap();
  mMapping.Close();
}

void SharedMemorySource::PollLoop() {
  // InvokeFrameCallback takes the callback mutex itself.
  while (GetState() == kSourceRunning && !mDestroying) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    if (GetLatestFrameNumber() > mReadCount && GetState() == kSourceRunning && !mDestroying) InvokeFrameCallback();
  }
  if (!mDestroying) SetState(kSourceStopped);
}

void SharedMemorySource::Shutdown() { SetState(kSourceStopping); }

bool SharedMemorySource::GetFormat(vek::gfx::ImageDescriptor& outDescriptor) {
  outDescriptor = mDescriptor;
  return outDescriptor.IsValid();
}

int SharedMemorySource::ReadViews(std::vector<vek::gfx::Image>& outViews) {
  if (!mOpened) return -1;
  const int number = ++mReadCount;
  vek::gfx::Image image(mDescriptor.mWidth, mDescriptor.mHeight, mDescriptor.mFormat);
  const auto* source = static_cast<const uint8_t*>(mView.Data());
  for (uint32_t y = 0; y < mDescriptor.mHeight; ++y)
    std::memcpy(image.GetWritableRow(int(y)), source + size_t(y) * size_t(mDescriptor.mStride), size_t(mDescriptor.mStride));
  mLastImage = image;
  outViews.assign(1, image);
  return number;
}

bool SharedMemorySource::GetFrame(vek::gfx::Image& outImage) {
  std::vector<vek::gfx::Image> views;
  if (ReadViews(views) == -1) return false;
  outImage = views[0];
  return true;
}

std::unique_ptr<FrameSource> CreateSharedMemorySource(const SourceURI& inLocator) {
  auto source = std::make_unique<SharedMemorySource>(inLocator);
  if (!source->IsOpened()) return nullptr;
  return source;
}

void RegisterSharedMemorySource() { RegisterSourceClass("SharedMemory", CreateSharedMemorySource); }

}  // namespace lumora
