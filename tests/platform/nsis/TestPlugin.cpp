// A plug-in for the runtime's own tests: its exports show what the runtime hands over.
#include "platform/nsis/PluginStack.h"

#include <string>

using platform::nsis::StackEntry;

#define TEST_EXPORT(name)                                                                                         \
  extern "C" __attribute__((visibility("default"))) void name(void*, int inStringSize, char16_t* inVariables, \
                                                             StackEntry** inTop, void*)

// Pops two texts and pushes "<first>|<second>".
TEST_EXPORT(Join) {
  std::u16string first, second;
  platform::nsis::PopText(inTop, inStringSize, first);
  platform::nsis::PopText(inTop, inStringSize, second);
  platform::nsis::PushText(inTop, inStringSize, first + u"|" + second);
}

// Pushes the language variable.
TEST_EXPORT(Language) {
  platform::nsis::PushText(inTop, inStringSize,
                           platform::nsis::Variable(inVariables, inStringSize, platform::nsis::kLanguageVariable));
}

// Pops its argument and leaves nothing.
TEST_EXPORT(Swallow) {
  std::u16string text;
  platform::nsis::PopText(inTop, inStringSize, text);
}

// Pushes two results.
TEST_EXPORT(Twice) {
  platform::nsis::PushText(inTop, inStringSize, u"one");
  platform::nsis::PushText(inTop, inStringSize, u"two");
}
