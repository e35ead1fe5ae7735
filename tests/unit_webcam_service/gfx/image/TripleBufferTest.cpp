#include "unit_webcam_service/gfx/image/TripleBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace vek::gfx {
namespace {

const ImageDescriptor kLayout(16, 4, PixelFormat_UInt16);

// Writes one frame: claim, fill, release. Returns the slot.
int WriteFrame(TripleBuffer& ioBuffer, bool inKeepUnread = false) {
  Image image;
  const int slot = ioBuffer.AcquireWrite(kLayout, image, inKeepUnread);
  if (slot >= 0) ioBuffer.Release(slot);
  return slot;
}

int ReadFrame(TripleBuffer& ioBuffer, bool inNewOnly) {
  Image image;
  const int slot = ioBuffer.AcquireRead(image, inNewOnly);
  if (slot >= 0) ioBuffer.Release(slot);
  return slot;
}

TEST(TripleBuffer, FirstWritesFillTheSlotsInOrder) {
  TripleBuffer buffer(1);
  Image image;
  EXPECT_EQ(buffer.AcquireRead(image, false), -1);
  EXPECT_EQ(image.GetData(), nullptr);
  for (int expected = 0; expected < 3; ++expected) {
    Image frame;
    const int slot = buffer.AcquireWrite(kLayout, frame, false);
    EXPECT_EQ(slot, expected);
    EXPECT_EQ(buffer.GetSequence(slot), expected);
    EXPECT_EQ(buffer.GetState(slot), TripleBuffer::kWriting);
    ASSERT_NE(frame.GetData(), nullptr);
    EXPECT_EQ(frame.GetData()->GetKind(), ImageDataKind_Shared);
    EXPECT_EQ(frame.GetDescriptor(), kLayout);
    buffer.Release(slot);
    EXPECT_EQ(buffer.GetState(slot), TripleBuffer::kFull);
  }
}

TEST(TripleBuffer, NewestFirstOverwritesTheOldestUnlessTheNewestIsUnread) {
  TripleBuffer buffer(1);
  for (int i = 0; i < 3; ++i) WriteFrame(buffer);
  Image image;
  EXPECT_EQ(buffer.AcquireWrite(kLayout, image, true), -1);
  const int slot = buffer.AcquireWrite(kLayout, image, false);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(buffer.GetSequence(0), 3);
  buffer.Release(slot);
  // The reader gets the newest frame.
  EXPECT_EQ(ReadFrame(buffer, true), 0);
  EXPECT_EQ(ReadFrame(buffer, true), 2);
  // Once the newest was read, a careful writer may go on.
  WriteFrame(buffer);  // slot 1 (sequence 1 is the oldest full frame)
  EXPECT_EQ(buffer.GetSequence(1), 4);
  EXPECT_EQ(buffer.AcquireWrite(kLayout, image, true), -1);
}

TEST(TripleBuffer, OldestFirstNeverDropsAnUnreadFrame) {
  TripleBuffer buffer(0);
  for (int i = 0; i < 3; ++i) WriteFrame(buffer);
  Image image;
  EXPECT_EQ(buffer.AcquireWrite(kLayout, image, false), -1);
  EXPECT_FALSE(buffer.Push(Image(kLayout), Duration()));
  EXPECT_EQ(ReadFrame(buffer, true), 0);
  EXPECT_EQ(ReadFrame(buffer, true), 1);
  // The consumed slot 0 is the only one a writer may take.
  EXPECT_EQ(WriteFrame(buffer), 0);
  EXPECT_EQ(ReadFrame(buffer, true), 2);
  EXPECT_EQ(ReadFrame(buffer, true), 0);
  // Nothing new: the last frame again, unless only new ones are wanted.
  EXPECT_EQ(ReadFrame(buffer, true), -1);
  EXPECT_EQ(ReadFrame(buffer, false), 0);
}

TEST(TripleBuffer, ConsumedFramesAreReadAgainOnlyWhenAskedFor) {
  TripleBuffer buffer(1);
  for (int i = 0; i < 5; ++i) {
    WriteFrame(buffer);
    ReadFrame(buffer, true);
  }
  // Slots hold sequences 3, 4 and 2, all consumed.
  EXPECT_EQ(buffer.GetSequence(1), 4);
  EXPECT_EQ(ReadFrame(buffer, true), -1);
  EXPECT_EQ(ReadFrame(buffer, false), 1);
}

TEST(TripleBuffer, ReleaseOnlyEndsClaims) {
  TripleBuffer buffer(1);
  WriteFrame(buffer);
  buffer.Release(0);  // full: unchanged
  EXPECT_EQ(buffer.GetState(0), TripleBuffer::kFull);
  buffer.Release(1);  // empty: unchanged
  EXPECT_EQ(buffer.GetState(1), TripleBuffer::kEmpty);
  buffer.Release(-1);
  buffer.Release(3);
  Image image;
  ASSERT_EQ(buffer.AcquireRead(image, true), 0);
  EXPECT_EQ(buffer.GetState(0), TripleBuffer::kReading);
  buffer.Release(0);
  EXPECT_EQ(buffer.GetState(0), TripleBuffer::kConsumed);
}

TEST(TripleBuffer, AnAbortedWriteGivesTheSlotBackUnread) {
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    TripleBuffer buffer(mode);
    ASSERT_EQ(WriteFrame(buffer), 0);
    // More aborted writes than there are slots: none of them is ever read, and writing goes on.
    for (int i = 0; i < 5; ++i) {
      Image image;
      const int slot = buffer.AcquireWrite(kLayout, image, false);
      ASSERT_GE(slot, 0);
      buffer.AbortWrite(slot);
      EXPECT_EQ(buffer.GetState(slot), TripleBuffer::kEmpty);
    }
    EXPECT_EQ(ReadFrame(buffer, true), 0);
    EXPECT_EQ(ReadFrame(buffer, true), -1);
    const int next = WriteFrame(buffer);
    ASSERT_GE(next, 0);
    EXPECT_EQ(ReadFrame(buffer, true), next);
    // Only a claimed write is given back.
    buffer.AbortWrite(next);
    EXPECT_EQ(buffer.GetState(next), TripleBuffer::kConsumed);
    buffer.AbortWrite(7);
  }
}

