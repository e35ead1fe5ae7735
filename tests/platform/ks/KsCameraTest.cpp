#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/devices/DeviceRecords.h"
#include "platform/ks/KsCamera.h"
#include "platform/ks/KsCameraList.h"
#include "platform/ks/KsHost.h"
#include "tests/platform/ks/ToyHost.h"
#include "tests/support/LogTimes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"

using namespace platform::ks;
using toy::NothingOpen;
using toy::WaitUntil;

namespace {

// The toy fills byte i of a frame with i * 7 + 1.
bool HasToyPattern(const uint8_t* inData, uint32_t inSize) {
  for (uint32_t i = 0; i < inSize; ++i) {
    if (inData[i] != static_cast<uint8_t>(i * 7 + 1)) return false;
  }
  return true;
}

class KsCameraTest : public ::testing::Test {
protected:
  void SetUp() override {
    toy::Seen().Reset();
    KsHostConfig config = toy::MakeHostConfig();
    config.clock = [] { return LONGLONG{5550000}; };
    mHost = std::make_unique<KsHost>(config);
    ASSERT_EQ(STATUS_SUCCESS, mHost->Load(toy::DriverEntry));
  }
  void TearDown() override {
    mHost.reset();
    EXPECT_EQ(0, PoolOutstandingTotal());
  }

  std::unique_ptr<KsCamera> OpenLoopback() { return KsCamera::Adopt(KsClient::Adopt(mHost->ConnectLoopback())); }

  vek::testing::ScopedMachineRoot mRoot;
  std::unique_ptr<KsHost> mHost;
};

TEST_F(KsCameraTest, ListsTheVideoInputCamerasThatAHostServes) {
  EXPECT_TRUE(ListVideoInputCameras().empty());
  ASSERT_EQ(0, mHost->Start());
  // Neither a camera reached another way nor a kernel-streaming device of another kind counts.
  platform::devices::DeviceRecord v4l2{"v4l2-video0", {CLSID_VideoInputDeviceCategory}, "Webcam", "", "", {},
                                       platform::devices::Transport::V4l2, "/dev/video0"};
  platform::devices::DeviceRecord audio{"ks-mic", {KSCATEGORY_CAPTURE}, "Microphone", "", "", {},
                                        platform::devices::Transport::KernelStreaming, "/tmp/mic.sock"};
  ASSERT_EQ(0u, platform::devices::WriteDeviceRecord(v4l2));
  ASSERT_EQ(0u, platform::devices::WriteDeviceRecord(audio));
  std::vector<KsCameraInfo> cameras = ListVideoInputCameras();
  ASSERT_EQ(1u, cameras.size());
  EXPECT_EQ("ks-toy", cameras[0].id);
  EXPECT_EQ("Toy Camera", cameras[0].friendlyName);
  EXPECT_EQ(mHost->SocketPath(), cameras[0].endpoint);

  NTSTATUS status = 0;
  auto camera = KsCamera::Open(cameras[0].endpoint, &status);
  ASSERT_TRUE(camera);
  EXPECT_EQ(1, mHost->Counters().filters);
  camera.reset();
  EXPECT_TRUE(WaitUntil([&] { return NothingOpen(*mHost); }));
  EXPECT_FALSE(KsCamera::Open(mRoot.Path() + "/none.sock", &status));
  EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND, status);
}

TEST_F(KsCameraTest, ReadsTheOfferedFormats) {
  auto camera = OpenLoopback();
  ASSERT_TRUE(camera);
  ULONG count = 0;
  ASSERT_EQ(STATUS_SUCCESS, camera->PinFactoryCount(count));
  EXPECT_EQ(1u, count);
  ULONG pin = 99;
  ASSERT_EQ(STATUS_SUCCESS, camera->FindCapturePin(pin));
  EXPECT_EQ(0u, pin);
  std::vector<KS_DATARANGE_VIDEO> ranges;
  ASSERT_EQ(STATUS_SUCCESS, camera->VideoRanges(pin, ranges));
  ASSERT_EQ(1u, ranges.size());
  EXPECT_EQ(MEDIASUBTYPE_RGB24, ranges[0].DataRange.SubFormat);
  EXPECT_EQ(toy::kWidth, ranges[0].VideoInfoHeader.bmiHeader.biWidth);
  EXPECT_EQ(toy::kHeight, ranges[0].VideoInfoHeader.bmiHeader.biHeight);

  // The driver's format for the range it offered.
  std::vector<uint8_t> format;
  ASSERT_EQ(STATUS_SUCCESS, camera->Intersect(pin, ranges[0].DataRange, format));
  ASSERT_EQ(sizeof(KS_DATAFORMAT_VIDEOINFOHEADER), format.size());
  KS_DATAFORMAT_VIDEOINFOHEADER video;
  std::memcpy(&video, format.data(), sizeof video);
  EXPECT_EQ(sizeof video, video.DataFormat.FormatSize);
  EXPECT_EQ(toy::kImageSize, video.VideoInfoHeader.bmiHeader.biSizeImage);
  // A range too short for the driver's handler has no format.
  KSDATARANGE bare = ranges[0].DataRange;
  bare.FormatSize = sizeof bare;
  EXPECT_EQ(STATUS_NO_MATCH, camera->Intersect(pin, bare, format));

  // The format at a rate: 30 frames per second is 333,333 units of 100 ns.
  KS_DATAFORMAT_VIDEOINFOHEADER at30 = MakeVideoFormat(ranges[0], 30.0);
  EXPECT_EQ(152u, at30.DataFormat.FormatSize);
  EXPECT_EQ(333333, at30.VideoInfoHeader.AvgTimePerFrame);
  EXPECT_EQ(toy::kImageSize * 30, at30.VideoInfoHeader.dwBitRate);
  EXPECT_EQ(toy::kImageSize, at30.DataFormat.SampleSize);
}

