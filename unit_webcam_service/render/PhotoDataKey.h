// The one key every photo data block is enciphered with. The block is only obscured by it, not
// protected. It is a machine setting (HKLM\Software\Vek, binary "PhotoDataKey", 16 bytes) that the
// installation writes; every installation writes the same value, since photos travel between
// machines. It is never logged or shown.
#pragma once

#include <array>
#include <cstdint>

namespace lumora {

using PhotoDataKeyBytes = std::array<uint8_t, 16>;

// The key blocks are deciphered with: a test's own key when one is set, else the machine's setting
// when it holds 16 bytes, else the value installations write.
PhotoDataKeyBytes GetPhotoDataKey();
// The value installations write into the setting.
PhotoDataKeyBytes InstalledPhotoDataKey();
// For tests, which encipher their own blocks: replaces the key for the whole process.
void SetPhotoDataKey(const PhotoDataKeyBytes& inKey);
// Back to the machine's key.
void ResetPhotoDataKey();

}  // namespace lumora
