#include "unit_webcam_service/render/FontCache.h"
#include "unit_webcam_service/render/GfxFont.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// A fontconfig that knows no font folder: no face at all can be had.
TEST(FontAbsentTest, GetAnswersNullWhenThereIsNoFontAtAll) {
  const std::string path = ::testing::TempDir() + "/no-fonts.conf";
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n", file);
  std::fclose(file);
  setenv("FONTCONFIG_FILE", path.c_str(), 1);
  EXPECT_EQ(lumora::GfxFont::Get(vek::MBString("Segoe UI"), 12, 1), nullptr);
  EXPECT_EQ(lumora::GfxFont::Get(vek::MBString("DejaVu Sans"), 12, 0), nullptr);
  EXPECT_EQ(lumora::FontCache::Instance().GetFontCount(), 0u);
}