TEST(TripleBuffer, TimesAndIndexChecks) {
  TripleBuffer buffer(1);
  Image image;
  const int slot = buffer.AcquireWrite(kLayout, image, false);
  buffer.SetTime(slot, Duration(Duration::kMilliseconds, 40));
  buffer.Release(slot);
  EXPECT_EQ(buffer.GetTime(slot).GetSeconds(), 0.04);
  buffer.SetTime(3, Duration(Duration::kSeconds, 1));
  buffer.SetTime(-1, Duration(Duration::kSeconds, 1));
  EXPECT_EQ(buffer.GetTime(3).GetSeconds(), 0.0);
  EXPECT_EQ(buffer.GetTime(-1).GetSeconds(), 0.0);
  EXPECT_EQ(buffer.GetTime(1).GetSeconds(), 0.0);
}

TEST(TripleBuffer, SlotsShareStorageWithTheImagesHandedOut) {
  TripleBuffer buffer(1);
  Image written;
  const int slot = buffer.AcquireWrite(kLayout, written, false);
  written.GetWritableRow(0)[0] = 0x5A;
  buffer.Release(slot);
  Image read;
  ASSERT_EQ(buffer.AcquireRead(read, true), slot);
  EXPECT_EQ(read.GetPixels(), written.GetPixels());
  EXPECT_EQ(read.GetRow(0)[0], 0x5A);
  buffer.Release(slot);

  // The same layout keeps the slot's storage; another layout replaces it.
  Image again;
  ASSERT_EQ(buffer.AcquireWrite(kLayout, again, false), 1);
  buffer.Release(1);
  WriteFrame(buffer);
  ASSERT_EQ(buffer.AcquireWrite(kLayout, again, false), 0);
  EXPECT_EQ(again.GetPixels(), written.GetPixels());
  buffer.Release(0);
  ReadFrame(buffer, true);
  ImageDescriptor wider = kLayout;
  wider.mWidth = 32;
  wider.mStride = 64;
  ASSERT_EQ(buffer.AcquireWrite(wider, again, false), 1);
  EXPECT_EQ(again.GetWidth(), 32u);
  EXPECT_EQ(again.GetData()->GetKind(), ImageDataKind_Shared);
}

