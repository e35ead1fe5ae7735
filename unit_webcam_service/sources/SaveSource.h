// A frame source that wraps several other frame sources, named in a configuration document (the
// locator's path): it shows the newest frame of each as one tile of a composite "RGB" picture, its
// own frames (a live preview at the preview rate), and while it records (Play; Pause stops) it
// writes every frame of every wrapped source into one frame-sequence file per source and session.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/TripleBuffer.h"
#include "unit_webcam_service/sources/AnimatedSourceImpl.h"
#include "unit_webcam_service/sources/CommandQueue.h"
#include "vek/CriticalSection.h"
#include "vek/Thread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace lumora {

// What a save source fails with: a locator of its list that is not valid, a list without any.
inline constexpr uint32_t ecSSInvalidSourceURI = 0x40370502;
inline constexpr uint32_t ecSSNoSources = 0x40370503;

class SaveSource : public AnimatedSourceImpl {
public:
  class SourceWrapper;

  // The composite's grid and tile size.
  struct Grid {
    int mColumns = 0;
    int mRows = 0;
    int mTileWidth = 0;
    int mTileHeight = 0;
  };

  // The aspect the tile size is derived with (not quite 16/9).
  static constexpr double kTileAspect = 1.7777;
  static constexpr int kDefaultPreviewIntervalMs = 33;

  explicit SaveSource(const SourceURI& inLocator);
  ~SaveSource() override;

  // Starts the command thread, which reads the configuration and opens the wrapped sources. Called
  // once, right after construction.
  void Start();

  // FrameSource
  void Shutdown() override;
  bool GetFormat(vek::gfx::ImageDescriptor& outDescriptor) override;
  int GetLatestFrameNumber() override;
  int ReadViews(std::vector<vek::gfx::Image>& outViews) override;
  void ReleaseFrame() override;
  bool GetFrame(vek::gfx::Image& outImage) override;
  bool IsDynamic() override { return false; }

  // AnimatedSource: a positive rate starts a recording session, any other stops it; the rate
  // itself follows the recording (1 while recording, else 0).
  void SetRate(double inRate) override;
  bool IsRecording() override { return mRecording.load(); }
  // Not a playback.
  bool QueryFlag() override { return false; }

  // The grid for n sources and the document's values (0 = derived). False when n is 0 or a tile
  // or the composite would be empty or larger than kCompositeMaxSide on a side.
  static bool ComputeGrid(int inSources, int inColumns, int inRows, int inTileWidth, int inTileHeight, Grid& outGrid);
  // The size of a w x h picture fitted into a tile, keeping its aspect.
  static void FitToTile(int inWidth, int inHeight, int inTileWidth, int inTileHeight, int& outWidth, int& outHeight);
  // The preview's interval for a "previewfps" value.
  static int PreviewIntervalMs(int inFramesPerSecond);
  // Scales a picture into a tile picture (fitted, "RGB"), as every source frame is; false when it
  // cannot be converted or the fitted size is empty.
  static bool ScaleToTile(const vek::gfx::Image& inView, int inTileWidth, int inTileHeight,
                          vek::gfx::TripleBuffer& ioTiles);
  // Clears the composite and copies the newest picture of each tile buffer into its cell, centred.
  static void Compose(vek::gfx::Image& ioComposite, const Grid& inGrid,
                      const std::vector<vek::gfx::TripleBuffer*>& inTiles);

protected:
  // Ends the command and preview threads (shutting down first when the owner did not) and waits
  // for them; a class derived from this one calls it first in its own destructor.
  void StopThreads();

  // Milliseconds on the recording clock (the timer queue's); tests put their own clock here.
  virtual double NowMs();

private:
  void Run();
  void Initialise();
  void ProcessCommand(int inCommand);
  void PreviewLoop();
  void ComposePreview();
  void StopSources();
  void StopRecording();
  void ReportError(uint32_t inCode, const vek::Variant& inDetails = vek::Variant());
  void ReportInvalidSource(SourceWrapper* inWrapper);
  void OpenWrapper(SourceWrapper* inWrapper);
  // A wrapped source's observer and frame callback.
  void OnSourceState(SourceWrapper* inWrapper);
  void OnSourceFrame(SourceWrapper* inWrapper);

  vek::CriticalSection mSourcesLock;  // the wrapped sources' pointers while they change
  vek::CriticalSection mFrameLock;    // the newest composite number and the read slots
  vek::gfx::TripleBuffer mComposite{1};
  vek::gfx::ImageDescriptor mCompositeFormat;  // written before mStarted is set
  std::atomic<bool> mStarted{false};
  bool mPreviewEnabled = false;
  int mReadSlot = 0;
  int mLastReadSlot = -1;
  vek::gfx::Image mLastRead;  // the picture of the last read slot
  int mLatestFrame = -1;
  CommandQueue mCommands;
  vek::Thread mCommandThread{vek::Thread::kInfinite};
  std::atomic<bool> mCommandRunning{false};
  vek::Thread mPreviewThread{vek::Thread::kInfinite};
  std::atomic<bool> mPreviewRunning{false};
  std::atomic<bool> mPreviewStop{false};
  std::atomic<bool> mShutdownCalled{false};
  std::atomic<bool> mRecording{false};
  std::atomic<int> mSession{0};
  // Read on the command thread before the preview and delivery threads use them.
  int mPreviewRate = 30;
  Grid mGrid;
  int mCaptureTimeLimit = 120;  // seconds
  std::vector<std::unique_ptr<SourceWrapper>> mWrappers;
  std::mutex mStatusLock;
  vek::Status mStatus;
};

std::unique_ptr<FrameSource> CreateSaveSource(const SourceURI& inLocator);
// Installs CreateSaveSource as the factory's "SaveSource" class.
void RegisterSaveSource();

}  // namespace lumora
