// AES blocks, the "EBV1"/"PBV1" container files and scrambled values.
#include "platform/registry/Registry.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "vek/AES.h"
#include "vek/Path.h"
#include "vek/Variant.h"
#include "vek/VariantContainer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using vek::ByteBuffer;
using vek::Variant;

const uint8_t kKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

ByteBuffer Bytes(const std::vector<uint8_t>& inBytes) { return ByteBuffer(inBytes.data(), uint32_t(inBytes.size())); }

std::vector<uint8_t> Hex(const std::string& inDigits) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < inDigits.size(); i += 2) bytes.push_back(uint8_t(std::stoi(inDigits.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::vector<uint8_t> Contents(const ByteBuffer& inBuffer) {
  return std::vector<uint8_t>(inBuffer.GetData(), inBuffer.GetData() + inBuffer.GetSize());
}

TEST(AES, Blocks) {
  // The standard's AES-128 example block.
  ByteBuffer out(0u);
  ASSERT_TRUE(vek::AESEncryptECB(Bytes(Hex("00112233445566778899aabbccddeeff")), Bytes(Hex("000102030405060708090a0b0c0d0e0f")), out));
  EXPECT_EQ(Contents(out), Hex("69c4e0d86a7b0430d8cdb78070b4c55a"));

  std::vector<uint8_t> plain(17);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 7 + 1);
  ByteBuffer enciphered(0u);
  ASSERT_TRUE(vek::AESEncryptECB(Bytes(plain), ByteBuffer(kKey, 16), enciphered));
  EXPECT_EQ(enciphered.GetSize(), 32u);
  ByteBuffer deciphered(0u);
  ASSERT_TRUE(vek::AESDecryptECB(enciphered, ByteBuffer(kKey, 16), deciphered));
  std::vector<uint8_t> padded = plain;
  padded.resize(32, 0);
  EXPECT_EQ(Contents(deciphered), padded);

  ByteBuffer empty(0u);
  ASSERT_TRUE(vek::AESEncryptECB(ByteBuffer(0u), ByteBuffer(kKey, 16), empty));
  EXPECT_EQ(empty.GetSize(), 0u);
  ByteBuffer refused(0u);
  EXPECT_FALSE(vek::AESEncryptECB(Bytes(plain), ByteBuffer(kKey, 15), refused));
  EXPECT_EQ(refused.GetSize(), 0u);
}

class Containers : public ::testing::Test {
protected:
  std::vector<uint8_t> Save(const Variant& inValue, const uint8_t* inKey, const std::string& inName = "unknown",
                            int inNumber = 1, const std::string& inDescription = "") {
    FILE* file = std::fopen(mPath.c_str(), "w+b");
    EXPECT_NE(file, nullptr);
    EXPECT_TRUE(inValue.SaveContainer(file, inName, inNumber, inDescription, inKey));
    std::fclose(file);
    return Stored();
  }
  std::vector<uint8_t> Stored() const {
    std::ifstream in(mPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void Store(const std::vector<uint8_t>& inBytes) const {
    std::ofstream out(mPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(inBytes.data()), std::streamsize(inBytes.size()));
  }
  vek::Path FilePath() const { return vek::Path(vek::MBString(mPath)); }
  // Reads into a value that holds a marker, so an unchanged value shows.
  bool Load(const uint8_t* inKey, Variant& outValue) const {
    outValue = "unchanged";
    return outValue.LoadContainerFile(FilePath(), inKey);
  }

  vek::testing::ScopedTempFolder mFolder;
  std::string mPath = mFolder.File("value.bin");
};

std::vector<uint8_t> Header(const char* inMagic, const char* inName, const char* inNumber, const char* inDescription,
                            const char* inLength) {
  std::vector<uint8_t> header(127, 0);
  std::memcpy(&header[0], inMagic, std::strlen(inMagic));
  std::memcpy(&header[5], inName, std::strlen(inName));
  std::memcpy(&header[26], inNumber, std::strlen(inNumber));
  std::memcpy(&header[33], inDescription, std::strlen(inDescription));
  std::memcpy(&header[114], inLength, std::strlen(inLength));
  return header;
}

TEST_F(Containers, PlainLayout) {
  std::vector<uint8_t> expected = Header("PBV1", "unknown", "1", "", "2");
  expected.push_back(0x01);
  expected.push_back(0x05);
  EXPECT_EQ(Save(Variant(5), nullptr), expected);
  Variant value;
  ASSERT_TRUE(Load(nullptr, value));
  EXPECT_TRUE(value == Variant(5));
}

TEST_F(Containers, EncipheredLayout) {
  std::vector<uint8_t> expected = Header("EBV1", "unknown", "1", "", "16");
  const std::vector<uint8_t> block = Hex("7fc450f2a8bff33f6158042299cc7b37");
  expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ(Save(Variant(5), kKey), expected);
  Variant value;
  ASSERT_TRUE(Load(kKey, value));
  EXPECT_TRUE(value == Variant(5));
  // A key that the file does not want, or none where it needs one: refused, value unchanged.
  EXPECT_FALSE(Load(nullptr, value));
  EXPECT_EQ(value.AsString(), "unchanged");
  Save(Variant(5), nullptr);
  EXPECT_FALSE(Load(kKey, value));
  EXPECT_EQ(value.AsString(), "unchanged");
}

TEST_F(Containers, FieldsAreCut) {
  const std::string name25 = "abcdefghijklmnopqrstuvwxy";
  const std::string description100(100, 'd');
  Variant content;
  content["list"][3] = "text";
  Save(content, kKey, name25, -99999, description100);
  std::string name;
  std::string description;
  int number = 0;
  bool enciphered = false;
  ASSERT_TRUE(Variant::ReadContainerHeader(FilePath(), name, number, description, enciphered));
  EXPECT_EQ(name, name25.substr(0, 20));
  EXPECT_EQ(description, std::string(80, 'd'));
  EXPECT_EQ(number, -99999);
  EXPECT_TRUE(enciphered);
  Variant back;
  ASSERT_TRUE(Load(kKey, back));
  EXPECT_TRUE(back == content);

  FILE* file = std::fopen(mPath.c_str(), "wb");
  EXPECT_FALSE(content.SaveContainer(file, "n", 1000000, "", nullptr));
  std::fclose(file);
  EXPECT_FALSE(content.SaveContainer(nullptr, "n", 1, "", nullptr));
}

TEST_F(Containers, HeaderFieldsAreTerminatedWhateverTheFileHolds) {
  std::vector<uint8_t> bytes(127, 'x');
  std::memcpy(&bytes[0], "PBV1", 4);
  std::memcpy(&bytes[26], "42", 2);
  Store(bytes);
  std::string name;
  std::string description;
  int number = 0;
  bool enciphered = true;
  ASSERT_TRUE(Variant::ReadContainerHeader(FilePath(), name, number, description, enciphered));
  EXPECT_EQ(name, std::string(20, 'x'));
  EXPECT_EQ(description, std::string(80, 'x'));
  EXPECT_EQ(number, 42);
  EXPECT_FALSE(enciphered);

  std::memcpy(&bytes[0], "XBV1", 4);
  Store(bytes);
  EXPECT_FALSE(Variant::ReadContainerHeader(FilePath(), name, number, description, enciphered));
  bytes.resize(100);
  Store(bytes);
  EXPECT_FALSE(Variant::ReadContainerHeader(FilePath(), name, number, description, enciphered));
  EXPECT_FALSE(Variant::ReadContainerHeader(vek::Path(vek::MBString(mFolder.File("none.bin"))), name, number,
                                            description, enciphered));
}

TEST_F(Containers, DamagedFilesFailAndLeaveTheValue) {
  Variant value;
  std::vector<uint8_t> good = Save(Variant("hello"), nullptr);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const uint8_t* key;
  };
  std::vector<uint8_t> huge = Header("PBV1", "n", "1", "", "2000000000");
  huge.push_back(1);
  std::vector<uint8_t> zero = Header("PBV1", "n", "1", "", "0");
  zero.push_back(1);
  std::vector<uint8_t> negative = Header("PBV1", "n", "1", "", "-5");
  std::vector<uint8_t> shortPayload(good.begin(), good.end() - 1);
  std::vector<uint8_t> cutSerialisation = Header("PBV1", "n", "1", "", "3");
  cutSerialisation.insert(cutSerialisation.end(), good.begin() + 127, good.begin() + 130);
  std::vector<uint8_t> partialBlock = Header("EBV1", "n", "1", "", "17");
  partialBlock.resize(127 + 17, 1);
  const Case cases[] = {
      {"length far past the file", huge, nullptr},   {"zero length", zero, nullptr},
      {"negative length", negative, nullptr},        {"short payload", shortPayload, nullptr},
      {"cut serialisation", cutSerialisation, nullptr}, {"partial block", partialBlock, kKey},
      {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 60), nullptr},
  };
  for (const Case& c : cases) {
    Store(c.bytes);
    EXPECT_FALSE(Load(c.key, value)) << c.what;
    EXPECT_EQ(value.AsString(), "unchanged") << c.what;
  }
  EXPECT_FALSE(value.LoadContainerFile(vek::Path(vek::MBString(mFolder.File("none.bin"))), nullptr));
  EXPECT_FALSE(value.ReadContainer(nullptr, nullptr));
}

TEST_F(Containers, FailedWritesAreReported) {
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  Variant big;
  big["text"] = std::string(100000, 'x');
  EXPECT_FALSE(big.SaveContainer(full, "n", 1, "", nullptr));
  std::fclose(full);
  full = std::fopen("/dev/full", "wb");
  EXPECT_FALSE(Variant(5).SaveContainer(full, "n", 1, "", kKey));
  std::fclose(full);
}

class Scrambled : public ::testing::Test {
protected:
  static void SetKeyText(const char16_t* inText) {
    namespace reg = platform::registry;
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, u"Software\\Vek", u"", 0,
                                  reg::KEY_ALL_ACCESS | reg::KEY_WOW64_32KEY, &key, nullptr),
              reg::ERROR_SUCCESS);
    if (inText) {
      const std::u16string text(inText);
      reg::RegSetValueEx(key, u"ScrambleKey", reg::REG_SZ, text.c_str(), uint32_t((text.size() + 1) * 2));
    } else {
      reg::RegDeleteValue(key, u"ScrambleKey");
    }
    reg::RegCloseKey(key);
  }

  vek::testing::ScopedMachineRoot mRoot;
  Variant mValue = [] {
    Variant value;
    value["name"] = "preset";
    value["levels"][2] = 0.25;
    return value;
  }();
};

