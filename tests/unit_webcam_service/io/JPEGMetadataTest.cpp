#include "unit_webcam_service/io/ImageFileInfo.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedTempFolder.h"

#include <cstdio>
#include <jpeglib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace vek::gfx {
namespace {

using testing::AddFuzzSeed;
using testing::ByteOrder;
using testing::Bytes;
using testing::JPEGBuilder;
using testing::TextBytes;
using testing::TIFFBuilder;
using testing::operator+;

constexpr uint16_t kLong = 4, kShort = 3, kASCII = 2, kUndefined = 7, kSRational = 10;

ImageFileInfo Parse(const Bytes& inFile, int inStart = 0) {
  ImageFileInfo info;
  // An exact-size copy, so a read past the end is a read past the allocation.
  const Bytes copy(inFile);
  EXPECT_TRUE(ParseJPEGMetadata(copy.data(), int(copy.size()), inStart, info));
  return info;
}

// ---- MP index --------------------------------------------------------------------------------

struct MPEntry {
  uint32_t attribute;
  uint32_t size;
  uint32_t offset;  // from the MP structure's base
};

Bytes MPIndex(const std::vector<MPEntry>& inEntries, bool inLittle, uint32_t inDeclared) {
  TIFFBuilder tiff(inLittle);
  const ByteOrder& order = tiff.Order();
  const int d = tiff.AddDirectory();
  tiff.Entry(d, 0xB000, kUndefined, 4, 0x30313030);
  tiff.Entry(d, 0xB001, kLong, 1, inDeclared);
  Bytes entries;
  for (const MPEntry& e : inEntries) entries = entries + order.U32(e.attribute) + order.U32(e.size) + order.U32(e.offset) + Bytes(4, 0);
  tiff.EntryWithData(d, 0xB002, kUndefined, uint32_t(inEntries.size() * 16), entries);
  return tiff.Build();
}

// A two-view MPO file: the first view carries the MP index, the second follows it.
struct MPOFile {
  Bytes bytes;
  size_t secondStart;
  size_t firstSize;
  size_t secondSize;
};

MPOFile MakeMPO(uint32_t inSecondAttribute, bool inLittle) {
  const Bytes second = JPEGBuilder().Segment(0xE0, TextBytes("JFIF") + Bytes{0, 1, 2}).ScanAndEnd().Get();
  const auto build = [&](uint32_t inFirstSize, uint32_t inSecondOffset, size_t& outBase) {
    JPEGBuilder first;
    first.MPF(MPIndex({{0x20020002, inFirstSize, 0}, {inSecondAttribute, uint32_t(second.size()), inSecondOffset}},
                      inLittle, 2));
    outBase = first.LastPayload() + 4;
    first.ScanAndEnd();
    return first.Get();
  };
  // The first pass measures; the values do not change the layout.
  size_t base = 0;
  const Bytes measured = build(0, 0, base);
  const Bytes first = build(uint32_t(measured.size()), uint32_t(measured.size() - base), base);
  return MPOFile{first + second, first.size(), first.size(), second.size()};
}

TEST(JPEGMetadata, TwoViewMPOGivesBothViews) {
  for (bool little : {false, true}) {
    const MPOFile mpo = MakeMPO(0x00020002, little);
    AddFuzzSeed("jpeg", little ? "mpo-le.jpg" : "mpo-be.jpg", mpo.bytes);
    const ImageFileInfo info = Parse(mpo.bytes);
    EXPECT_EQ(info.flags, 0x07);
    EXPECT_EQ(info.mpImageCount, 2);
    EXPECT_EQ(info.mpImageOffsets[0], 0);
    EXPECT_EQ(info.mpImageSizes[0], int32_t(mpo.firstSize));
    EXPECT_EQ(info.mpImageOffsets[1], int32_t(mpo.secondStart));
    EXPECT_EQ(info.mpImageSizes[1], int32_t(mpo.secondSize));

    // The second view parses on its own from inside the file.
    const ImageFileInfo second = Parse(mpo.bytes, int(mpo.secondStart));
    EXPECT_EQ(second.flags, 0);
  }
}

TEST(JPEGMetadata, MPEntriesThatAreNotDisparityJPEGViewsAreRejected) {
  const uint32_t rejected[] = {
      0x00020001,  // another image type
      0x40020002,  // a dependent child image
      0x01020002,  // image data not JPEG (bits 24 to 26)
      0x04020002,
      0x00030002,
  };
  for (uint32_t attribute : rejected) {
    const ImageFileInfo info = Parse(MakeMPO(attribute, false).bytes);
    EXPECT_EQ(info.mpImageCount, 1) << std::hex << attribute;
    EXPECT_EQ(info.flags, 0x07);
    EXPECT_EQ(info.mpImageOffsets[0], 0);
  }
  // Bit 29 (representative image) and other high bits are no reason to reject.
  EXPECT_EQ(Parse(MakeMPO(0x20020002, false).bytes).mpImageCount, 2);
}

TEST(JPEGMetadata, AtMostNineMPEntriesAreKept) {
  std::vector<MPEntry> entries(12, MPEntry{0x00020002, 4, 0});
  const Bytes file = JPEGBuilder().MPF(MPIndex(entries, true, 12)).ScanAndEnd().Get();
  const ImageFileInfo info = Parse(file);
  EXPECT_EQ(info.mpImageCount, ImageFileInfo::kMaxMPEntries);

  // A count whose entries never come never names more than the tables hold either.
  TIFFBuilder tiff(true);
  const int d = tiff.AddDirectory();
  tiff.Entry(d, 0xB001, kLong, 1, 0x7FFFFFFF);
  const ImageFileInfo huge = Parse(JPEGBuilder().MPF(tiff.Build()).ScanAndEnd().Get());
  EXPECT_EQ(huge.flags, 0x01);
  EXPECT_LE(huge.mpImageCount, ImageFileInfo::kMaxMPEntries);
}

TEST(JPEGMetadata, MPEntriesWhoseViewLiesOutsideTheFileAreRejected) {
  MPOFile mpo = MakeMPO(0x00020002, false);
  mpo.bytes.resize(mpo.bytes.size() - 4);  // the second view now ends past the file
  const ImageFileInfo info = Parse(mpo.bytes);
  EXPECT_EQ(info.mpImageCount, 1);
}

TEST(JPEGMetadata, EntriesTableMustMatchTheCount) {
  // 2 declared, 1 entry written: the count check refuses the table, nothing is stored.
  TIFFBuilder tiff(false);
  const int d = tiff.AddDirectory();
  tiff.Entry(d, 0xB001, kLong, 1, 2);
  tiff.EntryWithData(d, 0xB002, kUndefined, 16, Bytes(16, 0));
  const ImageFileInfo info = Parse(JPEGBuilder().MPF(tiff.Build()).ScanAndEnd().Get());
  EXPECT_EQ(info.flags, 0x01);
}

// ---- Exif and maker notes --------------------------------------------------------------------

// "FUJIFILM", the offset 12, then a little-endian directory with the parallax and convergence
// rationals; offsets count from the maker note's start.
Bytes FujiMakerNote(int32_t inParallaxNumerator, int32_t inParallaxDenominator) {
  const ByteOrder le(true);
  Bytes note = TextBytes("FUJIFILM") + le.U32(12);
  note = note + le.U16(2);
  note = note + le.U16(0xB211) + le.U16(kSRational) + le.U32(1) + le.U32(42);
  note = note + le.U16(0xB212) + le.U16(kSRational) + le.U32(1) + le.U32(50);
  note = note + le.U32(0);
  note = note + le.Rational(inParallaxNumerator, inParallaxDenominator) + le.Rational(300, 100);
  return note;
}
constexpr size_t kParallaxInNote = 42;

struct ExifFile {
  Bytes bytes;
  size_t makerNote;  // absolute offset of the maker note
};

ExifFile MakeExif(bool inLittle, const Bytes& inMakerNote, uint16_t inOrientation = 6) {
  TIFFBuilder tiff(inLittle);
  const int ifd0 = tiff.AddDirectory();
  const int exif = tiff.AddDirectory();
  tiff.Entry(ifd0, 0x0112, kShort, 1, inOrientation);
  tiff.Pointer(ifd0, 0x8769, exif);
  const int note = tiff.EntryWithData(exif, 0x927C, kUndefined, uint32_t(inMakerNote.size()), inMakerNote);
  tiff.EntryWithData(exif, 0x9286, kASCII, 8, Bytes{'h', 'T', 'C', '_', '3', 'D', 0, 0});
  JPEGBuilder jpeg;
  jpeg.Exif(tiff.Build()).ScanAndEnd();
  return ExifFile{jpeg.Get(), 2 + 4 + 6 + tiff.DataOffset(note)};
}

TEST(JPEGMetadata, ExifOrientationMakerNotesAndUserCommentInBothByteOrders) {
  for (bool little : {true, false}) {
    const ExifFile file = MakeExif(little, FujiMakerNote(-150, 100));
    AddFuzzSeed("jpeg", little ? "exif-le.jpg" : "exif-be.jpg", file.bytes);
    const ImageFileInfo info = Parse(file.bytes);
    EXPECT_EQ(info.flags, 0x80 | 0x18 | 0x60) << little;
    EXPECT_EQ(info.orientation, 5);
    EXPECT_FLOAT_EQ(info.parallax, 0.015f);
    EXPECT_EQ(info.parallaxValueOffset, int32_t(file.makerNote + kParallaxInNote));
    EXPECT_FLOAT_EQ(info.convergenceAngle, 0.03f);  // 300/100, divided by 100
    EXPECT_EQ(info.convergenceValueOffset, int32_t(file.makerNote + kParallaxInNote + 8));
    EXPECT_TRUE(info.htcStereoComment);
    EXPECT_FALSE(info.htcMakerNote);
    // The numerator really is where the offset says.
    EXPECT_EQ(int32_t(ReadTIFFLong(file.bytes.data() + info.parallaxValueOffset, true)), -150);
  }
}

TEST(JPEGMetadata, PhoneMakerNoteAndOrientationRange) {
  const ImageFileInfo htc = Parse(MakeExif(false, TextBytes("htcI") + Bytes(8, 0), 1).bytes);
  EXPECT_TRUE(htc.htcMakerNote);
  EXPECT_EQ(htc.flags, 0x80);
  EXPECT_EQ(htc.orientation, 0);

  // Orientations other than 1 to 8 do not exist; they leave the field unset.
  EXPECT_EQ(Parse(MakeExif(true, TextBytes("none"), 8).bytes).orientation, 7);
  for (uint16_t bad : {uint16_t(0), uint16_t(9), uint16_t(0xFFFF)}) {
    EXPECT_EQ(Parse(MakeExif(true, TextBytes("none"), bad).bytes).flags & 0x80, 0) << bad;
  }
}

TEST(JPEGMetadata, ReadTIFFNumbers) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(ReadTIFFLong(bytes, true), 0x04030201u);
  EXPECT_EQ(ReadTIFFLong(bytes, false), 0x01020304u);
  const Bytes r = ByteOrder(false).Rational(-7, 2);
  EXPECT_DOUBLE_EQ(ReadTIFFRational(r.data(), false), -3.5);
  const Bytes zero = ByteOrder(true).Rational(5, 0);
  EXPECT_DOUBLE_EQ(ReadTIFFRational(zero.data(), true), 0.0);
}

