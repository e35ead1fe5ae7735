#include "unit_webcam_service/io/MultiViewFiles.h"

#include "unit_webcam_service/io/ImageFiles.h"

#include "tests/support/ScopedTempFolder.h"
#include "tests/support/StereoPhotoFiles.h"
#include "tests/support/TestData.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace vek::gfx {
namespace {

using testing::AddFuzzSeed;
using testing::Bytes;
using testing::JPEGBuilder;
using testing::ReadFileBytes;
using testing::WriteFileBytes;
using testing::operator+;

constexpr const char* kGuid = "8B2B5E1D4A0C4F6E9D3A7B1C2E5F6A70";

struct Views {
  bool found = false;
  RawViewList views;
  std::vector<int> ids;
};

Views Read(const std::string& inPath) {
  Views result;
  result.found = ReadImageViews(Path(MBString(inPath)), result.views, result.ids);
  EXPECT_EQ(result.views.size(), result.ids.size());
  return result;
}

Bytes BytesOf(const image::RawImageData& inRaw) {
  return Bytes(inRaw.GetBytes().GetData(), inRaw.GetBytes().GetData() + inRaw.GetSize());
}

// A small JPEG that needs no real data: a few segments and a token scan.
Bytes TinyJPEG() { return JPEGBuilder().Segment(0xE0, testing::TextBytes("JFIF") + Bytes{0, 1, 2}).ScanAndEnd().Get(); }

// A depth map with a pattern that no cipher mistake keeps.
Bytes DepthPattern(uint32_t inWidth, uint32_t inHeight) {
  Bytes depth(size_t(inWidth) * inHeight);
  for (size_t i = 0; i < depth.size(); ++i) depth[i] = uint8_t((i * 7 + i / inWidth) & 0xFF);
  return depth;
}

// aloeGT.png scaled by nearest neighbour to the phone's depth size.
Bytes ScaledDisparity(const std::filesystem::path& inPng, uint32_t inWidth, uint32_t inHeight) {
  Image grey;
  EXPECT_TRUE(LoadImage(grey, Path(MBString(inPng.string())), ImageLoadOptions{PixelFormat_UInt8, 0, false}));
  Bytes depth(size_t(inWidth) * inHeight);
  for (uint32_t y = 0; y < inHeight; ++y)
    for (uint32_t x = 0; x < inWidth; ++x)
      depth[size_t(y) * inWidth + x] = grey.GetRow(int(y * grey.GetHeight() / inHeight))[x * grey.GetWidth() / inWidth];
  return depth;
}

std::string Exiftool(const std::string& inArguments) {
  if (std::system("exiftool -ver > /dev/null 2>&1") != 0) return "missing";
  FILE* pipe = popen(("exiftool -n -T " + inArguments).c_str(), "r");
  if (pipe == nullptr) return "missing";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class MultiViewFiles : public ::testing::Test {
protected:
  std::string Write(const std::string& inName, const Bytes& inBytes) {
    const std::string path = mFolder.File(inName);
    WriteFileBytes(path, inBytes);
    return path;
  }
  testing::ScopedTempFolder mFolder;
};

TEST_F(MultiViewFiles, TwoViewMPOGivesNumberedJPEGViewsWhereExiftoolFindsThem) {
  VEK_REQUIRE_TEST_DATA(left, testing::data::kAloeLeft);
  VEK_REQUIRE_TEST_DATA(right, testing::data::kAloeRight);
  const testing::MPOFile mpo = testing::MakeMPOFile(ReadFileBytes(left), ReadFileBytes(right), true);
  const std::string path = Write("aloe.mpo", mpo.bytes);
  const Views views = Read(path);
  ASSERT_TRUE(views.found);
  ASSERT_EQ(views.ids, (std::vector<int>{0, 1}));
  for (const auto& view : views.views) EXPECT_EQ(view->GetFormat(), image::kImageFormatJPEG);
  EXPECT_EQ(BytesOf(*views.views[0]), Bytes(mpo.bytes.begin(), mpo.bytes.begin() + std::ptrdiff_t(mpo.firstSize)));

  const std::string where = Exiftool("-MPImage2:MPImageStart -MPImage2:MPImageLength '" + path + "'");
  if (where == "missing") GTEST_SKIP() << "exiftool is not installed";
  const size_t tab = where.find('\t');
  ASSERT_NE(tab, std::string::npos) << where;
  const size_t start = std::stoul(where.substr(0, tab));
  const size_t length = std::stoul(where.substr(tab + 1));
  ASSERT_LE(start + length, mpo.bytes.size());
  EXPECT_EQ(BytesOf(*views.views[1]),
            Bytes(mpo.bytes.begin() + std::ptrdiff_t(start), mpo.bytes.begin() + std::ptrdiff_t(start + length)));
}

TEST_F(MultiViewFiles, XMPDepthGivesTheWholeFileThenThePNG) {
  VEK_REQUIRE_TEST_DATA(left, testing::data::kAloeLeft);
  VEK_REQUIRE_TEST_DATA(right, testing::data::kAloeRight);
  VEK_REQUIRE_TEST_DATA(disparity, testing::data::kAloeDisparity);
  const Bytes png = ReadFileBytes(disparity);
  const Bytes file = testing::WithXMPDepth(ReadFileBytes(left), png, kGuid);
  const Views views = Read(Write("aloe.jpg", file));
  ASSERT_EQ(views.ids, (std::vector<int>{0x10000, 0x10002}));
  EXPECT_EQ(views.views[0]->GetFormat(), image::kImageFormatJPEG);
  EXPECT_EQ(BytesOf(*views.views[0]), file);
  EXPECT_EQ(views.views[1]->GetFormat(), image::kImageFormatPNG);
  EXPECT_EQ(BytesOf(*views.views[1]), png);

  // An MPO whose first view also carries the depth map: the numbered views and the depth only.
  const testing::MPOFile mpo = testing::MakeMPOFile(file, ReadFileBytes(right), false);
  const Views both = Read(Write("both.mpo", mpo.bytes));
  EXPECT_EQ(both.ids, (std::vector<int>{0, 1, 0x10002}));
}

TEST_F(MultiViewFiles, PhoneTrailerGivesTheWholeFileThenItsDepthMap) {
  VEK_REQUIRE_TEST_DATA(left, testing::data::kAloeLeft);
  VEK_REQUIRE_TEST_DATA(disparity, testing::data::kAloeDisparity);
  const Bytes depth = ScaledDisparity(disparity, 320, 180);
  const Bytes file = testing::WithDepthTrailer(ReadFileBytes(left), depth, 320, 180);
  AddFuzzSeed("depthviews", "aloe-trailer.jpg", file);
  const Views views = Read(Write("phone.jpg", file));
  ASSERT_EQ(views.ids, (std::vector<int>{0x10000, 0x10001}));
  EXPECT_EQ(BytesOf(*views.views[0]), file);
  ASSERT_EQ(views.views[1]->GetFormat(), image::kImageFormatPNG);
  const Image decoded = DecodeImage(views.views[1].get(), kFileLoadOptions, nullptr);
  ASSERT_EQ(decoded.GetFormat(), PixelFormat_UInt8);
  ASSERT_EQ(decoded.GetWidth(), 320u);
  ASSERT_EQ(decoded.GetHeight(), 180u);
  for (int y = 0; y < 180; ++y)
    ASSERT_EQ(std::memcmp(decoded.GetRow(y), depth.data() + size_t(y) * 320, 320), 0) << "row " << y;
}

TEST_F(MultiViewFiles, TrailersThatDoNotFitGiveNoViews) {
  const Bytes depth = DepthPattern(320, 180);
  const Bytes good = testing::WithDepthTrailer(TinyJPEG(), depth, 320, 180);
  AddFuzzSeed("depthviews", "trailer.jpg", good);
  EXPECT_EQ(Read(Write("good.jpg", good)).ids, (std::vector<int>{0x10000, 0x10001}));

  Bytes badSignature = good;
  badSignature.back() ^= 1;
  Bytes noStart = good;
  // The FF D9 10 00 that opens the trailer becomes FF D9 10 01 (the token scan's end stays).
  for (size_t i = noStart.size() - 4; i-- > 0;)
    if (noStart[i] == 0xFF && noStart[i + 1] == 0xD9 && noStart[i + 2] == 0x10 && noStart[i + 3] == 0) {
      noStart[i + 3] = 1;
      break;
    }
  Bytes cutPayload = good;
  cutPayload.erase(cutPayload.end() - 16 - 100, cutPayload.end() - 16);
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"length without the 16 extra bytes", testing::WithDepthTrailer(TinyJPEG(), depth, 320, 180, 57600)},
      {"1024 wide", testing::WithDepthTrailer(TinyJPEG(), DepthPattern(1024, 10), 1024, 10)},
      {"1 high", testing::WithDepthTrailer(TinyJPEG(), DepthPattern(320, 1), 320, 1)},
      {"bad signature", badSignature},
      {"no trailer start", noStart},
      {"payload past the end", cutPayload},
  };
  for (const auto& c : cases) {
    const Views views = Read(Write("bad.jpg", c.file));
    EXPECT_FALSE(views.found) << c.name;
    EXPECT_TRUE(views.views.empty()) << c.name;
  }

