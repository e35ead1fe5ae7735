// Overlay elements drawn row by row against the per-pixel rule: each target pixel whose element
// mask is not transparent becomes mask x texture >> 8 per colour channel, with the texture
// repeating every 256 columns and rows; alpha and transparent pixels stay. Odd widths, runs that
// cross the texture's wrap and cuts by the clip, for the four-byte and three-byte pixel kinds.
#include "unit_webcam_service/render/CPUGUIRenderer.h"
#include "unit_webcam_service/render/GUIRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using vek::gfx::GUIRenderer;
using vek::gfx::Image;

namespace {

uint32_t Next(uint32_t& ioSeed) {
  ioSeed = ioSeed * 1664525u + 1013904223u;
  return ioSeed >> 24;
}

Image NoiseImage(uint32_t inWidth, uint32_t inHeight, int32_t inFormat, int inBytes, uint32_t inSeed) {
  Image image(inWidth, inHeight, inFormat);
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (uint32_t x = 0; x < inWidth * uint32_t(inBytes); ++x) row[x] = uint8_t(Next(inSeed));
  }
  return image;
}

struct PixelKind {
  int packed;      // the renderer's pixel type
  int32_t format;  // the target's format
  int bytes;
  int red, green, blue;  // byte positions in a target pixel
};

struct Case {
  int type;
  vek::Rect rect;
  vek::Rect clip;
};

}  // namespace

TEST(GUIElementDrawTest, RowsMatchThePerPixelRule) {
  const PixelKind kinds[] = {{8, vek::gfx::PixelFormat_BGRA, 4, 2, 1, 0},
                             {1, vek::gfx::PixelFormat_RGBA, 4, 0, 1, 2},
                             {9, vek::gfx::PixelFormat_BGR, 3, 2, 1, 0}};
  const vek::Rect all{0, 0, 600, 40};
  const Case cases[] = {
      {6, {3, 2, 300, 29}, all},      // a mitred face, crossing the wrap at column 256
      {9, {250, 1, 287, 12}, all},    // 37 columns from 250: 6 before the wrap, 31 after
      {14, {17, 3, 48, 34}, all},     // a ring: transparent corners and centre stay
      {16, {100, 0, 131, 31}, all},   // the ring's other quarter
      {2, {5, 4, 518, 9}, all},       // one-column mask over two wraps
      {4, {7, 0, 38, 39}, all},       // one-row mask
      {1, {1, 1, 10, 3}, all},        // one texel of mask
      {20, {0, 0, 599, 40}, all},     // a flat face across the whole target but one column
      {7, {40, 5, 331, 25}, {0, 0, 301, 21}},  // cut by the clip on the right and at the bottom
      // Cut on the left and at the top: the mask is read where the element's own rectangle puts it.
      {6, {40, 5, 331, 25}, {61, 9, 600, 40}},
      {9, {-20, -6, 30, 30}, all},             // partly off the target
      {2, {5, 4, 518, 30}, {0, 11, 600, 40}},  // one-column mask cut at the top
      {4, {7, 0, 38, 39}, {19, 0, 600, 40}},   // one-row mask cut on the left
  };
  for (const PixelKind& kind : kinds) {
    for (const Case& c : cases) {
      std::unique_ptr<GUIRenderer> renderer(GUIRenderer::Create(kind.packed));
      ASSERT_TRUE(renderer);
      const Image texture = NoiseImage(256, 256, vek::gfx::PixelFormat_RGB, 3, 7u + uint32_t(c.type));
      ASSERT_TRUE(renderer->SetTexture(texture));
      Image target = NoiseImage(600, 40, kind.format, kind.bytes, 99u + uint32_t(c.type));
      const Image before = NoiseImage(600, 40, kind.format, kind.bytes, 99u + uint32_t(c.type));
      renderer->Begin(2, all, &target);
      renderer->SetClip(c.clip);
      vek::Rect rect = c.rect;
      ASSERT_TRUE(renderer->DrawElement(&rect, c.type));

      // The mask as the element's shape gives it: one column, one row or one texel for the flat
      // bevel kinds, the whole rectangle otherwise.
      int maskWidth = c.rect.Width(), maskHeight = c.rect.Height();
      if (c.type == 1) maskWidth = maskHeight = 1;
      if (c.type == 2 || c.type == 3) maskWidth = 1;
      if (c.type == 4 || c.type == 5) maskHeight = 1;
      const Image mask = vek::gfx::MakeElementBitmap(maskWidth, maskHeight, c.type, 2);
      const vek::Rect drawn{std::max(c.rect.x0, c.clip.x0), std::max(c.rect.y0, c.clip.y0),
                            std::min(c.rect.x1, c.clip.x1), std::min(c.rect.y1, c.clip.y1)};
      EXPECT_EQ(rect.x0, drawn.x0);
      EXPECT_EQ(rect.y0, drawn.y0);
      EXPECT_EQ(rect.x1, drawn.x1);
      EXPECT_EQ(rect.y1, drawn.y1);
      int changed = 0;
      for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 600; ++x) {
          const uint8_t* got = target.GetRow(y) + kind.bytes * x;
          const uint8_t* old = before.GetRow(y) + kind.bytes * x;
          uint8_t want[4] = {old[0], old[1], old[2], kind.bytes == 4 ? old[3] : uint8_t(0)};
          if (x >= drawn.x0 && x < drawn.x1 && y >= drawn.y0 && y < drawn.y1) {
            const uint8_t* m =
                mask.GetRow(maskHeight == 1 ? 0 : y - c.rect.y0) + 4 * (maskWidth == 1 ? 0 : x - c.rect.x0);
            const uint8_t* t = texture.GetRow(y & 255) + 3 * (x & 255);
            if (m[3] != 0) {
              want[kind.red] = uint8_t((m[0] * t[0]) >> 8);
              want[kind.green] = uint8_t((m[1] * t[1]) >> 8);
              want[kind.blue] = uint8_t((m[2] * t[2]) >> 8);
            }
          }
          bool same = true;
          for (int b = 0; b < kind.bytes; ++b) same = same && got[b] == want[b];
          changed += std::memcmp(got, old, size_t(kind.bytes)) != 0;
          if (!same) {
            ADD_FAILURE() << "pixel kind " << kind.packed << ", element " << c.type << ": (" << x << ", " << y
                          << ") differs";
            y = 40;
            break;
          }
        }
      }
      EXPECT_GT(changed, 0) << "pixel kind " << kind.packed << ", element " << c.type;
    }
  }
}
