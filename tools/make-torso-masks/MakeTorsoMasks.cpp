// Writes the torso masks as a C++ source of PNG bytes:
//   make-torso-masks <output.cpp>
// Each mask is a head-and-shoulders silhouette measured in face widths u around the face centre:
// an elliptic head a little wider than the face, a neck, and shoulders whose round top widens into
// a body that runs to the bottom. Pixels are the covered fraction of a 4 x 4 grid of samples, so the
// outline is soft.
#include "unit_webcam_service/io/PNGFile.h"

#include "vek/ByteBuffer.h"
#include "vek/PixelFormat.h"

#include <cstdio>
#include <string>

namespace {

struct MaskShape {
  int mWidth;
  int mHeight;
  double mFaceWidth;  // u, pixels
  double mCentreX;
  double mCentreY;
  double mShoulderHalfWidth;  // in u
};

// The mask geometry the templates assume: faces of 64 pixels at (128, 128) in the large masks, of 40
// at (80, 60) in the small one; the second large mask has broader shoulders.
constexpr MaskShape kShapes[] = {
    {256, 256, 64.0, 128.0, 128.0, 1.7},
    {256, 256, 64.0, 128.0, 128.0, 2.0},
    {160, 120, 40.0, 80.0, 60.0, 1.8},
};

bool Inside(const MaskShape& inShape, double inX, double inY) {
  const double u = inShape.mFaceWidth;
  const double x = (inX - inShape.mCentreX) / u;
  const double y = (inY - inShape.mCentreY) / u;
  // Head: hair above the face, chin a little below it.
  const double hx = x / 0.58;
  const double hy = (y + 0.12) / 0.78;
  if (hx * hx + hy * hy <= 1.0) return true;
  // Neck.
  if (x >= -0.32 && x <= 0.32 && y >= 0.3 && y <= 1.4) return true;
  // Shoulders: the top of an ellipse, then straight sides down to the bottom.
  const double shoulderTop = 1.05;
  const double a = inShape.mShoulderHalfWidth;
  const double b = 0.9;
  const double centre = shoulderTop + b;
  if (y >= centre) return x >= -a && x <= a;
  const double sx = x / a;
  const double sy = (y - centre) / b;
  return sx * sx + sy * sy <= 1.0;
}

vek::gfx::Image Draw(const MaskShape& inShape) {
  vek::gfx::Image image(uint32_t(inShape.mWidth), uint32_t(inShape.mHeight), vek::gfx::PixelFormat_UInt8);
  for (int y = 0; y < inShape.mHeight; ++y) {
    uint8_t* row = image.GetWritableRow(y);
    for (int x = 0; x < inShape.mWidth; ++x) {
      int covered = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) covered += Inside(inShape, x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0);
      }
      row[x] = uint8_t((covered * 255 + 8) / 16);
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-torso-masks <output.cpp>\n");
    return 2;
  }
  std::string text =
      "// Written by tools/make-torso-masks at build time.\n"
      "#include \"unit_webcam_service/playtime/torso/templates/TorsoMasks.h\"\n\n"
      "namespace vek::gfx {\n\nnamespace {\n\n";
  std::string table = "const EmbeddedTorsoMask kEmbeddedTorsoMasks[kTorsoMaskCount] = {\n";
  int index = 0;
  for (const MaskShape& shape : kShapes) {
    vek::ByteBuffer png(0u);
    if (!vek::gfx::EncodePNG(png, Draw(shape))) {
      std::fprintf(stderr, "make-torso-masks: mask %d does not encode\n", index);
      return 1;
    }
    text += "const uint8_t kMask" + std::to_string(index) + "[] = {";
    for (uint32_t i = 0; i < png.GetSize(); ++i) {
      text += (i % 24 == 0 ? "\n    " : " ") + std::to_string(png.GetData()[i]) + ",";
    }
    text += "\n};\n\n";
    table += "    {kMask" + std::to_string(index) + ", sizeof kMask" + std::to_string(index) + "},\n";
    ++index;
  }
  text += "}  // namespace\n\n" + table + "};\n\n}  // namespace vek::gfx\n";
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::fprintf(stderr, "make-torso-masks: cannot write %s\n", argv[1]);
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}
