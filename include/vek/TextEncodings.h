// Strict UTF-8 validation and Base64 decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vek {

// True when the bytes are UTF-8 of characters U+0001 to U+FFFD (three bytes at most, no
// surrogates, no U+FDD0 to U+FDEF, no overlong forms) up to exactly inLength. A zero byte or the
// first bad sequence stops the walk; outStop (optional) receives where it stopped. False for null.
bool IsValidUTF8(const void* inBytes, size_t inLength, size_t* outStop = nullptr);

// The bytes of Base64 text in the standard alphabet. Decoding stops at "=" or the end; characters
// outside the alphabet are skipped; a last group of two or three characters gives one or two bytes.
std::string Base64Decode(std::string_view inText);

}  // namespace vek
