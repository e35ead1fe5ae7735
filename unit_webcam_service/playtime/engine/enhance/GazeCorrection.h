// The enhancement stage for gaze correction (EnhanceMode 10): it turns the face landmarks that a
// depth camera's face tracking delivers with each frame (slot image 1, a "FACE" record) into a
// relief of the face in the result image: a fixed triangle mesh over the landmarks, highest at the
// nose and zero along the outline and forehead, softened by a small Gaussian blur. Without a usable
// record the result is all 0.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/PlayTimeParams.h"
#include "unit_webcam_service/playtime/core/PlayTimeProcess.h"

#include <cstddef>
#include <cstdint>

namespace vek::gfx {

class GazeCorrection : public lumora::PlayTimeProcess {
public:
  // The record's row: slot images of another width carry no record.
  static constexpr int32_t kRecordWidth = 5760;
  static constexpr int32_t kLandmarkCount = 78;
  // The only height profile the stage uses.
  static constexpr int32_t kProfile = 3;

  // A mesh vertex in result pixels with its height.
  struct Vertex {
    float mX;
    float mY;
    float mHeight;
  };

  explicit GazeCorrection(const lumora::PlayTimeParams& inParams);

  int GetInputType(int inPixelType) override;
  PlayTimeProcess* Reconfigure(const lumora::PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(lumora::PlayTimeContext& ioContext) override;
  bool NeedsHistory(int inIndex) override;
  bool Wants(int inFeature) override;
  bool GetPreferredSize(int* outWidth, int* outHeight, lumora::PlayTimeContext& ioContext) override;

  // Draws the mesh of a record of inSize bytes into ioImage (one byte per pixel), keeping the larger
  // height at every pixel. A wrong magic or count, a record too short or a coordinate that is not
  // finite draws nothing.
  static void DrawFaceMesh(const uint8_t* inRecord, size_t inSize, int32_t inProfile, Image& ioImage);
  // Fills one triangle, interpolating the heights; only pixels below the height drawn change.
  static void FillTriangle(const Vertex& inA, const Vertex& inB, const Vertex& inC, Image& ioImage);

private:
  void DrawRelief(lumora::PlayTimeContext& ioContext);

  lumora::PlayTimeParams mParams;
  int32_t mProfile = kProfile;
};

}  // namespace vek::gfx
