// The INF reader: sections of lines, each an optional key and its comma-separated fields, as the
// setup layer reads them. ";" starts a comment outside quotes, a "\" at the end of a line joins
// the next, quotes group text ("" in quotes is one quote), %name% is replaced by the value of
// "name" in [Strings] (case ignored; "%%" is "%"; an unknown name stays as written). Section and
// key names compare without regard to case; sections of the same name are read as one. Text is
// UTF-8, or UTF-16 little-endian after its byte-order mark.
#pragma once

#include "platform/setupapi/SetupTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::setupapi {

class InfFile {
public:
  struct Line {
    std::optional<std::u16string> mKey;  // none: a line without "="
    std::vector<std::u16string> mFields;
    uint32_t mSourceLine = 0;            // 1-based line number in the file
  };
  struct Section {
    std::u16string mName;
    std::vector<Line> mLines;
  };

  // Reads the text of a file; false (with the code and the 1-based line of the fault) for text
  // outside any section or a section line without its "]".
  bool Parse(const std::vector<uint8_t>& inBytes, DWORD& outError, uint32_t& outErrorLine);
  // Reads a file by its native path; ERROR_FILE_NOT_FOUND when it does not open.
  bool Load(const std::string& inNativePath, DWORD& outError, uint32_t& outErrorLine);

  const std::vector<Section>& Sections() const { return mSections; }
  // Index of a section, or none.
  std::optional<uint32_t> FindSection(std::u16string_view inName) const;
  // The first line of a section with that key (any line when the key is null).
  std::optional<uint32_t> FindLine(uint32_t inSection, const std::u16string_view* inKey) const;
  // The first field of a key's first line in a section; empty when either is missing.
  std::u16string Value(std::u16string_view inSection, std::u16string_view inKey) const;

private:
  std::vector<Section> mSections;
};

}  // namespace platform::setupapi
