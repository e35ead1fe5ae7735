// The library's error dialog as programs call it: loaded into a fresh process, bound by name, shown
// by the headless dialogs; what the box showed is read from the transcript, and the help page
// opened is recorded by the machine's opener program.
#include "unit_vek_resource/VekResourceExports.h"

#include "platform/dl/DynamicLibrary.h"
#include "platform/machine/MachineRoot.h"
#include "tests/support/FreshProcess.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "vek/FamilyConstants.h"
#include "vek/Registry.h"
#include "vek/Variant.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace vek::testing;

constexpr int kUser = 0;
constexpr int kMachine = 1;

// One showing of the dialog in a process of its own: the library loads there first, with the
// headless dialogs answering from inScript and the opener recording what it is asked to open.
struct Shown {
  std::vector<std::string> mTranscript;
  std::string mOpened;

  // The line of an event, or the empty text.
  std::string Line(const std::string& inEvent) const {
    for (const std::string& line : mTranscript)
      if (line.find("\"event\":\"" + inEvent + "\"") != std::string::npos) return line;
    return {};
  }
};

Shown Show(const std::function<void()>& inPrepare, const std::vector<uint8_t>* inPayload,
           const std::string& inScript = "") {
  ScopedTempFolder folder;
  chmod(folder.Path().c_str(), 0755);
  const std::string log = folder.File("transcript.jsonl");
  InFreshProcess([&] {
    ScopedMachineRoot root;
    setenv("LC_ALL", "C", 1);
    setenv("VEK_TRANSLATION_DIRS", folder.Path().c_str(), 1);
    setenv("VEK_UI_SCRIPT", folder.Write("script", inScript).c_str(), 1);
    setenv("VEK_UI_LOG", log.c_str(), 1);
    const std::string opener =
        folder.Write("opener", "#!/bin/sh\nprintf '%s' \"$1\" >> " + folder.File("opened") + "\n");
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
    ASSERT_EQ(platform::machine::MakeFolder("system"), 0);
    {
      FILE* setting = std::fopen(platform::machine::SubPath("system/opener").c_str(), "w");
      ASSERT_NE(setting, nullptr);
      std::fprintf(setting, "%s\n", opener.c_str());
      std::fclose(setting);
    }
    inPrepare();
    platform::dl::DynamicLibrary library;
    ASSERT_TRUE(library.Open(VEK_RESOURCE_LIBRARY)) << library.LastError();
    const auto show = library.Function<vek::ShowErrorMessageFunction>("ShowErrorMessage");
    ASSERT_NE(show, nullptr);
    show(inPayload ? inPayload->data() : nullptr);
  });
  Shown shown;
  std::istringstream lines(folder.Read("transcript.jsonl"));
  std::string line;
  while (std::getline(lines, line)) shown.mTranscript.push_back(line);
  shown.mOpened = folder.Read("opened");
  return shown;
}

std::vector<uint8_t> Payload(const vek::Variant& inCode, const char* inMessage, const char* inDetails,
                             const char* inTitle, int inElements = 5) {
  vek::Variant payload;
  const vek::Variant elements[] = {inCode, vek::Variant(inMessage), vek::Variant(inDetails), vek::Variant(),
                                   vek::Variant(inTitle)};
  for (int i = 0; i < inElements; ++i) payload[i] = elements[i];
  int size = 0;
  uint8_t* bytes = payload.SerializeToArray(&size);
  std::vector<uint8_t> out(bytes, bytes + size);
  delete[] bytes;
  return out;
}

// The JSON form of a text as the transcript writes it.
std::string Json(const std::string& inText) {
  std::string out = "\"";
  for (const char c : inText) {
    if (c == '\n') out += "\\n";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else out += c;
  }
  return out + "\"";
}

bool Has(const std::string& inLine, const std::string& inText) { return inLine.find(inText) != std::string::npos; }

void Nothing() {}