TEST(TripleBuffer, PushedFramesAreSharedAndAWriterLaterFillsTheSlotItself) {
  TripleBuffer buffer(1);
  Image frame(kLayout);
  frame.GetWritableRow(0)[0] = 7;
  ASSERT_TRUE(buffer.Push(frame, Duration(Duration::kSeconds, 2)));
  EXPECT_EQ(buffer.GetState(0), TripleBuffer::kFull);
  EXPECT_EQ(buffer.GetSequence(0), 0);
  EXPECT_EQ(buffer.GetTime(0).GetSeconds(), 2.0);
  Image read;
  ASSERT_EQ(buffer.AcquireRead(read, true), 0);
  EXPECT_EQ(read.GetPixels(), frame.GetPixels());  // no copy
  buffer.Release(0);
  WriteFrame(buffer);
  WriteFrame(buffer);

  // Slot 0 (consumed, oldest) goes to a writer: its writes must reach the slot, not the pushed frame.
  Image written;
  ASSERT_EQ(buffer.AcquireWrite(kLayout, written, false), 0);
  written.GetWritableRow(0)[0] = 9;
  buffer.Release(0);
  EXPECT_EQ(frame.GetRow(0)[0], 7);
  Image next;
  buffer.AcquireRead(next, true);  // slot 0 holds the newest frame
  EXPECT_EQ(next.GetRow(0)[0], 9);
}

// A real producer and consumer: no frame is ever seen half written; in oldest-first mode every
// frame arrives, in order. (Newest-first may hand out an older unread frame after a newer one.)
void RunProducerAndConsumer(int inMode) {
  TripleBuffer buffer(inMode);
  constexpr int kFrames = 2000;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, disorder{0}, received{0};
  std::thread consumer([&] {
    int last = -1;
    while (true) {
      const bool finished = done.load();
      Image image;
      const int slot = buffer.AcquireRead(image, true);
      if (slot < 0) {
        if (finished) break;
        std::this_thread::yield();
        continue;
      }
      uint16_t first;
      std::memcpy(&first, image.GetRow(0), 2);
      for (uint32_t y = 0; y < image.GetHeight(); ++y)
        for (uint32_t x = 0; x < image.GetWidth(); ++x) {
          uint16_t value;
          std::memcpy(&value, image.GetRow(int(y)) + 2 * x, 2);
          if (value != first) ++torn;
        }
      if (inMode == 0 && int(first) != last + 1) ++disorder;
      last = first;
      ++received;
      buffer.Release(slot);
    }
  });
  for (int frame = 0; frame < kFrames;) {
    Image image;
    const int slot = buffer.AcquireWrite(kLayout, image, false);
    if (slot < 0) {
      std::this_thread::yield();
      continue;
    }
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
      uint8_t* row = image.GetWritableRow(int(y));
      for (uint32_t x = 0; x < image.GetWidth(); ++x) std::memcpy(row + 2 * x, &frame, 2);
    }
    buffer.Release(slot);
    ++frame;
  }
  done = true;
  consumer.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(disorder.load(), 0);
  if (inMode == 0) {
    EXPECT_EQ(received.load(), kFrames);
  }
  EXPECT_GT(received.load(), 0);
}

TEST(TripleBuffer, ProducerAndConsumerThreadsNewestFirst) { RunProducerAndConsumer(1); }
TEST(TripleBuffer, ProducerAndConsumerThreadsOldestFirst) { RunProducerAndConsumer(0); }

}  // namespace
}  // namespace vek::gfx
