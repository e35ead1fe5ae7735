#include "vek/KeyedData.h"

namespace vek {

int KeyedData::CopyName(char16_t* outText, int inSize) const {
  if (!outText || inSize <= 0) return 0;
  const MBString name = GetName();
  const int length = int(name.GetLength());
  if (length <= inSize) {
    for (int i = 0; i < length; ++i) outText[i] = name[size_t(i)];
    return length;
  }
  const int kept = inSize > 3 ? inSize - 3 : 0;
  for (int i = 0; i < kept; ++i) outText[i] = name[size_t(i)];
  for (int i = kept; i < inSize; ++i) outText[i] = u'.';
  return inSize;
}

}  // namespace vek
