// The "version" scope of a persisted object, carrying the version id as "version_id".
#pragma once

#include "vek/Context.h"

namespace vek {

class VersionContext : public Context {
public:
  // The version id is the number in decimal.
  explicit VersionContext(int inVersion);

  void OnRead(DocumentReader& ioReader) override;
  void OnWrite(DocumentWriter& ioWriter) override;

  const std::string& GetVersionId() const { return mVersionId; }

private:
  std::string mVersionId;
};

}  // namespace vek
