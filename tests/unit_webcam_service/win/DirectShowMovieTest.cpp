// Movie files through the DirectShow source as the service opens them (the movie handler's record,
// the platform's movie file source, the service's frame limit): what a user's odd movie gives.
#include "platform/dshow/DeviceEnumeration.h"
#include "platform/dshow/FilterGraphImpl.h"
#include "platform/dshow/filters/MediaFilters.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestMovies.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "unit_webcam_service/win/DirectShowSource.h"
#include "vek/Variant.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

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
    return std::make_unique<Source>(SourceURI(vek::Path(vek::MBString(inPath.c_str())), records));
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

}  // namespace
}  // namespace lumora
