#include "vek/VersionContext.h"

#include "vek/DocumentReader.h"
#include "vek/DocumentWriter.h"

namespace vek {

VersionContext::VersionContext(int inVersion) : Context("version"), mVersionId(std::to_string(inVersion)) {}

void VersionContext::OnRead(DocumentReader& ioReader) { ioReader.ReadString("version_id", mVersionId); }

void VersionContext::OnWrite(DocumentWriter& ioWriter) { ioWriter.WriteString("version_id", mVersionId); }

}  // namespace vek
