// The property ids every frame source knows, and the three fixed id sets (kind 1 readable, kind 2
// writable, kind 4 actions) built from one table.
#pragma once

#include "vek/PropertyHandler.h"

#include <cstdint>

namespace lumora {

enum SourcePropertyId : uint32_t {
  kPropFrameSceneDepth = 0xe5495f16,
  kPropFrameInFront = 0xa3314dcc,
  kPropFrameParallax = 0x26c964cd,
  kPropFramePreset = 0x2a1f8ddb,
  kPropNextSceneStart = 0x5c65ea16,
  kPropSceneEnd = 0xbd060e33,
  kPropCutAfter = 0x246f7261,
  kPropCutBefore = 0x399cbe7c,
  kPropScenes = 0x9600d6d2,
  kPropCuts = 0xd571f1fc,
  kPropCutsVersion = 0xdabdfbda,
  kPropPresetsVersion = 0xe059c06b,
  kPropPresetSceneDepth = 0x65425cf5,
  kPropPresetInFront = 0xbc689cc6,
  kPropThumbnailFolder = 0xdbe0d47f,
  kPropLayout = 0x8f49654f,
  kPropStoredLayout = 0x75c0072c,
  kPropAddCut = 0xe603df27,
  kPropEraseScenes = 0x7230de7a,
  kPropDepthWanted = 0x9820013e,
  kPropSecondDepthWanted = 0xa72cbf90,
  kPropDepthWidth = 0x8f4330d1,
  kPropDepthHeight = 0xb91c36b7,
  kPropSaveThumbnail = 0xd98abc83,
  kPropMediaInfoRedo = 0x82ac0fa2,
  kPropMediaInfoUndo = 0x305f87e8,
  // Whether a frame sequence's frames were recorded independently of each other (its custom data).
  kPropIndependentFrames = 0x7c4338bf,
};

// The fixed set of a kind (1, 2 or 4); the empty set for any other kind.
const vek::PropertyHandler::IdSet& SourcePropertyIds(int inKind);

// True for the four depth request ids that only the depth camera accepts.
bool IsDepthRequestProperty(uint32_t inId);

}  // namespace lumora
