#include "platform/nsis/PluginStack.h"

#include <algorithm>
#include <cstdlib>

namespace platform::nsis {

namespace {

size_t BoundedLength(const char16_t* inText, size_t inMax) {
  size_t length = 0;
  while (length < inMax && inText[length] != u'\0') ++length;
  return length;
}

}  // namespace

void* GlobalAlloc(size_t inBytes) { return std::calloc(1, inBytes ? inBytes : 1); }

void GlobalFree(void* inBlock) { std::free(inBlock); }

size_t EntryBytes(int inStringSize) { return size_t(inStringSize) * 2 + 8; }

bool PushText(StackEntry** ioStackTop, int inStringSize, std::u16string_view inText) {
  if (!ioStackTop || inStringSize < 1) return true;
  auto* entry = static_cast<StackEntry*>(GlobalAlloc(EntryBytes(inStringSize)));
  if (!entry) return false;
  const size_t length = std::min(inText.size(), size_t(inStringSize) - 1);
  std::copy_n(inText.data(), length, entry->text);
  entry->text[length] = u'\0';
  entry->next = *ioStackTop;
  *ioStackTop = entry;
  return true;
}

bool PopText(StackEntry** ioStackTop, int inStringSize, char16_t* outBuffer, size_t inCapacity) {
  if (!ioStackTop || !*ioStackTop || !outBuffer || inCapacity == 0) return false;
  StackEntry* entry = *ioStackTop;
  const size_t limit = inStringSize > 0 ? size_t(inStringSize) - 1 : 0;
  const size_t length = std::min(BoundedLength(entry->text, limit), inCapacity - 1);
  std::copy_n(entry->text, length, outBuffer);
  outBuffer[length] = u'\0';
  *ioStackTop = entry->next;
  GlobalFree(entry);
  return true;
}

bool PopText(StackEntry** ioStackTop, int inStringSize, std::u16string& outText) {
  if (!ioStackTop || !*ioStackTop) return false;
  StackEntry* entry = *ioStackTop;
  const size_t limit = inStringSize > 0 ? size_t(inStringSize) - 1 : 0;
  outText.assign(entry->text, BoundedLength(entry->text, limit));
  *ioStackTop = entry->next;
  GlobalFree(entry);
  return true;
}

size_t StackDepth(const StackEntry* inTop) {
  size_t depth = 0;
  for (; inTop; inTop = inTop->next) ++depth;
  return depth;
}

void FreeStack(StackEntry** ioStackTop) {
  if (!ioStackTop) return;
  while (StackEntry* entry = *ioStackTop) {
    *ioStackTop = entry->next;
    GlobalFree(entry);
  }
}

std::u16string_view Variable(const char16_t* inVariables, int inStringSize, int inIndex) {
  if (!inVariables || inStringSize < 1 || inIndex < 0) return {};
  const char16_t* text = inVariables + size_t(inIndex) * size_t(inStringSize);
  return {text, BoundedLength(text, size_t(inStringSize) - 1)};
}

void SetVariable(char16_t* ioVariables, int inStringSize, int inIndex, std::u16string_view inText) {
  if (!ioVariables || inStringSize < 1 || inIndex < 0) return;
  char16_t* text = ioVariables + size_t(inIndex) * size_t(inStringSize);
  const size_t length = std::min(inText.size(), size_t(inStringSize) - 1);
  std::copy_n(inText.data(), length, text);
  text[length] = u'\0';
}

}  // namespace platform::nsis
