// The built-in language table (internal to the base library).
#pragma once

#include <cstdint>

namespace vek {

struct LanguageTableRow {
  uint16_t mId;
  const char16_t* mText;
};

// 392 rows, then a row with id 0.
extern const LanguageTableRow kLanguageTable[];

}  // namespace vek
