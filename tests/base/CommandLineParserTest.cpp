#include "vek/CommandLineParser.h"
#include "vek/TextEncodings.h"

#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace vek {
namespace {

std::vector<std::string> Texts(const std::vector<MBString>& inTexts) {
  std::vector<std::string> out;
  for (const MBString& text : inTexts) out.push_back(text.ToUTF8());
  return out;
}

const char* const kFlags[] = {"-install", "-remove", "-verbose", nullptr};

TEST(CommandLineParserTest, DeclaredFlags) {
  CommandLineParser parser(MBString("prog.exe -install"), kFlags);
  EXPECT_EQ(parser.GetProgram().ToUTF8(), "prog.exe");
  EXPECT_TRUE(parser.HasOption(MBString("-install")));
  EXPECT_FALSE(parser.HasOption(MBString("-remove")));
  EXPECT_FALSE(parser.HasOption(MBString("-unknown")));
  EXPECT_EQ(parser.GetOptionCount(), 1);
  EXPECT_TRUE(parser.GetArguments().empty());

  CommandLineParser repeated(MBString("p -install -install"), kFlags);
  EXPECT_EQ(repeated.GetOptionCount(), 2);
  CommandLineParser none(MBString("p -install"));
  EXPECT_FALSE(none.HasOption(MBString("-install")));
  EXPECT_EQ(Texts(none.GetArguments()), (std::vector<std::string>{"-install"}));  // undeclared and last
}

TEST(CommandLineParserTest, SplitsTokens) {
  CommandLineParser quoted(MBString("prog \"D:\\My Files\\a.txt\" x"));
  EXPECT_EQ(Texts(quoted.GetArguments()), (std::vector<std::string>{"D:\\My Files\\a.txt", "x"}));

  CommandLineParser odd(MBString("  \"my prog\"\t a\"b \"\" \"open end  "));
  EXPECT_EQ(odd.GetProgram().ToUTF8(), "my prog");
  EXPECT_EQ(Texts(odd.GetTokens()), (std::vector<std::string>{"a\"b", "", "open end  "}));

  CommandLineParser wide(MBString(u"p\u3000a\u00A0b"));  // the wide white-space class
  EXPECT_EQ(Texts(wide.GetTokens()), (std::vector<std::string>{"a", "b"}));

  CommandLineParser empty(MBString("   "));
  EXPECT_TRUE(empty.GetProgram().IsEmpty());
  EXPECT_TRUE(empty.GetTokens().empty());
}

// A program's own arguments come back as they were, blanks and empty ones included; quotes are lost.
TEST(CommandLineParserTest, ArgumentsOfAProgramRoundTrip) {
  const char* argv[] = {"/opt/my prog", "-install", "two words", "", "say \"hi\""};
  const MBString line = CommandLineParser::FromArguments(5, const_cast<char**>(argv));
  CommandLineParser parser(line, kFlags);
  EXPECT_EQ(parser.GetProgram().ToUTF8(), "/opt/my prog");
  EXPECT_TRUE(parser.HasOption(MBString("-install")));
  EXPECT_EQ(Texts(parser.GetArguments()), (std::vector<std::string>{"two words", "", "say hi"}));
}

TEST(CommandLineParserTest, ValuedOptions) {
  const CommandLineParser::ValuedOption table[] = {{"-size", 2}, {"-name", 1}, {nullptr, 0}};
  CommandLineParser parser(MBString("prog -size 640 480 -v"), nullptr, MBString(), table);
  EXPECT_EQ(Texts(parser.GetAllValues(MBString("-size"))), (std::vector<std::string>{"640", "480"}));
  EXPECT_FALSE(parser.HasValue(MBString("-size")));  // declared values stay out of the values map
  EXPECT_EQ(Texts(parser.GetArguments()), (std::vector<std::string>{"-v"}));

  CommandLineParser shortOfValues(MBString("prog -size 640"), nullptr, MBString(), table);
  EXPECT_EQ(Texts(shortOfValues.GetAllValues(MBString("-size"))), (std::vector<std::string>{"640"}));

  CommandLineParser anything(MBString("prog -name -install"), kFlags, MBString(), table);
  EXPECT_EQ(Texts(anything.GetAllValues(MBString("-name"))), (std::vector<std::string>{"-install"}));
  EXPECT_FALSE(anything.HasOption(MBString("-install")));

  CommandLineParser undeclared(MBString("prog -mode fast -mode slow last"));
  EXPECT_EQ(Texts(undeclared.GetAllValues(MBString("-mode"))), (std::vector<std::string>{"fast", "slow"}));
  EXPECT_EQ(undeclared.GetValue(MBString("-mode")).ToUTF8(), "fast");
  EXPECT_EQ(Texts(undeclared.GetArguments()), (std::vector<std::string>{"last"}));
  EXPECT_EQ(undeclared.GetValue(MBString("-other"), MBString("dflt")).ToUTF8(), "dflt");
  MBString value;
  EXPECT_TRUE(undeclared.GetOption(MBString("-mode"), value));
  EXPECT_EQ(value.ToUTF8(), "fast");
  EXPECT_FALSE(undeclared.GetOption(MBString("-other"), value));
  EXPECT_EQ(undeclared.GetArgumentCount(), 1);
  EXPECT_EQ(undeclared.GetArgument(0).ToUTF8(), "last");
  EXPECT_EQ(undeclared.GetArgument(1, MBString("none")).ToUTF8(), "none");
  EXPECT_EQ(undeclared.GetArgument(-1, MBString("none")).ToUTF8(), "none");
}

class OptionsFileTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_NE(::getcwd(mSaved, sizeof mSaved), nullptr); }
  void TearDown() override { ASSERT_EQ(::chdir(mSaved), 0); }

  char mSaved[4096];
  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mTemp;
};

