// The one key every photo data block is enciphered with. The block is only obscured by it, not
// protected: the key ships in the program. It is never logged or shown.
#pragma once

#include <array>
#include <cstdint>

namespace lumora {

using PhotoDataKeyBytes = std::array<uint8_t, 16>;

// The key blocks are deciphered with: the built-in one unless a test has set another.
PhotoDataKeyBytes GetPhotoDataKey();
// For tests, which encipher their own blocks: replaces the key for the whole process.
void SetPhotoDataKey(const PhotoDataKeyBytes& inKey);
// Back to the built-in key.
void ResetPhotoDataKey();

}  // namespace lumora
