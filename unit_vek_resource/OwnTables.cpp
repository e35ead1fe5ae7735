#include "unit_vek_resource/OwnTables.h"

#include "vek/FamilyConstants.h"
#include "vek/MBString.h"
#include "vek/ResourceTables.h"

#include <cstdint>
#include <vector>

namespace vek {

namespace {

enum class RowTranslation { Keep, Translate, TranslateWithVariables };

struct StringRowSource {
  uint32_t mCode;
  const char* mText;
  RowTranslation mTranslation;
};

struct ErrorRowSource {
  uint32_t mCode;
  const char* mText;
  RowTranslation mTextTranslation;
  const char* mDetails;
  RowTranslation mDetailsTranslation;
  const char* mName;
  uint32_t mTextCode;
  uint32_t mDetailsCode;
};

#define VEK_STRING_ROW(inCode, inText, inTranslation) {inCode, inText, RowTranslation::inTranslation},
#define VEK_ERROR_ROW(...)
constexpr StringRowSource kStringRows[] = {
#include "unit_vek_resource/ResourceRows.inc"
};
#undef VEK_STRING_ROW
#undef VEK_ERROR_ROW

#define VEK_STRING_ROW(...)
#define VEK_ERROR_ROW(inCode, inText, inTranslation, inDetails, inDetailsTranslation, inName, inTextCode, inDetailsCode) \
  {inCode, inText, RowTranslation::inTranslation, inDetails, RowTranslation::inDetailsTranslation, inName, inTextCode,  \
   inDetailsCode},
constexpr ErrorRowSource kErrorRows[] = {
#include "unit_vek_resource/ResourceRows.inc"
};
#undef VEK_STRING_ROW
#undef VEK_ERROR_ROW

// The UTF-8 form of the text in the user-interface language, kept by the translation cache.
const char* TextOf(const char* inEnglish, RowTranslation inTranslation) {
  if (inEnglish == nullptr || inTranslation == RowTranslation::Keep) return inEnglish;
  const MBString english(inEnglish);
  const MBString& translated =
      inTranslation == RowTranslation::TranslateWithVariables ? english.TranslateWithVariables() : english.Translate();
  return translated.GetUTF8().c_str();
}

}  // namespace

void RegisterOwnTables() {
  std::vector<ResourceTables::StringRegistration> strings;
  strings.reserve(std::size(kStringRows) + 1);
  for (const StringRowSource& row : kStringRows) strings.push_back({row.mCode, TextOf(row.mText, row.mTranslation)});
  strings.push_back({0, nullptr});

  std::vector<ResourceTables::ErrorRegistration> errors;
  errors.reserve(std::size(kErrorRows) + 1);
  for (const ErrorRowSource& row : kErrorRows) {
    errors.push_back({row.mCode, TextOf(row.mText, row.mTextTranslation), TextOf(row.mDetails, row.mDetailsTranslation),
                      row.mName, row.mTextCode, row.mDetailsCode});
  }
  errors.push_back({0, nullptr, nullptr, nullptr, 0, 0});

  ResourceTables& tables = ResourceTables::Instance();
  tables.AddStrings(strings.data(), false);
  tables.AddErrorRows(errors.data(), false);
}

}  // namespace vek
