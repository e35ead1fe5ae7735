// Frame-sequence files: what the writer puts into a SEQB file, read back both by the reader and by
// a small independent parser of the layout; damaged and cut files; description documents; the
// names of separate-file streams.
#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestData.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/sources/FrameSequence.h"
#include "unit_webcam_service/sources/FrameSequenceImpl.h"
#include "unit_webcam_service/sources/FrameSequenceNames.h"
#include "unit_webcam_service/sources/SourceFactory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace lumora::testing {
namespace {

using vek::gfx::Image;
using Bytes = std::vector<uint8_t>;

vek::Path PathOf(const std::string& inText) { return vek::Path(vek::MBString(inText)); }

Bytes ReadAll(const std::string& inPath) {
  std::ifstream file(inPath, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& inPath, const Bytes& inBytes) {
  std::ofstream file(inPath, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(inBytes.data()), std::streamsize(inBytes.size()));
}

template <typename T>
T At(const Bytes& inBytes, size_t inOffset) {
  T value{};
  std::memcpy(&value, inBytes.data() + inOffset, sizeof(T));  // the test machine is little-endian
  return value;
}

// A small picture whose pixels depend on the frame number.
Image Pattern(uint32_t inWidth, uint32_t inHeight, int32_t inFormat, int inFrame) {
  Image image(inWidth, inHeight, inFormat);
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = image.GetWritableRow(int(y));
    for (uint32_t x = 0; x < inWidth * uint32_t(image.GetBytesPerPixel()); ++x) row[x] = uint8_t(x * 7 + y * 3 + inFrame * 11);
  }
  return image;
}

// A synthetic 16-bit depth view.
Image Depth(uint32_t inWidth, uint32_t inHeight, int inFrame) {
  Image image(inWidth, inHeight, vek::gfx::PixelFormat_UInt16);
  for (uint32_t y = 0; y < inHeight; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(image.GetWritableRow(int(y)));
    for (uint32_t x = 0; x < inWidth; ++x) row[x] = uint16_t(x * 257 + y * 1009 + uint32_t(inFrame) * 4099);
  }
  return image;
}

bool SamePixels(const Image& inA, const Image& inB) {
  if (!inA.IsValid() || !inB.IsValid() || inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight() ||
      inA.GetFormat() != inB.GetFormat()) {
    return false;
  }
  const size_t rowBytes = size_t(inA.GetWidth()) * size_t(inA.GetBytesPerPixel());
  for (uint32_t y = 0; y < inA.GetHeight(); ++y) {
    if (std::memcmp(inA.GetRow(int(y)), inB.GetRow(int(y)), rowBytes) != 0) return false;
  }
  return true;
}

std::optional<Image> Photo(std::string_view inName) {
  const auto path = vek::testing::FindTestData(inName);
  if (!path) return std::nullopt;
  Image image;
  if (!vek::gfx::LoadImage(image, PathOf(path->string()))) return std::nullopt;
  return image;
}

// What an independent reading of the layout finds in a SEQB file.
struct Record {
  int32_t frame;
  int32_t stream;
  double time;
  int32_t length;
  int32_t reserved;
  int64_t offset;
};
struct Parsed {
  uint64_t dataOffset = 0;
  std::vector<Record> records;
  int64_t indexStart = -1;
  // stream number -> (frame, time, offset) entries
  std::map<int32_t, std::vector<std::tuple<int32_t, double, int64_t>>> index;
};

Parsed Parse(const Bytes& inFile) {
  Parsed parsed;
  EXPECT_GE(inFile.size(), 24u);
  EXPECT_EQ(std::string(inFile.begin(), inFile.begin() + 4), "SEQB");
  EXPECT_EQ(At<int32_t>(inFile, 4), 1);
  parsed.dataOffset = At<uint64_t>(inFile, 8);
  parsed.indexStart = At<int64_t>(inFile, inFile.size() - 8);
  size_t at = size_t(parsed.dataOffset);
  while (at + 24 <= size_t(parsed.indexStart)) {
    Record record{At<int32_t>(inFile, at), At<int32_t>(inFile, at + 4), At<double>(inFile, at + 8),
                  At<int32_t>(inFile, at + 16), At<int32_t>(inFile, at + 20), int64_t(at)};
    parsed.records.push_back(record);
    at += 24 + size_t(record.length);
  }
  EXPECT_EQ(at, size_t(parsed.indexStart)) << "records run into the index";
  at = size_t(parsed.indexStart);
  const int32_t streams = At<int32_t>(inFile, at);
  at += 4;
  for (int32_t s = 0; s < streams; ++s) {
    const int32_t number = At<int32_t>(inFile, at);
    const int64_t count = At<int64_t>(inFile, at + 4);
    at += 12;
    for (int64_t k = 0; k < count; ++k, at += 20)
      parsed.index[number].emplace_back(At<int32_t>(inFile, at), At<double>(inFile, at + 4), At<int64_t>(inFile, at + 12));
  }
  EXPECT_EQ(at + 8, inFile.size()) << "the index ends at the trailer";
  return parsed;
}

class FrameSequenceTest : public ::testing::Test {
protected:
  // Writes frames 0 .. inFrames - 1 of one internal stream of small BGR pictures at times 0.25 n.
  std::string WriteOneStream(const std::string& inName, int inFrames) {
    const std::string path = mFolder.File(inName);
    auto sequence = CreateFrameSequence(PathOf(path));
    sequence->AddStream(0, vek::MBString());
    for (int n = 0; n < inFrames; ++n)
      EXPECT_TRUE(sequence->WriteFrame(n, {Pattern(40, 30, vek::gfx::PixelFormat_BGR, n)}, 0.25 * n));
    EXPECT_TRUE(sequence->WaitForQueue(60.0));
    sequence->Close();
    return path;
  }