// ---- XMP -------------------------------------------------------------------------------------

TEST(JPEGMetadata, StandardXMPIsReplacedAndExtendedChunksJoinInArrivalOrder) {
  const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
  const std::string other = "FEDCBA9876543210FEDCBA9876543210";
  const Bytes file = JPEGBuilder()
                         .XMP("<first/>")
                         .ExtendedXMP(guid, 9, 3, "two")
                         .XMP("<second/>")
                         .ExtendedXMP(guid, 9, 0, "one")
                         .ExtendedXMP(other, 1, 0, "x")
                         .ExtendedXMP(guid, 9, 6, "three")
                         .ScanAndEnd()
                         .Get();
  AddFuzzSeed("jpeg", "xmp.jpg", file);
  const ImageFileInfo info = Parse(file);
  EXPECT_EQ(std::string(info.xmpPacket.begin(), info.xmpPacket.end()), "<second/>");
  ASSERT_EQ(info.extendedXmp.size(), 2u);
  const std::vector<uint8_t>& joined = info.extendedXmp.at(guid);
  EXPECT_EQ(std::string(joined.begin(), joined.end()), "twoonethree");
  EXPECT_EQ(info.flags, 0);
}

TEST(JPEGMetadata, XMPSegmentsThatAreTooShortAreIgnored) {
  ImageFileInfo info;
  const Bytes shortExtended = TextBytes("http://ns.adobe.com/xmp/extension/") + Bytes{0} + TextBytes("0123456789");
  EXPECT_FALSE(ParseXMPSegment(shortExtended.data(), int(shortExtended.size()), info));
  const Bytes truncatedSignature = TextBytes("http://ns.adobe.com/xap/1.0");
  EXPECT_FALSE(ParseXMPSegment(truncatedSignature.data(), int(truncatedSignature.size()), info));
  EXPECT_TRUE(info.extendedXmp.empty());
  const Bytes emptyPacket = TextBytes("http://ns.adobe.com/xap/1.0/") + Bytes{0};
  EXPECT_TRUE(ParseXMPSegment(emptyPacket.data(), int(emptyPacket.size()), info));
  EXPECT_TRUE(info.xmpPacket.empty());
}

