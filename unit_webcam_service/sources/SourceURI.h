// A source locator: a path or URL plus option records (an array of string-keyed maps), each of
// which configures one candidate source class ("frame-source").
#pragma once

#include "vek/Path.h"
#include "vek/Variant.h"

#include <string>

namespace lumora {

struct SourceURI {
  vek::Path mPath;
  vek::Variant mRecords{vek::Variant::kArray};

  SourceURI() = default;
  explicit SourceURI(const vek::Path& inPath, const vek::Variant& inRecords = vek::Variant(vek::Variant::kArray))
      : mPath(inPath), mRecords(inRecords) {}

  // 0 without records; 1 when every record names the same class (outClass, outCount = records);
  // 2 when they differ (outCount = the leading records that share the first one's class).
  static int GetSourceClass(const SourceURI& inLocator, std::string& outClass, int* outCount = nullptr);
};

}  // namespace lumora
