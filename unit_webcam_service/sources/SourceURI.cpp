#include "unit_webcam_service/sources/SourceURI.h"

namespace lumora {

namespace {

std::string ClassOf(const vek::Variant& inRecord) {
  const vek::Variant* name = inRecord.GetType() == vek::Variant::kStringMap ? inRecord.Find("frame-source") : nullptr;
  return name ? name->AsString("") : std::string();
}

}  // namespace

int SourceURI::GetSourceClass(const SourceURI& inLocator, std::string& outClass, int* outCount) {
  const vek::Variant::Array& records = inLocator.mRecords.GetArray();
  if (records.empty()) return 0;
  outClass = ClassOf(records[0]);
  int count = 1;
  for (size_t i = 1; i < records.size(); ++i, ++count) {
    if (ClassOf(records[i]) != outClass) {
      if (outCount) *outCount = count;
      return 2;
    }
  }
  if (outCount) *outCount = count;
  return 1;
}

}  // namespace lumora
