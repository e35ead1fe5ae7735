#include "vek/LanguageTag.h"

#include "base/LanguageTable.h"
#include "vek/TextConversion.h"

#include <map>
#include <vector>

namespace vek {

namespace {

std::u16string Lower(std::u16string inText) {
  LowerCaseInPlace(inText);
  return inText;
}

bool EqualIgnoringCase(const std::u16string& inA, const std::u16string& inB) {
  return inA.size() == inB.size() && Lower(inA) == Lower(inB);
}

struct TableIndex {
  std::map<std::u16string, int> mIdOfText;
  std::map<int, std::u16string> mTextOfId;
};

// Both directions, built once (thread-safe static initialisation).
const TableIndex& Index() {
  static const TableIndex index = [] {
    TableIndex built;
    for (const LanguageTableRow* row = kLanguageTable; row->mId != 0; ++row) {
      built.mIdOfText[Lower(row->mText)] = row->mId;  // a text listed twice keeps its later id
      built.mTextOfId.emplace(row->mId, row->mText);
    }
    return built;
  }();
  return index;
}

bool AllDigits(const std::u16string& inText) {
  for (const char16_t unit : inText) {
    if (unit < u'0' || unit > u'9') return false;
  }
  return true;
}

}  // namespace

LanguageTag::LanguageTag(const std::u16string& inText) : mText(inText), mId(IdFromText(inText)) { Parse(); }

LanguageTag::LanguageTag(LANGID inId) : mText(TextFromId(inId)), mId(inId) { Parse(); }

int LanguageTag::IdFromText(const std::u16string& inText) {
  const auto& map = Index().mIdOfText;
  const auto found = map.find(Lower(inText));
  return found == map.end() ? 0 : found->second;
}

std::u16string LanguageTag::TextFromId(int inId) {
  const auto& map = Index().mTextOfId;
  const auto found = map.find(inId);
  return found == map.end() ? std::u16string() : found->second;
}

void LanguageTag::Parse() {
  mLanguage.clear();
  mScript.clear();
  mRegion.clear();
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start < mText.size()) {
    size_t end = mText.find_first_of(u"-_", start);
    if (end == std::u16string::npos) end = mText.size();
    parts.push_back(mText.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty()) return;
  mLanguage = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::u16string& part = parts[i];
    if (part.size() == 4 && mScript.empty()) {
      mScript = part;
    } else if (part.size() == 2 || (part.size() == 3 && AllDigits(part))) {
      mRegion = part;
      break;
    }
  }
}

int LanguageTag::MatchLevel(const LanguageTag& inCandidate) const {
  if (EqualIgnoringCase(mLanguage, inCandidate.mLanguage)) {
    if (EqualIgnoringCase(mText, inCandidate.mText)) return 4;
    if (inCandidate.mScript.empty() && inCandidate.mRegion.empty()) return 2;
    if (EqualIgnoringCase(mScript, inCandidate.mScript) && EqualIgnoringCase(mRegion, inCandidate.mRegion)) return 3;
    return 1;
  }
  if (mId == 0 || (mId & 0x3FF) != (inCandidate.mId & 0x3FF)) return 0;
  return 1;
}

}  // namespace vek
