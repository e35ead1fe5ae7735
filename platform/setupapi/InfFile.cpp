#include "platform/setupapi/InfFile.h"

#include "platform/registry/WideText.h"

#include <fstream>
#include <iterator>
#include <map>

namespace platform::setupapi {

namespace reg = platform::registry;

namespace {

constexpr size_t kMaxInfFileBytes = 16u << 20;

std::u16string Decode(const std::vector<uint8_t>& inBytes) {
  if (inBytes.size() >= 2 && inBytes[0] == 0xFF && inBytes[1] == 0xFE) {
    std::u16string text;
    for (size_t i = 2; i + 1 < inBytes.size(); i += 2) text.push_back(static_cast<char16_t>(inBytes[i] | (inBytes[i + 1] << 8)));
    return text;
  }
  size_t start = inBytes.size() >= 3 && inBytes[0] == 0xEF && inBytes[1] == 0xBB && inBytes[2] == 0xBF ? 3 : 0;
  return reg::ToUtf16(std::string_view(reinterpret_cast<const char*>(inBytes.data()) + start, inBytes.size() - start));
}

bool IsBlank(char16_t inUnit) { return inUnit == u' ' || inUnit == u'\t' || inUnit == u'\r'; }

std::u16string Trim(std::u16string_view inText) {
  size_t first = 0, last = inText.size();
  while (first < last && IsBlank(inText[first])) ++first;
  while (last > first && IsBlank(inText[last - 1])) --last;
  return std::u16string(inText.substr(first, last - first));
}

// One raw item of a line: its text with quotes removed, and where "=" split it.
struct RawLine {
  std::optional<std::u16string> mKey;
  std::vector<std::u16string> mFields;
};

// Splits the part of a line before its comment into key and fields, taking quotes off.
RawLine SplitLine(std::u16string_view inText) {
  RawLine line;
  std::u16string current;
  bool quoted = false, hadQuote = false;
  std::vector<std::u16string> items;
  auto finish = [&] {
    items.push_back(hadQuote ? current : Trim(current));
    current.clear();
    hadQuote = false;
  };
  for (size_t i = 0; i < inText.size(); ++i) {
    const char16_t c = inText[i];
    if (quoted) {
      if (c == u'"') {
        if (i + 1 < inText.size() && inText[i + 1] == u'"') {
          current.push_back(u'"');
          ++i;
        } else {
          quoted = false;
        }
      } else {
        current.push_back(c);
      }
      continue;
    }
    if (c == u'"') {
      if (!hadQuote) current = Trim(current);
      quoted = hadQuote = true;
    } else if (c == u'=' && !line.mKey) {
      line.mKey = hadQuote ? current : Trim(current);
      current.clear();
      hadQuote = false;
    } else if (c == u',') {
      finish();
    } else if (!(hadQuote && IsBlank(c))) {
      current.push_back(c);
    }
  }
  finish();
  line.mFields = std::move(items);
  if (line.mFields.size() == 1 && line.mFields[0].empty() && !line.mKey) line.mFields.clear();
  return line;
}

// The part of a raw text line before its comment, and whether it ends in a joining "\".
std::u16string_view Uncommented(std::u16string_view inText) {
  bool quoted = false;
  for (size_t i = 0; i < inText.size(); ++i) {
    if (inText[i] == u'"') quoted = !quoted;
    if (inText[i] == u';' && !quoted) return inText.substr(0, i);
  }
  return inText;
}

std::u16string Substitute(const std::u16string& inText, const std::map<std::u16string, std::u16string>& inStrings) {
  std::u16string out;
  for (size_t i = 0; i < inText.size();) {
    if (inText[i] != u'%') {
      out.push_back(inText[i++]);
      continue;
    }
    const size_t close = inText.find(u'%', i + 1);
    if (close == std::u16string::npos) {
      out.append(inText, i, std::u16string::npos);
      break;
    }
    const std::u16string name = inText.substr(i + 1, close - i - 1);
    if (name.empty()) {
      out.push_back(u'%');
    } else if (auto found = inStrings.find(reg::Fold(name)); found != inStrings.end()) {
      out += found->second;
    } else {
      out.append(inText, i, close - i + 1);
    }
    i = close + 1;
  }
  return out;
}

}  // namespace

bool InfFile::Parse(const std::vector<uint8_t>& inBytes, DWORD& outError, uint32_t& outErrorLine) {
  mSections.clear();
  const std::u16string text = Decode(inBytes);
  std::map<std::u16string, uint32_t> index;
  std::optional<uint32_t> current;
  std::u16string pending;
  uint32_t lineNumber = 0, pendingStart = 0;
  size_t position = 0;
  while (position <= text.size()) {
    size_t end = text.find(u'\n', position);
    if (end == std::u16string::npos) end = text.size();
    std::u16string_view raw(text.data() + position, end - position);
    position = end + 1;
    ++lineNumber;
    std::u16string part = Trim(Uncommented(raw));
    if (pending.empty()) pendingStart = lineNumber;
    if (!part.empty() && part.back() == u'\\') {
      part.pop_back();
      pending += part;
      if (position <= text.size()) continue;
    }
    pending += part;
    const std::u16string line = Trim(pending);
    pending.clear();
    if (line.empty()) continue;
    if (line.front() == u'[') {
      const size_t close = line.find(u']');
      if (close == std::u16string::npos) {
        outError = ERROR_BAD_SECTION_NAME_LINE;
        outErrorLine = pendingStart;
        return false;
      }
      const std::u16string name = Trim(std::u16string_view(line).substr(1, close - 1));
      auto [found, added] = index.emplace(reg::Fold(name), static_cast<uint32_t>(mSections.size()));
      if (added) mSections.push_back({name, {}});
      current = found->second;
      continue;
    }
    if (!current) {
      outError = ERROR_EXPECTED_SECTION_NAME;
      outErrorLine = pendingStart;
      return false;
    }
    RawLine split = SplitLine(line);
    mSections[*current].mLines.push_back({std::move(split.mKey), std::move(split.mFields), pendingStart});
  }
  // Strings are substituted once every section is read: [Strings] may come last.
  std::map<std::u16string, std::u16string> strings;
  if (auto section = FindSection(u"Strings")) {
    for (const Line& line : mSections[*section].mLines) {
      if (line.mKey && !line.mFields.empty()) strings.emplace(reg::Fold(*line.mKey), line.mFields.front());
    }
  }
  for (Section& section : mSections) {
    if (reg::Fold(section.mName) == u"STRINGS") continue;
    for (Line& line : section.mLines) {
      if (line.mKey) line.mKey = Substitute(*line.mKey, strings);
      for (auto& field : line.mFields) field = Substitute(field, strings);
    }
  }
  outError = ERROR_SUCCESS;
  outErrorLine = 0;
  return true;
}

bool InfFile::Load(const std::string& inNativePath, DWORD& outError, uint32_t& outErrorLine) {
  std::ifstream file(inNativePath, std::ios::binary);
  outErrorLine = 0;
  if (!file) {
    outError = ERROR_FILE_NOT_FOUND;
    return false;
  }
  std::vector<uint8_t> bytes;
  char buffer[65536];
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + file.gcount());
    if (bytes.size() > kMaxInfFileBytes) {
      outError = ERROR_GENERAL_SYNTAX;
      return false;
    }
  }
  return Parse(bytes, outError, outErrorLine);
}

