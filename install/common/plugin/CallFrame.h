// The installer's call frame as every export of the plug-in sees it: the string size, the stack's
// top and the variable block, kept module-wide from the export's entry on; the pops into argument
// buffers and the push of the one result. The installer calls one export at a time on its own
// thread, so none of this is locked.
#pragma once

#include "platform/nsis/PluginStack.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vek::installer {

// A module-wide argument buffer of one argument position of one export. A pop that finds the stack
// empty leaves the text of the previous call.
template <size_t kCapacity>
struct ArgumentBuffer {
  static constexpr size_t kSize = kCapacity;
  char16_t mText[kCapacity] = {};
  // Set by the last pop when the popped text did not fit and was cut.
  bool mCut = false;
  std::u16string_view View() const { return std::u16string_view(mText); }
};

inline constexpr size_t kArgumentCapacity = 8196;
inline constexpr size_t kKeyPathCapacity = 1024;
using Argument = ArgumentBuffer<kArgumentCapacity>;
using KeyPathArgument = ArgumentBuffer<kKeyPathCapacity>;

// Stores the frame of the export being called.
void EnterExport(int inStringSize, char16_t* inVariables, platform::nsis::StackEntry** inStackTop);

// Pops the top text into a buffer, cut to the buffer's capacity - 1.
void PopRaw(char16_t* outBuffer, size_t inCapacity, bool& outCut);
template <size_t kCapacity>
void Pop(ArgumentBuffer<kCapacity>& ioBuffer) {
  PopRaw(ioBuffer.mText, kCapacity, ioBuffer.mCut);
}

// Pushes the result, cut to string size - 1; nothing for a null stack-top pointer.
void PushResult(std::u16string_view inText);
inline void PushBool(bool inValue) { PushResult(inValue ? u"true" : u"false"); }
inline void PushOk(bool inValue) { PushResult(inValue ? u"ok" : u"error"); }

// Variable n of the installer's block (the language variable is 24).
std::u16string LanguageVariable();

// The runtime's wide-text-to-integer conversion: white space, an optional sign, decimal digits;
// anything else ends the number; no digits give 0; values beyond int are held at its limits.
int TextToInt(std::u16string_view inText);

}  // namespace vek::installer
