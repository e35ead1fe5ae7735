#include "unit_webcam_service/win/DecoderDeinterlace.h"

#include "platform/registry/Registry.h"
#include "tests/support/ScopedMachineRoot.h"
#include "vek/Registry.h"
#include "vek/RegistryImpersonator.h"
#include "vek/UserToken.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

namespace lumora {
namespace {

namespace reg = platform::registry;

constexpr int kView32 = 1;
const vek::MBString kInterVideo("SOFTWARE\\InterVideo\\Common\\VideoDec");
const vek::MBString kNero("Software\\Nero\\Nero 9\\Nero ShowTime Essentials\\Settings");

std::string ProgramName() {
  char buffer[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  std::string name(buffer, length > 0 ? size_t(length) : 0);
  name = name.substr(name.find_last_of('/') + 1);
  std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  return name;
}

int Read(int inScope, const vek::MBString& inKey, const char* inValue, int inView = kView32) {
  return vek::RegistryRead(inScope, inKey, vek::MBString(inValue), inView).AsInt(-1);
}

void Write(int inScope, const vek::MBString& inKey, const char* inValue, int inMode) {
  ASSERT_TRUE(vek::RegistryWriteValue(inScope, inKey, vek::MBString(inValue), vek::Variant(inMode), false, kView32));
}

// The value's registry type in the user hive, 0 when missing.
int UserValueKind(const vek::MBString& inKey, const char* inValue) {
  return vek::RegistryGetValueKind(inKey, vek::MBString(inValue), 0, kView32);
}

class DecoderDeinterlaceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A program without an extension in its name: its base name is its file name.
    mProgramKey = kInterVideo + "\\" + vek::MBString(ProgramName());
    mCyberLinkKey = vek::MBString("SOFTWARE\\Cyberlink\\Common\\CLVSD\\") + vek::MBString(ProgramName());
  }
  void TearDown() override { vek::SetUserTokenQuery(nullptr); }

