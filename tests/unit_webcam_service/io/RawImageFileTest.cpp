#include "unit_webcam_service/io/RawImageFile.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/ChildProcess.h"
#include "tests/unit_webcam_service/io/NetpbmTools.h"
#include "vek/PixelFormat.h"
#include "vek/WorkerPool.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vek::gfx {
namespace {

using testing::Bytes;

Bytes ToBytes(const ByteBuffer& inBuffer) { return Bytes(inBuffer.GetData(), inBuffer.GetData() + inBuffer.GetSize()); }

// Reads one image from the bytes, as from a file.
bool ReadBytes(const Bytes& inBytes, Image& outImage) {
  FILE* file = fmemopen(const_cast<uint8_t*>(inBytes.data()), inBytes.size(), "rb");
  if (file == nullptr) return false;
  const bool read = ReadRawImage(file, outImage);
  std::fclose(file);
  return read;
}

uint32_t Field(const Bytes& inBytes, size_t inAt) {
  return uint32_t(inBytes[inAt]) | uint32_t(inBytes[inAt + 1]) << 8 | uint32_t(inBytes[inAt + 2]) << 16 |
         uint32_t(inBytes[inAt + 3]) << 24;
}

void SetField(Bytes& ioBytes, size_t inAt, uint32_t inValue) {
  for (int i = 0; i < 4; ++i) ioBytes[inAt + i] = uint8_t(inValue >> (8 * i));
}

// Every data byte of the image (chroma planes included) from a fixed sequence.
Image Filled(uint32_t inWidth, uint32_t inHeight, int inType, uint32_t inSeed = 1) {
  Image image(inWidth, inHeight, inType);
  uint8_t* data = image.GetWritablePixels();
  uint32_t state = inSeed;
  for (uint32_t i = 0; i < image.GetDescriptor().GetDataSize(); ++i) {
    state = state * 1103515245u + 12345u;
    data[i] = uint8_t((state >> 16) & 0x0F) + uint8_t((i / 7) % 200);  // compressible but not trivial
  }
  return image;
}

Bytes DataBytes(const Image& inImage) {
  return Bytes(inImage.GetPixels(), inImage.GetPixels() + inImage.GetDescriptor().GetDataSize());
}

TEST(RawImageFile, EveryPixelTypeRoundTrips) {
  for (int type = 1; type < PixelFormat_Count; ++type) {
    if (PixelFormatIsEncoded(type)) continue;
    SCOPED_TRACE(GetPixelFormatName(type).ToUTF8());
    const Image image = Filled(6, 4, type);
    ASSERT_TRUE(image.IsValid());
    ByteBuffer out;
    ASSERT_TRUE(EncodeRawImage(out, image));
    const Bytes file = ToBytes(out);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "RawVEK");
    EXPECT_EQ(Field(file, 8), 1u);
    EXPECT_EQ(Field(file, 12), 101u);
    EXPECT_EQ(Field(file, 16), 6u);
    EXPECT_EQ(Field(file, 20), 4u);
    EXPECT_EQ(Field(file, 24), uint32_t(type));
    Image back;
    ASSERT_TRUE(ReadBytes(file, back));
    EXPECT_EQ(back.GetFormat(), type);
    EXPECT_EQ(DataBytes(back), DataBytes(image));
  }
}

