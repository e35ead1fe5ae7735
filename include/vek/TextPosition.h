// Where a reader of the value text format stands: the source's name (empty for the document itself
// and for text in memory), the line from 1 and the characters read so far on the line.
#pragma once

#include "vek/MBString.h"

#include <string>

namespace vek {

struct TextPosition {
  MBString mName;
  int mLine = 1;
  int mColumn = 0;

  // ":include <name>" when there is a name, then ":line %d, col %d".
  std::string ToString() const;
};

}  // namespace vek
