#include "CallFrame.h"

#include <climits>

namespace vek::installer {

namespace {

int gStringSize = 0;
char16_t* gVariables = nullptr;
platform::nsis::StackEntry** gStackTop = nullptr;

}  // namespace

void EnterExport(int inStringSize, char16_t* inVariables, platform::nsis::StackEntry** inStackTop) {
  gStringSize = inStringSize;
  gVariables = inVariables;
  gStackTop = inStackTop;
}

void PopRaw(char16_t* outBuffer, size_t inCapacity, bool& outCut) {
  if (!gStackTop || !*gStackTop) return;
  std::u16string text;
  if (!platform::nsis::PopText(gStackTop, gStringSize, text)) return;
  outCut = text.size() > inCapacity - 1;
  if (outCut) text.resize(inCapacity - 1);
  text.copy(outBuffer, text.size());
  outBuffer[text.size()] = u'\0';
}

void PushResult(std::u16string_view inText) {
  // Without a stack-top pointer nothing is pushed.
  platform::nsis::PushText(gStackTop, gStringSize, inText);
}

std::u16string LanguageVariable() {
  return std::u16string(platform::nsis::Variable(gVariables, gStringSize, platform::nsis::kLanguageVariable));
}

int TextToInt(std::u16string_view inText) {
  size_t at = 0;
  while (at < inText.size() && (inText[at] == u' ' || (inText[at] >= u'\t' && inText[at] <= u'\r'))) ++at;
  bool negative = false;
  if (at < inText.size() && (inText[at] == u'+' || inText[at] == u'-')) negative = inText[at++] == u'-';
  long long value = 0;
  for (; at < inText.size() && inText[at] >= u'0' && inText[at] <= u'9'; ++at) {
    value = value * 10 + (inText[at] - u'0');
    if (value > 1ll + INT_MAX) value = 1ll + INT_MAX;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return int(value);
}

}  // namespace vek::installer