  // Without the phone's user comment the trailer is not looked for.
  Bytes plain = TinyJPEG();
  const Bytes trailer(good.end() - std::ptrdiff_t(depth.size() + 16 + 16 + 6 + 16), good.end());
  plain.insert(plain.end(), trailer.begin(), trailer.end());
  EXPECT_FALSE(Read(Write("plain.jpg", plain)).found);
}

TEST_F(MultiViewFiles, DepthTrailerReaderChecksItsArguments) {
  const Bytes depth = DepthPattern(40, 20);
  const Bytes file = testing::WithDepthTrailer(TinyJPEG(), depth, 40, 20);
  AddFuzzSeed("depthviews", "small-trailer.jpg", file);
  const ByteBuffer buffer(file.data(), unsigned(file.size()));
  RawViewList views;
  std::vector<int> ids;
  EXPECT_FALSE(ReadDepthTrailer(buffer, 20, 40 + 1, views, ids));
  EXPECT_FALSE(ReadDepthTrailer(buffer, -40, -20, views, ids));
  EXPECT_FALSE(ReadDepthTrailer(ByteBuffer(), 40, 20, views, ids));
  EXPECT_TRUE(views.empty());
  // The reader itself takes any size the length agrees with (20 x 40 is 40 x 20 bytes too).
  ASSERT_TRUE(ReadDepthTrailer(buffer, 20, 40, views, ids));
  EXPECT_EQ(ids, (std::vector<int>{0x10001}));
}

