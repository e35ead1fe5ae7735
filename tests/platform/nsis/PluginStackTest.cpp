// The plug-in interface's string stack and variables, the runtime's calls by name, and scripts run
// through it.
#include "platform/nsis/InstallerRuntime.h"
#include "platform/nsis/InstallerScript.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/ScopedThrowAwayUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform::nsis {
namespace {

TEST(PluginStackTest, EntriesAreStringSizeTimesTwoPlusEightBytesAndTextsAreCutToStringSizeMinusOne) {
  EXPECT_EQ(EntryBytes(1024), 2056u);
  StackEntry* top = nullptr;
  ASSERT_TRUE(PushText(&top, 4, u"abcdef"));
  ASSERT_TRUE(PushText(&top, 4, u"xy"));
  EXPECT_EQ(StackDepth(top), 2u);
  EXPECT_EQ(std::u16string(top->text), u"xy");

  // Popped into a buffer smaller than the text: cut and terminated.
  char16_t small[2] = {u'?', u'?'};
  ASSERT_TRUE(PopText(&top, 4, small, 2));
  EXPECT_EQ(std::u16string(small), u"x");
  std::u16string text;
  ASSERT_TRUE(PopText(&top, 4, text));
  EXPECT_EQ(text, u"abc");
  EXPECT_EQ(top, nullptr);

  // An empty stack and a null top leave the buffer as it was; a null top never gets an entry.
  EXPECT_FALSE(PopText(&top, 4, small, 2));
  EXPECT_EQ(std::u16string(small), u"x");
  EXPECT_FALSE(PopText(nullptr, 4, text));
  EXPECT_TRUE(PushText(nullptr, 4, u"lost"));

  // A variable is read up to string size - 1 units, even without a terminator in its slot.
  std::vector<char16_t> block(size_t(kVariableCount) * 4, u'z');
  SetVariable(block.data(), 4, kLanguageVariable, u"1031");
  EXPECT_EQ(block[size_t(kLanguageVariable) * 4 + 3], u'\0');
  EXPECT_EQ(Variable(block.data(), 4, kLanguageVariable), u"103");
  EXPECT_EQ(Variable(block.data(), 4, 0), u"zzz");
}

// The installer runs as root: a plug-in a member could have written is refused with the reason.
TEST(PluginStackTest, APluginAnotherUserOwnsIsNotLoaded) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's files need root";
  vek::testing::ScopedThrowAwayUser member;
  if (!member.IsValid()) GTEST_SKIP() << member.Why();
  vek::testing::ScopedTempFolder folder;
  const std::string plugin = folder.MakeFolder("home") + "/plugin.so";
  std::filesystem::copy_file(TEST_PLUGIN, plugin);
  ASSERT_EQ(chown(plugin.c_str(), member.User(), member.Group()), 0);
  InstallerRuntime runtime;
  std::string error;
  EXPECT_FALSE(runtime.LoadPlugin(plugin, error));
  EXPECT_NE(error.find("owned by another user"), std::string::npos) << error;
  std::u16string result;
  EXPECT_EQ(runtime.Call(plugin, "Join", {u"a"}, result), InstallerRuntime::CallResult::kNoPlugin);
}

TEST(PluginStackTest, RuntimePutsTheFirstArgumentOnTopAndChecksThatOneResultIsLeft) {
  InstallerRuntime runtime;
  std::string error;
  ASSERT_TRUE(runtime.LoadPlugin(TEST_PLUGIN, error)) << error;
  std::u16string result;
  EXPECT_EQ(runtime.Call(TEST_PLUGIN, "Join", {u"first", u"second"}, result), InstallerRuntime::CallResult::kDone);
  EXPECT_EQ(result, u"first|second");
  EXPECT_EQ(runtime.Depth(), 0u);

  runtime.SetVariable(kLanguageVariable, u"1031");
  EXPECT_EQ(runtime.Call(TEST_PLUGIN, "Language", {}, result), InstallerRuntime::CallResult::kDone);
  EXPECT_EQ(result, u"1031");

  EXPECT_EQ(runtime.Call(TEST_PLUGIN, "Swallow", {u"x"}, result), InstallerRuntime::CallResult::kStackBroken);
  EXPECT_EQ(runtime.Call(TEST_PLUGIN, "Twice", {}, result), InstallerRuntime::CallResult::kStackBroken);
  EXPECT_EQ(runtime.Depth(), 0u);
  EXPECT_EQ(runtime.Call(TEST_PLUGIN, "Missing", {}, result), InstallerRuntime::CallResult::kNoExport);
  EXPECT_EQ(runtime.Call("/nowhere/libX.so", "Join", {}, result), InstallerRuntime::CallResult::kNoPlugin);

  // A small string size cuts what the plug-in pushes.
  runtime.SetStringSize(4);
  EXPECT_EQ(runtime.Call(TEST_PLUGIN, "Join", {u"ab", u"cd"}, result), InstallerRuntime::CallResult::kDone);
  EXPECT_EQ(result, u"ab|");
}

