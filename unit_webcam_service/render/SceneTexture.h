// A texture of a scene model: its image, decoded from bytes the model document carries or loaded
// from a file named beside the photo, and the counters a renderer uses to notice changes.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/ByteBuffer.h"
#include "vek/MBString.h"
#include "vek/Path.h"

#include <cstdint>

namespace vek::gfx {

// The process-wide counter that models and texture entries take their ids from (starts at 1).
int32_t NextSceneResourceId();

struct SceneTexture {
  SceneTexture();

  MBString name;
  Image image;
  int32_t id;
  int32_t version = 1;

  // Sets the name and loads the file inName from inFolder into the image; the version counts every
  // attempt. Names come from photo files, so only a relative name without ".." components is
  // opened, and only inside inFolder; any other leaves the image empty.
  void Load(const MBString& inName, const Path& inFolder);
  // The image decoded from bytes of an image format code; empty when they do not decode.
  void Decode(int inFormat, const ByteBuffer& inBytes);
  // Flips the image's bottom-up flag; the new value.
  bool ToggleBottomUp();

  // Whether a texture name may be opened: relative, and no component is "..".
  static bool IsSafeName(const MBString& inName);
};

}  // namespace vek::gfx
