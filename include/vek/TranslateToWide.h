// Dialog texts in the user-interface language.
#pragma once

#include <string>

namespace vek {

// The wide text of MBString::Translate of a UTF-8 text.
std::u16string TranslateToWide(const char* inText);

}  // namespace vek