TEST(RawImageFile, ChunksBySize) {
  struct Case {
    uint32_t mWidth, mHeight;
    int mType;
    uint32_t mCompressed, mChunks;
  };
  const Case cases[] = {{640, 480, PixelFormat_RGBA, 1, 16}, {32, 32, PixelFormat_UInt8, 1, 8},
                        {8, 8, PixelFormat_UInt8, 0, 1},     {129, 1, PixelFormat_UInt8, 1, 8},
                        {128, 1, PixelFormat_UInt8, 0, 1},   {8193, 2, PixelFormat_UInt8, 1, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mWidth) + "x" + std::to_string(c.mHeight));
    const Image image = Filled(c.mWidth, c.mHeight, c.mType);
    ByteBuffer out;
    ASSERT_TRUE(EncodeRawImage(out, image));
    const Bytes file = ToBytes(out);
    EXPECT_EQ(Field(file, 28), c.mCompressed);
    EXPECT_EQ(Field(file, 32), c.mChunks);
    if (c.mCompressed) {
      // Each chunk is one zlib stream of exactly its share of the data.
      const uint64_t size = image.GetDescriptor().GetDataSize();
      size_t at = 36;
      Bytes joined;
      for (uint32_t k = 0; k < c.mChunks; ++k) {
        const uint32_t length = Field(file, at);
        at += 4;
        const uint64_t share = (k + 1) * size / c.mChunks - k * size / c.mChunks;
        Bytes part(share);
        uLongf produced = uLongf(share);
        ASSERT_EQ(uncompress(part.data(), &produced, file.data() + at, length), Z_OK);
        ASSERT_EQ(produced, share);
        joined.insert(joined.end(), part.begin(), part.end());
        at += length;
      }
      EXPECT_EQ(at, file.size());
      EXPECT_EQ(joined, DataBytes(image));
    } else {
      EXPECT_EQ(file.size(), 36 + image.GetDescriptor().GetDataSize());
    }
    if (c.mWidth == 640 || c.mWidth == 32) testing::AddFuzzSeed("rawvek", std::to_string(c.mWidth) + ".rawvek", file);
  }
}

TEST(RawImageFile, PaddedRowsAreStoredCompact) {
  // A view with padded rows: uncompressed, its own pixels only.
  const Image parent = Filled(40, 10, PixelFormat_RGB);
  const Image view(parent, Rect{2, 1, 2 + 30, 1 + 8});
  ASSERT_GT(view.GetStride(), 30 * 3);
  ByteBuffer out;
  ASSERT_TRUE(EncodeRawImage(out, view));
  Bytes file = ToBytes(out);
  EXPECT_EQ(Field(file, 28), 0u);
  ASSERT_EQ(file.size(), 36u + 30 * 3 * 8);
  EXPECT_EQ(Bytes(file.begin() + 36, file.begin() + 36 + 90), Bytes(view.GetRow(0), view.GetRow(0) + 90));

  // A padded YV12 image: luma rows, then the V plane, then the U plane, each compact.
  ImageDescriptor padded(8, 4, PixelFormat_YV12);
  padded.mStride = 12;
  Image yv12(padded);
  ASSERT_TRUE(yv12.IsValid());
  uint8_t* data = yv12.GetWritablePixels();
  for (uint32_t i = 0; i < padded.GetDataSize(); ++i) data[i] = uint8_t(i);
  ASSERT_TRUE(EncodeRawImage(out, yv12));
  file = ToBytes(out);
  testing::AddFuzzSeed("rawvek", "yv12.rawvek", file);
  EXPECT_EQ(Field(file, 28), 0u);
  ASSERT_EQ(file.size(), 36u + 8 * 4 * 3 / 2);
  EXPECT_EQ(Bytes(file.begin() + 36, file.begin() + 44), Bytes(data, data + 8));
  const uint8_t* v = yv12.GetVPlane();
  const uint8_t* u = yv12.GetUPlane();
  EXPECT_EQ(Bytes(file.begin() + 68, file.begin() + 72), Bytes(v, v + 4));
  EXPECT_EQ(Bytes(file.begin() + 72, file.begin() + 76), Bytes(v + 6, v + 10));
  EXPECT_EQ(Bytes(file.begin() + 76, file.begin() + 80), Bytes(u, u + 4));
  Image back;
  ASSERT_TRUE(ReadBytes(file, back));
  EXPECT_EQ(Bytes(back.GetVPlane(), back.GetVPlane() + 4), Bytes(v, v + 4));
  EXPECT_EQ(Bytes(back.GetUPlane() + 4, back.GetUPlane() + 8), Bytes(u + 6, u + 10));

  // Other planar types with padding keep all their planes too.
  ImageDescriptor paddedI420(8, 4, PixelFormat_I420);
  paddedI420.mStride = 16;
  Image i420(paddedI420);
  for (uint32_t i = 0; i < paddedI420.GetDataSize(); ++i) i420.GetWritablePixels()[i] = uint8_t(i * 7);
  ASSERT_TRUE(EncodeRawImage(out, i420));
  ASSERT_TRUE(ReadBytes(ToBytes(out), back));
  EXPECT_EQ(Bytes(back.GetUPlane(), back.GetUPlane() + 4), Bytes(i420.GetUPlane(), i420.GetUPlane() + 4));
  EXPECT_EQ(Bytes(back.GetVPlane() + 4, back.GetVPlane() + 8), Bytes(i420.GetVPlane() + 8, i420.GetVPlane() + 12));
}