TEST_F(MultiViewFiles, MPEntriesPastTheFileEndAreDropped) {
  const testing::MPOFile mpo = testing::MakeMPOFile(TinyJPEG(), TinyJPEG(), false);
  AddFuzzSeed("depthviews", "tiny.mpo", mpo.bytes);
  EXPECT_EQ(Read(Write("whole.mpo", mpo.bytes)).ids, (std::vector<int>{0, 1}));
  const Bytes cut(mpo.bytes.begin(), mpo.bytes.end() - 1);
  const Views views = Read(Write("cut.mpo", cut));
  EXPECT_EQ(views.ids, (std::vector<int>{0}));
  EXPECT_FALSE(Read(Write("none.jpg", TinyJPEG())).found);
  EXPECT_FALSE(Read(mFolder.File("missing.mpo")).found);
}

TEST_F(MultiViewFiles, XMPPacketsThatLeadNowhereAddNothing) {
  const Bytes png = {0x89, 'P', 'N', 'G'};
  const std::string text = "<x:xmpmeta><rdf:RDF><rdf:Description GDepth:Data=\"" + testing::Base64Encode(png) +
                           "\"/></rdf:RDF></x:xmpmeta>";
  const auto info = [&](const std::string& inPacket, const std::string& inGuid) {
    ImageFileInfo result;
    result.xmpPacket.assign(inPacket.begin(), inPacket.end());
    result.extendedXmp[inGuid].assign(text.begin(), text.end());
    return result;
  };
  const std::string named = "<x:xmpmeta><rdf:RDF><rdf:Description xmpNote:HasExtendedXMP=\"G\"/></rdf:RDF></x:xmpmeta>";
  // The depth fuzzer reads a packet, a zero byte and the extended packet stored under its GUID.
  const std::string seed = "<x:xmpmeta><rdf:RDF><rdf:Description xmpNote:HasExtendedXMP=\"" + std::string(kGuid) +
                           "\"/></rdf:RDF></x:xmpmeta>";
  AddFuzzSeed("depthviews", "xmp-split", testing::TextBytes(seed) + Bytes{0} + testing::TextBytes(text));
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  const struct {
    const char* name;
    ImageFileInfo info;
    size_t expected;
  } cases[] = {
      {"named", info(named, "G"), 1},
      {"other guid", info(named, "H"), 0},
      {"other root", info("<x:other>" + named.substr(11, named.size() - 23) + "</x:other>", "G"), 0},
      {"not XML", info("<x:xmpmeta", "G"), 0},
      {"deeply nested", info(deep, "G"), 0},
      {"no description", info("<x:xmpmeta><rdf:RDF/></x:xmpmeta>", "G"), 0},
      // Lead bytes of four-byte characters with the text ending inside them.
      {"cut character", info("<x:xmpmeta><rdf:RDF><rdf:Description xmpNote:HasExtendedXMP=\"\xF1\xF1", "G"), 0},
      {"cut name", info("<x:xmpmeta><rdf:RDF><rdf:Description \xF1\xF1\xF1", "G"), 0},
  };
  for (const auto& c : cases) {
    RawViewList views;
    std::vector<int> ids;
    ReadXMPDepthImage(c.info, views, ids);
    ASSERT_EQ(views.size(), c.expected) << c.name;
    if (c.expected == 1) {
      EXPECT_EQ(ids[0], 0x10002);
      EXPECT_EQ(BytesOf(*views[0]), png);
    }
  }
}

