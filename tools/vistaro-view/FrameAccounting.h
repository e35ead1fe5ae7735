// What the picture numbers and drop counts of the frames a client received say, in order of
// arrival. The camera numbers its pictures and counts, per stream, the pictures it made that the
// stream did not deliver; both start before the client's first frame, so drops count only from
// that frame on. Numbers that go back mean the camera's numbering started again (its service
// restarted): a new run of numbers begins, and its own drop count is counted from its first frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumora::view {

class FrameAccounting {
public:
  // A run of increasing picture numbers.
  struct Run {
    int64_t mFirst = 0;
    int64_t mLast = 0;
    int64_t mFrames = 0;
  };

  // One frame as received; inHasInfo is false when the frame carried no numbers.
  void Add(int64_t inPictureNumber, int64_t inDropCount, bool inHasInfo);

  // Frames given to Add, and those of them that carried numbers.
  int64_t Frames() const { return mFrames; }
  int64_t NumberedFrames() const { return mNumbered; }
  const std::vector<Run>& Runs() const { return mRuns; }
  // Times the numbering started again.
  int64_t Restarts() const { return mRuns.empty() ? 0 : static_cast<int64_t>(mRuns.size()) - 1; }
  // Pictures the camera made after the first frame received (of each run) that did not arrive.
  int64_t Drops() const { return mDrops; }

  // "10 to 159"; after restarts "10 to 159, restart, 0 to 300"; "none" without numbered frames.
  std::string PicturesText() const;

private:
  int64_t mFrames = 0;
  int64_t mNumbered = 0;
  int64_t mDrops = 0;
  int64_t mLastDropCount = 0;
  std::vector<Run> mRuns;
};

}  // namespace lumora::view
