#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "unit_webcam_service/sources/GeneratedSource.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "unit_webcam_service/sources/SourceFactory.h"
#include "unit_webcam_service/sources/SourceHandlerRegistry.h"
#include "vek/Registry.h"
#include "vek/Status.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lumora::testing {
namespace {

std::unique_ptr<FrameSource> Make(const std::string& inLocator) {
  return CreateGeneratedSource(SourceURI(vek::Path(vek::MBString(inLocator))));
}

std::array<uint8_t, 4> PixelAt(const vek::gfx::Image& inImage, int inX, int inY) {
  const uint8_t* p = inImage.GetRow(inY) + 4 * inX;
  return {p[0], p[1], p[2], p[3]};
}

using Bytes = std::array<uint8_t, 4>;

TEST(GeneratedSourceTest, TransparentSolidAtTheDefaultSize) {
  auto source = Make("gen://transparent");
  EXPECT_EQ(source->GetState(), kSourceRunning);
  vek::gfx::ImageDescriptor format;
  ASSERT_TRUE(source->GetFormat(format));
  EXPECT_EQ(format.mWidth, 1280u);
  EXPECT_EQ(format.mHeight, 720u);
  EXPECT_EQ(format.mFormat, vek::gfx::PixelFormat_RGBA);
  vek::gfx::Image frame;
  ASSERT_TRUE(source->GetFrame(frame));
  for (int y : {0, 359, 719})
    for (int x : {0, 640, 1279}) EXPECT_EQ(PixelAt(frame, x, y), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(source->GetLatestFrameNumber(), 0);
  EXPECT_FALSE(source->IsDynamic());
}

TEST(GeneratedSourceTest, CheckerboardFromTheHostRedAtTopLeft) {
  auto source = Make("gen://red,blue");
  std::vector<vek::gfx::Image> views;
  EXPECT_EQ(source->ReadViews(views), 0);
  ASSERT_EQ(views.size(), 1u);
  const Bytes red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  EXPECT_EQ(PixelAt(views[0], 0, 0), red);
  EXPECT_EQ(PixelAt(views[0], 15, 15), red);
  EXPECT_EQ(PixelAt(views[0], 16, 0), blue);
  EXPECT_EQ(PixelAt(views[0], 0, 16), blue);
  EXPECT_EQ(PixelAt(views[0], 16, 16), red);
  EXPECT_EQ(PixelAt(views[0], 1279, 719), blue);  // cell (79, 44): odd sum
  // Every read shares the one picture.
  vek::gfx::Image frame;
  source->GetFrame(frame);
  EXPECT_EQ(frame.GetPixels(), views[0].GetPixels());
}

TEST(GeneratedSourceTest, QueryKeysLaterOverridingEarlier) {
  auto source = Make("gen://red?w=10&height=6&h=4&c1=lime&colour2=blue&cw=5&rowh=2&rh=3");
  vek::gfx::Image frame;
  source->GetFrame(frame);
  ASSERT_EQ(frame.GetWidth(), 10u);
  ASSERT_EQ(frame.GetHeight(), 4u);  // "h" read after "height"
  const Bytes lime{0, 255, 0, 255}, blue{0, 0, 255, 255};
  EXPECT_EQ(PixelAt(frame, 4, 2), lime);
  EXPECT_EQ(PixelAt(frame, 5, 2), blue);
  EXPECT_EQ(PixelAt(frame, 0, 3), blue);  // "rh" read after "rowh"
  EXPECT_EQ(PixelAt(frame, 5, 3), lime);
}

TEST(GeneratedSourceTest, SettingsFromTheLocator) {
  const auto s = GeneratedSource::ReadSettings(vek::Path(vek::MBString("gen://nocolour,white,black?lay=lr&x=1")));
  EXPECT_EQ(s.mPattern, 0);  // three pieces: the whole text is colour 1, which does not read
  EXPECT_FLOAT_EQ(s.mColour1.mRed, 0.0f);
  EXPECT_EQ(s.mLayout, "lr");
  EXPECT_EQ(s.mWidth, 1280);
  const auto t = GeneratedSource::ReadSettings(vek::Path(vek::MBString("gen://white,nocolour")));
  EXPECT_EQ(t.mPattern, 0);  // an unreadable second colour keeps the solid pattern
  EXPECT_FLOAT_EQ(t.mColour1.mRed, 1.0f);

  // The texts that read as no colour are listed for a caller that refuses them, wherever they stood.
  const struct {
    const char* locator;
    std::vector<std::string> unread;
  } cases[] = {{"gen://red,blue?c=green&colour2=00ff00", {}},
               {"gen://nocolour,white,black", {"nocolour,white,black"}},
               {"gen://white,nocolour", {"nocolour"}},
               {"gen://red?c1=plum&c2=blurple&colour=x", {"x", "blurple"}}};
  for (const auto& c : cases) {
    std::vector<std::string> unread;
    GeneratedSource::ReadSettings(vek::Path(vek::MBString(c.locator)), &unread);
    EXPECT_EQ(c.unread, unread) << c.locator;
  }
}

TEST(GeneratedSourceTest, SizesOutOfRangeGiveTheErrorState) {
  for (const char* locator : {"gen://red?w=0", "gen://red?h=-5", "gen://red?w=abc", "gen://red?w=100000",
                              "gen://red,blue?cw=0", "gen://red,blue?rh=-1", "gen://red?rowh=99999999"}) {
    SCOPED_TRACE(locator);
    auto source = Make(locator);
    vek::Status status;
    EXPECT_EQ(source->GetState(&status), kSourceFailed);
    EXPECT_EQ(status.GetCode(), ecSourceBadSize);
    vek::gfx::ImageDescriptor format;
    EXPECT_FALSE(source->GetFormat(format));
    std::vector<vek::gfx::Image> views;
    source->ReadViews(views);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_FALSE(views[0].IsValid());
  }
}

// The largest output size the service can put out is 1920 x 1080: a picture or cell beyond it is
// refused, one at it is made.
TEST(GeneratedSourceTest, SizesStopAtTheLargestOutputSize) {
  const struct {
    const char* mLocator;
    bool mMade;
  } cases[] = {
      {"gen://red?w=1920&h=1080", true},
      {"gen://red,blue?w=1920&h=1080&cw=1920&rh=1080", true},
      {"gen://red?w=1921&h=1080", false},
      {"gen://red?w=1920&h=1081", false},
      {"gen://red?w=16384&h=16384", false},
      {"gen://red?w=1080&h=1920", false},
      {"gen://red,blue?w=64&h=64&cw=1921", false},
      {"gen://red,blue?w=64&h=64&rh=1081", false},
      {"gen://red,blue?w=64&h=64&cw=-2147483648", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mLocator);
    auto source = Make(c.mLocator);
    vek::Status status;
    if (c.mMade) {
      EXPECT_EQ(source->GetState(&status), kSourceRunning);
      vek::gfx::ImageDescriptor format;
      ASSERT_TRUE(source->GetFormat(format));
      EXPECT_EQ(format.mWidth, 1920u);
      EXPECT_EQ(format.mHeight, 1080u);
    } else {
      EXPECT_EQ(source->GetState(&status), kSourceFailed);
      EXPECT_EQ(status.GetCode(), ecSourceBadSize);
    }
  }
}

struct Counter {
  int mCalls = 0;
  void Hit() { ++mCalls; }
};

TEST(GeneratedSourceTest, ShutdownAndDestructionNotify) {
  Counter counter;
  int& calls = counter.mCalls;
  auto source = Make("gen://grey?w=2&h=2");
  source->SetObserver(vek::NewMemberCallback(&counter, &Counter::Hit));
  source->Shutdown();
  EXPECT_EQ(source->GetState(), kSourceStopped);
  EXPECT_EQ(calls, 1);
  source.reset();
  EXPECT_EQ(calls, 1);  // already stopped
  source = Make("gen://grey?w=2&h=2");
  source->SetObserver(vek::NewMemberCallback(&counter, &Counter::Hit));
  source.reset();
  EXPECT_EQ(calls, 2);
}

TEST(GeneratedSourceTest, TheShippedHandlerFileMakesTheFactoryPickIt) {
  vek::testing::ScopedMachineRoot root;
  vek::testing::ScopedTempFolder handlers;
  setenv("VEK_NO_HANDLE_EXCEPTION", "1", 1);
  std::ifstream in(LUMORA_SOURCE_HANDLERS_DIR "/generated.lmav");
  std::stringstream text;
  text << in.rdbuf();
  handlers.Write("generated.lmav", text.str());
  vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\FileTypesDir"), vek::MBString(handlers.Path()), 1);
  RegisterGeneratedSource();
  auto source = CreateFrameSource(SourceURI(vek::Path(vek::MBString("gen://blue?w=4&h=4"))));
  ASSERT_NE(source, nullptr);
  EXPECT_NE(dynamic_cast<GeneratedSource*>(source.get()), nullptr);
  EXPECT_EQ(source->GetState(), kSourceRunning);
  RegisterSourceClass("GeneratedSource", nullptr);
  unsetenv("VEK_NO_HANDLE_EXCEPTION");
}

}  // namespace
}  // namespace lumora::testing