// A host that logs its openers (the host program does) says who opened and closed the device and
// when a stream started, in which format and at which rate, and when it stopped.
TEST_F(KsCameraTest, ALoggingHostNamesItsOpenersAndTheirStreams) {
  KsHostConfig config = toy::MakeHostConfig();
  config.logOpenings = true;
  mHost = std::make_unique<KsHost>(config);
  ASSERT_EQ(STATUS_SUCCESS, mHost->Load(toy::DriverEntry));
  char exe[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  const std::string program = std::strrchr(exe, '/') + 1;
  const std::string who = config.friendlyName + ": " + program + " (process " + std::to_string(getpid()) + ", user " +
                          std::to_string(getuid()) + ") ";

  ::testing::internal::CaptureStderr();
  {
    auto camera = OpenLoopback();
    ASSERT_TRUE(camera);
    std::vector<KS_DATARANGE_VIDEO> ranges;
    ASSERT_EQ(STATUS_SUCCESS, camera->VideoRanges(0, ranges));
    ASSERT_FALSE(ranges.empty());
    KS_DATAFORMAT_VIDEOINFOHEADER format = MakeVideoFormat(ranges[0], 15.0);
    std::unique_ptr<KsCameraPin> pin;
    ASSERT_EQ(STATUS_SUCCESS, camera->CreatePin(0, format.DataFormat, true, 0, pin));
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
    ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_STOP));
    pin->Close();
  }
  EXPECT_TRUE(WaitUntil([&] { return NothingOpen(*mHost); }));
  mHost.reset();
  // Each line starts with its time.
  int untimed = -1;
  const std::string log = vek::testing::WithoutLogTimes(::testing::internal::GetCapturedStderr(), &untimed);
  EXPECT_EQ(0, untimed);
  const std::string size = std::to_string(toy::kWidth) + "x" + std::to_string(toy::kHeight);
  EXPECT_EQ(who + "opened the device\n" + who + "streams RGB24 " + size + " at 15.00 fps\n" + who +
                "stopped streaming\n" + who + "closed the device\n",
            log);
}

TEST_F(KsCameraTest, ClientReceivesQueuedFramesWithTheirInformation) {
  toy::Seen().dropCount = 3;
  auto camera = OpenLoopback();
  ASSERT_TRUE(camera);
  std::vector<KS_DATARANGE_VIDEO> ranges;
  ASSERT_EQ(STATUS_SUCCESS, camera->VideoRanges(0, ranges));
  ASSERT_FALSE(ranges.empty());
  KS_DATAFORMAT_VIDEOINFOHEADER format = MakeVideoFormat(ranges[0], 30.0);
  std::unique_ptr<KsCameraPin> pin;
  ASSERT_EQ(STATUS_SUCCESS, camera->CreatePin(0, format.DataFormat, true, 0, pin));
  // The toy's framing asks for two frames of the image size.
  EXPECT_EQ(2u, pin->BufferCount());
  EXPECT_EQ(toy::kImageSize, pin->BufferSize());
  EXPECT_EQ(128u, pin->Info().streamHeaderSize);
  ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
  ASSERT_EQ(STATUS_SUCCESS, pin->QueueAll());
  EXPECT_EQ(2u, pin->QueuedCount());

  toy::ProcessingPump pump(*mHost, 2);
  LONGLONG lastPicture = 0;
  for (int n = 0; n < 10; ++n) {
    KsFrame frame;
    ASSERT_TRUE(pin->WaitFrame(frame, 5000)) << n;
    EXPECT_EQ(STATUS_SUCCESS, frame.status);
    ASSERT_EQ(toy::kImageSize, frame.bytesUsed);
    EXPECT_TRUE(HasToyPattern(frame.data, frame.bytesUsed));
    ASSERT_TRUE(frame.hasFrameInfo);
    EXPECT_GT(frame.pictureNumber, lastPicture);
    lastPicture = frame.pictureNumber;
    EXPECT_EQ(3, frame.dropCount);
    EXPECT_TRUE(frame.timeValid);
    EXPECT_EQ(5550000, frame.presentationTime);
    std::memset(const_cast<uint8_t*>(frame.data), 0, frame.bytesUsed);
    ASSERT_EQ(STATUS_SUCCESS, pin->Queue(frame.slot));
    EXPECT_EQ(STATUS_INVALID_PARAMETER, pin->Queue(frame.slot)) << "queued twice";
  }
}

