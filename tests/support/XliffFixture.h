// XLIFF translation files written by tests: units keyed the way translations are looked up (the
// lookup3 key of the English text's UTF-16 form).
#pragma once

#include "vek/MBString.h"
#include "vek/Translation.h"

#include <string>
#include <utility>
#include <vector>

namespace vek::testing {

// A whole file with one <file> element for the target language.
inline std::string XliffFile(const char* inTargetLanguage,
                             const std::vector<std::pair<std::string, std::string>>& inTranslations) {
  std::string units;
  for (const auto& [english, translated] : inTranslations) {
    TranslationKey key = 0;
    HashText(key, MBString(english));
    units += "<trans-unit id=\"" + FormatTranslationKey(key) + "\"><source>x</source><target>" + translated +
             "</target></trans-unit>";
  }
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xliff version=\"1.2\">") +
         "<file source-language=\"en-US\" target-language=\"" + inTargetLanguage + "\"><body>" + units +
         "</body></file></xliff>\n";
}

}  // namespace vek::testing
