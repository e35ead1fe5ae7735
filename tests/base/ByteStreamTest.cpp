#include "vek/IByteStream.h"
#include "vek/IFileStream.h"
#include "vek/RCObject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <csignal>
#include <vector>

namespace {

TEST(IByteStream, SeekTable) {
  vek::ByteBuffer buffer(10u);
  vek::IByteStream stream(&buffer);
  const struct {
    uint32_t from;
    int32_t offset;
    int origin;
    uint32_t expected;
  } cases[] = {
      {0, -3, 2, 7}, {0, 5, 2, 10}, {4, -20, 1, 0}, {0, 20, 0, 10}, {4, 3, 1, 7},
      {4, 30, 1, 10}, {4, -4, 1, 0}, {0, -1, 0, 10}, {9, -20, 2, 0}, {3, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(stream.Seek(int32_t(c.from), 0));
    EXPECT_TRUE(stream.Seek(c.offset, c.origin));
    EXPECT_EQ(stream.Tell(), c.expected) << c.from << " " << c.offset << " " << c.origin;
    ASSERT_TRUE(stream.Seek64(c.from, 0));
    EXPECT_TRUE(stream.Seek64(c.offset, c.origin));
    EXPECT_EQ(stream.Tell64(), c.expected) << "64: " << c.from << " " << c.offset << " " << c.origin;
  }
  ASSERT_TRUE(stream.Seek(4, 0));
  EXPECT_FALSE(stream.Seek(1, 3));
  EXPECT_EQ(stream.Tell(), 4u);
}

TEST(IByteStream, ReadWriteAndAttach) {
  vek::ByteBuffer buffer(10u);
  for (uint32_t i = 0; i < 10; ++i) *buffer[i] = uint8_t(i);
  vek::IByteStream stream(&buffer);
  uint8_t out[8] = {};
  stream.Seek(6, 0);
  EXPECT_EQ(stream.Read(out, 8), 4u);
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(stream.Read(out, 8), 0u);
  // Writing at the end grows an owned buffer.
  EXPECT_EQ(stream.Write("abc", 3), 3u);
  EXPECT_EQ(buffer.GetSize(), 13u);
  EXPECT_EQ(stream.Tell(), 13u);

  const vek::ByteBuffer& constant = buffer;
  vek::IByteStream reader(&constant);
  EXPECT_EQ(reader.Write("x", 1), 0u);
  EXPECT_EQ(reader.Read(out, 2), 2u);

  uint8_t outside[4] = {};
  vek::ByteBuffer wrapped(outside, 4, false);
  vek::IByteStream wrappedStream(&wrapped);
  wrappedStream.Seek(2, 0);
  EXPECT_EQ(wrappedStream.Write("xyz", 3), 0u);
  EXPECT_EQ(wrappedStream.Tell(), 2u);
  EXPECT_EQ(wrappedStream.Write("xy", 2), 2u);
  EXPECT_EQ(outside[3], 'y');

  EXPECT_EQ(stream.Close(), 0);
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_EQ(stream.Read(out, 1), 0u);
  EXPECT_EQ(stream.Write("a", 1), 0u);
  EXPECT_FALSE(stream.Attach(nullptr));
  EXPECT_TRUE(stream.Attach(&buffer));
  EXPECT_EQ(stream.Tell(), 0u);
  EXPECT_TRUE(stream.IsReady());
}

TEST(IFileStream, ReadsWholeBlocksAndCloses) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    vek::IFileStream stream(file, false);
    std::vector<uint8_t> data(100, 0x5A);
    EXPECT_EQ(stream.Write(data.data(), 100), 100u);
    EXPECT_TRUE(stream.Seek(60, 0));
    EXPECT_EQ(stream.Tell(), 60u);
    uint8_t out[100];
    EXPECT_EQ(stream.Read(out, 100), 0u);  // only 40 left: a short read reports 0
    EXPECT_TRUE(stream.Seek64(-10, 2));
    EXPECT_EQ(stream.Tell64(), 90u);
    EXPECT_EQ(stream.Read(out, 10), 10u);
    EXPECT_FALSE(stream.Seek(0, 7));
    EXPECT_EQ(stream.Close(), 0);  // not owned: detached, left open
    EXPECT_FALSE(stream.IsOpen());
  }
  EXPECT_EQ(std::fseek(file, 0, SEEK_SET), 0);
  vek::IFileStream owner(file, true);
  EXPECT_EQ(owner.Close(), 0);
  EXPECT_EQ(owner.Close(), 0);
}

// A full disk: the file size limit stops the write part of the way, and the count says so.
TEST(IFileStream, ShortWriteReportsTheBytesWritten) {
  char path[] = "/tmp/vkfsXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit limited = old;
  limited.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  FILE* file = std::fopen(path, "wb");
  ASSERT_NE(file, nullptr);
  std::setvbuf(file, nullptr, _IONBF, 0);
  uint32_t written;
  {
    vek::IFileStream stream(file, true);
    std::vector<uint8_t> data(4000, 1);
    written = stream.Write(data.data(), 4000);
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, SIG_DFL);
  unlink(path);
  EXPECT_EQ(written, 1000u);
}

class Counted : public vek::RCObject {
public:
  explicit Counted(bool& outDeleted) : mDeleted(outDeleted) {}
  ~Counted() override { mDeleted = true; }
  bool& mDeleted;
};

TEST(RCObject, DeletesItselfAtZero) {
  bool deleted = false;
  auto* object = new Counted(deleted);
  EXPECT_EQ(object->GetReferenceCount(), 0);
  EXPECT_TRUE(object->IsShareable());
  object->AddReference();
  object->AddReference();
  object->RemoveReference();
  EXPECT_FALSE(deleted);
  object->RemoveReference();
  EXPECT_TRUE(deleted);
}

}  // namespace