TEST_F(KsCameraTest, BuffersWhoseMemoryTheHostForgotAreGivenAgainUnseen) {
  // The host keeps memory for two buffer ids per opening; the pin goes round three buffers, so
  // every buffer handed back on the board finds its memory forgotten.
  KsHostConfig config = toy::MakeHostConfig();
  config.maxQueuedBuffers = 2;
  mHost = std::make_unique<KsHost>(config);
  ASSERT_EQ(STATUS_SUCCESS, mHost->Load(toy::DriverEntry));
  auto camera = OpenLoopback();
  ASSERT_TRUE(camera);
  std::vector<KS_DATARANGE_VIDEO> ranges;
  ASSERT_EQ(STATUS_SUCCESS, camera->VideoRanges(0, ranges));
  std::unique_ptr<KsCameraPin> pin;
  ASSERT_EQ(STATUS_SUCCESS, camera->CreatePin(0, MakeVideoFormat(ranges[0], 30.0).DataFormat, true, 3, pin));
  ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
  ASSERT_EQ(STATUS_SUCCESS, pin->Queue(0));
  ASSERT_EQ(STATUS_SUCCESS, pin->Queue(1));
  toy::ProcessingPump pump(*mHost, 2);
  for (uint32_t n = 0; n < 12; ++n) {
    KsFrame frame;
    ASSERT_TRUE(pin->WaitFrame(frame, 5000)) << n;
    ASSERT_EQ(STATUS_SUCCESS, frame.status) << n;
    ASSERT_EQ(n % 3, frame.slot);
    ASSERT_EQ(toy::kImageSize, frame.bytesUsed);
    EXPECT_TRUE(HasToyPattern(frame.data, frame.bytesUsed)) << n;
    std::memset(const_cast<uint8_t*>(frame.data), 0, frame.bytesUsed);
    ASSERT_EQ(STATUS_SUCCESS, pin->Queue((frame.slot + 2) % 3)) << n;
  }
  // Once nothing is queued, the opening keeps memory mapped for two ids at most.
  ASSERT_EQ(STATUS_SUCCESS, pin->Close());
  EXPECT_LE(mHost->Counters().mappedBuffers, 2);
}

TEST_F(KsCameraTest, StoppingReturnsTheQueuedBuffersUnfilled) {
  auto camera = OpenLoopback();
  std::vector<KS_DATARANGE_VIDEO> ranges;
  ASSERT_EQ(STATUS_SUCCESS, camera->VideoRanges(0, ranges));
  std::unique_ptr<KsCameraPin> pin;
  ASSERT_EQ(STATUS_SUCCESS, camera->CreatePin(0, MakeVideoFormat(ranges[0], 0).DataFormat, false, 3, pin));
  ASSERT_EQ(3u, pin->BufferCount());
  ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_PAUSE));
  ASSERT_EQ(STATUS_SUCCESS, pin->QueueAll());
  ASSERT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_STOP));
  for (int n = 0; n < 3; ++n) {
    KsFrame frame;
    ASSERT_TRUE(pin->WaitFrame(frame, 5000));
    EXPECT_EQ(STATUS_CANCELLED, frame.status);
    EXPECT_EQ(0u, frame.bytesUsed);
    EXPECT_FALSE(frame.hasFrameInfo);
  }
  EXPECT_EQ(0u, pin->QueuedCount());
  {
    std::lock_guard lock(toy::Seen().mutex);
    std::vector<std::string> walk = {"STOP>ACQUIRE", "ACQUIRE>PAUSE", "PAUSE>ACQUIRE", "ACQUIRE>STOP"};
    EXPECT_EQ(walk, toy::Seen().transitions);
  }
  // One pin per filter, and only in a format the driver offers.
  std::unique_ptr<KsCameraPin> second;
  EXPECT_EQ(STATUS_UNSUCCESSFUL, camera->CreatePin(0, MakeVideoFormat(ranges[0], 0).DataFormat, false, 0, second));
  EXPECT_EQ(STATUS_SUCCESS, pin->Close());
  EXPECT_EQ(STATUS_INVALID_HANDLE, pin->Queue(0));
  KS_DATARANGE_VIDEO yuy2 = ranges[0];
  yuy2.DataRange.SubFormat = MEDIASUBTYPE_YUY2;
  EXPECT_EQ(STATUS_NO_MATCH, camera->CreatePin(0, MakeVideoFormat(yuy2, 0).DataFormat, false, 0, second));
  EXPECT_FALSE(second);
  // The opening lasts as long as the camera or a pin of it.
  camera.reset();
  EXPECT_EQ(1, mHost->Counters().filters);
  pin.reset();
  EXPECT_TRUE(WaitUntil([&] { return NothingOpen(*mHost); }));
}

