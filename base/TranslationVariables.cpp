// Translation variables: "%NAME%" in a translated text replaced by a value from the registry.
#include "vek/Registry.h"
#include "vek/TransLoader.h"
#include "vek/Translation.h"
#include "vek/Variant.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vek {

namespace {

const char* const kVariablesKey = "Software\\Vek\\Strings\\";

// Values that lead back to each other (A holds %B%, B holds %A%) would be expanded for ever, and
// each round can double the text: a text takes at most this many replaced occurrences.
constexpr int kMaxReplacementsPerText = 256;

struct Variable {
  MBString mName;
  MBString mValue;
  bool mTranslate = false;
};

struct VariableState {
  std::mutex mLock;
  bool mLoaded = false;
  std::map<TranslationKey, Variable> mVariables;
  // Per language id: the hash of a translated text to its expanded form.
  std::map<int, std::map<TranslationKey, MBString>> mExpanded;
};

VariableState& State() {
  static VariableState state;
  return state;
}

TranslationKey KeyOf(const MBString& inText) {
  TranslationKey key = 0;
  HashText(key, inText);
  return key;
}

void LoadVariables(VariableState& ioState) {
  ioState.mLoaded = true;
  Variant tree;
  if (!RegistryReadValue(kRegistryLocalMachine, MBString(kVariablesKey), tree, kRegistryView32) ||
      tree.GetType() != Variant::kStringMap)
    return;
  std::vector<std::string> names;
  tree.GetKeys(names);
  for (const std::string& name : names) {
    Variable variable;
    variable.mName = MBString(name);
    // Sub-keys and binary values have no text form and read as empty texts.
    variable.mValue = MBString(tree[name].AsString(""));
    variable.mTranslate = true;
    if (variable.mValue.Find(MBString(u"%") + variable.mName + u"%") >= 0) continue;
    ioState.mVariables[KeyOf(variable.mName)] = std::move(variable);
  }
}

const Variable* FindVariable(const VariableState& inState, const MBString& inName) {
  const auto found = inState.mVariables.find(KeyOf(inName));
  return found != inState.mVariables.end() && found->second.mName == inName ? &found->second : nullptr;
}

bool IsVariableWhiteSpace(char16_t inUnit) {
  return inUnit == u' ' || inUnit == u'\t' || inUnit == u'\r' || inUnit == u'\n' || inUnit == u'\v' ||
         inUnit == u'\f';
}

int CountOccurrences(const MBString& inText, const MBString& inWhat) {
  int count = 0;
  for (int at = inText.Find(inWhat); at >= 0; at = inText.Find(inWhat, size_t(at) + inWhat.GetLength())) ++count;
  return count;
}

// The next "%" at or after inFrom, or -1.
int NextPercent(const MBString& inText, size_t inFrom) {
  return inFrom < inText.GetLength() ? inText.Find(MBString(u"%"), inFrom) : -1;
}

MBString Expand(const VariableState& inState, MBString inText, const LanguageTag& inTag) {
  int replacements = 0;
  int percent = NextPercent(inText, 0);
  while (percent >= 0) {
    const size_t start = size_t(percent);
    size_t end = start + 1;
    while (end < inText.GetLength() && inText[end] != u'%' && !IsVariableWhiteSpace(inText[end])) ++end;
    size_t next = end + 1;
    if (end < inText.GetLength() && inText[end] == u'%') {
      const MBString name = inText.Mid(start + 1, end - start - 1);
      if (const Variable* variable = FindVariable(inState, name)) {
        const MBString pattern = MBString(u"%") + name + u"%";
        replacements += CountOccurrences(inText, pattern);
        if (replacements > kMaxReplacementsPerText) break;
        inText.Replace(pattern, variable->mTranslate ? TransLoader::Lookup(variable->mValue, inTag) : variable->mValue);
        // A value may hold variables of its own: search again from the same place.
        next = start;
      } else {
        // The closing "%" of an unknown name may open the next variable.
        next = end;
      }
    }
    percent = NextPercent(inText, next);
  }
  return inText;
}

}  // namespace

const MBString& TransLoader::ExpandVariables(const MBString& inText, const LanguageTag& inTag) {
  VariableState& state = State();
  std::lock_guard guard(state.mLock);
  if (!state.mLoaded) LoadVariables(state);
  const MBString& translated = Lookup(inText, inTag);
  if (state.mVariables.empty()) return translated;
  std::map<TranslationKey, MBString>& cache = state.mExpanded[inTag.GetId()];
  const TranslationKey key = KeyOf(translated);
  if (const auto found = cache.find(key); found != cache.end()) return found->second;
  MBString& entry = cache[key];
  entry = Expand(state, translated, inTag);
  // Made now, under the lock, so that readers on other threads only ever read the narrow forms.
  entry.GetUTF8();
  entry.GetANSI();
  return entry;
}

const MBString& MBString::TranslateWithVariables() const {
  return TransLoader::ExpandVariables(*this, SelectUILanguage(false, true));
}

}  // namespace vek