TEST_F(OptionsFileTest, ReadsAssignmentsSetLinesAndArguments) {
  const std::string file = mTemp.Write("conf/run.opt", "# comment\n  mode = slow \nset verbose\nset  quiet\n\nextra line\n"
                                                       "mode=slower\nset\n");
  CommandLineParser parser(MBString("prog first " + file + " last"), kFlags, MBString("opt"));
  EXPECT_EQ(parser.GetValue(MBString("-mode")).ToUTF8(), "slower");  // a later assignment replaces
  EXPECT_EQ(Texts(parser.GetAllValues(MBString("-mode"))), (std::vector<std::string>{"slow", "slower"}));
  EXPECT_TRUE(parser.HasOption(MBString("-verbose")));
  EXPECT_EQ(parser.GetOptionCount(), 1);
  EXPECT_EQ(Texts(parser.GetUndeclaredSetNames()), (std::vector<std::string>{"quiet"}));
  EXPECT_EQ(Texts(parser.GetArguments()), (std::vector<std::string>{"first", "extra line", "set", "last"}));

  // The folder of an options file becomes the current directory.
  char now[4096];
  ASSERT_NE(::getcwd(now, sizeof now), nullptr);
  EXPECT_EQ(std::string(now), mTemp.File("conf"));

  CommandLineParser undeclared(MBString("prog " + file), nullptr, MBString("opt"));
  EXPECT_EQ(Texts(undeclared.GetUndeclaredSetNames()), (std::vector<std::string>{"verbose", "quiet"}));
}

TEST_F(OptionsFileTest, FindsRelativeFilesAndSkipsOthers) {
  mTemp.Write("a.OPT", std::string("\xFF\xFE" "k\0=\0v\0", 8));  // UTF-16 with its mark
  ASSERT_EQ(::chdir(mTemp.Path().c_str()), 0);
  CommandLineParser parser(MBString("prog a.OPT missing.opt b.txt"), nullptr, MBString("opt"));
  EXPECT_EQ(parser.GetValue(MBString("-k")).ToUTF8(), "v");
  EXPECT_EQ(Texts(parser.GetArguments()), (std::vector<std::string>{"missing.opt", "b.txt"}));

  CommandLineParser off(MBString("prog a.OPT"));  // no extension: no options files
  EXPECT_EQ(Texts(off.GetArguments()), (std::vector<std::string>{"a.OPT"}));
}

TEST_F(OptionsFileTest, AFailedReadEndsTheFileQuietly) {
  const std::string bad = mTemp.File("bad.opt");
  ASSERT_EQ(::symlink("/proc/self/mem", bad.c_str()), 0);  // opens, but its first read fails
  CommandLineParser parser(MBString("prog " + bad + " after"), nullptr, MBString("opt"));
  EXPECT_EQ(Texts(parser.GetArguments()), (std::vector<std::string>{"after"}));
  EXPECT_TRUE(parser.GetValues().empty());
}

TEST(TextEncodingsTest, ValidatesUtf8Strictly) {
  const struct {
    std::string bytes;
    bool valid;
    size_t stop;
  } cases[] = {
      {"h\xC3\xA9llo", true, 6},
      {"\xC0\xAF", false, 0},              // overlong "/"
      {"\xF0\x9F\x98\x80", false, 0},      // four bytes
      {"ab\xE0\x80\x80", false, 2},        // overlong three bytes
      {"a\xED\xA0\x80", false, 1},         // a surrogate
      {"\xEF\xBF\xBD", true, 3},           // U+FFFD
      {"\xEF\xBF\xBE", false, 0},          // U+FFFE
      {"x\xEF\xB7\x90", false, 1},         // U+FDD0
      {"\xE2\x82", false, 0},              // runs past the end
      {"\xE2\x28\xA1", false, 0},          // bad continuation
      {"\x80", false, 0},
      {std::string("ab\0c", 4), false, 2},  // a zero byte stops
      {"", true, 0},
  };
  for (const auto& c : cases) {
    size_t stop = 99;
    EXPECT_EQ(IsValidUTF8(c.bytes.data(), c.bytes.size(), &stop), c.valid) << c.bytes;
    EXPECT_EQ(stop, c.stop) << c.bytes;
  }
  EXPECT_FALSE(IsValidUTF8(nullptr, 0));
  EXPECT_TRUE(IsValidUTF8("abc", 2));  // only the given range counts
}

TEST(TextEncodingsTest, DecodesBase64) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"aGVsbG8=", "hello"}, {"aGVs\nbG8", "hello"}, {"QQ", "A"},       {"QUI", "AB"},
      {"Q", ""},             {"", ""},               {"TWFu", "Man"},   {"TW=Fu", "M"},
      {"-T_W Fu!", "Man"},   {"////", "\xFF\xFF\xFF"}, {"+/+/", "\xFB\xFF\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
  EXPECT_EQ(Base64Decode(std::string_view("AAA=", 4)), std::string("\0\0", 2));
}

}  // namespace
}  // namespace vek
