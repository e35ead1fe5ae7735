// The diagnostic pictures a stage may show in place of its output, chosen by the "bgDebug" setting.
// Every stage and model that offers one keeps the code it parsed and compares it with these.
#pragma once

#include <cstdint>
#include <string>

namespace vek::gfx {

using BgDebugView = int32_t;

enum BgDebugViewCode : BgDebugView {
  BgDebug_None = 0,
  BgDebug_Background = 1,
  BgDebug_InputRes = 2,
  BgDebug_Test = 3,
  BgDebug_Torso = 4,
  BgDebug_Depth = 5,
  BgDebug_Groups = 6,
  BgDebug_BgTorso = 7,
  BgDebug_Noise = 8,
  BgDebug_Occlusion = 9,
  BgDebug_RawTorso = 10,
  BgDebug_BackgroundDiff = 11,
  BgDebug_MaxDepthTorso = 12,
  BgDebug_TorsoIndex = 13,
  BgDebug_TorsoIndexRand = 14,
  BgDebug_SegIndex = 15,
  BgDebug_SegIndexRand = 16,
  BgDebug_SegWeights = 17,
  BgDebug_SegRecon = 18,
  BgDebug_SegMotion = 19,
  BgDebug_RawDepth = 20,
  BgDebug_DepthHistogram = 21,
  BgDebug_DepthCutoff = 22,
  BgDebug_FilteredDepth = 23,
  BgDebug_DepthTrimap = 24,
  BgDebug_ForegroundEdges = 25,
  BgDebug_AdjustedTorsoScore = 26,
  BgDebug_AdjustedTorso = 27,
  BgDebug_GroundTruth = 28,
  BgDebug_GainTracker = 29,
  // 30 is never produced.
  BgDebug_TorsoLogic = 31,
};

// The code of the view whose name equals inName exactly (case and blanks count); 0 for any other
// text, "off" and the empty text included.
BgDebugView ParseBgDebug(const std::string& inName);

}  // namespace vek::gfx
