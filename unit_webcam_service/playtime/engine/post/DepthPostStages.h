// The depth post-processing stages: depth filter, deramp, remap and foreground motion.
#pragma once

namespace lumora {

class PlayTimeParams;
class PlayTimeProcess;

// New stages owned by the caller.
PlayTimeProcess* CreateDepthFilterStage(const PlayTimeParams& inParams, int inWidth, int inHeight);
PlayTimeProcess* CreateDepthDeramp(const PlayTimeParams& inParams, int inWidth, int inHeight);
PlayTimeProcess* CreateDepthRemap(const PlayTimeParams& inParams, int inWidth, int inHeight);
PlayTimeProcess* CreateForegroundMotion(const PlayTimeParams& inParams);

}  // namespace lumora
