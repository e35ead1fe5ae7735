#include "unit_webcam_service/playtime/core/BgDebugView.h"

#include <iterator>
#include <string_view>

namespace vek::gfx {

namespace {

struct BgDebugName {
  std::string_view mName;
  BgDebugView mCode;
};

// In the order the names are tried; as the comparison is exact the order decides nothing.
constexpr BgDebugName kBgDebugNames[] = {
    {"background", BgDebug_Background},
    {"test", BgDebug_Test},
    {"input res", BgDebug_InputRes},
    {"noise", BgDebug_Noise},
    {"torso", BgDebug_Torso},
    {"depth", BgDebug_Depth},
    {"bg/torso", BgDebug_BgTorso},
    {"groups", BgDebug_Groups},
    {"occlusion", BgDebug_Occlusion},
    {"raw torso", BgDebug_RawTorso},
    {"background diff", BgDebug_BackgroundDiff},
    {"max depth/torso", BgDebug_MaxDepthTorso},
    {"torso index", BgDebug_TorsoIndex},
    {"torso logic", BgDebug_TorsoLogic},
    {"torso index rand", BgDebug_TorsoIndexRand},
    {"seg index", BgDebug_SegIndex},
    {"seg index rand", BgDebug_SegIndexRand},
    {"seg weights", BgDebug_SegWeights},
    {"seg recon", BgDebug_SegRecon},
    {"seg motion", BgDebug_SegMotion},
    {"Raw Depth", BgDebug_RawDepth},
    {"Depth Histogram", BgDebug_DepthHistogram},
    {"Depth Cutoff", BgDebug_DepthCutoff},
    {"Filtered Depth", BgDebug_FilteredDepth},
    {"Depth Trimap", BgDebug_DepthTrimap},
    {"Foreground Edges", BgDebug_ForegroundEdges},
    {"Adjusted Torso Score", BgDebug_AdjustedTorsoScore},
    {"Adjusted Torso", BgDebug_AdjustedTorso},
    {"Ground Truth", BgDebug_GroundTruth},
    {"Gain Tracker", BgDebug_GainTracker},
};

}  // namespace

BgDebugView ParseBgDebug(const std::string& inName) {
  for (const BgDebugName& entry : kBgDebugNames) {
    if (entry.mName == inName) return entry.mCode;
  }
  return BgDebug_None;
}

}  // namespace vek::gfx
