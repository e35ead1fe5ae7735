#include "vek/CTextFileBase.h"

#include "platform/fs/FileSystem.h"

namespace vek {

CTextFileBase::~CTextFileBase() { CTextFileBase::Close(); }

void CTextFileBase::Close() {
  if (mFile >= 0) platform::fs::CloseFile(mFile);
  mFile = -1;
}

}  // namespace vek
