// A BGRA device that counts the texture calls fonts make.
#pragma once

#include "unit_webcam_service/render/MyCPU3D.h"
#include "unit_webcam_service/render/PackedPixel.h"

#include <vector>

class CountingDevice : public lumora::MyCPU3D<lumora::PackedPixel<8>> {
public:
  bool UploadTexture(int inTextureId, const vek::gfx::Image& inImage) override {
    uploads.push_back(inTextureId);
    return MyCPU3D::UploadTexture(inTextureId, inImage);
  }
  void ReleaseTexture(int inTextureId) override { releases.push_back(inTextureId); }
  bool DrawGlyphRun(int inTextureId, int inCount, int inX, int inY, const vek::gfx::IntRect* inRects,
                    const vek::Colour* inColour) override {
    ++runs;
    glyphs += inCount;
    return MyCPU3D::DrawGlyphRun(inTextureId, inCount, inX, inY, inRects, inColour);
  }
  std::vector<int> uploads;
  std::vector<int> releases;
  int runs = 0;
  int glyphs = 0;
};
