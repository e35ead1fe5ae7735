#include "unit_webcam_service/sources/SourcePropertyIds.h"

#include <iterator>

namespace lumora {

namespace {

struct PropertyKinds {
  uint32_t mId;
  int mKinds;
};

constexpr PropertyKinds kPropertyTable[] = {
    {kPropFrameSceneDepth, 1 | 2},   {kPropFrameInFront, 1 | 2},    {kPropFrameParallax, 1 | 2},
    {kPropFramePreset, 1 | 2},       {kPropNextSceneStart, 1},      {kPropSceneEnd, 1},
    {kPropCutAfter, 1},              {kPropCutBefore, 1},           {kPropScenes, 1},
    {kPropCuts, 1},                  {kPropCutsVersion, 1},         {kPropPresetsVersion, 1},
    {kPropPresetSceneDepth, 1 | 2},  {kPropPresetInFront, 1 | 2},   {kPropThumbnailFolder, 1},
    {kPropLayout, 1 | 2},            {kPropStoredLayout, 1 | 2},    {kPropAddCut, 2},
    {kPropEraseScenes, 2},           {kPropDepthWanted, 2},         {kPropSecondDepthWanted, 2},
    {kPropDepthWidth, 2},            {kPropDepthHeight, 2},         {kPropSaveThumbnail, 4},
    {kPropMediaInfoRedo, 4},         {kPropMediaInfoUndo, 4},
};

struct IdSets {
  vek::PropertyHandler::IdSet mReadable, mWritable, mActions;
  IdSets() {
    for (const PropertyKinds& entry : kPropertyTable) {
      if (entry.mKinds & 1) mReadable.insert(entry.mId);
      if (entry.mKinds & 2) mWritable.insert(entry.mId);
      if (entry.mKinds & 4) mActions.insert(entry.mId);
    }
  }
};

}  // namespace

const vek::PropertyHandler::IdSet& SourcePropertyIds(int inKind) {
  // Built once, safely, whichever thread asks first.
  static const IdSets sets;
  switch (inKind) {
    case 1: return sets.mReadable;
    case 2: return sets.mWritable;
    case 4: return sets.mActions;
    default: return vek::PropertyHandler::EmptyIdSet();
  }
}

bool IsDepthRequestProperty(uint32_t inId) {
  return inId == kPropDepthWidth || inId == kPropDepthWanted || inId == kPropSecondDepthWanted ||
         inId == kPropDepthHeight;
}

}  // namespace lumora
