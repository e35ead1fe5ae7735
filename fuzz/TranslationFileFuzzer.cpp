// Any bytes as an XLIFF translation file in a folder the loader reads: the table for a language is
// loaded from it, and a text is looked up and its variables expanded as the programs do.
#include "fuzz/FuzzFolder.h"
#include "vek/LanguageTag.h"
#include "vek/MBString.h"
#include "vek/TransLoader.h"
#include "vek/Translation.h"

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string gFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = vek::fuzz::MakeFuzzFolder("translation-fuzz");
  gFile = folder + "/fr.xlf";
  setenv("VEK_TRANSLATION_DIRS", folder.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > (1 << 18)) return 0;
  FILE* file = std::fopen(gFile.c_str(), "wb");
  if (!file) return 0;
  const bool written = inSize == 0 || std::fwrite(inData, 1, inSize, file) == inSize;
  std::fclose(file);
  if (!written) return 0;
  for (const char16_t* language : {u"fr-FR", u"de"}) {
    vek::TranslationTable table;
    const vek::LanguageTag wanted{std::u16string(language)};
    vek::TransLoader loader(table, wanted);
    for (const auto& [key, text] : table) (void)text.GetUTF8();
  }
  return 0;
}
