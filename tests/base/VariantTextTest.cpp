// The value text format: the grammar, every message with its position, the writer's layout and the
// file reader with its includes.
#include "tests/support/ScopedTempFolder.h"
#include "vek/FILEStream.h"
#include "vek/Path.h"
#include "vek/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using vek::Variant;

struct ReadResult {
  bool ok;
  Variant value;
  std::string error;
};

ReadResult Read(const std::string& inText) {
  ReadResult result;
  result.ok = result.value.FromText(inText, &result.error);
  return result;
}

// What the writer puts into a file, read back as text.
std::string Written(const Variant& inValue) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  EXPECT_TRUE(inValue.WriteToFile(file));
  std::fclose(file);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

Variant Blob(int inSubtype, const std::vector<uint8_t>& inBytes) {
  Variant value;
  value.SetBinary(inSubtype, vek::ByteBuffer(inBytes.data(), uint32_t(inBytes.size())));
  return value;
}

TEST(VariantTextRead, Scalars) {
  struct Case {
    const char* text;
    Variant expected;
  };
  const Case cases[] = {
      {"T", Variant(true)},          {"t", Variant(true)},          {"F", Variant(false)},
      {"f", Variant(false)},         {"@", Variant()},              {"TRUE", Variant(true)},
      {"0x10", Variant(16)},         {"0xFFFFFFFF", Variant(-1)},   {"10", Variant(10)},
      {"1.5", Variant(1.5)},         {"1e2", Variant(100.0)},       {"-3", Variant(-3)},
      {"12abc", Variant(12.0)},      {"-0", Variant(0)},            {".", Variant(0.0)},
      {"E", Variant(0.0)},           {"+7", Variant(7)},            {"99999999999", Variant(2147483647)},
      {"Trans(\"Hello\")", Variant("Hello")},                        {"trans(5)", Variant(5)},
      {"\"a\\41\\nb\\\"c\\\\\"", Variant("aA\nb\"c\\")},            {"\"\\t\\e9\"", Variant("t\xE9")},
      {"  # comment\n5", Variant(5)}, {"5 trailing ] garbage", Variant(5)},
      {"5\xFF" "6", Variant(5)},
  };
  for (const Case& c : cases) {
    const ReadResult result = Read(c.text);
    EXPECT_TRUE(result.ok) << c.text << ": " << result.error;
    EXPECT_EQ(result.value.GetType(), c.expected.GetType()) << c.text;
    EXPECT_TRUE(result.value == c.expected) << c.text << " read as " << result.value.AsString();
  }
  EXPECT_EQ(Read("!").value.GetType(), Variant::kInvalid);
  EXPECT_TRUE(Read("!").ok);
}

TEST(VariantTextRead, Containers) {
  ReadResult map = Read("{\"a\" = 1, \"b\": 2,}");
  ASSERT_TRUE(map.ok) << map.error;
  EXPECT_EQ(map.value.GetType(), Variant::kStringMap);
  EXPECT_EQ(map.value.GetCount(), 2);
  EXPECT_EQ(map.value["a"].AsInt(), 1);
  EXPECT_EQ(map.value["b"].AsInt(), 2);

  ReadResult intMap = Read("(1 = \"x\" -2: \"y\" 3.9 = T)");
  ASSERT_TRUE(intMap.ok) << intMap.error;
  std::vector<int> keys;
  intMap.value.GetIntKeys(keys);
  EXPECT_EQ(keys, (std::vector<int>{-2, 1, 3}));
  EXPECT_EQ(intMap.value.IntKeyed(-2).AsString(), "y");

  EXPECT_EQ(Read("{}").value.GetType(), Variant::kStringMap);
  EXPECT_EQ(Read("()").value.GetType(), Variant::kIntMap);
  EXPECT_EQ(Read("[]").value.GetType(), Variant::kArray);
  EXPECT_EQ(Read("{\"a\"=1 \"a\"=2}").value["a"].AsInt(), 2);

  ReadResult nested = Read("[1, [2, \"three\"], {\"k\": <7, 00>}, @, !]");
  ASSERT_TRUE(nested.ok) << nested.error;
  EXPECT_EQ(nested.value.GetCount(), 5);
  EXPECT_EQ(nested.value[1][1].AsString(), "three");
  EXPECT_EQ(nested.value[2]["k"].GetBinarySubtype(), 7);
  EXPECT_EQ(nested.value[3].GetType(), Variant::kUndefined);
  EXPECT_EQ(nested.value[4].GetType(), Variant::kInvalid);
}

