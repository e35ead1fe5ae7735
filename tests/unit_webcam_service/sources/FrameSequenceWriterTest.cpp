// The frame-sequence writer: the queue's byte accounting through the states a frame passes, records
// in queue order whatever order the encoders finish in, separate-file streams, the memory limit, a
// backlog, and destruction with frames still queued.
#include "tests/support/ScopedTempFolder.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/sources/FrameQueue.h"
#include "unit_webcam_service/sources/FrameSequence.h"
#include "unit_webcam_service/sources/FrameSequenceImpl.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace lumora::testing {
namespace {

using vek::gfx::Image;

vek::Path PathOf(const std::string& inText) { return vek::Path(vek::MBString(inText)); }

Image Pattern(uint32_t inWidth, uint32_t inHeight, int32_t inFormat, int inFrame) {
  Image image(inWidth, inHeight, inFormat);
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (uint32_t x = 0; x < inWidth * uint32_t(image.GetBytesPerPixel()); ++x)
      row[x] = uint8_t((x * 5 + y * 9) ^ uint32_t(inFrame * 13));
  }
  return image;
}

bool SamePixels(const Image& inA, const Image& inB) {
  if (!inA.IsValid() || !inB.IsValid() || inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight() ||
      inA.GetFormat() != inB.GetFormat()) {
    return false;
  }
  const size_t rowBytes = size_t(inA.GetWidth()) * size_t(inA.GetBytesPerPixel());
  for (uint32_t y = 0; y < inA.GetHeight(); ++y)
    if (std::memcmp(inA.GetRow(int(y)), inB.GetRow(int(y)), rowBytes) != 0) return false;
  return true;
}

QueuedFrame* NewFrame(int32_t inFrame, uint32_t inWidth, uint32_t inHeight) {
  auto* frame = new QueuedFrame;
  frame->mFrame = inFrame;
  frame->mViews.push_back(Image(inWidth, inHeight, vek::gfx::PixelFormat_BGR));
  return frame;
}

TEST(FrameQueue, BytesCountFramesWaitingForAWorkerOnly) {
  FrameQueue queue;
  queue.SetMemoryLimit(1000);
  // 10 x 10 BGR is 300 raw bytes, 20 x 10 is 600.
  QueuedFrame* a = NewFrame(0, 10, 10);
  QueuedFrame* b = NewFrame(1, 20, 10);
  EXPECT_TRUE(queue.Push(a));
  EXPECT_TRUE(queue.Push(b));
  EXPECT_EQ(queue.GetQueuedBytes(), 900);
  EXPECT_FALSE(queue.Push(NewFrame(2, 10, 10))) << "1200 is above the limit";
  EXPECT_TRUE(queue.IsOverMemoryLimit());
  EXPECT_EQ(queue.GetSize(), 3u) << "the frame stays queued";

  EXPECT_EQ(queue.NextToEncode(), a);
  EXPECT_EQ(queue.GetQueuedBytes(), 1200 - 300);
  EXPECT_EQ(queue.NextToEncode(), b);
  EXPECT_EQ(queue.GetQueuedBytes(), 300);
  EXPECT_FALSE(queue.IsOverMemoryLimit());
  // The later frame finishes first; the writer still gets the front one first.
  b->mBuffers.assign(1, vek::ByteBuffer());
  b->mBuffers[0].Append(std::vector<uint8_t>(70).data(), 70);
  queue.Encoded(b);
  EXPECT_EQ(queue.GetQueuedBytes(), 370);
  a->mBuffers.assign(1, vek::ByteBuffer());
  a->mBuffers[0].Append(std::vector<uint8_t>(50).data(), 50);
  queue.Encoded(a);
  EXPECT_EQ(queue.GetQueuedBytes(), 420);
  EXPECT_EQ(queue.NextToWrite(), a);
  EXPECT_EQ(queue.GetQueuedBytes(), 370);
  queue.Written(a);
  EXPECT_EQ(queue.GetSize(), 2u);
  EXPECT_EQ(queue.NextToWrite(), b);
  EXPECT_EQ(queue.GetQueuedBytes(), 300);

  // Stopping drops what no worker holds; the writer hands its frame back afterwards.
  queue.Abort();
  EXPECT_EQ(queue.GetSize(), 0u);
  EXPECT_EQ(queue.GetQueuedBytes(), 0);
  queue.Written(b);
  EXPECT_EQ(queue.NextToEncode(), nullptr);
  EXPECT_EQ(queue.NextToWrite(), nullptr);
  queue.Push(NewFrame(3, 10, 10));
  EXPECT_EQ(queue.GetSize(), 0u);
  EXPECT_TRUE(queue.WaitUntilEmpty(0.0));
}

class FrameSequenceWriterTest : public ::testing::Test {
protected:
  vek::testing::ScopedTempFolder mFolder;
};

