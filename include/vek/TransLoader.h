// Loads the translations of one language from the XLIFF files into a table, keeping for each key
// the text of the best-matching file; and answers lookups for any language from any thread.
#pragma once

#include "vek/LanguageTag.h"
#include "vek/MBString.h"
#include "vek/Translation.h"

#include <map>
#include <memory>
#include <vector>

class TiXmlElement;

namespace vek {

class TransLoader {
public:
  // Loads every matching translation at once.
  TransLoader(TranslationTable& ioTable, const LanguageTag& inWanted);
  virtual ~TransLoader();
  TransLoader(const TransLoader&) = delete;
  TransLoader& operator=(const TransLoader&) = delete;

  // The translated text (never null): the tag's translation, else the "en-US" one, else the text
  // itself ("hash": its key text). Each language loads once, on its first lookup.
  static const MBString& Lookup(const MBString& inText, const LanguageTag& inTag);

  // Lookup's translation with its translation variables ("%NAME%") replaced by their values: the
  // values under HKEY_LOCAL_MACHINE\Software\Vek\Strings (32-bit view), read once per process and
  // translated into the language themselves. Names are case-sensitive; an unknown variable stays as
  // written, and a value that names its own variable is ignored. The result is kept per language
  // and text for the life of the process. Without any variable it is Lookup's answer.
  static const MBString& ExpandVariables(const MBString& inText, const LanguageTag& inTag);

  // The XLIFF files: the "XLIFF" folder of the common installation folder, then the folders of
  // VEK_TRANSLATION_DIRS ("|"-separated), each listed sorted ignoring case.
  static std::vector<MBString> FindFiles();

protected:
  void LoadFile(const MBString& inPath);
  void LoadUnits(const TiXmlElement& inParent, int inLevel);

private:
  TranslationTable& mTable;
  const LanguageTag& mWanted;
  std::unique_ptr<std::map<TranslationKey, int>> mLevels;
  int mEnglish;
};

}  // namespace vek
