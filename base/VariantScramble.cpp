// Scrambled values: the binary form enciphered under a key made from a key text and the caller's
// seed. The key text is a setting (HKLM\Software\Vek, value "ScrambleKey", 16 characters) so that
// it is not fixed in the program; without the setting the text the stored presets were scrambled
// with is used.
#include "vek/AES.h"
#include "vek/Variant.h"

#include "platform/registry/Registry.h"

#include <cstring>
#include <string>

namespace vek {

namespace {

constexpr size_t kScrambleKeyLength = 16;
constexpr char kDefaultKeyText[] = "LumoraVekPresets";

std::string ScrambleKeyText() {
  namespace reg = platform::registry;
  reg::HKEY key = nullptr;
  std::string text = kDefaultKeyText;
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, u"Software\\Vek", 0, reg::KEY_READ | reg::KEY_WOW64_32KEY, &key) !=
      reg::ERROR_SUCCESS) {
    return text;
  }
  char16_t value[64] = {};
  uint32_t type = 0;
  uint32_t size = sizeof value - sizeof(char16_t);
  if (reg::RegQueryValueEx(key, u"ScrambleKey", &type, value, &size) == reg::ERROR_SUCCESS && type == reg::REG_SZ) {
    std::u16string wide(value, size / sizeof(char16_t));
    while (!wide.empty() && wide.back() == 0) wide.pop_back();
    // Only a text of exactly the key's length in plain ASCII replaces the default.
    bool ascii = wide.size() == kScrambleKeyLength;
    for (const char16_t unit : wide) ascii = ascii && unit >= 0x20 && unit < 0x7F;
    if (ascii) text.assign(wide.begin(), wide.end());
  }
  reg::RegCloseKey(key);
  return text;
}

ByteBuffer ScrambleKey(int inSeed) {
  const std::string text = ScrambleKeyText();
  ByteBuffer key{uint32_t(kScrambleKeyLength)};
  for (size_t i = 0; i < kScrambleKeyLength; ++i) {
    *key[uint32_t(i)] = uint8_t(uint8_t(text[i]) ^ uint8_t(uint32_t(inSeed) >> ((i * 7) % 25)));
  }
  return key;
}

}  // namespace

void Variant::Scramble(int inSeed) {
  ByteBuffer plain(0u);
  ByteBuffer enciphered(0u);
  if (!SerializeToBuffer(plain) || !AESEncryptECB(plain, ScrambleKey(inSeed), enciphered)) return;
  SetBinary(kScrambledSubtype, enciphered);
}

bool Variant::Unscramble(int inSeed) {
  if (GetBinarySubtype() != kScrambledSubtype) return true;
  const BinaryBlobWrapper* blob = GetBinary(nullptr);
  ByteBuffer plain(0u);
  if (!blob || !AESDecryptECB(blob->GetBytes(), ScrambleKey(inSeed), plain)) return false;
  const int length = int(plain.GetSize());
  Variant value;
  const int used = value.Deserialize(plain.GetData(), length);
  // The form must fill the blocks up to the zero padding of the last one; a wrong seed gives
  // bytes that do not.
  if (used < 1 || length - used >= 16) return false;
  for (int i = used; i < length; ++i) {
    if (plain.GetData()[i] != 0) return false;
  }
  *this = std::move(value);
  return true;
}

}  // namespace vek
