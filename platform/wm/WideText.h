// UTF-16 text of the reader's interfaces (URLs, attribute and setting names) and the UTF-8 that
// FFmpeg takes and gives.
#pragma once

#include <string>
#include <string_view>

namespace platform::wm {

// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view inText);
// Malformed bytes become U+FFFD.
std::u16string ToUtf16(std::string_view inText);

}  // namespace platform::wm
