// Frames from the service's sections into the applications' buffers: the copy, its frame
// information, and every token's way back.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ks/KsSections.h"
#include "platform/sync/Sections.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "tests/unit_webcam_driver/webcam-driver/DriverHarness.h"
#include "unit_webcam_driver/protocol/VistaroProtocol.h"
#include "unit_webcam_driver/webcam-driver/FrameCopy.h"

namespace lumora::driver::testing {
namespace {

constexpr uint32_t kYuy2 = 0x32595559;

// One application streaming one range, and the service that feeds it.
class StreamingTest : public DriverTest {
protected:
  void Start(const KS_DATARANGE_VIDEO& inRange, bool inWithClock = true, uint32_t inBuffers = 4) {
    mService = std::make_unique<ScriptedService>(*mHost);
    ApplicationFormatLists lists;
    lists.Add(List(u"", {inRange}));
    ASSERT_EQ(STATUS_SUCCESS, mService->SetFormatLists(lists));
    mService->EnableEvents();
    mCamera = OpenCamera();
    mPin = RunPin(*mCamera, inRange, inWithClock, inBuffers);
    ASSERT_TRUE(mPin);
    ClientList list;
    ASSERT_TRUE(mService->ReadClientList(list));
    ASSERT_EQ(1, list.GetCount());
    mEntry = list.GetEntry(0);
  }

  // Sends a record and waits for the frame it fills; the buffer is queued again afterwards.
  KsFrame Deliver(int64_t inPictureNumber, FrameToken inToken, const std::u16string& inName,
                  std::vector<uint8_t>* outBytes = nullptr, NTSTATUS inExpected = STATUS_SUCCESS) {
    EXPECT_EQ(inExpected, mService->SendRecord(mEntry, inPictureNumber, inToken, inName));
    KsFrame frame;
    EXPECT_TRUE(mPin->WaitFrame(frame, 5000));
    if (outBytes != nullptr) outBytes->assign(frame.data, frame.data + frame.bytesUsed);
    EXPECT_EQ(STATUS_SUCCESS, mPin->Queue(frame.slot));
    return frame;
  }