TEST(JPEGMetadata, SavedMarkersReadExifAndXMPOnly) {
  const ExifFile exif = MakeExif(true, FujiMakerNote(-150, 100));
  // The Exif payload is the APP1 segment after its length field.
  const size_t exifLength = size_t(exif.bytes[4]) << 8 | exif.bytes[5];
  Bytes exifPayload(exif.bytes.begin() + 6, exif.bytes.begin() + 6 + std::ptrdiff_t(exifLength - 2));
  Bytes xmpPayload = TextBytes("http://ns.adobe.com/xap/1.0/") + Bytes{0} + TextBytes("<x/>");
  Bytes app4 = TextBytes("VEKO") + Bytes(10, 1);
  jpeg_marker_struct markers[3] = {};
  markers[0] = {&markers[1], 0xE4, unsigned(app4.size()), unsigned(app4.size()), app4.data()};
  markers[1] = {&markers[2], 0xE1, unsigned(exifPayload.size()), unsigned(exifPayload.size()), exifPayload.data()};
  markers[2] = {nullptr, 0xE1, unsigned(xmpPayload.size()), unsigned(xmpPayload.size()), xmpPayload.data()};
  ImageFileInfo info;
  ParseSavedMarkers(markers, info);
  EXPECT_EQ(info.flags, 0x80 | 0x18 | 0x60);
  EXPECT_EQ(info.orientation, 5);
  EXPECT_FLOAT_EQ(info.parallax, 0.015f);
  EXPECT_EQ(std::string(info.xmpPacket.begin(), info.xmpPacket.end()), "<x/>");
}