  vek::testing::ScopedTempFolder mFolder;
};

TEST_F(FrameSequenceTest, OneStreamReadsBackWithItsLayoutIndexAndTimes) {
  const std::string path = WriteOneStream("one.seq", 10);

  const Parsed parsed = Parse(ReadAll(path));
  EXPECT_EQ(parsed.dataOffset, 2048u);
  ASSERT_EQ(parsed.records.size(), 10u);
  for (int n = 0; n < 10; ++n) {
    const Record& record = parsed.records[size_t(n)];
    EXPECT_EQ(record.frame, n);
    EXPECT_EQ(record.stream, 0);
    EXPECT_EQ(record.time, 0.25 * n);
    EXPECT_EQ(record.reserved, 0);
    EXPECT_EQ(std::get<2>(parsed.index.at(0)[size_t(n)]), record.offset);
  }
  EXPECT_EQ(parsed.records[0].offset, 2048);

  auto sequence = OpenFrameSequence(PathOf(path));
  ASSERT_TRUE(sequence->IsValid());
  EXPECT_EQ(sequence->GetFirst(), 0);
  EXPECT_EQ(sequence->GetCount(), 10);
  EXPECT_EQ(sequence->GetStreamCount(), 1);
  EXPECT_EQ(sequence->GetIndexedFrameCount(0), 10);
  EXPECT_EQ(sequence->GetIndexedFrameCount(1), -1);
  EXPECT_EQ(sequence->GetFrameRate(), 30.0);
  std::string stamp;
  EXPECT_TRUE(sequence->GetCreationDateTime(stamp));
  EXPECT_EQ(stamp.size(), 14u);
  for (int n = 0; n < 10; ++n) {
    std::vector<Image> views;
    double time = 0.0;
    ASSERT_TRUE(sequence->ReadFrame(n, views, time));
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(time, 0.25 * n);
    EXPECT_TRUE(SamePixels(views[0], Pattern(40, 30, vek::gfx::PixelFormat_BGR, n))) << "frame " << n;
  }
  std::vector<Image> views;
  double time = 0.0;
  EXPECT_FALSE(sequence->ReadFrame(10, views, time));
  EXPECT_FALSE(sequence->ReadFrame(-1, views, time));
  EXPECT_FALSE(dynamic_cast<FrameSequenceImpl&>(*sequence).WasIndexRebuilt());
  vek::testing::AddFuzzSeed("seqb", "one.seq", ReadAll(path));
}

TEST_F(FrameSequenceTest, ThreeStreamsOfPhotosAndDepth) {
  const auto astronaut = Photo(vek::testing::data::kAstronaut);
  const auto coffee = Photo(vek::testing::data::kCoffee);
  if (!astronaut || !coffee) GTEST_SKIP() << vek::testing::MissingTestDataMessage(vek::testing::data::kAstronaut);
  const std::string path = mFolder.File("three/views.seq");
  {
    auto sequence = CreateFrameSequence(PathOf(path));
    sequence->AddStream(0, vek::MBString());
    sequence->AddStream(0, vek::MBString());
    sequence->AddStream(2, vek::MBString());
    sequence->SetFrameRate(24.0);
    sequence->SetThreadCount(2);
    vek::Variant custom(vek::Variant::kStringMap);
    custom["camera"] = "astronaut";
    sequence->SetCustomData(custom);
    EXPECT_FALSE(sequence->WriteFrame(0, {*astronaut, *coffee}, 0.0)) << "two views for three streams";
    EXPECT_FALSE(std::filesystem::exists(path));
    for (int n = 0; n < 3; ++n) EXPECT_TRUE(sequence->WriteFrame(n, {*astronaut, *coffee, Depth(64, 48, n)}, n / 24.0));
    EXPECT_TRUE(sequence->WaitForQueue(60.0));
  }  // destruction writes the index

  const Parsed parsed = Parse(ReadAll(path));
  ASSERT_EQ(parsed.records.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(parsed.records[i].frame, int32_t(i / 3));
    EXPECT_EQ(parsed.records[i].stream, int32_t(i % 3));
  }
  EXPECT_EQ(parsed.index.size(), 3u);

  auto sequence = OpenFrameSequence(PathOf(path));
  ASSERT_EQ(sequence->GetStreamCount(), 3);
  EXPECT_EQ(sequence->GetCount(), 3);
  EXPECT_EQ(sequence->GetFrameRate(), 24.0);
  EXPECT_EQ(sequence->GetBufferType(0), 0);
  EXPECT_EQ(sequence->GetBufferType(2), 2);
  EXPECT_EQ(sequence->GetBufferType(3), 0);
  vek::Variant custom;
  ASSERT_TRUE(sequence->GetCustomData(custom));
  EXPECT_EQ(custom["camera"].AsString(), "astronaut");
  std::vector<Image> views;
  double time = 0.0;
  ASSERT_TRUE(sequence->ReadFrame(2, views, time));
  EXPECT_EQ(time, 2 / 24.0);
  EXPECT_TRUE(SamePixels(views[0], *astronaut));
  EXPECT_TRUE(SamePixels(views[1], *coffee));
  EXPECT_TRUE(SamePixels(views[2], Depth(64, 48, 2)));

  // The source factory's depth test reads the file.
  RegisterFrameSequenceProbe();
  EXPECT_TRUE(IsDepthSource(vek::MBString(path)));
  EXPECT_FALSE(IsDepthSource(vek::MBString(WriteOneStream("colour.seq", 1))));
  RegisterFrameSequenceProbe([](const vek::Path&) { return false; });
  EXPECT_FALSE(IsDepthSource(vek::MBString(path))) << "the caller's check comes first";
  RegisterDepthSequenceProbe(nullptr);
}

TEST_F(FrameSequenceTest, CutBeforeItsIndexTheFileIsRepairedOnce) {
  const std::string path = WriteOneStream("cut.seq", 6);
  Bytes file = ReadAll(path);
  const Parsed parsed = Parse(file);
  file.resize(size_t(parsed.indexStart));
  WriteAll(path, file);

  {
    auto sequence = OpenFrameSequence(PathOf(path));
    EXPECT_TRUE(dynamic_cast<FrameSequenceImpl&>(*sequence).WasIndexRebuilt());
    EXPECT_EQ(sequence->GetCount(), 6);
    EXPECT_EQ(sequence->GetIndexedFrameCount(0), 6);
    std::vector<Image> views;
    double time = 0.0;
    ASSERT_TRUE(sequence->ReadFrame(5, views, time));
    EXPECT_EQ(time, 1.25);
    EXPECT_TRUE(SamePixels(views[0], Pattern(40, 30, vek::gfx::PixelFormat_BGR, 5)));
  }
  const Bytes repaired = ReadAll(path);
  EXPECT_GT(repaired.size(), file.size());
  EXPECT_EQ(Parse(repaired).index.at(0).size(), 6u);
  auto again = OpenFrameSequence(PathOf(path));
  EXPECT_FALSE(dynamic_cast<FrameSequenceImpl&>(*again).WasIndexRebuilt());
  EXPECT_EQ(again->GetIndexedFrameCount(0), 6);
}

TEST_F(FrameSequenceTest, SomebodyElsesCutFileIsReadButNotChanged) {
  const std::string path = WriteOneStream("theirs.seq", 4);
  Bytes file = ReadAll(path);
  file.resize(size_t(Parse(file).indexStart));
  // The last record cut in half as well.
  file.resize(file.size() - 10);
  WriteAll(path, file);
  const uid_t other = geteuid() == 0 ? 65534 : geteuid();
  if (other == geteuid()) GTEST_SKIP() << "needs a file owned by another user (run as root)";
  ASSERT_EQ(chown(path.c_str(), other, other), 0);

  auto sequence = OpenFrameSequence(PathOf(path));
  EXPECT_TRUE(dynamic_cast<FrameSequenceImpl&>(*sequence).WasIndexRebuilt());
  EXPECT_EQ(sequence->GetIndexedFrameCount(0), 4);
  std::vector<Image> views;
  double time = 0.0;
  ASSERT_TRUE(sequence->ReadFrame(2, views, time));
  EXPECT_TRUE(SamePixels(views[0], Pattern(40, 30, vek::gfx::PixelFormat_BGR, 2)));
  ASSERT_TRUE(sequence->ReadFrame(3, views, time));
  EXPECT_FALSE(views[0].IsValid()) << "the cut record";
  EXPECT_EQ(ReadAll(path), file);
}

TEST_F(FrameSequenceTest, DamagedHeadersAndIndexes) {
  const std::string good = WriteOneStream("good.seq", 3);
  const Bytes original = ReadAll(good);
  const Parsed parsed = Parse(original);
  struct Patch {
    size_t offset;
    Bytes bytes;
  };
  struct Case {
    const char* name;
    std::vector<Patch> patches;
    bool valid;
    bool rebuilt;
    bool frame0;  // frame 0's view reads
  };
  auto int64Bytes = [](int64_t inValue) {
    Bytes out(8);
    std::memcpy(out.data(), &inValue, 8);
    return out;
  };
  const size_t countAt = size_t(parsed.indexStart) + 8;  // the stream's entry count
  const size_t trailerAt = original.size() - 8;
  const size_t firstLength = size_t(parsed.dataOffset) + 16;
  const Bytes minusOne = {0xff, 0xff, 0xff, 0xff};
  const Case cases[] = {
      {"version 2", {{4, {2, 0, 0, 0}}}, false, false, false},
      {"bad magic", {{0, {'S', 'E', 'Q', 'C'}}}, false, false, false},
      {"entry count beyond the trailer", {{countAt, int64Bytes(int64_t(1) << 60)}}, true, true, true},
      {"negative entry count", {{countAt, int64Bytes(-1)}}, true, true, true},
      {"index offset past the end", {{trailerAt, int64Bytes(int64_t(original.size()) * 4)}}, true, true, true},
      {"record with a negative length", {{firstLength, minusOne}}, true, false, false},
      {"no index and a negative first length", {{trailerAt, int64Bytes(-5)}, {firstLength, minusOne}}, false, false,
       false},
      {"record of another frame", {{size_t(parsed.dataOffset), {9, 0, 0, 0}}}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = original;
    for (const Patch& patch : c.patches) std::copy(patch.bytes.begin(), patch.bytes.end(), file.begin() + long(patch.offset));
    const std::string path = mFolder.File(std::string("damaged-") + std::to_string(&c - cases) + ".seq");
    WriteAll(path, file);
    vek::testing::AddFuzzSeed("seqb", std::string("damaged-") + std::to_string(&c - cases), file);
    auto sequence = OpenFrameSequence(PathOf(path));
    EXPECT_EQ(sequence->IsValid(), c.valid);
    EXPECT_EQ(dynamic_cast<FrameSequenceImpl&>(*sequence).WasIndexRebuilt(), c.rebuilt);
    if (c.valid) {
      std::vector<Image> views;
      double time = 0.0;
      ASSERT_TRUE(sequence->ReadFrame(2, views, time));
      EXPECT_TRUE(SamePixels(views[0], Pattern(40, 30, vek::gfx::PixelFormat_BGR, 2)));
      ASSERT_TRUE(sequence->ReadFrame(0, views, time));
      EXPECT_EQ(views[0].IsValid(), c.frame0);
    }
  }
}

TEST_F(FrameSequenceTest, LongDescriptionsMoveTheDataOffset) {
  // Custom texts of about 3000 and 5000 bytes: the description ends past 2048 and past 4096.
  for (const auto& [size, offset] : {std::pair<size_t, uint64_t>{3000, 4096}, {5000, 8192}}) {
    const std::string path = mFolder.File("long" + std::to_string(size) + ".seq");
    {
      auto sequence = CreateFrameSequence(PathOf(path));
      sequence->AddStream(0, vek::MBString());
      sequence->SetCustomData(vek::Variant(std::string(size, 'x')));
      ASSERT_TRUE(sequence->WriteFrame(0, {Pattern(8, 8, vek::gfx::PixelFormat_RGB, 0)}, 0.0));
      ASSERT_TRUE(sequence->WaitForQueue(60.0));
    }
    const Bytes file = ReadAll(path);
    const Parsed parsed = Parse(file);
    EXPECT_EQ(parsed.dataOffset, offset);
    // Zero bytes from the end of the description (just after the custom text) up to the records.
    const std::string custom(size, 'x');
    const auto text = std::search(file.begin(), file.end(), custom.begin(), custom.end());
    ASSERT_NE(text, file.end());
    const size_t descriptionEnd = size_t(text - file.begin()) + size;
    EXPECT_LT(descriptionEnd, offset);
    EXPECT_GT(descriptionEnd, offset / 2);
    size_t lastNonZero = descriptionEnd;
    for (size_t i = descriptionEnd; i < offset; ++i)
      if (file[i] != 0) lastNonZero = i;
    EXPECT_LT(lastNonZero, descriptionEnd + 64) << "only the container's tail may follow the text";
    auto sequence = OpenFrameSequence(PathOf(path));
    EXPECT_EQ(dynamic_cast<FrameSequenceImpl&>(*sequence).GetDataOffset(), offset);
    EXPECT_EQ(sequence->GetIndexedFrameCount(0), 1);
  }
}

TEST_F(FrameSequenceTest, ADescriptionThatOutgrowsItsRoomIsNotRewritten) {
  const std::string path = mFolder.File("grown.seq");
  {
    auto sequence = CreateFrameSequence(PathOf(path));
    sequence->AddStream(0, vek::MBString());
    ASSERT_TRUE(sequence->WriteFrame(0, {Pattern(8, 8, vek::gfx::PixelFormat_RGB, 0)}, 0.0));
    ASSERT_TRUE(sequence->WriteFrame(1, {Pattern(8, 8, vek::gfx::PixelFormat_RGB, 1)}, 0.5));
    ASSERT_TRUE(sequence->WaitForQueue(60.0));
    // Grows the description past the data offset after the first records went out.
    sequence->SetCustomData(vek::Variant(std::string(4000, 'y')));
  }
  auto sequence = OpenFrameSequence(PathOf(path));
  ASSERT_TRUE(sequence->IsValid());
  EXPECT_EQ(sequence->GetCount(), 1) << "the description as first written";
  vek::Variant custom;
  EXPECT_FALSE(sequence->GetCustomData(custom));
  EXPECT_EQ(sequence->GetIndexedFrameCount(0), 2);
  std::vector<Image> views;
  double time = 0.0;
  ASSERT_TRUE(sequence->ReadFrame(0, views, time));
  EXPECT_TRUE(SamePixels(views[0], Pattern(8, 8, vek::gfx::PixelFormat_RGB, 0))) << "the records are intact";
}

TEST_F(FrameSequenceTest, DescriptionDocuments) {
  const Image red = Pattern(6, 4, vek::gfx::PixelFormat_RGB, 1);
  const Image blue = Pattern(6, 4, vek::gfx::PixelFormat_RGB, 2);
  mFolder.MakeFolder("docs");
  ASSERT_TRUE(vek::gfx::SaveImage(red, PathOf(mFolder.File("docs/a.png")), nullptr));
  ASSERT_TRUE(vek::gfx::SaveImage(blue, PathOf(mFolder.File("docs/b.png")), nullptr));
  ASSERT_TRUE(vek::gfx::SaveImage(red, PathOf(mFolder.File("docs/f0007.png")), nullptr));
  struct Case {
    const char* name;
    const char* text;
    std::vector<int32_t> bufferTypes;
  };
  const Case cases[] = {
      {"listed", R"({"count": 3, "streams": [["a.png", "b.png"]]})", {0}},
      {"source only", R"({"count": 8, "source": "f%04d.png"})", {0}},
      {"source and depth", R"({"count": 8, "source": "f%04d.png", "depth": "d%04d.png"})", {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = mFolder.Write(std::string("docs/") + c.name + ".txt", c.text);
    auto sequence = OpenFrameSequence(PathOf(path));
    ASSERT_TRUE(sequence->IsValid());
    ASSERT_EQ(sequence->GetStreamCount(), int32_t(c.bufferTypes.size()));
    for (size_t i = 0; i < c.bufferTypes.size(); ++i) {
      EXPECT_EQ(sequence->GetBufferType(int32_t(i)), c.bufferTypes[i]);
      EXPECT_EQ(sequence->GetIndexedFrameCount(int32_t(i)), -1);
    }
  }
  std::vector<Image> views;
  double time = 0.0;
  auto listed = OpenFrameSequence(PathOf(mFolder.File("docs/listed.txt")));
  ASSERT_TRUE(listed->ReadFrame(1, views, time));
  EXPECT_TRUE(SamePixels(views[0], blue));
  EXPECT_EQ(time, -1.0);
  ASSERT_TRUE(listed->ReadFrame(2, views, time));
  EXPECT_FALSE(views[0].IsValid()) << "beyond the list";
  auto pattern = OpenFrameSequence(PathOf(mFolder.File("docs/source and depth.txt")));
  ASSERT_TRUE(pattern->ReadFrame(7, views, time));
  EXPECT_TRUE(SamePixels(views[0], red));
  EXPECT_FALSE(views[1].IsValid());

  // Neither SEQB nor a document.
  auto nothing = OpenFrameSequence(PathOf(mFolder.Write("docs/nothing.seq", "SEQB\x01")));
  EXPECT_FALSE(nothing->IsValid());
  EXPECT_EQ(nothing->GetStreamCount(), 0);
}

TEST_F(FrameSequenceTest, NamesFromFilesStayInTheirFolder) {
  // A secret beside the sequence's folder, and names that would reach it or run a format.
  mFolder.Write("secret.png", "not a picture anybody should open");
  const std::string text =
      R"({"count": 2, "streams": ["../secret%d.png", "/etc/passwd%d", "sub/%s.png", "sub/%d.png", ["../secret.png", "ok.png"]]})";
  const std::string path = mFolder.Write("inner/names.txt", text);
  auto sequence = OpenFrameSequence(PathOf(path));
  ASSERT_EQ(sequence->GetStreamCount(), 5);
  auto& impl = dynamic_cast<FrameSequenceImpl&>(*sequence);
  EXPECT_TRUE(impl.StreamFramePath(0, 1).IsEmpty());
  EXPECT_TRUE(impl.StreamFramePath(1, 1).IsEmpty());
  EXPECT_TRUE(impl.StreamFramePath(2, 1).IsEmpty());
  EXPECT_FALSE(impl.StreamFramePath(3, 1).IsEmpty());
  EXPECT_TRUE(impl.StreamFramePath(4, 0).IsEmpty());
  EXPECT_FALSE(impl.StreamFramePath(4, 1).IsEmpty());
  std::vector<Image> views;
  double time = 0.0;
  ASSERT_TRUE(sequence->ReadFrame(1, views, time));
  EXPECT_FALSE(std::filesystem::exists(mFolder.File("inner/sub"))) << "reading creates no folder";
}

TEST(FrameSequenceNames, PatternsAndContainedNames) {
  struct Case {
    const char* pattern;
    int32_t frame;
    const char* expected;  // null: refused
  };
  const Case cases[] = {
      {"%d.png", 7, "7.png"},
      {"frames/%05d.png", 42, "frames/00042.png"},
      {"%%%d%%", 3, "%3%"},
      {"%-4d|", 7, "7   |"},
      {"%+d", 7, "+7"},
      {"% 3i", 5, "  5"},
      {"%u", 9, "9"},
      {"%03d", -4, "-04"},
      {"%s.png", 1, nullptr},
      {"%n", 1, nullptr},
      {"%d%d", 1, nullptr},
      {"plain.png", 1, nullptr},
      {"%65d", 1, nullptr},
      {"%64d", 1, "                                                               1"},
      {"%.3d", 1, nullptr},
      {"%ld", 1, nullptr},
      {"%", 1, nullptr},
      {"../%d.png", 1, nullptr},
      {"a/../%d.png", 1, nullptr},
      {"a\\..\\%d.png", 1, nullptr},
      {"/tmp/%d.png", 1, nullptr},
      {"\\tmp\\%d.png", 1, nullptr},
      {"C:%d.png", 1, nullptr},
      {"a..b/%d.png", 1, "a..b/1.png"},
  };
  for (const Case& c : cases) {
    std::string name = "unchanged";
    const bool formatted = FormatFrameName(c.pattern, c.frame, name);
    EXPECT_EQ(formatted, c.expected != nullptr) << c.pattern;
    EXPECT_EQ(name, c.expected ? c.expected : "unchanged") << c.pattern;
  }
}

}  // namespace
}  // namespace lumora::testing