TEST_F(KsCameraTest, ClientKilledWhileStreamingFreesEverything) {
  if (toy::kThreadSanitizer) GTEST_SKIP() << "forked openers are not run under ThreadSanitizer";
  int ready[2];
  ASSERT_EQ(0, ::pipe(ready));
  vek::testing::ChildProcess child([&ready] {
    ::close(ready[0]);
    std::vector<KsCameraInfo> cameras;
    if (!WaitUntil([&] { return !(cameras = ListVideoInputCameras()).empty(); })) return 2;
    std::unique_ptr<KsCamera> camera;
    if (!WaitUntil([&] { return (camera = KsCamera::Open(cameras[0].endpoint)) != nullptr; })) return 3;
    std::vector<KS_DATARANGE_VIDEO> ranges;
    if (camera->VideoRanges(0, ranges) != STATUS_SUCCESS || ranges.empty()) return 4;
    std::unique_ptr<KsCameraPin> pin;
    if (camera->CreatePin(0, MakeVideoFormat(ranges[0], 30).DataFormat, true, 4, pin) != STATUS_SUCCESS) return 5;
    if (pin->SetState(KSSTATE_RUN) != STATUS_SUCCESS || pin->QueueAll() != STATUS_SUCCESS) return 6;
    KsFrame frame;
    if (!pin->WaitFrame(frame, 5000) || pin->Queue(frame.slot) != STATUS_SUCCESS) return 7;
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) return 8;
    for (;;) pause();
  });
  ::close(ready[1]);
  ASSERT_EQ(0, mHost->Start());
  toy::ProcessingPump pump(*mHost, 2);
  pollfd wait{ready[0], POLLIN, 0};
  ASSERT_EQ(1, ::poll(&wait, 1, 10000)) << "the child received no frame";
  ::close(ready[0]);
  EXPECT_EQ(1, mHost->Counters().pins);
  ::kill(child.Pid(), SIGKILL);
  EXPECT_EQ(-1, child.Wait(5000));
  EXPECT_TRUE(WaitUntil([&] { return NothingOpen(*mHost); }));
  std::lock_guard lock(toy::Seen().mutex);
  EXPECT_EQ("ACQUIRE>STOP", toy::Seen().transitions.back());
}

TEST(KsCameraFrames, StreamHeaderFieldsAreReadAsTheDriverLeftThem) {
  std::vector<uint8_t> header(128, 0);
  KSSTREAM_HEADER stream{};
  stream.Size = 128;
  stream.PresentationTime.Time = 1000;
  stream.Duration = 333333;
  stream.OptionsFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
  KS_FRAME_INFO info{};
  info.ExtendedHeaderSize = sizeof info;
  info.PictureNumber = 42;
  info.DropCount = 7;
  info.dwFrameFlags = 0x20;
  std::memcpy(header.data(), &stream, sizeof stream);
  std::memcpy(header.data() + sizeof stream, &info, sizeof info);
  KsFrame frame;
  ReadStreamHeader(header, frame);
  EXPECT_TRUE(frame.timeValid && frame.durationValid && frame.hasFrameInfo);
  EXPECT_EQ(1000, frame.presentationTime);
  EXPECT_EQ(333333, frame.duration);
  EXPECT_EQ(42, frame.pictureNumber);
  EXPECT_EQ(7, frame.dropCount);
  EXPECT_EQ(0x20u, frame.frameFlags);

  // No time flags: no times. Frame information the driver did not fill (size 0), or a header too
  // short to hold it, is not read.
  stream.OptionsFlags = 0;
  info.ExtendedHeaderSize = 0;
  std::memcpy(header.data(), &stream, sizeof stream);
  std::memcpy(header.data() + sizeof stream, &info, sizeof info);
  KsFrame empty;
  ReadStreamHeader(header, empty);
  EXPECT_FALSE(empty.timeValid || empty.durationValid || empty.hasFrameInfo);
  EXPECT_EQ(0, empty.presentationTime);
  header.resize(100);
  KsFrame shortHeader;
  ReadStreamHeader(header, shortHeader);
  EXPECT_FALSE(shortHeader.hasFrameInfo);
}

}  // namespace