TEST(ShowErrorMessage, TheTitleGetsTheErrorWordUnlessTheCodeIsTheDiscRegionOne) {
  struct Case {
    vek::Variant mCode;
    const char* mCaption;
    const char* mCodeLine;
  } const cases[] = {
      {vek::Variant(0x00FE0001), "Saver - Error", "(00fe0001) Drive C:"},
      {vek::Variant(0x40370122), "Saver", "(40370122) Drive C:"},
      {vek::Variant("1077346594"), "Saver", "(40370122) Drive C:"},
      {vek::Variant(int(0x80000002)), "Saver - Error", "(80000002) Drive C:"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> payload = Payload(c.mCode, "Disk is full.", "Drive C:", "Saver");
    const Shown shown = Show(Nothing, &payload);
    const std::string open = shown.Line("open");
    EXPECT_TRUE(Has(open, Json(c.mCaption))) << open;
    // Inline by default: the code line under the message; only "OK" (id 23).
    EXPECT_TRUE(Has(open, Json(std::string("Disk is full.\n") + c.mCodeLine))) << open;
    EXPECT_TRUE(Has(open, "{\"id\":23,\"class\":\"Button\",\"text\":\"OK\"")) << open;
    EXPECT_FALSE(Has(open, "Online Help...")) << open;
    EXPECT_TRUE(shown.mOpened.empty());
  }
}

TEST(ShowErrorMessage, TheCodeLineGoesToTheDetailsWhenNotInline) {
  const std::vector<uint8_t> payload = Payload(vek::Variant(0x00FE0001), "Disk is full.", "Drive C:", "Saver");
  for (const auto& [value, inlineLine] : std::vector<std::pair<vek::Variant, bool>>{
           {vek::Variant(0), false}, {vek::Variant("FALSE"), false}, {vek::Variant("1"), true}}) {
    const Shown shown = Show([&] { ASSERT_TRUE(vek::RegistryWriteValue(kMachine, "Software\\Vek", "ShowErrorDetailsInline", value, false, 1)); },
                             &payload);
    const std::string open = shown.Line("open");
    EXPECT_EQ(Has(open, Json("Disk is full.\n(00fe0001) Drive C:")), inlineLine) << open;
    EXPECT_EQ(Has(open, "\"text\":\"Disk is full.\""), !inlineLine) << open;
    EXPECT_EQ(Has(open, "\"class\":\"Edit\",\"text\":" + Json("(00fe0001) Drive C:")), !inlineLine) << open;
  }
}

TEST(ShowErrorMessage, OnlineHelpOpensTheCodesPage) {
  const std::vector<uint8_t> payload = Payload(vek::Variant(0x00FE0001), "Disk is full.", "Drive C:", "Saver");
  for (const int scope : {kUser, kMachine}) {
    const Shown shown =
        Show([&] { ASSERT_TRUE(vek::RegistryWriteValue(scope, "Software\\Vek", "ShowErrorOnlineHelp", vek::Variant(1), false, 1)); },
             &payload, "msgbox press=24\n");
    EXPECT_TRUE(Has(shown.Line("open"), "{\"id\":24,\"class\":\"Button\",\"text\":\"Online Help...\"")) << shown.Line("open");
    const std::string prefix = vek::kErrorCodeHelpPrefix;
    ASSERT_EQ(shown.mOpened.size(), prefix.size() + 10 + 5) << shown.mOpened;
    EXPECT_EQ(shown.mOpened.substr(0, prefix.size()), prefix);
    EXPECT_EQ(shown.mOpened.substr(prefix.size(), 10).find_first_not_of(vek::kReportCodeAlphabet), std::string::npos);
    EXPECT_EQ(shown.mOpened.substr(prefix.size() + 10), ".html");
  }
  // Pressing OK opens nothing; "false" in any case keeps the button away.
  const Shown ok = Show([] { vek::RegistryWriteValue(kUser, "Software\\Vek", "ShowErrorOnlineHelp", vek::Variant(1), false, 1); },
                        &payload, "msgbox press=23\n");
  EXPECT_TRUE(ok.mOpened.empty());
  const Shown off = Show([] { vek::RegistryWriteValue(kUser, "Software\\Vek", "ShowErrorOnlineHelp", vek::Variant("False"), false, 1); },
                         &payload);
  EXPECT_FALSE(Has(off.Line("open"), "Online Help...")) << off.Line("open");
}

TEST(ShowErrorMessage, MissingPartsReadAsEmpty) {
  const std::string unspecified = "An unspecified error has occurred.";
  {
    const std::vector<uint8_t> payload = Payload(vek::Variant(0x00FE0001), "", "Drive C:", "Saver");
    EXPECT_TRUE(Has(Show(Nothing, &payload).Line("open"), Json(unspecified + "\n(00fe0001) Drive C:")));
  }
  {
    const std::vector<uint8_t> payload = Payload(vek::Variant(0x00FE0001), "Disk is full.", "Drive C:", "Saver", 3);
    const std::string open = Show(Nothing, &payload).Line("open");
    EXPECT_TRUE(Has(open, "\"caption\":" + Json(" - Error"))) << open;
    EXPECT_TRUE(Has(open, Json("Disk is full.\n(00fe0001) Drive C:"))) << open;
  }
  {
    // No payload: the library's own error for it.
    const std::string open = Show(Nothing, nullptr).Line("open");
    EXPECT_TRUE(Has(open, Json("Lumora Application - Error"))) << open;
    EXPECT_TRUE(Has(open, Json("General Internal Error. You may need to restart Windows.\n(00700000) "))) << open;
  }
  {
    // A message that claims more than the library reads: it and everything after it read as empty.
    std::vector<uint8_t> payload = Payload(vek::Variant(0x00FE0001), "", "Drive C:", "Saver");
    const uint32_t claimed = (1u << 20) + 16;
    // The array's tag and count, the code, then a text whose length says more than there is to read.
    const size_t head = 2 + size_t(vek::Variant(0x00FE0001).GetSerializedSize());
    std::vector<uint8_t> big(payload.begin(), payload.begin() + long(head));
    big.push_back(4);
    big.push_back(0xFF);
    for (int shift = 0; shift < 32; shift += 8) big.push_back(uint8_t(claimed >> shift));
    big.resize(big.size() + claimed + 64, 'x');
    const std::string open = Show(Nothing, &big).Line("open");
    EXPECT_TRUE(Has(open, Json(unspecified + "\n(00fe0001) "))) << open.substr(0, 400);
    EXPECT_TRUE(Has(open, Json(" - Error"))) << open.substr(0, 400);
  }
}

}  // namespace
