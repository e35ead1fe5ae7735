// The report page's value stream (every unsafe byte as a decimal reference, decoding back to the
// value text) and the report form of a status with its scrambled code text.
#include "vek/HTMLFILEStream.h"
#include "vek/StatusReport.h"

#include "tests/support/ScopedMachineRoot.h"
#include "vek/ByteBuffer.h"
#include "vek/FamilyConstants.h"
#include "vek/Random.h"
#include "vek/ResourceTables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <set>
#include <string>

namespace {

using namespace vek;

// What a stream wrote into a scratch file.
std::string Written(const std::function<bool(TextWriter&)>& inWrite, bool inHtml = true) {
  FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  bool ok;
  if (inHtml) {
    HTMLFILEStream stream(file);
    ok = inWrite(stream);
  } else {
    FILEStream stream(file, MBString("."), NoIncludeFolders);
    ok = inWrite(stream);
  }
  EXPECT_TRUE(ok);
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char block[4096];
  size_t count;
  while ((count = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, count);
  std::fclose(file);
  return text;
}

// What a reader of the page gets back.
std::string DecodeReferences(const std::string& inHtml) {
  std::string text;
  for (size_t i = 0; i < inHtml.size(); ++i) {
    if (inHtml[i] == '&' && i + 1 < inHtml.size() && inHtml[i + 1] == '#') {
      const size_t end = inHtml.find(';', i);
      text += char(std::stoi(inHtml.substr(i + 2, end - i - 2)));
      i = end;
    } else {
      text += inHtml[i];
    }
  }
  return text;
}

TEST(HTMLFILEStream, TheWritersPrimitivesComeOutWithReferences) {
  struct Case {
    const char* mName;
    std::function<bool(TextWriter&)> mWrite;
    std::string mExpected;
  } const cases[] = {
      {"a quote inside a quoted text", [](TextWriter& w) { return w.WriteQuoted("say \"hi\""); },
       "&#34;say \\&#34;hi\\&#34;&#34;"},
      {"escapes of control characters stay safe", [](TextWriter& w) { return w.WriteEscapedString("a\nb\x01\\", true); },
       "a\\nb\\01\\\\"},
      {"a two-byte character, unescaped, is two references",
       [](TextWriter& w) { return w.WriteEscapedString("\xC3\xA9=&<>!", false); },
       "&#195;&#169;&#61;&#38;&#60;&#62;&#33;"},
      {"an integer", [](TextWriter& w) { return w.WriteInt(-42); }, "&#45;42"},
      {"hex lines with their break and indent",
       [](TextWriter& w) {
         const uint8_t bytes[] = {0xAB, 0x01, 0xFF, 0x10};
         return w.WriteHexLines(bytes, 4, 4, "\t", "\r\n");
       },
       "ab01ff&#13;\n\t10"},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.mWrite), c.mExpected) << c.mName;

  // The safe set: letters, digits, line feed, tab, blank, ( ) { } [ ] \ _; every other byte value is
  // its own reference.
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  const std::string out = Written([&](TextWriter& w) { return w.WriteEscapedString(all, false); });
  const std::string safe = "\t\n ()0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]_abcdefghijklmnopqrstuvwxyz{}";
  std::string expected;
  for (int b = 0; b < 256; ++b)
    expected += safe.find(char(b)) != std::string::npos ? std::string(1, char(b)) : "&#" + std::to_string(b) + ";";
  EXPECT_EQ(out, expected);
}

TEST(HTMLFILEStream, AWholeDocumentDecodesBackToItsValueText) {
  Variant document;
  document["Machine"] = "Desk \"7\" & <co>";
  document["Caf\xC3\xA9"] = 3.25;
  document["Count"] = -12;
  document["Ready"] = true;
  document["Lines"] = "one\ntwo\tthree";
  Variant& list = document["List"];
  list[0] = 1;
  list[1] = "x=y";
  list[2]["Nested"] = false;
  ByteBuffer blob;
  for (int i = 0; i < 70; ++i) blob.Append(uint8_t(i * 37));
  document["Blob"].SetBinary(3, blob);

  const auto writeDocument = [&](TextWriter& w) { return w.WriteValue(document, "", " ", "", TextSyntax(false)); };
  const std::string html = Written(writeDocument);
  const std::string plain = Written(writeDocument, false);
  EXPECT_EQ(DecodeReferences(html), plain);
  EXPECT_NE(html.find("&#34;Count&#34; &#61; &#45;12"), std::string::npos) << html;
  // Nothing but safe bytes and references: the text can stand in a double-quoted attribute.
  EXPECT_TRUE(std::regex_match(html, std::regex("([A-Za-z0-9\\n\\t (){}\\[\\]\\\\_]|&#[0-9]{1,3};)*"))) << html;
  Variant back;
  ASSERT_TRUE(back.FromText(DecodeReferences(html), nullptr));
  EXPECT_EQ(back, document);
}

TEST(HTMLFILEStream, AFailedWriteStopsTheWriter) {
  char name[] = "/tmp/vkhtmlXXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  FILE* readOnly = std::fopen(name, "r");
  ASSERT_NE(readOnly, nullptr);
  {
    HTMLFILEStream stream(readOnly);
    // Larger than the file's buffer, so the refusal shows at once; later writes fail as well.
    EXPECT_FALSE(stream.WriteEscapedString(std::string(1 << 16, '='), false));
    EXPECT_FALSE(stream.WriteInt(1));
  }
  std::fclose(readOnly);
  unlink(name);
}

// The code text, decoded the way the help site reads it.
uint32_t DecodeReportErrorCode(const std::string& inText) {
  const std::string alphabet = kReportCodeAlphabet;
  const auto byteAt = [&](size_t inAt) {
    return unsigned(alphabet.find(inText[inAt]) << 4) | unsigned(alphabet.find(inText[inAt + 1]));
  };
  const unsigned drawn = byteAt(0);
  uint32_t code = 0;
  for (unsigned i = 0; i < 4; ++i) {
    const unsigned mask = unsigned(kReportCodeTable[(drawn + i) & 15] << 4) | kReportCodeTable[((drawn >> 4) + 3 * i) & 15];
    code |= uint32_t(byteAt(2 + 2 * i) ^ mask) << (8 * i);
  }
  return code;
}

TEST(MakeReportErrorCode, TenCharactersThatCarryTheCodeAndADrawnByte) {
  // Seeded as the programs start: the first draws are 41 and 35 (computed separately).
  SeedRand15(1);
  EXPECT_EQ(MakeReportErrorCode(0x00700000), "QDP7ZDZQTK");
  EXPECT_EQ(MakeReportErrorCode(0x40370122), "Q7RK3X4MKK");

  std::set<std::string> texts;
  for (const uint32_t code : {0u, 1u, 0x80000002u, 0xFFFFFFFFu, 0x40370122u, 0x00700000u}) {
    for (int call = 0; call < 20; ++call) {
      const std::string text = MakeReportErrorCode(code);
      ASSERT_EQ(text.size(), 10u);
      EXPECT_EQ(text.find_first_not_of(kReportCodeAlphabet), std::string::npos) << text;
      EXPECT_EQ(DecodeReportErrorCode(text), code) << text;
      texts.insert(text);
    }
  }
  EXPECT_GT(texts.size(), 60u) << "the same code gives different texts";
}

class StatusReportTest : public ::testing::Test {
protected:
  static constexpr uint32_t kCode = 0x00FE0001;
  void SetUp() override {
    static const ResourceTables::ErrorRegistration rows[] = {
        {kCode, "Cannot open {File}.", "The file {File} is {State}.", "ecTestOpen", 0, 0}, {0, nullptr, nullptr, nullptr, 0, 0}};
    ResourceTables::Instance().AddErrorRows(rows, false);
  }
  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(StatusReportTest, OkIsATextAndAFailureAMapOfItsTexts) {
  Status status;
  EXPECT_EQ(MakeStatusReport(status), Variant("Ok"));

  Variant parameters;
  parameters["File"] = "a.png";
  parameters["State"] = "locked";
  status.CheckHR(platform::com::HRESULT(0x80070005), StatusCode(kCode), parameters);
  Variant report = MakeStatusReport(status);
  ASSERT_EQ(report.GetType(), Variant::kStringMap);
  EXPECT_EQ(report["ErrorString"], "Cannot open a.png.");
  EXPECT_EQ(report["ErrorDetails"], "The file a.png is locked.");
  EXPECT_EQ(report["ErrorHR"], "0x80070005");
  EXPECT_EQ(report.Find("ErrorForeignCode"), nullptr);
  EXPECT_EQ(DecodeReportErrorCode(report["ErrorCode"].AsString()), kCode);
  EXPECT_EQ(report.GetCount(), 4);

  ResetStatusUnlessKept(status, true);
  EXPECT_FALSE(status.IsOK());
  ResetStatusUnlessKept(status, false);
  EXPECT_TRUE(status.IsOK());

  status.CheckError(5, StatusCode(kCode));
  report = MakeStatusReport(status);
  EXPECT_EQ(report["ErrorForeignCode"], Variant(5));
  EXPECT_EQ(report.Find("ErrorHR"), nullptr);
}

}  // namespace
