// The engine's own profile scopes over a stretch of frames: from Start on, the profiler records the
// calling thread's scopes (the pool's workers count below the scope that holds the pool); Collect
// gives, per scope path, the mean wall and processor milliseconds per frame.
#pragma once

#include <string>
#include <vector>

namespace vek::tools {

class StageTimes {
public:
  struct Scope {
    std::string mPath;  // names from the outermost scope, joined by "/"
    int mDepth = 0;     // 0 for an outermost scope
    double mWallMs = 0.0;
    double mProcessorMs = 0.0;
  };

  // Starts recording afresh on the calling thread.
  void Start();
  // Stops recording; the scopes entered since Start, parents before their children, each divided
  // by the frame count.
  std::vector<Scope> Collect(int inFrames);
};

}  // namespace vek::tools