TEST(VariantTextRead, Blobs) {
  ReadResult blob = Read("<3, 0aFF>");
  ASSERT_TRUE(blob.ok) << blob.error;
  EXPECT_TRUE(blob.value == Blob(3, {0x0A, 0xFF}));
  // Comments and commas may stand between any two digits.
  ReadResult spread = Read("<1, 0 a # note\n f, f>");
  ASSERT_TRUE(spread.ok) << spread.error;
  EXPECT_TRUE(spread.value == Blob(1, {0x0A, 0xFF}));
  // Without the comma the digits continue the subtype's number.
  ReadResult joined = Read("<5ab>");
  ASSERT_TRUE(joined.ok) << joined.error;
  EXPECT_TRUE(joined.value == Blob(5, {}));
}

TEST(VariantTextRead, MessagesWithPositions) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "empty stream"},
      {"   ", "empty stream"},
      {"[1, 2", "empty stream"},
      {"\n\n      x", "unrecognised char 120 (x):line 3, col 7"},
      {"true", "Trans( incomplete:line 1, col 3"},
      {"Trans([1])", "Trans() must contain a string:line 1, col 10"},
      {"Trans(\"x\"", "Trans( missing closing ')':line 1, col 9"},
      {"{a = 1}", "expected '\"' while reading StringMap:line 1, col 2"},
      {"{\"a\" 1}", "expected '=' or ':' while reading StringMap:line 1, col 6"},
      {"(x = 1)", "expected digit while reading EnumMap:line 1, col 2"},
      {"(1 x)", "expected '=' or ':' while reading StringMap:line 1, col 4"},
      {"<3, 0aF>", "odd number of hex digits:line 1, col 8"},
      {"<3, 0g>", "invalid hex digit:line 1, col 6"},
      {"<-3, 00>", "expected digit while reading blob type:line 1, col 2"},
      {"<1, 00", ":line 1, col 2unterminated binary data"},
      {"\"\\4g\"", ":line 1, col 1bad hex pair"},
      {"\n\n  \"ab", ":line 3, col 3unterminated string"},
      {"\"ab\xFF" "cd\"", ":line 1, col 1unterminated string"},
      {"#include \"x.txt\"", "Could not open include:x.txt:line 1, col 16"},
      {"#include <x.txt>", "Could not open include:x.txt:line 1, col 16"},
      // The first message wins over the "empty stream" that follows the failed include.
      {"[#include \"x\"", "Could not open include:x:line 1, col 13"},
      {"[1 #include 5]", "unrecognised char 2 (\x02):line 1, col 13"},
  };
  for (const Case& c : cases) {
    const ReadResult result = Read(c.text);
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.error, c.error) << c.text;
  }
  // A null error pointer is allowed.
  Variant value;
  EXPECT_FALSE(value.FromText("{a}", nullptr));
}

TEST(VariantTextRead, FailedReadKeepsWhatWasRead) {
  const ReadResult array = Read("[1, 2");
  ASSERT_EQ(array.value.GetCount(), 3);
  EXPECT_EQ(array.value[0].AsInt(), 1);
  EXPECT_EQ(array.value[1].AsInt(), 2);
  EXPECT_EQ(array.value[2].GetType(), Variant::kInvalid);

  const ReadResult map = Read("{\"a\" = 1, \"b\" = [5, x]}");
  EXPECT_EQ(map.value["a"].AsInt(), 1);
  EXPECT_EQ(map.value["b"][0].AsInt(), 5);
  EXPECT_EQ(map.value["b"].GetCount(), 2);
}

