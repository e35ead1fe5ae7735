#include "vek/TextPosition.h"

#include <cstdio>

namespace vek {

std::string TextPosition::ToString() const {
  std::string text;
  if (!mName.IsEmpty()) text = ":include " + mName.GetUTF8();
  char where[48];
  std::snprintf(where, sizeof where, ":line %d, col %d", mLine, mColumn);
  return text + where;
}

}  // namespace vek
