// A stand-in for the family's outside support library: the edition id comes from the environment
// variable VEK_FAKE_OEM_ID (0 when unset), and a few texts have translations. Built without
// FAKE_WITH_EXPORTS it exports neither function.
#include <cstdint>
#include <cstdlib>
#include <string>

#ifdef FAKE_WITH_EXPORTS
namespace {

std::u16string TranslationOf(const std::u16string& inText) {
  if (inText == u"Camera") return u"Kamera";
  if (inText == u"Long") return std::u16string(40, u'x');
  return {};
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t VekGetOEMID() {
  const char* id = std::getenv("VEK_FAKE_OEM_ID");
  return id ? int32_t(std::atoi(id)) : 0;
}

extern "C" __attribute__((visibility("default"))) int32_t VekTranslate(const char16_t* inText, const char16_t* inContext,
                                                                       char16_t* outBuffer, uint32_t* ioSize) {
  if (!inText || !inContext || *inContext || !ioSize) return 0;
  const std::u16string translation = TranslationOf(inText);
  const uint32_t needed = uint32_t(translation.size() + 1);
  if (!outBuffer) {
    *ioSize = needed;
    return 0;
  }
  if (*ioSize < needed || translation.empty()) return 0;
  translation.copy(outBuffer, translation.size());
  outBuffer[translation.size()] = u'\0';
  return 1;
}
#else
extern "C" __attribute__((visibility("default"))) int32_t VekSomethingElse() { return 0; }
#endif