class InstallerScriptTest : public ::testing::Test {
protected:
  bool Run(const std::string& inScript) {
    InstallerRuntime runtime;
    InstallerScript script(runtime, mOutput);
    return script.Run(inScript);
  }
  vek::testing::ScopedMachineRoot mRoot;
  std::ostringstream mOutput;
};

TEST_F(InstallerScriptTest, RunsCallsCopiesRegistryWritesAndProgramsInOrder) {
  const std::string source = mRoot.Path() + "/source.txt";
  std::ofstream(source) << "payload";
  const std::string program = mRoot.Path() + "/exit3.sh";
  std::ofstream(program) << "exit 3\n";
  const std::string script = std::string("plugin \"") + TEST_PLUGIN + "\"\n" +
                             "# a comment\n"
                             "\n"
                             "call Join \"a b\" c -> \"a b|c\"\n"
                             "language 1033\n"
                             "call Language -> 1033\n"
                             "copy \"" + source + "\" \"C:\\Program Files\\Vek\\copy.txt\"\n"
                             "regwrite HKLM \"Software\\Vek\" InstallApps sz \"C:\\Program Files\\Vek\"\n"
                             "regwrite HKCU \"Software\\Vek\" Count dword 7\n"
                             "exec \"/bin/sh " + program + "\" -> 3\n";
  ASSERT_TRUE(Run(script)) << mOutput.str();
  EXPECT_EQ(mOutput.str(), "Join: a b|c\nLanguage: 1033\nexec: 3\n");
  std::ifstream copy(mRoot.Path() + "/drives/c/Program Files/Vek/copy.txt");
  std::string copied;
  std::getline(copy, copied);
  EXPECT_EQ(copied, "payload");

  registry::HKEY key = nullptr;
  ASSERT_EQ(registry::RegOpenKeyEx(registry::HKEY_LOCAL_MACHINE, u"Software\\Vek", 0, registry::KEY_READ, &key), 0u);
  char16_t text[64] = {};
  uint32_t size = sizeof text;
  EXPECT_EQ(registry::RegQueryValueEx(key, u"InstallApps", nullptr, text, &size), 0u);
  EXPECT_EQ(std::u16string(text), u"C:\\Program Files\\Vek");
  registry::RegCloseKey(key);
}

