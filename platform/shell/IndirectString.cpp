#include "platform/shell/IndirectString.h"

#include "platform/fs/PathMapping.h"
#include "platform/nls/LocaleInfo.h"
#include "platform/registry/WideText.h"
#include "platform/shell/StringData.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::shell {

namespace {

using com::E_INVALIDARG;
using com::HRESULT;
using com::HRESULT_FROM_WIN32;
using com::S_OK;

// A strings file holds a few hundred short texts; anything far larger is not one.
constexpr off_t kMaxStringFileSize = 4 << 20;

using SectionChoice = std::function<std::vector<const StringSection*>(const std::vector<StringSection>&)>;

bool EndsWithIgnoringCase(const std::string& inText, const char* inEnd) {
  const std::string end(inEnd);
  if (inText.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    char c = inText[inText.size() - end.size() + i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != end[i]) return false;
  }
  return true;
}

// "@<path>,-<id>" to the strings file and the id.
HRESULT ParseSource(std::u16string_view inSource, std::string& outFile, uint16_t& outId) {
  const size_t comma = inSource.rfind(u',');
  if (comma == std::u16string_view::npos || comma < 2 || comma + 2 >= inSource.size() || inSource[comma + 1] != u'-' ||
      inSource.size() - comma - 2 > 5)
    return E_INVALIDARG;
  unsigned id = 0;
  for (size_t i = comma + 2; i < inSource.size(); ++i) {
    if (inSource[i] < u'0' || inSource[i] > u'9') return E_INVALIDARG;
    id = id * 10 + unsigned(inSource[i] - u'0');
  }
  if (id > 0xFFFF) return E_INVALIDARG;
  const std::string native = fs::ToNativePath(registry::ToUtf8(inSource.substr(1, comma - 1)));
  if (native.empty() || native.front() != '/') return HRESULT_FROM_WIN32(com::ERROR_FILE_NOT_FOUND);
  const size_t slash = native.rfind('/');
  std::string name = native.substr(slash + 1);
  if (EndsWithIgnoringCase(name, ".dll")) {
    name.resize(name.size() - 4);
  } else if (name.size() > 6 && name.compare(0, 3, "lib") == 0 && name.compare(name.size() - 3, 3, ".so") == 0) {
    name = name.substr(3, name.size() - 6);
  }
  if (name.empty()) return E_INVALIDARG;
  outFile = native.substr(0, slash + 1) + name + ".strings";
  outId = uint16_t(id);
  return S_OK;
}

HRESULT ReadSections(const std::string& inFile, std::vector<StringSection>& outSections) {
  const int fd = open(inFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == EACCES) return com::E_ACCESSDENIED;
    return HRESULT_FROM_WIN32(com::ERROR_FILE_NOT_FOUND);
  }
  struct stat info {};
  std::string text;
  bool read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxStringFileSize;
  if (read) {
    text.resize(size_t(info.st_size));
    size_t done = 0;
    while (read && done < text.size()) {
      const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
      if (got < 0 && errno == EINTR) continue;
      read = got > 0;
      if (read) done += size_t(got);
    }
  }
  close(fd);
  if (!read || !ParseStringData(text, outSections)) return HRESULT_FROM_WIN32(com::ERROR_BAD_FORMAT);
  return S_OK;
}

HRESULT Resolve(std::u16string_view inSource, const SectionChoice& inChoice, std::u16string& outText) {
  outText.clear();
  if (inSource.empty() || inSource.front() != u'@') {
    outText = inSource;
    return S_OK;
  }
  std::string file;
  uint16_t id = 0;
  HRESULT result = ParseSource(inSource, file, id);
  if (result != S_OK) return result;
  std::vector<StringSection> sections;
  result = ReadSections(file, sections);
  if (result != S_OK) return result;
  const std::u16string* text = FindString(inChoice(sections), id);
  if (!text) return HRESULT_FROM_WIN32(com::ERROR_RESOURCE_NAME_NOT_FOUND);
  outText = *text;
  return S_OK;
}

}  // namespace

HRESULT LoadIndirectString(std::u16string_view inSource, std::u16string& outText) {
  const std::u16string tag = nls::UserDefaultUILanguageName();
  return Resolve(inSource, [&](const std::vector<StringSection>& inSections) { return SectionsForTag(inSections, tag); },
                 outText);
}

HRESULT LoadIndirectString(std::u16string_view inSource, uint16_t inLanguage, std::u16string& outText) {
  return Resolve(
      inSource,
      [&](const std::vector<StringSection>& inSections) { return SectionsForLanguage(inSections, inLanguage); },
      outText);
}

HRESULT LoadIndirectStringLanguages(std::u16string_view inSource,
                                    std::vector<std::pair<std::u16string, std::u16string>>& outTexts) {
  outTexts.clear();
  if (inSource.empty() || inSource.front() != u'@') return E_INVALIDARG;
  std::string file;
  uint16_t id = 0;
  HRESULT result = ParseSource(inSource, file, id);
  if (result != S_OK) return result;
  std::vector<StringSection> sections;
  result = ReadSections(file, sections);
  if (result != S_OK) return result;
  for (const StringSection& section : sections) {
    const auto found = section.mStrings.find(id);
    if (found != section.mStrings.end()) outTexts.emplace_back(section.mTag, found->second);
  }
  return outTexts.empty() ? HRESULT_FROM_WIN32(com::ERROR_RESOURCE_NAME_NOT_FOUND) : S_OK;
}

HRESULT SHLoadIndirectString(const char16_t* inSource, char16_t* outBuffer, unsigned inBufferSize, void** inReserved) {
  if (!outBuffer || inBufferSize == 0) return E_INVALIDARG;
  outBuffer[0] = u'\0';
  if (!inSource) return E_INVALIDARG;
  std::u16string text;
  const HRESULT result = LoadIndirectString(std::u16string_view(inSource), text);
  if (result != S_OK) return result;
  if (text.size() < inBufferSize) {
    text.copy(outBuffer, text.size());
    outBuffer[text.size()] = u'\0';
    return S_OK;
  }
  size_t kept = inBufferSize - 1;
  // Never leave half of a surrogate pair at the cut.
  if (kept > 0 && text[kept - 1] >= 0xD800 && text[kept - 1] <= 0xDBFF) --kept;
  text.copy(outBuffer, kept);
  outBuffer[kept] = u'\0';
  return HRESULT_FROM_WIN32(com::ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace platform::shell
