#include "vek/TransLoader.h"

#include "vek/ByteBuffer.h"
#include "vek/CriticalSection.h"
#include "vek/FileUtilities.h"
#include "vek/AutoLock.h"
#include "vek/Path.h"
#include "vek/Registry.h"
#include "vek/StringConversions.h"
#include "vek/TextConversion.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace vek {

namespace {

bool IsEnglish(const LanguageTag& inTag) {
  std::u16string language = inTag.GetLanguage();
  LowerCaseInPlace(language);
  return language == u"en";
}

// Every stored text has its narrow forms made while the lock is held, so readers on other
// threads only ever read them.
void Prepare(const MBString& inText) {
  inText.GetUTF8();
  inText.GetANSI();
}

}  // namespace

TransLoader::TransLoader(TranslationTable& ioTable, const LanguageTag& inWanted)
    : mTable(ioTable),
      mWanted(inWanted),
      mLevels(std::make_unique<std::map<TranslationKey, int>>()),
      mEnglish(IsEnglish(inWanted) ? 1 : 0) {
  for (const MBString& file : FindFiles()) LoadFile(file);
}

TransLoader::~TransLoader() = default;

std::vector<MBString> TransLoader::FindFiles() {
  std::vector<MBString> folders;
  const std::string common = RegistryGetString(1, MBString("Software\\Vek\\InstallCommon"), true, 1);
  if (!common.empty()) folders.push_back(MBString(common) + "\\XLIFF");
  if (const char* dirs = std::getenv("VEK_TRANSLATION_DIRS")) {
    std::string list = dirs;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find('|', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) folders.push_back(MBString(list.substr(start, end - start)));
      start = end + 1;
    }
  }
  std::vector<MBString> files;
  for (const MBString& folder : folders) {
    std::vector<Path> paths;
    ListFolderByExtension(folder, MBString("xlf"), paths, kListFiles | kListSorted);
    for (const Path& path : paths) files.push_back(path.GetText());
  }
  return files;
}

void TransLoader::LoadFile(const MBString& inPath) {
  ByteBuffer bytes;
  const uint32_t size = bytes.LoadFile(Path(inPath));
  if (size == 0) return;
  const char* text = reinterpret_cast<const char*>(bytes.GetData());
  // Line ends as the XML reader's own file loading makes them.
  std::string lines;
  lines.reserve(size);
  for (uint32_t i = 0; i < size; ++i) {
    if (text[i] != '\r') {
      lines += text[i];
    } else {
      lines += '\n';
      if (i + 1 < size && text[i + 1] == '\n') ++i;
    }
  }
  // The XML reader reads past the end of a document cut off inside its declaration; zero bytes
  // after the end keep it within this copy, where it stops.
  lines.append(16, '\0');
  TiXmlDocument document;
  document.Parse(lines.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  if (document.Error()) return;
  const TiXmlElement* root = document.RootElement();
  if (!root || std::string(root->Value()) != "xliff") return;
  for (const TiXmlElement* element = root->FirstChildElement("file"); element;
       element = element->NextSiblingElement("file")) {
    const char* target = element->Attribute("target-language");
    const LanguageTag tag(Utf8ToWide(target ? target : ""));
    if (tag.GetText().empty()) continue;
    const int level = mWanted.MatchLevel(tag);
    if (level == 0) continue;
    if (const TiXmlElement* body = element->FirstChildElement("body")) LoadUnits(*body, level);
  }
}

void TransLoader::LoadUnits(const TiXmlElement& inParent, int inLevel) {
  for (const TiXmlElement* element = inParent.FirstChildElement(); element; element = element->NextSiblingElement()) {
    if (std::string(element->Value()) != "trans-unit") {
      LoadUnits(*element, inLevel);
      continue;
    }
    const char* id = element->Attribute("id");
    const TiXmlElement* target = element->FirstChildElement("target");
    if (!id || !target) continue;
    TranslationKey key = 0;
    if (!ParseTranslationKey(key, id)) continue;
    const auto stored = mLevels->find(key);
    const int storedLevel = stored == mLevels->end() ? mEnglish : stored->second;
    if (inLevel <= storedLevel) continue;
    const char* text = target->GetText();
    MBString& entry = mTable[key];
    entry = MBString(std::string(text ? text : ""));
    Prepare(entry);
    (*mLevels)[key] = inLevel;
  }
}

const MBString& TransLoader::Lookup(const MBString& inText, const LanguageTag& inTag) {
  static CriticalSection lock;
  AutoLock guard(lock);
  static const LanguageTag english(u"en-US");
  static std::map<int, TranslationTable> tables;
  static std::set<int> loaded;

  TranslationTable& own = tables[inTag.GetId()];
  TranslationTable& fallback = tables[english.GetId()];
  if (!loaded.count(inTag.GetId())) {
    TransLoader loader(own, inTag);
    loaded.insert(inTag.GetId());
  }
  if (!loaded.count(english.GetId())) {
    TransLoader loader(fallback, english);
    loaded.insert(english.GetId());
  }

  TranslationKey key = 0;
  HashText(key, inText);
  if (const auto found = own.find(key); found != own.end()) return found->second;
  if (const auto found = fallback.find(key); found != fallback.end()) return found->second;

  std::u16string tagText = inTag.GetText();
  LowerCaseInPlace(tagText);
  MBString& entry = own[key];
  entry = tagText == u"hash" ? MBString(FormatTranslationKey(key)) : inText;
  Prepare(entry);
  return entry;
}

}  // namespace vek
