// A frame source that plays a frame-sequence file (".seq") as a timeline: the frame the timeline's
// clock points at is read from the file on a playback thread, and all of its images (a colour view,
// a depth view, ...) are handed out as the views of one frame.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/sources/AnimatedSourceImpl.h"
#include "unit_webcam_service/sources/FrameSequence.h"
#include "unit_webcam_service/sources/MovieSource.h"
#include "vek/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace lumora {

class FrameSequenceSource : public AnimatedSourceImpl, public MovieSource {
public:
  explicit FrameSequenceSource(const SourceURI& inLocator);
  ~FrameSequenceSource() override;

  // Opens the file, loads its first frame and starts playback (state 4), or state 3 when the file
  // cannot be played. Called once, right after construction.
  void Open();

  // vek::PropertyHandler
  vek::Variant GetProperty(uint32_t inId) override;
  bool IsPropertySet(uint32_t inId, int inKinds) override;

  // FrameSource
  void Shutdown() override;
  MovieSource* AsMovieSource() override { return this; }
  AnimatedSource* AsAnimatedSource() override { return this; }
  bool GetFormat(vek::gfx::ImageDescriptor& outDescriptor) override;
  void GetLayout(vek::gfx::StereoLayout& ioLayout, bool& outLayoutKnown, bool& outSecondViewIsDepth,
                 int& outViewCount) override;
  int GetViewKind(int inView) override;
  int GetLatestFrameNumber() override;
  int ReadViews(std::vector<vek::gfx::Image>& outViews) override;
  bool GetFrame(vek::gfx::Image& outImage) override;
  // The delivered frame stays shared until the next read replaces it.
  void ReleaseFrame() override {}
  bool IsDynamic() override { return true; }

  // AnimatedSource: never recording; the value query answers the file's first frame number.
  bool IsRecording() override { return false; }
  int QueryValue() override;

  // MovieSource: only the counters.
  void SetVolume(double) override {}
  bool GetMovieInfo(FrameStatistics& outStatistics) override;
  bool GetStreamInfo(PinConnectionInfo&) override { return false; }
  void SetZeroCopy(bool) override {}
  bool GetBufferState(int&, int&) override { return false; }
  bool GetBufferingProgress(double&, vek::Duration&) override { return false; }

  // How often the playback thread looks at the clock while nothing changes.
  static constexpr int kIdlePollMs = 5;

protected:
  // Ends the playback thread and waits until it has; a class derived from this one calls it first
  // in its own destructor, while the thread may still call into it.
  void StopPlayback();

private:
  // One frame read from the file; readers share it, and their images share its pixels.
  struct SequenceFrame {
    int mIndex = 0;  // from the file's first frame
    std::vector<vek::gfx::Image> mViews;
  };
  using FramePtr = std::shared_ptr<const SequenceFrame>;

  void PlaybackLoop();
  // Reads a frame into the current one. A frame with a picture refused for its size is left out
  // whole and not read again while the source lives (each read would open its files anew, only to
  // be refused again): false then, and the first time with the size refused.
  bool LoadFrame(int inIndex, uint64_t& outRefusedWidth, uint64_t& outRefusedHeight);
  // The current frame becomes the delivered one (counted once); null when none was ever loaded.
  FramePtr TakeCurrentFrame();

  // The file opened here when the caller opened none; the sequence reads it by its descriptor.
  std::shared_ptr<const OpenedFile> mOwnFile;
  // Read only by the playback thread once that runs; its header values never change after opening.
  std::unique_ptr<FrameSequence> mSequence;
  // The frames left out for a picture refused for its size; Open, then the playback thread alone.
  std::set<int> mRefusedFrames;
  vek::Thread mPlaybackThread{vek::Thread::kInfinite};
  std::atomic<bool> mRun{false};
  std::atomic<bool> mRunning{false};
  // Under the timeline lock.
  FramePtr mCurrentFrame;
  FramePtr mDeliveredFrame;
  FrameStatistics mStatistics;
};

std::unique_ptr<FrameSource> CreateFrameSequenceSource(const SourceURI& inLocator);
// Installs CreateFrameSequenceSource as the factory's "FrameSequence" class.
void RegisterFrameSequenceSource();

}  // namespace lumora