// ---- Structure and hostile input -------------------------------------------------------------

TEST(JPEGMetadata, FilesThatDoNotStartAnImageAreRefusedAndLeaveTheRecord) {
  ImageFileInfo info;
  info.flags = 0x80;
  info.orientation = 3;
  const Bytes png = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
  EXPECT_FALSE(ParseJPEGMetadata(png.data(), int(png.size()), 0, info));
  const Bytes soi = {0xFF, 0xD8};
  EXPECT_FALSE(ParseJPEGMetadata(soi.data(), 2, 1, info));
  EXPECT_FALSE(ParseJPEGMetadata(soi.data(), 2, -1, info));
  EXPECT_FALSE(ParseJPEGMetadata(soi.data(), 1, 0, info));
  EXPECT_TRUE(ParseJPEGMetadata(soi.data(), 2, 0, info));
  EXPECT_EQ(info.flags, 0x80);
  EXPECT_EQ(info.orientation, 3);
}

TEST(JPEGMetadata, ClearKeepsTheGuardedFields) {
  ImageFileInfo info = Parse(MakeExif(true, TextBytes("htcI") + Bytes(8, 0)).bytes);
  info.xmpPacket = {1};
  info.extendedXmp["k"] = {2};
  info.Clear();
  EXPECT_EQ(info.flags, 0);
  EXPECT_TRUE(info.xmpPacket.empty());
  EXPECT_TRUE(info.extendedXmp.empty());
  EXPECT_FALSE(info.htcMakerNote);
  EXPECT_FALSE(info.htcStereoComment);
  EXPECT_EQ(info.orientation, 5);
}

