#include "vek/KeyedDataError.h"

namespace vek {

KeyedDataError& KeyedDataError::Instance() {
  static KeyedDataError instance;
  return instance;
}

KeyedData* KeyedDataError::GetChild(const std::string&) { return this; }

KeyedData* KeyedDataError::GetChildAt(int) { return this; }

MBString KeyedDataError::GetName() const { return MBString("error"); }

MBString KeyedDataError::GetDocumentName() const { return mParent ? mParent->GetDocumentName() : MBString(); }

MBString KeyedDataError::GetErrorText() const { return mParent ? mParent->GetErrorText() : MBString(); }

}  // namespace vek
