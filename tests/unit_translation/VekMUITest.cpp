// libVekMUI.so and its strings, resolved the way the shell resolves the family's indirect strings.
#include "platform/dl/DynamicLibrary.h"
#include "platform/shell/IndirectString.h"
#include "platform/shell/StringData.h"
#include "vek/FamilyConstants.h"
#include "vek/Registry.h"

#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::com::HRESULT_FROM_WIN32;
using platform::com::S_OK;

const std::string kLibraryPath = VEK_MUI_LIBRARY;
const std::string kFolder = kLibraryPath.substr(0, kLibraryPath.rfind('/'));

// The 37 languages of the library's string tables.
const std::vector<uint16_t> kLanguages = {
    0x0402, 0x0404, 0x0405, 0x0406, 0x0407, 0x0408, 0x0409, 0x040B, 0x040C, 0x040D, 0x040E, 0x0410, 0x0411,
    0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0418, 0x0419, 0x041A, 0x041B, 0x041D, 0x041F, 0x0421, 0x0422,
    0x0424, 0x0425, 0x0426, 0x0427, 0x042A, 0x043F, 0x0804, 0x0816, 0x081A, 0x0C01, 0x0C0A};

std::vector<uint16_t> Ids() {
  std::vector<uint16_t> ids;
  for (uint16_t id = 101; id <= 120; ++id) ids.push_back(id);
  for (uint16_t id = 124; id <= 155; ++id) ids.push_back(id);
  ids.push_back(161);
  return ids;
}

std::u16string Source(uint16_t inId) {
  const std::string text = "@" + kFolder + "\\VekMUI.dll,-" + std::to_string(inId);
  return std::u16string(text.begin(), text.end());
}

std::u16string Utf16(const char* inAscii) { return std::u16string(inAscii, inAscii + std::char_traits<char>::length(inAscii)); }

TEST(VekMUITest, TheProductNameInEnglish) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES"}) unsetenv(name);
  setenv("LANG", "en_US.UTF-8", 1);
  char16_t buffer[64];
  EXPECT_EQ(platform::shell::SHLoadIndirectString(Source(148).c_str(), buffer, 64, nullptr), S_OK);
  EXPECT_EQ(std::u16string(buffer), u"Lumora Vistaro");
  unsetenv("LANG");

  std::u16string text;
  EXPECT_EQ(platform::shell::LoadIndirectString(Source(101), 0x0409, text), S_OK);
  EXPECT_EQ(text, u"Lumora 3D Driftgate");
  EXPECT_EQ(platform::shell::LoadIndirectString(Source(155), 0x0409, text), S_OK);
  EXPECT_EQ(text, u"Lumora Vistaro for Caprane User Guide");
  EXPECT_EQ(platform::shell::LoadIndirectString(Source(161), 0x0409, text), S_OK);
  EXPECT_EQ(text, Utf16(vek::kCameraServiceDescription)) << "the camera service's description";
}

TEST(VekMUITest, EveryIdResolvesInEveryLanguage) {
  std::ifstream file(kFolder + "/VekMUI.strings");
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<platform::shell::StringSection> sections;
  ASSERT_TRUE(platform::shell::ParseStringData(data, sections));
  std::vector<uint16_t> declared;
  for (const auto& section : sections) declared.push_back(section.mLanguage);
  EXPECT_EQ(declared, kLanguages);

  for (const uint16_t id : Ids()) {
    std::u16string english;
    ASSERT_EQ(platform::shell::LoadIndirectString(Source(id), 0x0409, english), S_OK) << id;
    EXPECT_FALSE(english.empty()) << id;
    for (const uint16_t language : kLanguages) {
      std::u16string text;
      EXPECT_EQ(platform::shell::LoadIndirectString(Source(id), language, text), S_OK) << id << " " << language;
      // No translations are given yet: every language shows the English text.
      EXPECT_EQ(text, english) << id << " " << language;
    }
  }
  for (const uint16_t missing : {100, 121, 122, 123, 156, 160, 162}) {
    std::u16string text;
    EXPECT_EQ(platform::shell::LoadIndirectString(Source(missing), 0x0407, text),
              HRESULT_FROM_WIN32(platform::com::ERROR_RESOURCE_NAME_NOT_FOUND))
        << missing;
  }
  // Two pairs of ids carry the same English text.
  std::u16string a, b;
  platform::shell::LoadIndirectString(Source(146), 0x0409, a);
  platform::shell::LoadIndirectString(Source(152), 0x0409, b);
  EXPECT_EQ(a, u"Lumora 3D Tessel Forge");
  EXPECT_EQ(a, b);
  platform::shell::LoadIndirectString(Source(145), 0x0409, a);
  platform::shell::LoadIndirectString(Source(153), 0x0409, b);
  EXPECT_EQ(a, u"Lumora 3D Tessel Morph");
  EXPECT_EQ(a, b);
}

TEST(VekMUITest, LoadingItRunsNothingAndRecordsNothing) {
  vek::testing::ScopedMachineRoot root;
  platform::dl::DynamicLibrary library;
  ASSERT_TRUE(library.Open(kLibraryPath)) << library.LastError();
  EXPECT_EQ(library.Symbol("DllMain"), nullptr);
  EXPECT_EQ(vek::RegistryCountEntries(vek::MBString("Software\\Vek\\Dlls"), 1, false, 1), 0);
}

}  // namespace