  vek::testing::ScopedMachineRoot mRoot;
  vek::MBString mProgramKey;
  vek::MBString mCyberLinkKey;
};

TEST_F(DecoderDeinterlaceTest, ExecutableFileNameIsTheProgramsFileName) {
  EXPECT_EQ(GetExecutableFileName(vek::MBString()).ToUTF8(), ProgramName());
  EXPECT_TRUE(GetExecutableFileName(vek::MBString("no-such-module.so")).IsEmpty());
}

TEST_F(DecoderDeinterlaceTest, MissingValuesReadAsMinusOneAndNegativeWritesNothing) {
  EXPECT_EQ(GetCyberLinkDeinterlaceMode(), -1);
  EXPECT_EQ(GetInterVideoDeinterlaceMode(), -1);
  EXPECT_EQ(GetNeroDeinterlaceMode(), -1);
  SetCyberLinkDeinterlaceMode(-1);
  SetInterVideoDeinterlaceMode(-1);
  SetNeroDeinterlaceMode(-1);
  EXPECT_FALSE(vek::RegistryKeyExists(2, "SOFTWARE\\Cyberlink", kView32));
  EXPECT_FALSE(vek::RegistryKeyExists(2, "SOFTWARE\\InterVideo", kView32));
  EXPECT_FALSE(vek::RegistryKeyExists(2, "Software\\Nero", kView32));
}

TEST_F(DecoderDeinterlaceTest, WritesLandAsDwordsInTheirPlaces) {
  SetCyberLinkDeinterlaceMode(65540);
  EXPECT_EQ(UserValueKind(mCyberLinkKey, "UIVMode"), vek::kRegistryDword);
  EXPECT_EQ(Read(0, mCyberLinkKey, "UIVMode"), 65540);
  EXPECT_EQ(GetCyberLinkDeinterlaceMode(), 65540);

  SetNeroDeinterlaceMode(1);
  EXPECT_EQ(UserValueKind(kNero, "VideoMode"), vek::kRegistryDword);
  EXPECT_EQ(GetNeroDeinterlaceMode(), 1);
  EXPECT_EQ(Read(1, kNero, "VideoMode"), -1);  // the user's only

  SetInterVideoDeinterlaceMode(2);
  EXPECT_EQ(Read(3, kInterVideo, "BOBWEAVE"), 2);
  EXPECT_EQ(Read(0, kInterVideo, "BOBWEAVE"), 2);
  EXPECT_EQ(Read(0, mProgramKey, "BOBWEAVE"), 2);
  // The machine's value lives in the 32-bit view only.
  EXPECT_EQ(Read(3, kInterVideo, "BOBWEAVE", 2), -1);
  EXPECT_EQ(Read(3, "SOFTWARE\\Wow6432Node\\InterVideo\\Common\\VideoDec", "BOBWEAVE", 2), 2);
}

TEST_F(DecoderDeinterlaceTest, InterVideoReadPrefersTheProgramsOwnValue) {
  Write(3, kInterVideo, "BOBWEAVE", 1);
  EXPECT_EQ(GetInterVideoDeinterlaceMode(), 1);
  Write(0, kInterVideo, "BOBWEAVE", 3);
  EXPECT_EQ(GetInterVideoDeinterlaceMode(), 3);
  Write(0, mProgramKey, "BOBWEAVE", 0);
  EXPECT_EQ(GetInterVideoDeinterlaceMode(), 0);
}

TEST_F(DecoderDeinterlaceTest, ReadsTheConsoleUsersHiveWhileImpersonating) {
  // The console user's hive, uid 4242, in the 32-bit view.
  ASSERT_TRUE(vek::RegistryWriteValue(5, vek::MBString("4242\\") + mCyberLinkKey, "UIVMode", vek::Variant(65537), false,
                                      kView32));
  ASSERT_TRUE(
      vek::RegistryWriteValue(5, vek::MBString("4242\\") + kNero, "VideoMode", vek::Variant(0), false, kView32));
  SetCyberLinkDeinterlaceMode(65540);
  vek::SetUserTokenQuery([](uint32_t inSession, vek::UserToken& outToken) {
    if (inSession != 1) return false;
    outToken.mUser = 4242;
    outToken.mSession = inSession;
    outToken.mValid = true;
    return true;
  });
  {
    vek::RegistryImpersonator impersonator(1, reg::KEY_READ);
    ASSERT_NE(impersonator.GetKey(), nullptr);
    EXPECT_EQ(GetCyberLinkDeinterlaceMode(), 65537);
    EXPECT_EQ(GetNeroDeinterlaceMode(), 0);
  }
  EXPECT_EQ(GetCyberLinkDeinterlaceMode(), 65540);
  EXPECT_EQ(GetNeroDeinterlaceMode(), -1);
}

TEST_F(DecoderDeinterlaceTest, RestorePutsEveryPlaceBackOnItsOwn) {
  // Before: a machine-wide InterVideo value and a CyberLink value; nothing else.
  Write(3, kInterVideo, "BOBWEAVE", 1);
  Write(0, mCyberLinkKey, "UIVMode", 65537);
  const DecoderDeinterlaceSettings saved = SaveDecoderDeinterlaceSettings();
  EXPECT_EQ(saved.mInterVideoMachine, 1);
  EXPECT_EQ(saved.mInterVideoUser, -1);
  EXPECT_EQ(saved.mInterVideoUserProgram, -1);
  EXPECT_EQ(saved.mCyberLinkUser, 65537);
  EXPECT_EQ(saved.mNeroUser, -1);

  SetInterVideoDeinterlaceMode(GetDecoderDeinterlaceValue(3, 1));
  SetCyberLinkDeinterlaceMode(GetDecoderDeinterlaceValue(2, 1));
  SetNeroDeinterlaceMode(GetDecoderDeinterlaceValue(4, 1));
  EXPECT_EQ(GetInterVideoDeinterlaceMode(), 2);

  RestoreDecoderDeinterlaceSettings(saved);
  EXPECT_EQ(Read(3, kInterVideo, "BOBWEAVE"), 1);
  EXPECT_EQ(UserValueKind(kInterVideo, "BOBWEAVE"), vek::kRegistryMissing);
  EXPECT_EQ(UserValueKind(mProgramKey, "BOBWEAVE"), vek::kRegistryMissing);
  EXPECT_EQ(UserValueKind(kNero, "VideoMode"), vek::kRegistryMissing);
  EXPECT_EQ(Read(0, mCyberLinkKey, "UIVMode"), 65537);
  EXPECT_EQ(GetInterVideoDeinterlaceMode(), 1);
}

TEST(DecoderDeinterlaceValuesTest, ValuePerDecoderAndKind) {
  const struct {
    int decoder;
    int kind;
    int value;
  } cases[] = {{2, 1, 65540}, {2, 2, 65540}, {2, 0, 65537}, {2, 3, 65537}, {3, 1, 2}, {3, 2, 2},
               {3, 4, 0},     {4, 1, 0},     {4, 2, 0},     {4, 0, 1},     {1, 1, -1}, {5, 0, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetDecoderDeinterlaceValue(c.decoder, c.kind), c.value) << c.decoder << " " << c.kind;
  }
}

}  // namespace
}  // namespace lumora