// An update copies over programs that may be running: the new file takes the old one's name, the
// running program keeps its own, and the copy has the source's mode. 50 times over, as back-to-back
// updates would.
TEST_F(InstallerScriptTest, CopiesOverARunningProgramWithoutWritingIntoIt) {
  const std::string folder = mRoot.Path() + "/drives/c/Program Files/Vek";
  std::filesystem::create_directories(folder);
  const std::string running = folder + "/sleeper";
  std::filesystem::copy_file("/bin/sleep", running);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(running.c_str(), "sleeper", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Running once /proc shows the copied program as its executable.
  std::error_code error;
  for (int i = 0; i < 500 && std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error) != running; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string update = mRoot.Path() + "/update.sh";
  std::ofstream(update) << "#!/bin/sh\nexit 9\n";
  std::filesystem::permissions(update, std::filesystem::perms(0755));
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(Run("copy \"" + update + "\" \"C:\\Program Files\\Vek\\sleeper\"\n")) << mOutput.str();
  }
  EXPECT_EQ(0, kill(child, 0)) << "the running program still runs";
  EXPECT_EQ(std::filesystem::perms(0755), std::filesystem::status(running).permissions() & std::filesystem::perms::mask);
  EXPECT_EQ(9, WEXITSTATUS(std::system(("'" + running + "'").c_str())));
  // Nothing of the copies is left beside it.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST_F(InstallerScriptTest, WritesTheViewItIsToldAndRunsProgramsWhosePathsHoldBlanks) {
  const std::string folder = mRoot.Path() + "/drives/c/Program Files/Vek";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/exit.sh") << "#!/bin/sh\nexit $1\n";
  std::filesystem::permissions(folder + "/exit.sh", std::filesystem::perms::owner_all);
  const std::string script = "regwrite HKLM \"Software\\Vek\" Default sz a\n"
                             "regview 64\n"
                             "regwrite HKLM \"Software\\Vek\" Wide sz b\n"
                             "regview 32\n"
                             "regwrite HKLM \"Software\\Vek\" Narrow sz c\n"
                             "exec \"C:\\Program Files\\Vek\\exit.sh\" 5 -> 5\n"
                             "exec /bin/sh \"" + folder + "/exit.sh\" 0\n";
  // The runtime's default view is the 32-bit one, as vek-installer sets it.
  registry::SetDefaultView(registry::View::Bits32);
  ASSERT_TRUE(Run(script)) << mOutput.str();
  EXPECT_EQ(mOutput.str(), "exec: 5\nexec: 0\n");
  auto read = [](registry::REGSAM inView, const char16_t* inName) {
    registry::HKEY key = nullptr;
    char16_t text[8] = {};
    uint32_t size = sizeof text;
    if (registry::RegOpenKeyEx(registry::HKEY_LOCAL_MACHINE, u"Software\\Vek", 0, registry::KEY_READ | inView, &key) != 0)
      return std::u16string(u"<no key>");
    const bool found = registry::RegQueryValueEx(key, inName, nullptr, text, &size) == 0;
    registry::RegCloseKey(key);
    return found ? std::u16string(text) : std::u16string(u"<none>");
  };
  EXPECT_EQ(read(registry::KEY_WOW64_32KEY, u"Default"), u"a");
  EXPECT_EQ(read(registry::KEY_WOW64_64KEY, u"Default"), u"<none>");
  EXPECT_EQ(read(registry::KEY_WOW64_64KEY, u"Wide"), u"b");
  EXPECT_EQ(read(registry::KEY_WOW64_32KEY, u"Wide"), u"<none>");
  EXPECT_EQ(read(registry::KEY_WOW64_32KEY, u"Narrow"), u"c");
  registry::SetDefaultView(registry::View::Bits64);

  // A bad view is refused.
  InstallerRuntime runtime;
  InstallerScript bad(runtime, mOutput);
  EXPECT_FALSE(bad.Run("regview 16\n"));
  EXPECT_EQ(bad.Failure(), "line 1: regview takes 32 or 64");
}

TEST(InstallerScriptWordsTest, AWordInOneKindOfQuoteHoldsTheOthers) {
  struct Case {
    const char* mLine;
    bool mComplete;
    std::vector<std::string> mWords;
  } const cases[] = {
      {"regwrite HKLM \"a b\" c", true, {"regwrite", "HKLM", "a b", "c"}},
      {"sz '\"C:\\Program Files\\x\" -u'", true, {"sz", "\"C:\\Program Files\\x\" -u"}},
      {"`it's \"so\"` ''", true, {"it's \"so\"", ""}},
      {"  a\tb  ", true, {"a", "b"}},
      {"don't", true, {"don't"}},
      {"x 'open \"", false, {"x"}},
      {"`", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mLine);
    std::vector<std::string> words;
    EXPECT_EQ(InstallerScript::SplitWords(c.mLine, words), c.mComplete);
    EXPECT_EQ(words, c.mWords);
  }
}

TEST_F(InstallerScriptTest, StopsAtTheFirstFailureAndSaysWhere) {
  const std::string plugin = std::string("plugin \"") + TEST_PLUGIN + "\"\n";
  struct Case {
    std::string mScript;
    std::string mFailure;
  } const cases[] = {
      {plugin + "call Join a b -> b|a\ncall Join x y\n", "line 2: Join gave \"a|b\", not \"b|a\""},
      {plugin + "call Swallow x\n", "line 2: Swallow did not leave one result"},
      {plugin + "call Nothing\n", "line 2: no export Nothing"},
      {"call Join a b\n", "line 1: no plugin loaded"},
      {"exec /bin/false -> 0\n", "line 1: /bin/false ended with 1"},
      {"copy /nowhere/x /tmp/y\nbogus\n", "line 1: cannot copy /nowhere/x"},
      {"regwrite HKXX a b sz c\n", "line 1: unknown root HKXX"},
      {"call \"unterminated\n", "line 1: unterminated quote"},
      {"frobnicate\n", "line 1: unknown command frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mScript);
    mOutput.str("");
    InstallerRuntime runtime;
    InstallerScript script(runtime, mOutput);
    EXPECT_FALSE(script.Run(c.mScript));
    EXPECT_EQ(script.Failure().substr(0, c.mFailure.size()), c.mFailure);
    // Nothing after the failing line ran.
    EXPECT_EQ(mOutput.str().find("Join: x|y"), std::string::npos);
  }
}

}  // namespace
}  // namespace platform::nsis
