#include "unit_webcam_service/sources/SourceURI.h"

#include "unit_webcam_service/sources/UserFileRights.h"

namespace lumora {

namespace {

std::string ClassOf(const vek::Variant& inRecord) {
  const vek::Variant* name = inRecord.GetType() == vek::Variant::kStringMap ? inRecord.Find("frame-source") : nullptr;
  return name ? name->AsString("") : std::string();
}

}  // namespace

SourceURI SourceURI::WithRecords(const vek::Variant& inRecords) const {
  SourceURI locator(mPath, inRecords);
  locator.mFile = mFile;
  locator.mOpenFile = mOpenFile;
  locator.mFileUser = mFileUser;
  return locator;
}

FileOpener SourceURI::GetOpener() const {
  if (mOpenFile) return mOpenFile;
  return [user = mFileUser](const std::string& inNativePath, int& outError) {
    return OpenFileAsUser(user, inNativePath, outError);
  };
}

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