TEST_F(FrameSequenceWriterTest, RecordsFollowTheQueueWhateverOrderEncodersFinish) {
  const std::string path = mFolder.File("order.seq");
  size_t indexed = 0;
  {
    auto sequence = CreateFrameSequence(PathOf(path));
    sequence->AddStream(0, vek::MBString());
    sequence->SetThreadCount(4);
    for (int n = 0; n < 100; ++n) {
      // Every fifth frame is large, so encoders finish out of order.
      const uint32_t width = n % 5 == 0 ? 640 : 16;
      sequence->WriteFrame(n, {Pattern(width, 48, vek::gfx::PixelFormat_BGR, n)}, n * 0.01);
    }
    // Destroyed at once: what was written stays, with an index for it.
  }
  auto sequence = OpenFrameSequence(PathOf(path));
  auto& impl = dynamic_cast<FrameSequenceImpl&>(*sequence);
  EXPECT_FALSE(impl.WasIndexRebuilt());
  EXPECT_EQ(sequence->GetCount(), 100);
  indexed = size_t(sequence->GetIndexedFrameCount(0));
  EXPECT_LE(indexed, 100u);
  for (int n = 0; n < int(indexed); ++n) {
    std::vector<Image> views;
    double time = 0.0;
    ASSERT_TRUE(sequence->ReadFrame(n, views, time));
    EXPECT_EQ(time, n * 0.01) << "frame " << n << ": frames are written strictly in queue order";
    const uint32_t width = n % 5 == 0 ? 640 : 16;
    EXPECT_TRUE(SamePixels(views[0], Pattern(width, 48, vek::gfx::PixelFormat_BGR, n))) << "frame " << n;
  }
}

TEST_F(FrameSequenceWriterTest, ABacklogDrains) {
  const std::string path = mFolder.File("backlog.seq");
  auto sequence = CreateFrameSequence(PathOf(path));
  sequence->AddStream(0, vek::MBString());
  sequence->SetThreadCount(1);
  sequence->SetMemoryLimit(1);
  const Image frame = Pattern(1280, 720, vek::gfx::PixelFormat_BGR, 1);
  EXPECT_FALSE(sequence->WriteFrame(0, {frame}, 0.0)) << "above the limit, but queued";
  for (int n = 1; n < 30; ++n) sequence->WriteFrame(n, {frame}, n);
  EXPECT_FALSE(sequence->WaitForQueue(0.0));
  EXPECT_TRUE(sequence->WaitForQueue(120.0));
  EXPECT_FALSE(sequence->IsOverMemoryLimit());
  sequence->Close();
  auto read = OpenFrameSequence(PathOf(path));
  EXPECT_EQ(read->GetIndexedFrameCount(0), 30);
  std::vector<Image> views;
  double time = 0.0;
  ASSERT_TRUE(read->ReadFrame(29, views, time));
  EXPECT_TRUE(SamePixels(views[0], frame));
}

TEST_F(FrameSequenceWriterTest, SeparateFileStreamsWriteADocumentAndPictures) {
  const std::string path = mFolder.File("external/description.txt");
  const Image colour = Pattern(32, 24, vek::gfx::PixelFormat_RGB, 3);
  {
    auto sequence = CreateFrameSequence(PathOf(path));
    sequence->AddStream(0, vek::MBString("colour/%04d.png"));
    sequence->AddStream(0, vek::MBString("jpeg/%04d.jpg"));
    for (int n = 0; n < 2; ++n) ASSERT_TRUE(sequence->WriteFrame(n, {colour, colour}, n));
    ASSERT_TRUE(sequence->WaitForQueue(60.0));
  }
  EXPECT_TRUE(std::filesystem::exists(mFolder.File("external/colour/0001.png")));
  EXPECT_TRUE(std::filesystem::exists(mFolder.File("external/jpeg/0001.jpg")));
  auto sequence = OpenFrameSequence(PathOf(path));
  ASSERT_TRUE(sequence->IsValid()) << "the description is a text document";
  EXPECT_EQ(sequence->GetCount(), 2);
  EXPECT_EQ(sequence->GetIndexedFrameCount(0), -1);
  std::vector<Image> views;
  double time = 0.0;
  ASSERT_TRUE(sequence->ReadFrame(1, views, time));
  EXPECT_TRUE(SamePixels(views[0], colour)) << "PNG keeps every byte";
  ASSERT_TRUE(views[1].IsValid());
  EXPECT_EQ(views[1].GetWidth(), 32u);
}

TEST_F(FrameSequenceWriterTest, ACallersHashStreamAloneOpensNoFile) {
  const std::string path = mFolder.File("hash.seq");
  {
    auto sequence = CreateFrameSequence(PathOf(path));
    sequence->AddStream(0, vek::MBString("#mine"));
    ASSERT_TRUE(sequence->WriteFrame(0, {Pattern(8, 8, vek::gfx::PixelFormat_RGB, 0)}, 0.0));
    ASSERT_TRUE(sequence->WaitForQueue(60.0));
  }
  std::ifstream file(path, std::ios::binary);
  std::string start(4, '\0');
  file.read(start.data(), 4);
  EXPECT_NE(start, "SEQB") << "the description document, not a SEQB file";
  auto sequence = OpenFrameSequence(PathOf(path));
  ASSERT_EQ(sequence->GetStreamCount(), 1);
  EXPECT_EQ(sequence->GetIndexedFrameCount(0), 0);
}

TEST_F(FrameSequenceWriterTest, AFileThatCannotBeMadeQueuesNothing) {
  mFolder.Write("blocker", "a file where a folder should be");
  auto sequence = CreateFrameSequence(PathOf(mFolder.File("blocker/rec.seq")));
  sequence->AddStream(0, vek::MBString());
  EXPECT_FALSE(sequence->WriteFrame(0, {Pattern(8, 8, vek::gfx::PixelFormat_RGB, 0)}, 0.0));
  EXPECT_EQ(dynamic_cast<FrameSequenceImpl&>(*sequence).GetQueuedBytes(), 0);
  EXPECT_TRUE(sequence->WaitForQueue(0.0));
  auto reader = OpenFrameSequence(PathOf(mFolder.File("order.seq")));
  EXPECT_FALSE(reader->WriteFrame(0, {Pattern(8, 8, vek::gfx::PixelFormat_RGB, 0)}, 0.0)) << "read mode";
}

}  // namespace
}  // namespace lumora::testing