TEST_F(Scrambled, RoundTrip) {
  Variant scrambled = mValue;
  scrambled.Scramble(1234);
  EXPECT_EQ(scrambled.GetType(), Variant::kBinary);
  EXPECT_EQ(scrambled.GetBinarySubtype(), 210);
  EXPECT_EQ(scrambled.GetCount() % 16, 0);
  EXPECT_GE(scrambled.GetCount(), mValue.GetSerializedSize());

  Variant wrongSeed = scrambled;
  EXPECT_FALSE(wrongSeed.Unscramble(1235));
  EXPECT_TRUE(wrongSeed == scrambled);
  ASSERT_TRUE(scrambled.Unscramble(1234));
  EXPECT_TRUE(scrambled == mValue);
}

TEST_F(Scrambled, OtherValuesAreLeftAlone) {
  for (Variant value : {Variant(5), Variant("text"), mValue}) {
    const Variant before = value;
    EXPECT_TRUE(value.Unscramble(1));
    EXPECT_TRUE(value == before);
  }
  Variant otherSubtype;
  otherSubtype.SetBinary(3, ByteBuffer(kKey, 16));
  EXPECT_TRUE(otherSubtype.Unscramble(1));
  EXPECT_EQ(otherSubtype.GetBinarySubtype(), 3);
  Variant garbage;
  garbage.SetBinary(210, ByteBuffer(kKey, 16));
  EXPECT_FALSE(garbage.Unscramble(1));
  EXPECT_EQ(garbage.GetBinarySubtype(), 210);
  Variant empty;
  empty.SetBinary(210, ByteBuffer(0u));
  EXPECT_FALSE(empty.Unscramble(1));
}

TEST_F(Scrambled, KeyTextComesFromTheSetting) {
  Variant builtIn = mValue;
  builtIn.Scramble(77);
  // The setting's default is the text the program always used.
  SetKeyText(u"LumoraVekPresets");
  Variant sameText = mValue;
  sameText.Scramble(77);
  EXPECT_TRUE(sameText == builtIn);

  SetKeyText(u"AnotherKeyText16");
  Variant other = mValue;
  other.Scramble(77);
  EXPECT_FALSE(other == builtIn);
  Variant copy = other;
  ASSERT_TRUE(copy.Unscramble(77));
  EXPECT_TRUE(copy == mValue);

  // A text of the wrong length is not a key: the default applies.
  SetKeyText(u"short");
  Variant shortText = mValue;
  shortText.Scramble(77);
  EXPECT_TRUE(shortText == builtIn);

  SetKeyText(nullptr);
  EXPECT_FALSE(other.Unscramble(77));
}

}  // namespace