TEST(VariantTextRead, NulEndsContainers) {
  // In a map (or an empty array) the NUL ends every container and the read, as a success.
  const ReadResult map = Read(std::string("{\"a\" = {\"b\" = 1 \0 \"c\" = 2}", 27));
  EXPECT_TRUE(map.ok) << map.error;
  EXPECT_EQ(map.value["a"]["b"].AsInt(), 1);
  EXPECT_EQ(map.value["a"].GetCount(), 1);
  const ReadResult empty = Read(std::string("[[\0 5]", 6));
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.value[0].GetCount(), 0);
  EXPECT_EQ(empty.value.GetCount(), 1);
  // An array with elements just ends there; the enclosing one reads on after the NUL.
  const ReadResult array = Read(std::string("[[1\0 2]", 7));
  ASSERT_TRUE(array.ok) << array.error;
  EXPECT_EQ(array.value.GetCount(), 2);
  EXPECT_EQ(array.value[0].GetCount(), 1);
  EXPECT_EQ(array.value[1].AsInt(), 2);
  // Where a value should start, a NUL is just an unexpected character.
  EXPECT_EQ(Read(std::string("\0", 1)).error, "unrecognised char 0 (:line 1, col 1");
}

TEST(VariantTextRead, NestingIsLimited) {
  EXPECT_TRUE(Read(std::string(256, '[') + std::string(256, ']')).ok);
  const ReadResult deep = Read(std::string(100000, '['));
  EXPECT_FALSE(deep.ok);
  EXPECT_EQ(deep.error, "nesting too deep:line 1, col 257");
  std::string trans;
  for (int i = 0; i < 300; ++i) trans += "Trans(";
  EXPECT_EQ(Read(trans).error, "nesting too deep:line 1, col 1542");
}

TEST(VariantTextWrite, LayoutOfNestedValues) {
  Variant value(Variant::kStringMap);
  value["a"] = 1;
  value["b"][0] = 1;
  value["b"][1] = 2;
  value["c"]["d"] = "x";
  value["e"] = Blob(0, {1, 2});
  EXPECT_EQ(Written(value),
            "{\n"
            " \"a\" = 1,\n"
            " \"b\" = \n"
            "  [\n"
            "   1,\n"
            "   2\n"
            "  ],\n"
            " \"c\" = \n"
            "  {\n"
            "   \"d\" = \"x\"\n"
            "  },\n"
            " \"e\" = \n"
            "  < 0,\n"
            "  0102\n"
            "  >\n"
            "}\n");
}

TEST(VariantTextWrite, Scalars) {
  EXPECT_EQ(Written(Variant(0.1)), "0.1\n");
  EXPECT_EQ(Written(Variant(5.0)), "5\n");
  EXPECT_EQ(Written(Variant(1.0 / 3)), "0.333333\n");
  EXPECT_EQ(Written(Variant(true)), "T\n");
  EXPECT_EQ(Written(Variant()), "@\n");
  EXPECT_EQ(Written(Variant(Variant::kInvalid)), "!\n");
  EXPECT_EQ(Written(Variant("q\"\\\n\xE9\t\x7F")), "\"q\\\"\\\\\\n\\e9\\09\x7F\"\n");
  EXPECT_EQ(Written(Variant(Variant::kIntMap)), "(\n)\n");
  EXPECT_EQ(Written(Blob(2, {})), "< 2,\n\n>\n");
}

TEST(VariantTextWrite, IntMapsPutNullValuesOnTheirOwnLine) {
  Variant value(Variant::kIntMap);
  value.IntKeyed(-1) = "x";
  value.IntKeyed(2) = Variant();
  EXPECT_EQ(Written(value), "(\n -1 = \"x\",\n 2 = \n  @\n)\n");
}