TEST(RawImageFile, HeaderAndChunkChecks) {
  const Image image = Filled(32, 32, PixelFormat_UInt8);
  ByteBuffer out;
  ASSERT_TRUE(EncodeRawImage(out, image));
  const Bytes good = ToBytes(out);
  Image back;
  ASSERT_TRUE(ReadBytes(good, back));

  const auto refused = [&](const char* inName, const std::function<void(Bytes&)>& inChange) {
    Bytes file = good;
    inChange(file);
    testing::AddFuzzSeed("rawvek", std::string("refused-") + inName + ".rawvek", file);
    Image image;
    EXPECT_FALSE(ReadBytes(file, image)) << inName;
  };
  refused("magic", [](Bytes& f) { f[5] = 'k'; });
  refused("version", [](Bytes& f) { SetField(f, 8, 2); });
  refused("width", [](Bytes& f) { SetField(f, 16, 37001); });
  refused("negative height", [](Bytes& f) { SetField(f, 20, uint32_t(-1)); });
  refused("type", [](Bytes& f) { SetField(f, 24, 40); });
  refused("header version", [](Bytes& f) { SetField(f, 12, 102); });
  refused("chunk count", [](Bytes& f) { SetField(f, 32, 9); });
  refused("chunk length 0", [](Bytes& f) { SetField(f, 36, 0); });
  refused("chunk length too long", [](Bytes& f) { SetField(f, 36, 2 * 128 + 101); });
  refused("cut", [](Bytes& f) { f.resize(f.size() - 1); });
  refused("huge", [](Bytes& f) {
    SetField(f, 16, 16384);
    SetField(f, 20, 16384);
    SetField(f, 24, PixelFormat_RGBA16);
  });
  // A chunk that inflates to fewer bytes than its share leaves no byte unwritten: refused.
  refused("short chunk", [&](Bytes& f) {
    const uint32_t length = Field(f, 36);
    Bytes shorter(127, 9);
    uLongf packedLength = compressBound(127);
    Bytes packed(packedLength);
    compress2(packed.data(), &packedLength, shorter.data(), 127, 1);
    packed.resize(packedLength);
    Bytes rest(f.begin() + 40 + length, f.end());
    f.resize(36);
    Bytes field(4);
    SetField(field, 0, uint32_t(packed.size()));
    f.insert(f.end(), field.begin(), field.end());
    f.insert(f.end(), packed.begin(), packed.end());
    f.insert(f.end(), rest.begin(), rest.end());
  });

  // Header version 100: no extension record, the data follows uncompressed.
  Bytes old(good.begin(), good.begin() + 28);
  SetField(old, 12, 100);
  const Bytes pixels = DataBytes(image);
  old.insert(old.end(), pixels.begin(), pixels.end());
  ASSERT_TRUE(ReadBytes(old, back));
  EXPECT_EQ(DataBytes(back), pixels);

  // 0 x 0: header and extension only.
  ByteBuffer nothing;
  ASSERT_TRUE(EncodeRawImage(nothing, Image()));
  EXPECT_EQ(nothing.GetSize(), 36u);
  EXPECT_TRUE(ReadBytes(ToBytes(nothing), back));
  EXPECT_FALSE(WriteRawImage(nullptr, image));
}

