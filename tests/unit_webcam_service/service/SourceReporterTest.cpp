#include "unit_webcam_service/service/SourceReporter.h"

#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lumora::SourceReporter;

// Every movie file the handler files play is named a movie file; what no handler takes is a file.
TEST(SourceReporter, NamesTheKindOfEachLocator) {
  const struct {
    const char* locator;
    const char* kind;
  } cases[] = {
      {"/films/talk.asf", "movie file"}, {"/films/talk.WMV", "movie file"}, {"/films/talk.ts", "movie file"},
      {"/films/talk.webm", "movie file"}, {"/pictures/spin.gif", "file"}, {"capture://Cam", "camera device"},
      {"gen://green", "generated picture"}, {"", "no camera"},
  };
  for (const auto& c : cases) EXPECT_EQ(SourceReporter::KindOf(vek::MBString(c.locator)), c.kind) << c.locator;
}

// A file no source takes: the reason lists what is played, pictures among them, and names the file's
// own extension as not among them.
TEST(SourceReporter, AFileNoSourceTakesIsToldWhatIsPlayed) {
  const std::string gif = SourceReporter::NotMadeReason(vek::MBString("/pictures/spin.gif"));
  EXPECT_EQ(gif.find("not pictures"), std::string::npos) << gif;
  for (const char* named : {"movies (avi, ", "asf)", "photos (png, jpg, ", "(seq)", "and .gif is not among them"})
    EXPECT_NE(gif.find(named), std::string::npos) << named << " in: " << gif;
  const std::string bare = SourceReporter::NotMadeReason(vek::MBString("/pictures/spin"));
  EXPECT_NE(bare.find("a file without an extension is none of them"), std::string::npos) << bare;
}

TEST(SourceReporter, SpellsTheGreyAndAlphaFormatsRightInItsLines) {
  using vek::gfx::ImageDescriptor;
  EXPECT_EQ(SourceReporter::FormatNameOf(ImageDescriptor(4, 4, vek::gfx::PixelFormat_GreyAlpah8)), "GreyAlpha8");
  EXPECT_EQ(SourceReporter::FormatNameOf(ImageDescriptor(4, 4, vek::gfx::PixelFormat_GreyAlpah32f)), "GreyAlpha32f");
  EXPECT_EQ(SourceReporter::FormatNameOf(ImageDescriptor(4, 4, vek::gfx::PixelFormat_RGB)), "RGB");
}

}  // namespace