TEST(VariantTextWrite, HexLinesWrapAfterTheWidth) {
  const std::vector<uint8_t> bytes40(40, 0xAB);
  std::string line78;
  for (int i = 0; i < 39; ++i) line78 += "ab";
  EXPECT_EQ(Written(Blob(0, std::vector<uint8_t>(39, 0xAB))), "< 0,\n" + line78 + "\n\n>\n");
  EXPECT_EQ(Written(Blob(0, bytes40)), "< 0,\n" + line78 + "\nab\n>\n");
  // Deep indents still get 40 digits before a break: 21 bytes a line.
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  const std::string indent(40, ' ');
  {
    vek::FILEStream stream(file, vek::MBString("."), vek::NoIncludeFolders);
    EXPECT_TRUE(stream.WriteValue(Blob(4, std::vector<uint8_t>(22, 0x01)), indent, " ", "", vek::TextSyntax(false)));
  }
  std::fclose(file);
  std::string line42;
  for (int i = 0; i < 21; ++i) line42 += "01";
  EXPECT_EQ(std::string(buffer, size), indent + "< 4,\n" + indent + line42 + "\n" + indent + "01\n" + indent + ">\n");
  std::free(buffer);
}

TEST(VariantTextWrite, RoundTrip) {
  Variant value(Variant::kStringMap);
  value["text"] = "line\nwith \"quotes\" and \\ and \xC3\xA9";
  value["half"] = 0.5;
  value["int"] = -17;
  value["flags"][0] = true;
  value["flags"][1] = false;
  value["flags"][2] = Variant();
  value["enum"].IntKeyed(3) = "three";
  value["enum"].IntKeyed(-4)["deep"] = 1;
  value["blob"] = Blob(9, std::vector<uint8_t>(100, 0xFF));
  value["empty"] = Variant(Variant::kStringMap);
  Variant back;
  std::string error;
  ASSERT_TRUE(back.FromText(Written(value), &error)) << error;
  EXPECT_TRUE(back == value);

  Variant third;
  ASSERT_TRUE(third.FromText(Written(Variant(1.0 / 3)), &error));
  EXPECT_DOUBLE_EQ(third.AsDouble(), 0.333333);
  ASSERT_TRUE(third.FromText(Written(Variant(5.0)), &error));
  EXPECT_EQ(third.GetType(), Variant::kInt);

  // A blob's subtype may be negative (a huge number read as one gives INT_MIN): it reads back.
  for (const char* text : {"< 4777777777E777777388, ab>", "< 0xFFFFFFFE, >"}) {
    ASSERT_TRUE(third.FromText(text, &error)) << text;
    ASSERT_LT(third.GetBinarySubtype(), 0) << text;
    Variant again;
    ASSERT_TRUE(again.FromText(Written(third), &error)) << text << ": " << error;
    EXPECT_TRUE(again == third) << text;
  }
  EXPECT_EQ(Written(Blob(-2, {0xAB})), "< 0xFFFFFFFE,\nab\n>\n");

  // A number too large for a double reads as infinity, which must be written readably.
  for (const char* text : {"5e4099", "-5e4099"}) {
    ASSERT_TRUE(third.FromText(text, &error)) << text;
    ASSERT_TRUE(std::isinf(third.AsDouble())) << text;
    Variant again;
    ASSERT_TRUE(again.FromText(Written(third), &error)) << text << ": " << error;
    EXPECT_EQ(again.AsDouble(), third.AsDouble()) << text;
  }
}

// In memory the text is the file's, byte for byte, and the string is exactly its length.
TEST(VariantTextWrite, ToTextMatchesTheFile) {
  Variant answer(Variant::kArray);
  answer[0] = 3;
  answer[1] = "1700086400";
  EXPECT_EQ(answer.ToText(), "[\n 3,\n \"1700086400\"\n]\n");
  Variant nested(Variant::kStringMap);
  nested["text"] = "q\"\xE9";
  nested["list"][0] = Blob(1, std::vector<uint8_t>(60, 0xAB));
  nested["map"].IntKeyed(2) = 0.5;
  const std::string text = nested.ToText();
  EXPECT_EQ(text, Written(nested));
  EXPECT_EQ(text.size(), std::string(text.c_str()).size());
  EXPECT_EQ(Variant().ToText(), "@\n");
}