  std::unique_ptr<ScriptedService> mService;
  std::unique_ptr<KsCamera> mCamera;
  std::unique_ptr<KsCameraPin> mPin;
  ClientEntry mEntry;
};

void FillRows(FrameBuffer& ioBuffer, uint32_t inStride, uint32_t inRows) {
  for (uint32_t row = 0; row < inRows; ++row) {
    for (uint32_t x = 0; x < inStride; ++x) ioBuffer.Pixels()[row * inStride + x] = uint8_t(row * 7 + x * 3);
  }
}

TEST_F(StreamingTest, BottomUpRgbArrivesWithRowsReversedAndFrameInformation) {
  Start(Range(640, 360, 24, BI_RGB, MEDIASUBTYPE_RGB24));
  FrameBuffer buffer(7, 691200);
  ASSERT_EQ(uint32_t(1920), uint32_t(ImageStride(640, 24)));
  FillRows(buffer, 1920, 360);
  std::vector<uint8_t> bytes;
  KsFrame frame = Deliver(10, 7, buffer.KernelName(), &bytes);
  ASSERT_EQ(691200u, frame.bytesUsed);
  EXPECT_EQ(0, std::memcmp(bytes.data(), buffer.Pixels() + 359 * 1920, 1920));  // the section's last row first
  bool flipped = true;
  for (uint32_t row = 0; row < 360 && flipped; ++row) {
    flipped = std::memcmp(bytes.data() + row * 1920, buffer.Pixels() + (359 - row) * 1920, 1920) == 0;
  }
  EXPECT_TRUE(flipped);
  EXPECT_TRUE(frame.timeValid);
  EXPECT_EQ(kClockTime, frame.presentationTime);
  EXPECT_TRUE(frame.durationValid);
  EXPECT_EQ(333333, frame.duration);
  EXPECT_EQ(KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID, frame.optionsFlags);
  ASSERT_TRUE(frame.hasFrameInfo);
  EXPECT_EQ(10, frame.pictureNumber);
  EXPECT_EQ(9, frame.dropCount);  // a new pin counts from picture 0
  EXPECT_EQ(platform::sync::kWaitObject0, platform::sync::WaitForOne(mService->mTokensAvailable, 5000));
  EXPECT_EQ((std::vector<FrameToken>{7}), mService->DrainTokens());
}

TEST_F(StreamingTest, RowsWithPaddingAreReversedWhole) {
  Start(Range(642, 2, 24, BI_RGB, MEDIASUBTYPE_RGB24));
  ASSERT_EQ(3856, ImageSize(642, 2, 24));  // 1926 bytes of pixels and 2 of padding per row
  FrameBuffer buffer(0, 3856);
  FillRows(buffer, 1928, 2);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(3856u, Deliver(1, 0, buffer.KernelName(), &bytes).bytesUsed);
  EXPECT_EQ(0, std::memcmp(bytes.data(), buffer.Pixels() + 1928, 1928));
  EXPECT_EQ(0, std::memcmp(bytes.data() + 1928, buffer.Pixels(), 1928));
}

TEST_F(StreamingTest, EachBufferCarriesEveryNewFrameWholeRoundAfterRound) {
  // The application's buffers go round several times; only their first queueing gives the host
  // their memory. Every frame must arrive whole, in the buffer that completes, in every format.
  struct Case {
    KS_DATARANGE_VIDEO range;
    uint32_t stride;
    uint32_t rows;
    bool reversed;
  };
  const Case cases[] = {
      {Range(1280, 720, 24, BI_RGB, MEDIASUBTYPE_RGB24), 3840, 720, true},
      {Range(642, 2, 24, BI_RGB, MEDIASUBTYPE_RGB24), 1928, 2, true},
      {Range(320, -240, 24, BI_RGB, MEDIASUBTYPE_RGB24), 960, 240, false},
      {Range(640, 360, 16, kYuy2, MEDIASUBTYPE_YUY2), 1280, 360, false},
  };
  for (const Case& c : cases) {
    const uint32_t size = c.stride * c.rows;
    Start(c.range, false, 2);
    FrameBuffer section(2, size);
    for (int round = 0; round < 5; ++round) {
      for (uint32_t i = 0; i < size; ++i) section.Pixels()[i] = uint8_t(i * 11 + i / 4093 + round * 37);
      std::vector<uint8_t> bytes;
      KsFrame frame = Deliver(round + 1, 2, section.KernelName(), &bytes);
      ASSERT_EQ(size, frame.bytesUsed) << c.stride << " round " << round;
      EXPECT_EQ(uint32_t(round % 2), frame.slot);
      bool whole = true;
      for (uint32_t row = 0; row < c.rows && whole; ++row) {
        const uint32_t from = c.reversed ? c.rows - 1 - row : row;
        whole = std::memcmp(bytes.data() + row * c.stride, section.Pixels() + from * c.stride, c.stride) == 0;
      }
      EXPECT_TRUE(whole) << c.stride << " round " << round;
    }
    mPin.reset();
    mCamera.reset();
    mService.reset();
  }
}

TEST_F(StreamingTest, YuvAndTopDownRgbAreCopiedUnchanged) {
  struct Case {
    KS_DATARANGE_VIDEO range;
    uint32_t size;
  };
  const Case cases[] = {
      {Range(640, 360, 16, kYuy2, MEDIASUBTYPE_YUY2), 460800},
      {Range(320, -240, 24, BI_RGB, MEDIASUBTYPE_RGB24), 230400},
  };
  for (const Case& c : cases) {
    Start(c.range, false);
    FrameBuffer buffer(3, c.size);
    for (uint32_t i = 0; i < c.size; ++i) buffer.Pixels()[i] = uint8_t(i * 13 + i / 1000);
    std::vector<uint8_t> bytes;
    KsFrame frame = Deliver(5, 3, buffer.KernelName(), &bytes);
    ASSERT_EQ(c.size, frame.bytesUsed);
    EXPECT_EQ(0, std::memcmp(bytes.data(), buffer.Pixels(), c.size));
    // Without a clock: no times, but the frame information.
    EXPECT_FALSE(frame.timeValid);
    EXPECT_FALSE(frame.durationValid);
    EXPECT_TRUE(frame.hasFrameInfo);
    EXPECT_EQ(5, frame.pictureNumber);
    mPin.reset();
    mCamera.reset();
    mService.reset();
  }
}

TEST_F(StreamingTest, ASectionReadAgainShowsItsNewPixelsItsCountAndWhereItsNameLeads) {
  Start(Range(64, -4, 24, BI_RGB, MEDIASUBTYPE_RGB24));  // top-down: copied unchanged
  auto buffer = std::make_unique<FrameBuffer>(10, 768);
  const auto expectFrame = [&](uint8_t inSeed, int64_t inPicture, const char* inWhat) {
    for (uint32_t i = 0; i < 768; ++i) buffer->Pixels()[i] = uint8_t(inSeed + i * 5);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(768u, Deliver(inPicture, 10, buffer->KernelName(), &bytes).bytesUsed) << inWhat;
    EXPECT_EQ(0, std::memcmp(bytes.data(), buffer->Pixels(), 768)) << inWhat;
  };
  expectFrame(1, 1, "first frame");
  expectFrame(2, 2, "the service wrote new pixels");
  // A count that no longer matches the image is refused, as on the first read.
  buffer->SetCount(767);
  EXPECT_EQ(0u, Deliver(3, 10, buffer->KernelName()).bytesUsed);
  buffer->SetCount(768);
  expectFrame(3, 4, "the count is right again");
  // The name moves on to a fresh section of the same size: its pixels are read, not the old ones.
  ASSERT_EQ(0u, platform::sync::DeleteSectionName("Global\\000_VistaroOutput10Global"));
  auto old = std::move(buffer);
  buffer = std::make_unique<FrameBuffer>(10, 768);
  for (uint32_t i = 0; i < 768; ++i) old->Pixels()[i] = 0xEE;
  expectFrame(4, 5, "the name leads to a fresh section");
  // The pin holds the one section it reads while it runs, and none once it stops.
  EXPECT_EQ(1, OpenSectionHandles());
  EXPECT_EQ(1, MappedSectionViews());
  ASSERT_EQ(STATUS_SUCCESS, mPin->SetState(KSSTATE_STOP));
  EXPECT_EQ(0, OpenSectionHandles());
  EXPECT_EQ(0, MappedSectionViews());
}

TEST_F(StreamingTest, DropCountsFollowPictureNumberGapsAndRestartAfterAStop) {
  const KS_DATARANGE_VIDEO range = Range(64, 4, 24, BI_RGB, MEDIASUBTYPE_RGB24);
  Start(range);
  FrameBuffer buffer(1, 768);
  EXPECT_EQ(0, Deliver(1, 1, buffer.KernelName()).dropCount);
  ASSERT_EQ(STATUS_SUCCESS, mPin->SetState(KSSTATE_STOP));
  // Stopping returns the queued buffers unfilled.
  for (KsFrame cancelled; mPin->QueuedCount() > 0;) {
    ASSERT_TRUE(mPin->WaitFrame(cancelled, 5000));
    EXPECT_EQ(STATUS_CANCELLED, cancelled.status);
  }
  ASSERT_EQ(STATUS_SUCCESS, mPin->SetState(KSSTATE_RUN));
  ASSERT_EQ(STATUS_SUCCESS, mPin->QueueAll());
  const std::pair<int64_t, int64_t> expected[] = {{10, 10}, {11, 10}, {14, 12}};
  for (const auto& [picture, drops] : expected) {
    KsFrame frame = Deliver(picture, 1, buffer.KernelName());
    EXPECT_EQ(picture, frame.pictureNumber);
    EXPECT_EQ(drops, frame.dropCount) << picture;
  }
}

TEST_F(StreamingTest, TokensComeBackLastInFirstOutPerGatheredBatch) {
  Start(Range(64, 4, 24, BI_RGB, MEDIASUBTYPE_RGB24));
  FrameBuffer buffer(2, 768);
  Deliver(1, 3, buffer.KernelName());
  Deliver(2, 7, buffer.KernelName());
  ClientEntry gone = mEntry;
  gone.mPinInstanceId = 99;
  EXPECT_EQ(STATUS_UNSUCCESSFUL, mService->SendRecord(gone, 3, 5, buffer.KernelName()));
  EXPECT_EQ((std::vector<FrameToken>{7, 3, 5}), mService->DrainTokens());
  EXPECT_EQ(-1, mService->ReturnedToken());
}

TEST_F(StreamingTest, ARecordBeforeAnyPinAnswersUnsuccessfulAndItsTokenComesBack) {
  ScriptedService service(*mHost);
  service.EnableEvents();
  FrameBuffer buffer(4, 768);
  ClientEntry entry;
  entry.mPinInstanceId = 1;
  EXPECT_EQ(STATUS_UNSUCCESSFUL, service.SendRecord(entry, 0, 12, buffer.KernelName()));
  EXPECT_EQ(platform::sync::kWaitObject0, platform::sync::WaitForOne(service.mTokensAvailable, 5000));
  EXPECT_EQ(12, service.ReturnedToken());
  EXPECT_EQ(-1, service.ReturnedToken());
}

TEST_F(StreamingTest, ANewerRecordSupersedesAndAClosedPinReturnsWhatItHeld) {
  Start(Range(64, 4, 24, BI_RGB, MEDIASUBTYPE_RGB24));
  FrameBuffer buffer(5, 768);
  Deliver(1, 20, buffer.KernelName());  // the pin now holds token 20
  // Paused pins are not processed: the first record's token comes back at once, the second waits.
  ASSERT_EQ(STATUS_SUCCESS, mPin->SetState(KSSTATE_PAUSE));
  ASSERT_EQ(STATUS_SUCCESS, mService->SendRecord(mEntry, 2, 21, buffer.KernelName()));
  ASSERT_EQ(STATUS_SUCCESS, mService->SendRecord(mEntry, 3, 22, buffer.KernelName()));
  EXPECT_EQ((std::vector<FrameToken>{21, 20}), mService->DrainTokens());
  (void)platform::sync::WaitForOne(mService->mTokensAvailable, 0);
  // Closing with a record pending: its token reaches the service with the event.
  mPin.reset();
  EXPECT_EQ(platform::sync::kWaitObject0, platform::sync::WaitForOne(mService->mTokensAvailable, 5000));
  EXPECT_EQ((std::vector<FrameToken>{22}), mService->DrainTokens());
}

TEST_F(StreamingTest, AFrameThatCannotBeCopiedIsAnEmptyBufferAndItsTokenStillReturns) {
  const KS_DATARANGE_VIDEO range = Range(64, 4, 24, BI_RGB, MEDIASUBTYPE_RGB24);
  Start(range);
  FrameBuffer good(10, 768);
  FrameBuffer shortSection(11, 768, 768 + 3);
  FrameBuffer wrongCount(12, 768);
  wrongCount.SetCount(767);
  ClientEntry wider = mEntry;
  wider.mFormat.VideoInfoHeader.bmiHeader.biWidth = 65;
  ClientEntry otherSize = mEntry;
  otherSize.mFormat.VideoInfoHeader.bmiHeader.biSizeImage = 700;

  struct Case {
    const char* what;
    ClientEntry entry;
    std::u16string name;
  };
  const Case cases[] = {
      {"format differs", wider, good.KernelName()},
      {"image size differs", otherSize, good.KernelName()},
      {"no such section", mEntry, u"\\BaseNamedObjects\\000_VistaroOutput39Global"},
      {"section too small", mEntry, shortSection.KernelName()},
      {"wrong byte count", mEntry, wrongCount.KernelName()},
  };
  FrameToken token = 30;
  for (const Case& c : cases) {
    ASSERT_EQ(STATUS_SUCCESS, mService->SendRecord(c.entry, 1, token, c.name)) << c.what;
    KsFrame frame;
    ASSERT_TRUE(mPin->WaitFrame(frame, 5000)) << c.what;
    EXPECT_EQ(0u, frame.bytesUsed) << c.what;
    EXPECT_FALSE(frame.timeValid) << c.what;
    EXPECT_FALSE(frame.hasFrameInfo) << c.what;
    ASSERT_EQ(STATUS_SUCCESS, mPin->Queue(frame.slot));
    EXPECT_EQ((std::vector<FrameToken>{token}), mService->DrainTokens()) << c.what;
    ++token;
  }
  // A name outside the pool's pattern is refused outright; its token still comes back.
  const std::u16string foreign[] = {u"\\BaseNamedObjects\\SomeoneElsesSection", u"\\BaseNamedObjects\\000_VistaroOutput7Global",
                                    u"\\BaseNamedObjects\\000_VistaroOutput07global"};
  for (const auto& name : foreign) {
    EXPECT_EQ(STATUS_OBJECT_NAME_INVALID, mService->SendRecord(mEntry, 1, token, name));
    EXPECT_EQ((std::vector<FrameToken>{token}), mService->DrainTokens());
  }
  KsFrame frame;
  EXPECT_FALSE(mPin->WaitFrame(frame, 50));
  // The pin still works.
  EXPECT_EQ(768u, Deliver(2, 1, good.KernelName()).bytesUsed);
}

}  // namespace
}  // namespace lumora::driver::testing
