#include "unit_webcam_service/sources/SaveSource.h"

#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/RenderLayerList.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "unit_webcam_service/sources/SaveSourceNames.h"
#include "unit_webcam_service/sources/SaveSourceWrapper.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "unit_webcam_service/sources/SourceFactory.h"
#include "unit_webcam_service/sources/SourcePropertyIds.h"
#include "vek/AutoLock.h"
#include "vek/Diagnostics.h"
#include "vek/TimerQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace lumora {

namespace {

constexpr double kPreviewDurationSeconds = 600.0;
constexpr int kStopPollMs = 10;
constexpr int kMinimumDigits = 1;
constexpr int kMaximumDigits = 9;
constexpr uint64_t kMiB = 1048576;

int CeilDiv(int inValue, int inDivisor) { return int((int64_t(inValue) + inDivisor - 1) / inDivisor); }

bool SideInRange(int64_t inSide) { return inSide >= 1 && inSide <= kCompositeMaxSide; }

}  // namespace

SaveSource::SaveSource(const SourceURI& inLocator) : FrameSourceImpl(inLocator), AnimatedSourceImpl(inLocator) {
  SetState(kSourceStarting);
}

SaveSource::~SaveSource() {
  StopThreads();
  mWrappers.clear();
}

void SaveSource::StopThreads() {
  if (GetState() != kSourceStopped) {
    mCommands.Post(CommandQueue::kShutDown);
    if (!mShutdownCalled) mCommandThread.Wait(vek::Thread::kInfinite);
    while (mCommandRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  mPreviewThread.Wait(vek::Thread::kInfinite);
  while (mPreviewRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SaveSource::Start() {
  mCommandRunning = true;
  if (!mCommandThread.Start(vek::NewMemberCallback(this, &SaveSource::Run), vek::Thread::kNormal)) {
    mCommandRunning = false;
    SetState(kSourceFailed);
  }
}

double SaveSource::NowMs() { return vek::TimerQueue::Now(); }

// ---- the command thread ----

void SaveSource::Run() {
  Initialise();
  if (mPreviewEnabled) {
    mPreviewRunning = true;
    if (!mPreviewThread.Start(vek::NewMemberCallback(this, &SaveSource::PreviewLoop), vek::Thread::kNormal))
      mPreviewRunning = false;
  }
  while (GetState() != kSourceStopping) ProcessCommand(mCommands.Wait());
  mCommandRunning = false;
  // The owner may delete the source in this notification: nothing here touches it afterwards.
  SetState(kSourceStopped);
}

void SaveSource::Initialise() {
  vek::Variant document;
  const vek::Path path = HasOpenedFile() ? vek::Path(GetReadPath()) : GetPath();
  // A document that does not load leaves every key at its default.
  if (!document.LoadFile(path, nullptr) || document.GetType() != vek::Variant::kStringMap)
    document = vek::Variant(vek::Variant::kStringMap);
  const vek::Variant& doc = document;
  const int tileWidth = doc["tilewidth"].AsInt(0);
  const int tileHeight = doc["tileheight"].AsInt(0);
  const int columns = doc["columns"].AsInt(0);
  const int rows = doc["rows"].AsInt(0);
  SourceWrapper::Settings settings;
  settings.mDest = doc["dest"].AsString("");
  settings.mExt = doc["ext"].AsString("");
  const std::string layoutText = doc["layout"].AsString("2d");
  settings.mPrefix = doc["sessionprefix"].AsString("");
  // The digits go into a file name pattern: at least one, and no wider than a frame number.
  settings.mDigits = std::clamp(doc["numdigits"].AsInt(4), kMinimumDigits, kMaximumDigits);
  settings.mMemoryLimit = uint64_t(std::max(0, doc["memorylimit"].AsInt(1536))) * kMiB;
  mCaptureTimeLimit = doc["capturetimelimit"].AsInt(120);
  settings.mSaveThreads = doc["savethreads"].AsInt(2);
  mPreviewRate = doc["previewfps"].AsInt(30);

  // Names become parts of file names inside "dest": none may lead out of it.
  const vek::Variant& entries = doc["sources"];
  const int count = entries.GetType() == vek::Variant::kArray ? entries.GetCount() : 0;
  bool namesSafe = IsSafeNamePart(settings.mPrefix) && IsSafeNamePart(settings.mExt);
  for (int i = 0; i < count; ++i) namesSafe = namesSafe && IsSafeNamePart(entries[i]["name"].AsString(""));
  if (!namesSafe) ReportError(ecSourceBadName);

  // The grid comes first: frames of the sources arrive as soon as they are open.
  Grid grid;
  if (count == 0) {
    ReportError(ecSSNoSources);
  } else if (!ComputeGrid(count, columns, rows, tileWidth, tileHeight, grid)) {
    ReportError(ecSourceBadSize);
  }
  mGrid = grid;
  if (namesSafe && grid.mTileWidth > 0) {
    for (int i = 0; i < count; ++i) mWrappers.push_back(std::make_unique<SourceWrapper>(entries[i], settings));
    for (const auto& wrapper : mWrappers) OpenWrapper(wrapper.get());
  }
  SetLayout(vek::gfx::StereoLayout::FromLocator(vek::MBString(layoutText), false, false), true);
  mCompositeFormat = vek::gfx::ImageDescriptor(uint32_t(grid.mColumns * grid.mTileWidth),
                                               uint32_t(grid.mRows * grid.mTileHeight), vek::gfx::PixelFormat_RGB);
  mStarted.store(true, std::memory_order_release);

  bool ok;
  {
    std::lock_guard<std::mutex> lock(mStatusLock);
    ok = mStatus.IsOK();
  }
  if (!ok) {
    SetState(kSourceFailed);
    return;
  }
  mPreviewEnabled = true;
  vek::MediaPosition duration;
  duration.SetSeconds(kPreviewDurationSeconds);
  SetDuration(duration, false);
  SetState(kSourceRunning);
  InvokeFrameCallback();
}

bool SaveSource::ComputeGrid(int inSources, int inColumns, int inRows, int inTileWidth, int inTileHeight,
                             Grid& outGrid) {
  if (inSources <= 0) return false;
  Grid grid;
  if (inColumns > 0) {
    grid.mColumns = inColumns;
    grid.mRows = CeilDiv(inSources, inColumns);
  } else if (inRows > 0) {
    grid.mRows = inRows;
    grid.mColumns = CeilDiv(inSources, inRows);
  } else {
    grid.mColumns = int(std::ceil(std::sqrt(double(inSources))));
    grid.mRows = CeilDiv(inSources, grid.mColumns);
  }
  // Sizes from the document are checked in 64 bits before they make a picture.
  int64_t width = 0, height = 0;
  if (inTileWidth > 0) {
    width = inTileWidth;
    height = int64_t(inTileWidth / kTileAspect);
  } else if (inTileHeight > 0) {
    height = inTileHeight;
    width = int64_t(inTileHeight * kTileAspect);
  } else {
    width = 1280 / grid.mColumns;
    height = int64_t(width / kTileAspect);
  }
  outGrid = grid;
  if (!SideInRange(width) || !SideInRange(height) || !SideInRange(width * grid.mColumns) ||
      !SideInRange(height * grid.mRows))
    return false;
  outGrid.mTileWidth = int(width);
  outGrid.mTileHeight = int(height);
  return true;
}

void SaveSource::ProcessCommand(int inCommand) {
  switch (inCommand) {
    case CommandQueue::kShutDown:
      if (mPreviewRunning)
        mPreviewStop = true;  // the preview thread queues the exit as it ends
      else
        mCommands.Post(CommandQueue::kCaptureEnded);
      break;
    case CommandQueue::kCaptureEnded:
      StopSources();
      SetState(kSourceStopping);
      break;
    case CommandQueue::kPlay:
      if (!mWrappers.empty())
        mSession = SourceWrapper::NextSessionNumber(mWrappers[0]->mSettings.mDest, mWrappers[0]->mSettings.mPrefix);
      mRecording = true;
      AnimatedSourceImpl::SetRate(1.0);
      break;
    case CommandQueue::kPause:
      mRecording = false;
      AnimatedSourceImpl::SetRate(0.0);
      break;
    default: DebugTrace("SaveSource: Invalid command type %d", inCommand); break;
  }
}

void SaveSource::StopSources() {
  {
    vek::AutoLock lock(mSourcesLock);
    for (const auto& wrapper : mWrappers)
      if (FrameSource* source = wrapper->mSource.load()) source->Shutdown();
  }
  // Each source leaves through its state-6 notification.
  while (true) {
    int left = 0;
    {
      vek::AutoLock lock(mSourcesLock);
      for (const auto& wrapper : mWrappers) left += wrapper->mSource.load() != nullptr;
    }
    if (left == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
  }
}

void SaveSource::ReportError(uint32_t inCode, const vek::Variant& inDetails) {
  std::lock_guard<std::mutex> lock(mStatusLock);
  mStatus.SetError(vek::StatusCode(inCode), inDetails);
  SetLastError(mStatus);
}

void SaveSource::ReportInvalidSource(SourceWrapper* inWrapper) {
  vek::Variant details(vek::Variant::kStringMap);
  details["URI"] = inWrapper->mUri;
  ReportError(ecSSInvalidSourceURI, details);
}

// ---- wrapped sources ----

void SaveSource::OpenWrapper(SourceWrapper* inWrapper) {
  if (inWrapper->mSource.load()) return;
  const vek::Path path(vek::MBString(inWrapper->mUri), vek::MBString("."), vek::Path::kDefaultKind, true);
  // The sources a saved list names are read with the rights the list itself was read with.
  SourceURI locator(path, vek::Variant(vek::Variant::kArray));
  locator.mOpenFile = GetFileOpener();
  locator.mFileUser = GetFileUser();
  if (!path.IsLocator()) {
    int error = 0;
    locator.mFile = OpenFileFor(locator.mOpenFile, path, error);
    // A root process reads no file by name that was not opened for its user.
    if (!locator.mFile && geteuid() == 0) {
      ReportInvalidSource(inWrapper);
      return;
    }
  }
  std::unique_ptr<FrameSource> source = CreateFrameSource(locator);
  if (!source) {
    ReportInvalidSource(inWrapper);
    return;
  }
  FrameSource* raw = source.release();
  inWrapper->mSource = raw;
  raw->SetObserver(vek::NewBoundMemberCallback(this, &SaveSource::OnSourceState, inWrapper));
  raw->SetProperty(kPropDepthWanted, vek::Variant(true));
  raw->SetProperty(kPropSecondDepthWanted, vek::Variant(true));
  OnSourceState(inWrapper);
  // A source that had its frame before it had a frame callback (a still picture announces its one
  // frame while it is made) is read once now, so its tile is not left black. The sources lock keeps
  // it from being deleted meanwhile by a state-6 notification on its own thread.
  vek::AutoLock lock(mSourcesLock);
  FrameSource* opened = inWrapper->mSource.load();
  if (opened && opened->GetState() == kSourceRunning) OnSourceFrame(inWrapper);
}

void SaveSource::OnSourceState(SourceWrapper* inWrapper) {
  if (!inWrapper) return;
  vek::AutoLock lock(mSourcesLock);
  FrameSource* source = inWrapper->mSource.load();
  if (!source) return;
  switch (source->GetState()) {
    case kSourceFailed:
      mSourcesLock.Unlock();
      source->Shutdown();
      ReportInvalidSource(inWrapper);
      mSourcesLock.Lock();
      break;
    case kSourceRunning:
      source->SetFrameCallback(vek::NewBoundMemberCallback(this, &SaveSource::OnSourceFrame, inWrapper));
      if (AnimatedSource* animated = source->AsAnimatedSource()) {
        inWrapper->mFrameRate = animated->GetFrameRate();
        animated->SetRate(1.0);
        animated->SetLoop(false);
      }
      break;
    case kSourceStopped:
      inWrapper->mSource = nullptr;
      delete source;
      break;
    default: break;
  }
}

void SaveSource::OnSourceFrame(SourceWrapper* inWrapper) {
  if (!inWrapper) return;
  std::lock_guard<std::mutex> delivery(inWrapper->mDeliveryLock);
  FrameSource* source = inWrapper->mSource.load();
  if (!source) return;
  const int number = source->GetLatestFrameNumber();
  if (number <= inWrapper->mLastFrameNumber) return;
  std::vector<vek::gfx::Image> views;
  if (source->ReadViews(views) >= 0) {
    if (!views.empty()) ScaleToTile(views[0], mGrid.mTileWidth, mGrid.mTileHeight, inWrapper->mTiles);
    if (mRecording) {
      if (!inWrapper->WriteFrame(views, mSession, NowMs())) StopRecording();
      if (inWrapper->IsOverTimeLimit(mCaptureTimeLimit)) StopRecording();
    }
    source->ReleaseFrame();
  }
  inWrapper->mLastFrameNumber = number;
}

void SaveSource::StopRecording() {
  mRecording = false;
  AnimatedSourceImpl::SetRate(0.0);
  InvokePositionCallback();
}

// ---- tiles and the preview ----

void SaveSource::FitToTile(int inWidth, int inHeight, int inTileWidth, int inTileHeight, int& outWidth,
                           int& outHeight) {
  outWidth = inTileWidth;
  outHeight = inTileHeight;
  if (inHeight <= 0 || inTileHeight <= 0) return;
  const double aspect = double(inWidth) / double(inHeight);
  if (aspect > double(inTileWidth) / double(inTileHeight))
    outHeight = int(inTileWidth / aspect + 0.5);
  else
    outWidth = int(inTileHeight * aspect + 0.5);
}

bool SaveSource::ScaleToTile(const vek::gfx::Image& inView, int inTileWidth, int inTileHeight,
                             vek::gfx::TripleBuffer& ioTiles) {
  vek::gfx::Image copy = inView;
  if (copy.GetFormat() != vek::gfx::PixelFormat_RGB) {
    vek::gfx::Image rgb;
    if (!copy.ConvertInto(rgb, vek::gfx::PixelFormat_RGB, 1)) return false;
    copy = rgb;
  }
  int width = 0, height = 0;
  FitToTile(int(copy.GetWidth()), int(copy.GetHeight()), inTileWidth, inTileHeight, width, height);
  if (width < 1 || height < 1) return false;
  vek::gfx::ImageDescriptor layout = copy.GetDescriptor();
  layout.mWidth = uint32_t(width);
  layout.mHeight = uint32_t(height);
  layout.mStride = copy.GetBytesPerPixel() * width;
  layout.mOffset = layout.mUOffset = layout.mVOffset = 0;
  layout.mBottomUp = 0;
  vek::gfx::Image tile;
  const int slot = ioTiles.AcquireWrite(layout, tile, false);
  if (slot < 0) return false;  // no free slot: this frame is not shown
  tile.Render(vek::gfx::MakeResizeSource(vek::gfx::MakeImageSource(copy), width, height, 1), 0, 0,
              vek::gfx::RenderMode_Copy, false);
  ioTiles.Release(slot);
  return true;
}

void SaveSource::Compose(vek::gfx::Image& ioComposite, const Grid& inGrid,
                         const std::vector<vek::gfx::TripleBuffer*>& inTiles) {
  ioComposite.Clear();
  const int compositeWidth = int(ioComposite.GetWidth());
  const int compositeHeight = int(ioComposite.GetHeight());
  for (size_t i = 0; i < inTiles.size(); ++i) {
    vek::gfx::Image tile;
    const int slot = inTiles[i]->AcquireRead(tile, false);
    if (slot < 0) continue;
    const int x = (inGrid.mTileWidth - int(tile.GetWidth())) / 2 + int(i % size_t(inGrid.mColumns)) * inGrid.mTileWidth;
    const int y = (inGrid.mTileHeight - int(tile.GetHeight())) / 2 + int(i / size_t(inGrid.mColumns)) * inGrid.mTileHeight;
    // Tiles are never larger than their cell; the clamps only keep a stray one inside the picture.
    const int width = std::min(int(tile.GetWidth()), compositeWidth - x);
    const int rows = std::min(int(tile.GetHeight()), compositeHeight - y);
    if (x >= 0 && y >= 0 && width > 0)
      for (int r = 0; r < rows; ++r) std::memcpy(ioComposite.GetWritableRow(y + r) + 3 * x, tile.GetRow(r), size_t(3 * width));
    inTiles[i]->Release(slot);
  }
}

int SaveSource::PreviewIntervalMs(int inFramesPerSecond) {
  return inFramesPerSecond > 0 ? 1000 / inFramesPerSecond : kDefaultPreviewIntervalMs;
}

void SaveSource::PreviewLoop() {
  const int interval = PreviewIntervalMs(mPreviewRate);
  while (!mPreviewStop) {
    ComposePreview();
    InvokeFrameCallback();
    std::this_thread::sleep_for(std::chrono::milliseconds(interval));
  }
  mCommands.Post(CommandQueue::kCaptureEnded);
  mPreviewRunning = false;
}

void SaveSource::ComposePreview() {
  vek::gfx::Image picture;
  const int slot = mComposite.AcquireWrite(mCompositeFormat, picture, false);
  if (slot < 0) return;
  std::vector<vek::gfx::TripleBuffer*> tiles;
  tiles.reserve(mWrappers.size());
  for (const auto& wrapper : mWrappers) tiles.push_back(&wrapper->mTiles);
  Compose(picture, mGrid, tiles);
  mComposite.Release(slot);
  vek::AutoLock lock(mFrameLock);
  ++mLatestFrame;
}

// ---- the consumer's side ----

void SaveSource::Shutdown() {
  mShutdownCalled = true;
  mCommandThread.MarkFinished();
  mCommands.Post(CommandQueue::kShutDown);
}

bool SaveSource::GetFormat(vek::gfx::ImageDescriptor& outDescriptor) {
  if (!mStarted.load(std::memory_order_acquire)) return false;
  outDescriptor = mCompositeFormat;
  return outDescriptor.mWidth != 0 && outDescriptor.mHeight != 0 && outDescriptor.mFormat != 0 &&
         outDescriptor.mStride > 0 && outDescriptor.mPixelAspect >= 0;
}

int SaveSource::GetLatestFrameNumber() {
  vek::AutoLock lock(mFrameLock);
  return mLatestFrame;
}

int SaveSource::ReadViews(std::vector<vek::gfx::Image>& outViews) {
  vek::AutoLock lock(mFrameLock);
  outViews.resize(1);
  mReadSlot = mComposite.AcquireRead(outViews[0], false);
  if (mReadSlot < 0) return -1;
  if (mReadSlot != mLastReadSlot) mLastReadSlot = mReadSlot;
  mLastRead = outViews[0];
  return mLatestFrame;
}

void SaveSource::ReleaseFrame() {
  vek::AutoLock lock(mFrameLock);
  if (mReadSlot >= 0) mComposite.Release(mReadSlot);
  mReadSlot = -1;
}

bool SaveSource::GetFrame(vek::gfx::Image& outImage) {
  vek::AutoLock lock(mFrameLock);
  if (mLastReadSlot >= 0 && mLastReadSlot < vek::gfx::TripleBuffer::mNumBuffers) outImage = mLastRead;
  vek::gfx::ImageDescriptor format = outImage.GetDescriptor();
  return format.mWidth != 0 && format.mHeight != 0 && format.mFormat != 0 && format.mStride > 0 &&
         format.mPixelAspect >= 0;
}

void SaveSource::SetRate(double inRate) {
  mCommands.Post(inRate > 1e-6 ? CommandQueue::kPlay : CommandQueue::kPause);
}

std::unique_ptr<FrameSource> CreateSaveSource(const SourceURI& inLocator) {
  auto source = std::make_unique<SaveSource>(inLocator);
  source->Start();
  return source;
}

void RegisterSaveSource() { RegisterSourceClass("SaveSource", CreateSaveSource); }

}  // namespace lumora
