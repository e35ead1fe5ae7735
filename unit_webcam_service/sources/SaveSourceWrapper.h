// One source wrapped by a recording source: the source, its newest frame scaled to its tile, and
// the sequence file of its current recording session.
#pragma once

#include "unit_webcam_service/sources/FrameSequence.h"
#include "unit_webcam_service/sources/SaveSource.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace lumora {

class SaveSource::SourceWrapper {
public:
  // The document's values every wrapper shares.
  struct Settings {
    std::string mDest;
    std::string mExt;
    std::string mPrefix;
    int mDigits = 4;
    uint64_t mMemoryLimit = 0;  // bytes
    int mSaveThreads = 2;
  };

  // How many session numbers past the one asked for are tried when sequence files of those
  // sessions exist already.
  static constexpr int kSessionTries = 1000;

  SourceWrapper(const vek::Variant& inEntry, const Settings& inSettings);
  // Lets the sequence's writer finish the frames it holds before the file is closed.
  ~SourceWrapper();

  // Hands a frame to the session's sequence (opening it with the session's first frame); false
  // when the sequence refuses it or there is none.
  bool WriteFrame(const std::vector<vek::gfx::Image>& inViews, int inSession, double inNowMs);
  bool IsOverTimeLimit(int inLimitSeconds) const;

  // The next session number for the sequence files already in the folder.
  static int NextSessionNumber(const std::string& inDest, const std::string& inPrefix);

  std::atomic<FrameSource*> mSource{nullptr};  // owned; deleted in its state-6 notification
  std::string mUri;
  std::string mName;
  Settings mSettings;
  std::atomic<double> mFrameRate{0.0};
  vek::gfx::TripleBuffer mTiles{1};
  // Taken by every frame delivery: the fields below change only under it.
  std::mutex mDeliveryLock;
  int mLastFrameNumber = -1;
  int mFramesWritten = 0;
  int mCurrentSession = -1;
  double mSessionStart = 0.0;  // milliseconds
  std::unique_ptr<FrameSequence> mSequence;

private:
  void StartSequence(int inSession, size_t inViewCount);
};

}  // namespace lumora
