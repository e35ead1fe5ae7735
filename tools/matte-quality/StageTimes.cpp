#include "tools/matte-quality/StageTimes.h"

#include "vek/Profiler.h"

#include <algorithm>

namespace vek::tools {

namespace {

void Gather(const ProfileNode& inNode, const std::string& inPath, int inDepth, double inFrames,
            std::vector<StageTimes::Scope>& ioScopes) {
  for (const auto& [name, child] : inNode.mChildren) {
    const std::string path = inPath.empty() ? name : inPath + "/" + name;
    if (child->mEntryCount > 0) {
      // Totals are in 100 ns units.
      ioScopes.push_back({path, inDepth, double(child->mWallTotal) * 1e-4 / inFrames,
                          double(child->mProcessorTotal) * 1e-4 / inFrames});
    }
    Gather(*child, path, inDepth + 1, inFrames, ioScopes);
  }
}

}  // namespace

void StageTimes::Start() {
  Profiler::ResetForTesting();
  Profiler::SetRecording(true, false);
}

std::vector<StageTimes::Scope> StageTimes::Collect(int inFrames) {
  Profiler::SetRecording(false, false);
  std::vector<Scope> scopes;
  if (const ProfileNode* root = Profiler::GetRoot(0)) Gather(*root, "", 0, double(std::max(inFrames, 1)), scopes);
  return scopes;
}

}  // namespace vek::tools
