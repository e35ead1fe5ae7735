#include "vek/TranslateToWide.h"

#include "vek/MBString.h"

namespace vek {

std::u16string TranslateToWide(const char* inText) { return MBString(inText).Translate().GetWide(); }

}  // namespace vek