TEST(VariantTextWrite, OneLineSyntax) {
  Variant value;
  value[0] = 1;
  value[1]["k"] = 2;
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  {
    vek::FILEStream stream(file, vek::MBString("."), vek::NoIncludeFolders);
    EXPECT_TRUE(stream.WriteValue(value, "", " ", "", vek::TextSyntax(true)));
  }
  std::fclose(file);
  const std::string text(buffer, size);
  std::free(buffer);
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  Variant back;
  ASSERT_TRUE(back.FromText(text, nullptr));
  EXPECT_TRUE(back == value);
}

TEST(VariantTextWrite, FailedWritesAreReported) {
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(Variant("x").WriteToFile(full));
  std::fclose(full);
  EXPECT_FALSE(Variant(1).WriteToFile(nullptr));
  EXPECT_FALSE(Variant(1).SaveFile(vek::Path(vek::MBString("/nonexistent-folder/x.txt"))));
}

class VariantTextFile : public ::testing::Test {
protected:
  vek::Path PathOf(const std::string& inName) const { return vek::Path(vek::MBString(mFolder.File(inName))); }
  ReadResult Load(const std::string& inName, const std::vector<vek::MBString>& inIncludes = {}) const {
    ReadResult result;
    result.ok = result.value.LoadFile(PathOf(inName), &result.error, inIncludes);
    return result;
  }

  vek::testing::ScopedTempFolder mFolder;
};

TEST_F(VariantTextFile, SaveAndLoad) {
  Variant value;
  value["list"][0] = "é";
  value["list"][1] = 2.5;
  ASSERT_TRUE(value.SaveFile(PathOf("saved.txt")));
  const ReadResult back = Load("saved.txt");
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_TRUE(back.value == value);

  const ReadResult missing = Load("missing.txt");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "Could not open file.");

  mFolder.Write("short.txt", "[1, 2");
  const ReadResult cut = Load("short.txt");
  EXPECT_FALSE(cut.ok);
  EXPECT_EQ(cut.error, "empty stream");
  EXPECT_EQ(cut.value.GetCount(), 3);
}

TEST_F(VariantTextFile, ByteOrderMarksAreSkippedWhereATokenStarts) {
  mFolder.Write("marks.txt", "\xEF\xBB\xBF[1, \xEF\xBB\xBF 2, \xFF\xFE 3 \xFE\xFF]");
  const ReadResult marks = Load("marks.txt");
  ASSERT_TRUE(marks.ok) << marks.error;
  EXPECT_EQ(marks.value.GetCount(), 3);
  EXPECT_EQ(marks.value[2].AsInt(), 3);
  // Inside a string a mark is just bytes; an incomplete mark is an ordinary character.
  mFolder.Write("string.txt", "\"\xEF\xBB\xBF\"");
  EXPECT_EQ(Load("string.txt").value.AsString(), "\xEF\xBB\xBF");
  mFolder.Write("broken.txt", "\n  \xEF\xBB" "5");
  EXPECT_EQ(Load("broken.txt").error, "unrecognised char 239 (\xEF):line 2, col 3");
}

TEST_F(VariantTextFile, IncludesContinueAfterTheDirective) {
  mFolder.Write("main.txt", "[1, #include \"part.txt\"\n 4]");
  mFolder.Write("part.txt", "2, 3");
  const ReadResult result = Load("main.txt");
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.value.GetCount(), 4);
  EXPECT_EQ(result.value[3].AsInt(), 4);
}

