// A language tag ("zh-Hant-TW", "en-US") with its parts and its Windows language id (LANGID) from
// the built-in table of 392 languages.
#pragma once

#include <cstdint>
#include <string>

namespace vek {

using LANGID = uint16_t;

class LanguageTag {
public:
  LanguageTag() = default;
  explicit LanguageTag(const std::u16string& inText);
  explicit LanguageTag(LANGID inId);

  const std::u16string& GetText() const { return mText; }
  const std::u16string& GetLanguage() const { return mLanguage; }
  const std::u16string& GetScript() const { return mScript; }
  const std::u16string& GetRegion() const { return mRegion; }
  int GetId() const { return mId; }

  // How well a candidate (such as a file's target language) fits this wanted tag: 4 the same tag;
  // 3 same language, script and region; 2 same language and a candidate without script and
  // region; 1 same language otherwise, or the same primary language id; 0 no match.
  int MatchLevel(const LanguageTag& inCandidate) const;

  // The table both ways: a text (any case; a text listed twice gives its later id) to its id, 0
  // when unknown; an id to its text, empty when unknown.
  static int IdFromText(const std::u16string& inText);
  static std::u16string TextFromId(int inId);

private:
  // Fills language, script and region from the text.
  void Parse();

  std::u16string mText;
  std::u16string mLanguage;
  std::u16string mScript;
  std::u16string mRegion;
  int mId = 0;
};

}  // namespace vek
