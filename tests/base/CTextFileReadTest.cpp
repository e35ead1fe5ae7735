#include "vek/CTextFileRead.h"
#include "vek/StringConversions.h"
#include "vek/Variant.h"

#include "platform/com/Bstr.h"
#include "platform/fs/FileSystem.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vek {
namespace {

using Lines = std::vector<std::u16string>;

// Every line the reader gives until it reports the end.
Lines ReadAll(CTextFileRead& ioReader) {
  Lines lines;
  std::u16string line;
  while (ioReader.ReadLine(line)) {
    lines.push_back(line);
    if (lines.size() > 100000) break;
  }
  return lines;
}

class CTextFileReadTest : public ::testing::Test {
protected:
  Lines ReadFile(const std::string& inBytes, bool inDetectUtf8 = false, int* outEncoding = nullptr) {
    CTextFileRead reader(MBString(mTemp.Write("f" + std::to_string(mCount++) + ".txt", inBytes)));
    if (inDetectUtf8) reader.DetectUtf8WithoutBom();
    if (outEncoding) *outEncoding = reader.GetEncoding();
    return ReadAll(reader);
  }

  vek::testing::ScopedTempFolder mTemp;
  int mCount = 0;
};

TEST_F(CTextFileReadTest, TakesEveryLineEnd) {
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"a\r\nb\rc\n\nd", {u"a", u"b", u"c", u"", u"d"}},
      {"x\n", {u"x", u""}},
      {"", {u""}},
      {"x\r", {u"x", u""}},
      {"\r\n\r\n", {u"", u"", u""}},
      {"\n\rx", {u"", u"", u"x"}},  // LF then CR are two line ends
  };
  for (const auto& c : cases) {
    int encoding = -1;
    EXPECT_EQ(ReadFile(c.bytes, false, &encoding), c.lines) << c.bytes;
    EXPECT_EQ(encoding, CTextFileBase::kCodePage);
    // The same text in each marked encoding reads the same lines.
    std::string le = "\xFF\xFE", be = "\xFE\xFF", utf8 = "\xEF\xBB\xBF" + c.bytes;
    for (char ch : c.bytes) {
      le += ch, le += '\0';
      be += '\0', be += ch;
    }
    EXPECT_EQ(ReadFile(le, false, &encoding), c.lines) << "LE " << c.bytes;
    EXPECT_EQ(encoding, CTextFileBase::kUtf16LittleEndian);
    EXPECT_EQ(ReadFile(be, false, &encoding), c.lines) << "BE " << c.bytes;
    EXPECT_EQ(encoding, CTextFileBase::kUtf16BigEndian);
    EXPECT_EQ(ReadFile(utf8, false, &encoding), c.lines) << "UTF-8 " << c.bytes;
    EXPECT_EQ(encoding, CTextFileBase::kUtf8);
  }
}

TEST_F(CTextFileReadTest, ReadsMarkedEncodings) {
  EXPECT_EQ(ReadFile(std::string("\xFF\xFE\xE9\x00\x0A\x00", 6)), (Lines{u"\u00E9", u""}));
  EXPECT_EQ(ReadFile(std::string("\xFE\xFF\x00\xE9\x00\x0A", 6)), (Lines{u"\u00E9", u""}));
  EXPECT_EQ(ReadFile(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)), (Lines{u"\U0001F600"}));  // surrogates pass
  // UTF-8 after its mark: two- and three-byte characters, and U+FFFD for bytes that lead nothing.
  EXPECT_EQ(ReadFile("\xEF\xBB\xBF" "\xC3\xA9\xE2\x82\xAC\x80" "a"), (Lines{u"\u00E9\u20AC\uFFFDa"}));
  EXPECT_EQ(ReadFile("\xEF\xBB\xBF" "\xF0\x9F\x98\x80"), (Lines{u"\uFFFD\uFFFD\uFFFD\uFFFD"}));
}

