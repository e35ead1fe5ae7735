// The content records a scene node can carry, one per content kind. Records of the kinds a node
// owns (text, point geometry, records, outline, image) are made and destroyed by the node; the
// others belong to the caller, who keeps them alive while a node refers to them.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/MBString.h"
#include "vek/Rect.h"

#include <cstdint>
#include <vector>

namespace lumora {
class GfxFont;
}

namespace vek::gfx {

// The content kind of a node (its mKind).
enum SceneKind : int32_t {
  kSceneNone = 0,
  kSceneText = 1,
  kSceneModel = 2,
  kSceneSlider = 3,
  kSceneButton = 4,
  kSceneImageElement = 5,
  kScenePoints = 6,
  kSceneRecords = 7,
  kSceneOutline = 8,
  kSceneObjectRef = 9,
  kSceneFileImage = 10,
  kSceneSourceView = 11,
  kSceneUserContent = 12,
  kSceneImage = 13,
};

// Bits of the state word a node may refer to.
enum SceneState : uint32_t { kSceneStateHidden = 1u, kSceneStatePressed = 2u };

struct Point3f {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct NineWordRecord {
  uint32_t words[9] = {};
};

// Text lines drawn with a font. The node holding it keeps one use of the font.
struct TextContent {
  std::vector<MBString> lines;
  lumora::GfxFont* font = nullptr;
  uint8_t alignment = 0;
  uint32_t value = 0;
};

struct SliderContent {
  Rect thumbRect;
  uint32_t trackImageId = 0;
  uint32_t thumbImageId = 0;
  bool barStyle = false;
};

struct ButtonContent {
  uint32_t imageId = 0;
  uint32_t pressedImageId = 0;
  uint32_t insetImageId = 0;
  uint32_t reserved = 0;
  // Drawn inside the node rectangle less 5 % of its size on each side.
  bool inset = false;
  // Non-zero: the image follows the view shift.
  uint32_t shifted = 0;
  // The image is a strip of nine views.
  bool multiView = false;
};

struct ImageElementContent {
  uint32_t imageId = 0;
  // Non-zero: a shadow is drawn and the image follows the view shift.
  uint32_t shadowAndShift = 0;
  bool multiView = false;
};

struct PointVertex {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double constant0 = 3.0;
  double constant1 = 1.0;
  int64_t constant2 = 0;
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  int32_t constant3 = 16;
  int32_t constant4 = 0;
  int64_t constant5 = 0;
};

struct PointBatch {
  MBString name;
  MBString group;
  int64_t reserved = 0;
  std::vector<PointVertex> vertices;
};

// Owns its batches while ownsBatches is set.
struct PointBatchList {
  bool ownsBatches = true;
  std::vector<PointBatch*> batches;

  PointBatchList() = default;
  PointBatchList(const PointBatchList&) = delete;
  PointBatchList& operator=(const PointBatchList&) = delete;
  ~PointBatchList() {
    if (ownsBatches)
      for (PointBatch* batch : batches) delete batch;
  }
};

// Owns its record array while ownsRecords is set.
struct RecordList {
  int32_t count = 0;
  NineWordRecord* records = nullptr;
  bool ownsRecords = true;

  RecordList() = default;
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;
  ~RecordList() {
    if (ownsRecords) delete[] records;
  }
};

struct OutlineContent {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;
  uint8_t flag0 = 0;
  uint8_t flag1 = 0;
  std::vector<Point3f> points;
};

// A picture held by the node itself; a pool id of 0 or more is given back to the image pool when
// the content goes.
struct ImageContent {
  int32_t poolId = -1;
  Image image;
};

}  // namespace vek::gfx