TEST(JPEGMetadata, DirectoryChainsThatComeBackEndTheWalk) {
  struct ChainCase {
    const char* name;
    void (*link)(TIFFBuilder&, int, int);
  };
  const ChainCase cases[] = {
      {"self", [](TIFFBuilder& t, int a, int) { t.Next(a, a); }},
      {"a-b-a", [](TIFFBuilder& t, int a, int b) { t.Next(a, b); t.Next(b, a); }},
      {"pointer to itself", [](TIFFBuilder& t, int a, int) { t.Pointer(a, 0x8769, a); }},
      {"pointer back", [](TIFFBuilder& t, int a, int b) { t.Pointer(a, 0x8769, b); t.Pointer(b, 0x8769, a); }},
  };
  for (const ChainCase& c : cases) {
    for (bool little : {true, false}) {
      TIFFBuilder tiff(little);
      const int a = tiff.AddDirectory();
      const int b = tiff.AddDirectory();
      tiff.Entry(a, 0x0112, kShort, 1, 3);
      tiff.EntryWithData(b, 0x9286, kASCII, 8, Bytes{'h', 'T', 'C', '_', '3', 'D', 0, 0});
      c.link(tiff, a, b);
      const Bytes file = JPEGBuilder().Exif(tiff.Build()).ScanAndEnd().Get();
      AddFuzzSeed("jpeg", std::string("chain-") + (little ? "le-" : "be-") + std::to_string(&c - cases), file);
      const ImageFileInfo info = Parse(file);
      EXPECT_EQ(info.orientation, 2) << c.name;
      EXPECT_EQ(info.flags, 0x80) << c.name;
      const bool reachesB = std::string(c.name) != "self" && std::string(c.name) != "pointer to itself";
      EXPECT_EQ(info.htcStereoComment, reachesB) << c.name;

      // The self-pointing directory ends normally.
      if (std::string(c.name) == "self") {
        ImageFileInfo direct;
        EXPECT_TRUE(ParseTIFFHeader(kTIFFModeExif, file.data() + 12, int(file.size() - 12), 0, direct));
      }
    }
  }
}

