// Movie files through the DirectShow source as the service opens them (the movie handler's record,
// the platform's movie file source, the service's frame limit): what a user's odd movie gives.
#include "platform/dshow/DeviceEnumeration.h"
#include "platform/dshow/FilterGraphImpl.h"
#include "platform/dshow/filters/MediaFilters.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestMovies.h"
#include "unit_webcam_service/io/JPEGFile.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "unit_webcam_service/win/DirectShowSource.h"
#include "vek/PixelFormat.h"
#include "vek/Variant.h"

#include <gtest/gtest.h>
#include "tests/unit_webcam_service/sources/OwnURI.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lumora {
namespace {

using Source = DirectShowSource<platform::dshow::CBaseVideoRenderer>;

// The record the installed handler file gives movie files.
const char kMovieRecords[] = "[{\"frame-source\" = \"DirectShow\", \"initial-renderers\" = 1}]";

class DirectShowMovieTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    setenv("VEK_AUDIO_OUTPUT", "null", 1);
    platform::dshow::RegisterFilterGraph();
    platform::dshow::RegisterSystemDeviceEnum();
    platform::dshow::RegisterMediaFilters();
    platform::dshow::SetMovieFrameLimit(kMovieMaxWidth, kMovieMaxHeight);
  }
  static void TearDownTestSuite() { platform::dshow::SetMovieFrameLimit(0, 0); }

  std::unique_ptr<Source> Open(const std::string& inPath) {
    vek::Variant records;
    records.FromText(kMovieRecords, nullptr);
    return std::make_unique<Source>(vek::testing::OwnURI(vek::Path(vek::MBString(inPath.c_str())), records));
  }

  // Waits until the source runs or fails; its state then.
  static int Settle(Source& ioSource) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int state = ioSource.GetState();
    while (state != kSourceRunning && state != kSourceFailed && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      state = ioSource.GetState();
    }
    return state;
  }

  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mFolder;
};

// A movie whose headers claim 16000 x 16000 frames fails as the source opens it, with an error the
// service shows as its error card, instead of running without a picture.
TEST_F(DirectShowMovieTest, AMovieBeyondTheFrameLimitFailsTheSource) {
  const std::string path = mFolder.Path() + "/huge.avi";
  ASSERT_TRUE(vek::test::WriteGreyMovie(path, 64, 48, 4, 10, [](int) { return uint8_t(128); }));
  ASSERT_TRUE(vek::test::DeclareAviFrameSize(path, 16000, 16000));
  std::unique_ptr<Source> source = Open(path);
  vek::Status status;
  ASSERT_EQ(Settle(*source), kSourceFailed);
  source->GetState(&status);
  EXPECT_NE(status.GetCode(), 0u);
}

// Movies of odd sizes (a single pixel among them) give their picture. The decoder's own 4:2:0
// frames round odd sizes up for their chroma, which our 4:2:0 layouts cannot hold, so these are
// read as RGB.
TEST_F(DirectShowMovieTest, OddSizedMoviesGiveTheirPicture) {
  const struct {
    int mWidth, mHeight;
  } sizes[] = {{1, 1}, {5, 4}, {6, 3}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.mWidth) + "x" + std::to_string(size.mHeight));
    const std::string path = mFolder.Path() + "/odd" + std::to_string(size.mWidth) + ".avi";
    // GStreamer's encoder takes no single pixel: the frames come from libjpeg.
    vek::gfx::Image picture(uint32_t(size.mWidth), uint32_t(size.mHeight), vek::gfx::PixelFormat_RGB);
    for (int y = 0; y < size.mHeight; ++y)
      for (int x = 0; x < size.mWidth; ++x) {
        uint8_t* pixel = picture.GetWritableRow(y) + 3 * x;
        pixel[0] = 230;
        pixel[1] = 20;
        pixel[2] = 20;
      }
    vek::ByteBuffer jpeg;
    ASSERT_TRUE(vek::gfx::EncodeJPEG(jpeg, picture, nullptr));
    const std::vector<uint8_t> encoded(jpeg.GetData(), jpeg.GetData() + jpeg.GetSize());
    ASSERT_TRUE(vek::test::WriteMjpegAvi(path, size.mWidth, size.mHeight, 10,
                                         std::vector<std::vector<uint8_t>>(10, encoded)));
    std::unique_ptr<Source> source = Open(path);
    ASSERT_EQ(Settle(*source), kSourceRunning);
    source->SetRate(1.0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (source->GetLatestFrameNumber() <= 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<vek::gfx::Image> views;
    ASSERT_GT(source->ReadViews(views), 0);
    ASSERT_EQ(views.size(), 1u);
    vek::gfx::Image frame = views[0];
    source->ReleaseFrame();
    ASSERT_TRUE(frame.IsValid());
    EXPECT_EQ(frame.GetWidth(), uint32_t(size.mWidth));
    EXPECT_EQ(frame.GetHeight(), uint32_t(size.mHeight));
    frame.ConvertToFormatOf(vek::gfx::ImageDescriptor(1, 1, vek::gfx::PixelFormat_RGB));
    ASSERT_EQ(frame.GetFormat(), vek::gfx::PixelFormat_RGB);
    // Every pixel the red put in, give or take what JPEG's chroma rounding and range move.
    for (int y = 0; y < int(frame.GetHeight()); ++y)
      for (int x = 0; x < int(frame.GetWidth()); ++x) {
        const uint8_t* shown = frame.GetRow(y) + 3 * x;
        EXPECT_GT(shown[0], 170) << x << "," << y;
        EXPECT_LT(shown[1], 90) << x << "," << y;
        EXPECT_LT(shown[2], 90) << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace lumora