// ---- parallax ----------------------------------------------------------------------------------

int32_t Little32(const Bytes& inBytes, size_t inAt) {
  return int32_t(uint32_t(inBytes[inAt]) | (uint32_t(inBytes[inAt + 1]) << 8) | (uint32_t(inBytes[inAt + 2]) << 16) |
                 (uint32_t(inBytes[inAt + 3]) << 24));
}

TEST_F(MultiViewFiles, SaveParallaxRewritesTheRationalInPlace) {
  const struct {
    double parallax;
    int32_t storedDenominator;
    int32_t numerator, denominator;  // worked out by hand: parallax x -100 x denominator, truncated
    const char* name;
  } cases[] = {
      {0.5, 100, -5000, 100, "photo.mpo"},
      {0.5, 0, -5000, 100, "zero.mpo"},
      {-0.25, 1000, 25000, 1000, "CAPS.MPO"},
      {0.123456, 100, -1234, 100, "trunc.Mpo"},
      {-0.987654, 10, 987, 10, "up.mpo"},
  };
  for (const auto& c : cases) {
    const testing::MPOFile mpo = testing::MakeMPOFile(TinyJPEG(), TinyJPEG(), true, -150, c.storedDenominator);
    ASSERT_NE(mpo.parallaxOffset, 0u);
    const std::string path = Write(c.name, mpo.bytes);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(SaveMPOParallax(Path(MBString(path)), c.parallax)) << c.name;
    const Bytes after = ReadFileBytes(path);
    ASSERT_EQ(after.size(), mpo.bytes.size());
    EXPECT_EQ(Little32(after, mpo.parallaxOffset), c.numerator) << c.name;
    EXPECT_EQ(Little32(after, mpo.parallaxOffset + 4), c.denominator) << c.name;
    // Nothing else changed, the file kept its mode and no temporary file is left behind.
    Bytes expected = mpo.bytes;
    std::copy(after.begin() + std::ptrdiff_t(mpo.parallaxOffset), after.begin() + std::ptrdiff_t(mpo.parallaxOffset + 8),
              expected.begin() + std::ptrdiff_t(mpo.parallaxOffset));
    EXPECT_EQ(after, expected) << c.name;
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // Read back, the value is the one stored.
    ImageFileInfo second;
    ASSERT_TRUE(ParseJPEGMetadata(after.data(), int(after.size()), int(mpo.secondStart), second));
    EXPECT_NEAR(second.parallax, float(c.numerator) / float(c.denominator) / -100.0f, 1e-6) << c.name;
    std::remove(path.c_str());
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mFolder.Path()), std::filesystem::directory_iterator()), 0);
}

TEST_F(MultiViewFiles, SaveParallaxLeavesOtherFilesAlone) {
  const testing::MPOFile withNote = testing::MakeMPOFile(TinyJPEG(), TinyJPEG(), true);
  const testing::MPOFile withoutNote = testing::MakeMPOFile(TinyJPEG(), TinyJPEG(), false);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"views.jpg", withNote.bytes},     // not an MPO by its name
      {"views.mpo.bak", withNote.bytes},
      {"plain.mpo", withoutNote.bytes},  // no parallax to rewrite
      {"single.mpo", TinyJPEG()},
      {"short.mpo", Bytes{0xFF, 0xD8, 0xFF}},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.name, c.bytes);
    EXPECT_FALSE(SaveMPOParallax(Path(MBString(path)), 0.5)) << c.name;
    EXPECT_EQ(ReadFileBytes(path), c.bytes) << c.name;
  }
  EXPECT_FALSE(SaveMPOParallax(Path(MBString(mFolder.File("missing.mpo"))), 0.5));
  // A link is not replaced by a file of its own.
  const std::string target = Write("target.mpo", withNote.bytes);
  const std::string link = mFolder.File("link.mpo");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_FALSE(SaveMPOParallax(Path(MBString(link)), 0.5));
  EXPECT_EQ(ReadFileBytes(target), withNote.bytes);
}

}  // namespace
}  // namespace vek::gfx