TEST(JPEGMetadata, MalformedStructuresStopThereAndKeepWhatWasStored) {
  // IFD0: orientation, then the Exif pointer; the Exif directory is broken in several ways.
  struct BreakCase {
    const char* name;
    void (*apply)(TIFFBuilder&, int);
  };
  const BreakCase cases[] = {
      {"too many entries", [](TIFFBuilder& t, int d) { t.ClaimCount(d, 4097); }},
      {"count past the data", [](TIFFBuilder& t, int d) { t.ClaimCount(d, 4000); }},
      {"absurd type", [](TIFFBuilder& t, int d) { t.Entry(d, 0x9000, 65, 1, 0); }},
      {"absurd count", [](TIFFBuilder& t, int d) { t.Entry(d, 0x9000, kLong, 4097, 0); }},
      {"maker note outside", [](TIFFBuilder& t, int d) { t.Entry(d, 0x927C, kUndefined, 100, 0xFFFFFFF0); }},
      {"comment outside", [](TIFFBuilder& t, int d) { t.Entry(d, 0x9286, kASCII, 8, 0x7FFFFFFF); }},
      {"next outside", [](TIFFBuilder& t, int d) { t.NextRaw(d, 0x7FFFFFFF); }},
      {"next negative", [](TIFFBuilder& t, int d) { t.NextRaw(d, 0x80000000); }},
  };
  for (const BreakCase& c : cases) {
    for (bool little : {true, false}) {
      TIFFBuilder tiff(little);
      const int ifd0 = tiff.AddDirectory();
      const int exif = tiff.AddDirectory();
      tiff.Entry(ifd0, 0x0112, kShort, 1, 8);
      tiff.Pointer(ifd0, 0x8769, exif);
      c.apply(tiff, exif);
      const Bytes file = JPEGBuilder().Exif(tiff.Build()).XMP("<after/>").ScanAndEnd().Get();
      AddFuzzSeed("jpeg", std::string("broken-") + (little ? "le-" : "be-") + std::to_string(&c - cases), file);
      const ImageFileInfo info = Parse(file);
      EXPECT_EQ(info.flags, 0x80) << c.name;
      EXPECT_EQ(info.orientation, 7) << c.name;
      EXPECT_FALSE(info.htcStereoComment) << c.name;
      // The marker walk goes on with the next segment.
      EXPECT_EQ(info.xmpPacket.size(), 8u) << c.name;
    }
  }
}

TEST(JPEGMetadata, BadHeadersAndSegmentLengths) {
  // Wrong byte-order mark and a missing 42.
  const Bytes noOrder = TextBytes("IM") + Bytes{42, 0, 8, 0, 0, 0};
  const Bytes no42 = TextBytes("II") + Bytes{43, 0, 8, 0, 0, 0};
  ImageFileInfo info;
  EXPECT_FALSE(ParseTIFFHeader(kTIFFModeExif, noOrder.data(), int(noOrder.size()), 0, info));
  EXPECT_FALSE(ParseTIFFHeader(kTIFFModeExif, no42.data(), int(no42.size()), 0, info));

  const Bytes xmp = TextBytes("http://ns.adobe.com/xap/1.0/") + Bytes{0} + TextBytes("<p/>");
  // A segment length of 0 or 1 ends the walk (the XMP after it is never reached).
  for (uint16_t length : {uint16_t(0), uint16_t(1)}) {
    const Bytes file = JPEGBuilder().SegmentWithLength(0xE5, length, {}).Segment(0xE1, xmp).ScanAndEnd().Get();
    EXPECT_TRUE(Parse(file).xmpPacket.empty()) << length;
  }
  // A length reaching past the end: the part inside the file is all there is.
  const Bytes cut = JPEGBuilder().SegmentWithLength(0xE1, 60000, xmp).Get();
  AddFuzzSeed("jpeg", "cut-segment.jpg", cut);
  const ImageFileInfo cutInfo = Parse(cut);
  EXPECT_EQ(std::string(cutInfo.xmpPacket.begin(), cutInfo.xmpPacket.end()), "<p/>");
  // Start of scan ends the walk.
  const Bytes afterScan = JPEGBuilder().ScanAndEnd().Segment(0xE1, xmp).Get();
  EXPECT_TRUE(Parse(afterScan).xmpPacket.empty());
}