TEST_F(CTextFileReadTest, DetectsUtf8WithoutAMarkOnRequest) {
  int encoding = -1;
  EXPECT_EQ(ReadFile("h\xC3\xA9llo\n", false, &encoding), (Lines{u"h\u00E9llo", u""}));  // the code page is UTF-8
  EXPECT_EQ(encoding, CTextFileBase::kCodePage);
  EXPECT_EQ(ReadFile("h\xC3\xA9llo\n", true, &encoding), (Lines{u"h\u00E9llo", u""}));
  EXPECT_EQ(encoding, CTextFileBase::kUtf8);
  EXPECT_EQ(ReadFile("caf\xE9", true, &encoding), (Lines{u"caf\uFFFD"}));  // not UTF-8: stays
  EXPECT_EQ(encoding, CTextFileBase::kCodePage);
  ReadFile(std::string("a\0b", 3), true, &encoding);
  EXPECT_EQ(encoding, CTextFileBase::kCodePage);

  // Detection after some lines keeps the reader's place.
  CTextFileRead reader(MBString(mTemp.Write("later.txt", "one\ntw\xC3\xB6\n")));
  std::u16string line;
  ASSERT_TRUE(reader.ReadLine(line));
  reader.DetectUtf8WithoutBom();
  EXPECT_EQ(reader.GetEncoding(), CTextFileBase::kUtf8);
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, u"tw\u00F6");
}

TEST_F(CTextFileReadTest, ReadsLongLinesWhole) {
  const std::string longLine(3000, 'x');
  EXPECT_EQ(ReadFile(longLine + "\r\n" + longLine), (Lines{std::u16string(3000, u'x'), std::u16string(3000, u'x')}));
  std::string le = "\xFF\xFE";
  for (int i = 0; i < 2500; ++i) le += std::string("y\0", 2);
  EXPECT_EQ(ReadFile(le), (Lines{std::u16string(2500, u'y')}));
}

TEST_F(CTextFileReadTest, AnIncompleteMarkIsText) {
  const Lines lines = ReadFile("\xEF\xBB" "AB");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], u"\uFFFDAB");  // read from the first byte
}

TEST_F(CTextFileReadTest, MissingFilesAndFailedReads) {
  CTextFileRead missing(MBString(mTemp.File("missing.txt")));
  EXPECT_FALSE(missing.IsOpen());
  std::u16string line;
  EXPECT_FALSE(missing.ReadLine(line));

  // The kernel refuses to read this file from its start.
  try {
    CTextFileRead failing(MBString("/proc/self/mem"));
    FAIL() << "no exception";
  } catch (const CTextFileException& error) {
    EXPECT_EQ(error.GetError(), static_cast<int>(platform::fs::ERROR_READ_FAULT));
  }

  CTextFileRead closed(MBString(mTemp.Write("c.txt", "a\nb")));
  ASSERT_TRUE(closed.ReadLine(line));
  closed.Close();
  EXPECT_FALSE(closed.IsOpen());
}

TEST(StringConversionsTest, ConvertsTexts) {
  std::u16string wide = u"stale";
  MultiByteToWide("gr\xC3\xBC\xC3\x9F", wide, CP_ACP);
  EXPECT_EQ(wide, u"gr\u00FC\u00DF");
  MultiByteToWide("x", wide, 1252);  // no such code page here
  EXPECT_EQ(wide, u"");
  MultiByteToWide(nullptr, wide, CP_UTF8);
  EXPECT_EQ(wide, u"");
  EXPECT_EQ(Utf8ToWide("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToWide(nullptr), u"");
  EXPECT_EQ(WideToUtf8(u"\u20AC"), "\xE2\x82\xAC");
  EXPECT_EQ(WideToUtf8(nullptr), "");

  platform::com::BSTR bstr = Utf8ToBstr("\xC3\xA9t\xC3\xA9");
  ASSERT_NE(bstr, nullptr);
  EXPECT_EQ(platform::com::SysStringLen(bstr), 3u);
  EXPECT_EQ(std::u16string(bstr), u"\u00E9t\u00E9");
  platform::com::SysFreeString(bstr);
  EXPECT_EQ(Utf8ToBstr(nullptr), nullptr);
  bstr = Utf8ToBstr("");
  ASSERT_NE(bstr, nullptr);
  EXPECT_EQ(platform::com::SysStringLen(bstr), 0u);
  platform::com::SysFreeString(bstr);

  Variant value;
  value = 42;
  EXPECT_EQ(VariantToString(value).ToUTF8(), "42");
}

}  // namespace
}  // namespace vek