TEST(RawImageFile, FilesOnDisk) {
  testing::ScopedTempFolder folder;
  const Image image = Filled(300, 200, PixelFormat_BGRA);
  const Path path(MBString(folder.File("frame.rawvek")));
  ASSERT_TRUE(WriteRawImageFile(path, image));
  Image back;
  ASSERT_TRUE(ReadRawImageFile(path, back));
  EXPECT_EQ(DataBytes(back), DataBytes(image));
  EXPECT_FALSE(ReadRawImageFile(Path(MBString(folder.File("missing.rawvek"))), back));

  // Two images back to back, read from the file's current position as a sequence reader does.
  ByteBuffer first, second;
  ASSERT_TRUE(EncodeRawImage(first, Filled(64, 64, PixelFormat_RGB, 5)));
  ASSERT_TRUE(EncodeRawImage(second, Filled(3, 3, PixelFormat_UInt8, 6)));
  Bytes both = ToBytes(first);
  const Bytes tail = ToBytes(second);
  both.insert(both.end(), tail.begin(), tail.end());
  const std::string sequence = folder.File("two.bin");
  testing::WriteFileBytes(sequence, both);
  FILE* file = std::fopen(sequence.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  Image a, b;
  EXPECT_TRUE(ReadRawImage(file, a));
  EXPECT_TRUE(ReadRawImage(file, b));
  std::fclose(file);
  EXPECT_EQ(DataBytes(a), DataBytes(Filled(64, 64, PixelFormat_RGB, 5)));
  EXPECT_EQ(DataBytes(b), DataBytes(Filled(3, 3, PixelFormat_UInt8, 6)));
}

// The images the worker-count comparison writes.
std::vector<Image> WorkerImages() {
  return {Filled(1920, 1080, PixelFormat_RGBA, 3), Filled(32, 32, PixelFormat_UInt8, 4),
          Filled(640, 480, PixelFormat_YV12, 5)};
}

// In a process of its own (the pool is made once per process): writes with a pool of the given
// size, reads back, and leaves the encoded bytes in the file. The exit code says what went wrong.
int WriteWithWorkers(unsigned inWorkers, const std::string& inOutput) {
  WorkerPool::InitialiseWithCount(1, inWorkers);
  if (WorkerPool::GetWorkerCount() != int(inWorkers)) return 2;
  Bytes all;
  for (const Image& image : WorkerImages()) {
    ByteBuffer out;
    if (!EncodeRawImage(out, image)) return 3;
    Image back;
    if (!ReadBytes(ToBytes(out), back) || DataBytes(back) != DataBytes(image)) return 4;
    all.insert(all.end(), out.GetData(), out.GetData() + out.GetSize());
  }
  testing::WriteFileBytes(inOutput, all);
  return 0;
}

TEST(RawImageWorkers, SameBytesForAnyWorkerCount) {
  // Children copy this process; one whose pool already runs would copy workers that are gone.
  if (WorkerPool::GetWorkerCount() != 0) GTEST_SKIP() << "run this test in a process of its own (ctest does)";
  testing::ScopedTempFolder folder;
  std::vector<Bytes> outputs;
  for (unsigned workers : {1u, 2u, 8u}) {
    const std::string output = folder.File("w" + std::to_string(workers));
    testing::ChildProcess child([&] { return WriteWithWorkers(workers, output); });
    EXPECT_EQ(child.Wait(120000), 0) << workers << " workers";
    outputs.push_back(testing::ReadFileBytes(output));
  }
  ASSERT_FALSE(outputs[0].empty());
  EXPECT_TRUE(outputs[1] == outputs[0]);
  EXPECT_TRUE(outputs[2] == outputs[0]);
  // The same bytes without a pool (chunks deflated in turn on this thread).
  Bytes single;
  for (const Image& image : WorkerImages()) {
    ByteBuffer out;
    ASSERT_TRUE(EncodeRawImage(out, image));
    single.insert(single.end(), out.GetData(), out.GetData() + out.GetSize());
  }
  EXPECT_TRUE(single == outputs[0]);
}

}  // namespace
}  // namespace vek::gfx