TEST_F(VariantTextFile, LookupOrder) {
  const std::string includes = mFolder.MakeFolder("includes");
  mFolder.Write("doc/main.txt", "[#include \"both.txt\" #include <both.txt> #include <only.txt>]");
  mFolder.Write("doc/both.txt", "\"document folder\"");
  mFolder.Write("includes/both.txt", "\"include folder\"");
  mFolder.Write("includes/only.txt", "\"only include folder\"");
  const ReadResult result = Load("doc/main.txt", {vek::MBString(includes)});
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.value[0].AsString(), "document folder");
  EXPECT_EQ(result.value[1].AsString(), "include folder");
  EXPECT_EQ(result.value[2].AsString(), "only include folder");

  // Angle-bracket names are not looked up beside the document.
  mFolder.Write("doc/angle.txt", "#include <beside.txt>");
  mFolder.Write("doc/beside.txt", "1");
  const ReadResult angle = Load("doc/angle.txt");
  EXPECT_FALSE(angle.ok);
  EXPECT_EQ(angle.error, "Could not open include:beside.txt:line 1, col 21");

  // An absolute name is opened as it is.
  mFolder.Write("doc/absolute.txt", "#include \"" + mFolder.File("includes/only.txt") + "\"");
  EXPECT_EQ(Load("doc/absolute.txt").value.AsString(), "only include folder");
}

TEST_F(VariantTextFile, NestedIncludesSearchTheFolderStack) {
  // deep.txt is found beside sub/inner.txt (top of the folder stack), top.txt beside the document.
  mFolder.Write("main.txt", "[#include \"sub/inner.txt\" #include \"top.txt\"]");
  mFolder.Write("sub/inner.txt", "#include \"deep.txt\"\n#include \"top.txt\"");
  mFolder.Write("sub/deep.txt", "\"deep\"");
  mFolder.Write("top.txt", "\"top\"");
  const ReadResult result = Load("main.txt");
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.value.GetCount(), 3);
  EXPECT_EQ(result.value[0].AsString(), "deep");
  EXPECT_EQ(result.value[1].AsString(), "top");
  EXPECT_EQ(result.value[2].AsString(), "top");
}

TEST_F(VariantTextFile, ErrorsInIncludedFilesNameTheFile) {
  mFolder.Write("main.txt", "{\"a\" = #include \"more.txt\"\n}");
  mFolder.Write("more.txt", "\n   (x)");
  const ReadResult result = Load("main.txt");
  EXPECT_FALSE(result.ok);
  const std::string name = vek::Path(vek::MBString(mFolder.File("more.txt")), 1, false).GetText().GetUTF8();
  EXPECT_EQ(result.error, "expected digit while reading EnumMap:include " + name + ":line 2, col 5");
}

TEST_F(VariantTextFile, IncludeDepthIsLimited) {
  // A file that includes itself stops at 501 open files.
  mFolder.Write("flat.txt", "#include \"flat.txt\"\n");
  const ReadResult flat = Load("flat.txt");
  EXPECT_FALSE(flat.ok);
  EXPECT_EQ(flat.error.rfind("Could not open include:flat.txt:include ", 0), 0u) << flat.error;
  // One that opens an array on every level meets the nesting limit first.
  mFolder.Write("self.txt", "[1, #include \"self.txt\"\n]");
  const ReadResult nested = Load("self.txt");
  EXPECT_FALSE(nested.ok);
  EXPECT_EQ(nested.error.rfind("nesting too deep:include ", 0), 0u) << nested.error;
}

TEST_F(VariantTextFile, FromFILEKeepsTheFileOpen) {
  mFolder.Write("inc/part.txt", "7");
  const std::string path = mFolder.Write("doc.txt", "[#include <part.txt>] trailing");
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  Variant value;
  std::string error;
  ASSERT_TRUE(value.FromFILE(file, &error, vek::MBString(mFolder.Path()), {vek::MBString(mFolder.File("inc"))}))
      << error;
  EXPECT_EQ(value[0].AsInt(), 7);
  // The reader stopped after the value; the rest is still there to read.
  char rest[16] = {};
  EXPECT_GT(std::fread(rest, 1, sizeof rest - 1, file), 0u);
  std::fclose(file);
}

}  // namespace