TEST(JPEGMetadata, EveryTruncationOfARichFileParsesSafely) {
  const MPOFile mpo = MakeMPO(0x00020002, true);
  const ExifFile exif = MakeExif(false, FujiMakerNote(-150, 100));
  for (const Bytes* source : {&mpo.bytes, &exif.bytes}) {
    for (size_t length = 2; length <= source->size(); ++length) {
      const Bytes prefix(source->begin(), source->begin() + std::ptrdiff_t(length));
      ImageFileInfo info;
      EXPECT_TRUE(ParseJPEGMetadata(prefix.data(), int(prefix.size()), 0, info));
      EXPECT_GE(info.mpImageCount, 0);
      EXPECT_LE(info.mpImageCount, ImageFileInfo::kMaxMPEntries);
    }
  }
}

// An independent reader of the same structures, where it is installed: its MP view positions,
// orientation and maker-note parallax must match ours.
std::string ExiftoolValues(const std::string& inTags, const std::string& inPath) {
  if (std::system("exiftool -ver > /dev/null 2>&1") != 0) return "missing";
  const std::string command = "exiftool -n -T " + inTags + " '" + inPath + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "missing";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

void WriteFile(const std::string& inPath, const Bytes& inBytes) {
  FILE* f = std::fopen(inPath.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(inBytes.data(), 1, inBytes.size(), f);
  std::fclose(f);
}

TEST(JPEGMetadata, AgreesWithExiftool) {
  vek::testing::ScopedTempFolder folder;
  for (bool little : {false, true}) {
    const MPOFile mpo = MakeMPO(0x00020002, little);
    const std::string mpoPath = folder.Path() + "/views.mpo";
    WriteFile(mpoPath, mpo.bytes);
    const std::string mp = ExiftoolValues("-MPImage2:MPImageStart -MPImage2:MPImageLength", mpoPath);
    if (mp == "missing") GTEST_SKIP() << "exiftool is not installed";
    const ImageFileInfo info = Parse(mpo.bytes);
    EXPECT_EQ(mp, std::to_string(info.mpImageOffsets[1]) + "\t" + std::to_string(info.mpImageSizes[1]));

    const ExifFile exif = MakeExif(little, FujiMakerNote(-150, 100));
    const std::string exifPath = folder.Path() + "/stereo.jpg";
    WriteFile(exifPath, exif.bytes);
    const ImageFileInfo exifInfo = Parse(exif.bytes);
    // Their parallax is the plain rational; ours is that divided by -100.
    EXPECT_EQ(ExiftoolValues("-IFD0:Orientation -FujiFilm:Parallax", exifPath),
              std::to_string(exifInfo.orientation + 1) + "\t-1.5");
    EXPECT_FLOAT_EQ(exifInfo.parallax * -100.0f, -1.5f);
  }
}

TEST(JPEGMetadata, ReadsAFile) {
  vek::testing::ScopedTempFolder folder;
  const ExifFile exif = MakeExif(true, FujiMakerNote(-150, 100));
  const std::string path = folder.Path() + "/photo.jpg";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(exif.bytes.data(), 1, exif.bytes.size(), f);
  std::fclose(f);
  ImageFileInfo info;
  EXPECT_TRUE(ReadJPEGFileInfo(vek::Path(MBString(path)), info));
  EXPECT_EQ(info.orientation, 5);

  const std::string tiny = folder.Path() + "/tiny.jpg";
  f = std::fopen(tiny.c_str(), "wb");
  std::fwrite("\xFF\xD8\xFF\xD9\0\0", 1, 6, f);
  std::fclose(f);
  EXPECT_FALSE(ReadJPEGFileInfo(vek::Path(MBString(tiny)), info));
  EXPECT_FALSE(ReadJPEGFileInfo(vek::Path(MBString(folder.Path() + "/missing.jpg")), info));
}

}  // namespace
}  // namespace vek::gfx
