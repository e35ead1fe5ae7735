// Any bytes as a depth camera's face-landmark record in slot image 1 of the gaze correction stage,
// drawn into a result of a size the first two bytes choose; with the third byte odd the record's
// magic and count are made valid, so the coordinates themselves are fuzzed.
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/enhance/GazeCorrection.h"
#include "unit_webcam_service/playtime/engine/enhance/EnhanceModes.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize < 3) return 0;
  const int width = 1 + inData[0] % 96, height = 1 + inData[1] % 64;
  const bool stamp = (inData[2] & 1) != 0;
  inData += 3;
  inSize -= 3;
  vek::gfx::Image record(uint32_t(vek::gfx::GazeCorrection::kRecordWidth), 1, vek::gfx::PixelFormat_UInt8);
  uint8_t* bytes = record.GetWritableRow(0);
  std::memset(bytes, 0, size_t(vek::gfx::GazeCorrection::kRecordWidth));
  std::memcpy(bytes, inData, std::min(inSize, size_t(vek::gfx::GazeCorrection::kRecordWidth)));
  if (stamp) {
    const int32_t count = vek::gfx::GazeCorrection::kLandmarkCount;
    std::memcpy(bytes, "FACE", 4);
    std::memcpy(bytes + 140, &count, 4);
  }

  // The raw bytes as a record of their own length.
  vek::gfx::Image direct(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
  direct.Clear();
  vek::gfx::GazeCorrection::DrawFaceMesh(inData, inSize, vek::gfx::GazeCorrection::kProfile, direct);

  lumora::PlayTimeParams params;
  params.mEnhanceMode = lumora::EnhanceMode_GazeCorrection;
  vek::gfx::GazeCorrection stage(params);
  lumora::PlayTimeContext context;
  context.mProcessingWidth = width;
  context.mProcessingHeight = height;
  context.mMatte = vek::gfx::Image(uint32_t(width), uint32_t(height), vek::gfx::PixelFormat_UInt8);
  context.mSideImages[1] = record;
  stage.Process(context);
  return 0;
}