std::optional<uint32_t> InfFile::FindSection(std::u16string_view inName) const {
  const std::u16string wanted = reg::Fold(inName);
  for (uint32_t i = 0; i < mSections.size(); ++i) {
    if (reg::Fold(mSections[i].mName) == wanted) return i;
  }
  return std::nullopt;
}

std::optional<uint32_t> InfFile::FindLine(uint32_t inSection, const std::u16string_view* inKey) const {
  if (inSection >= mSections.size()) return std::nullopt;
  const auto& lines = mSections[inSection].mLines;
  if (!inKey) {
    if (lines.empty()) return std::nullopt;
    return 0u;
  }
  const std::u16string wanted = reg::Fold(*inKey);
  for (uint32_t i = 0; i < lines.size(); ++i) {
    if (lines[i].mKey && reg::Fold(*lines[i].mKey) == wanted) return i;
  }
  return std::nullopt;
}

std::u16string InfFile::Value(std::u16string_view inSection, std::u16string_view inKey) const {
  const auto section = FindSection(inSection);
  if (!section) return {};
  const auto line = FindLine(*section, &inKey);
  if (!line) return {};
  const auto& fields = mSections[*section].mLines[*line].mFields;
  return fields.empty() ? std::u16string() : fields.front();
}

}  // namespace platform::setupapi
