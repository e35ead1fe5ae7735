// What crosses between the installer runtime and its plug-ins: the string stack, the variable
// block and the shape of an export. Texts are UTF-16; the capacity of a stack entry and of a
// variable is the string size, in UTF-16 units with the terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::nsis {

// One entry of the string stack: the entry below it, then its text.
struct StackEntry {
  StackEntry* next;
  char16_t text[1];
};
static_assert(offsetof(StackEntry, text) == sizeof(void*));

// An export: parent window (unused), string size, variable block, pointer to the stack's top,
// extra parameters (unused). Its result is what it leaves on the stack.
using PluginFunction = void (*)(void* inParent, int inStringSize, char16_t* ioVariables, StackEntry** ioStackTop,
                                void* inExtra);

// The variables: $0..$9, $R0..$R9, $CMDLINE, $INSTDIR, $OUTDIR, $EXEDIR, $LANGUAGE, each of string
// size units, in this order.
inline constexpr int kVariableCount = 25;
inline constexpr int kLanguageVariable = 24;

// The string size the runtime uses unless told otherwise.
inline constexpr int kDefaultStringSize = 1024;

// Memory of stack entries (GlobalAlloc with zero-filling, GlobalFree). Both sides of the plug-in
// boundary must use these: they are the C library's heap, one per process, so an entry allocated
// by the runtime may be freed by a plug-in and the other way round.
void* GlobalAlloc(size_t inBytes);
void GlobalFree(void* inBlock);

// Bytes of one entry for a string size: string size x 2 + 8.
size_t EntryBytes(int inStringSize);

// Pushes a text, cut to string size - 1 units. Nothing happens for a null top or a string size
// below 1; false when memory runs out.
bool PushText(StackEntry** ioStackTop, int inStringSize, std::u16string_view inText);

// Pops the top text into outBuffer (inCapacity units with the terminator), cut to fit; the entry
// is freed. The text of an entry is read up to its terminator or string size - 1 units, whichever
// comes first. False, with outBuffer unchanged, for a null top or an empty stack.
bool PopText(StackEntry** ioStackTop, int inStringSize, char16_t* outBuffer, size_t inCapacity);
bool PopText(StackEntry** ioStackTop, int inStringSize, std::u16string& outText);

// The number of entries on a stack.
size_t StackDepth(const StackEntry* inTop);

// Frees every entry.
void FreeStack(StackEntry** ioStackTop);

// Variable n of a block, read up to its terminator or string size - 1 units.
std::u16string_view Variable(const char16_t* inVariables, int inStringSize, int inIndex);
// Sets variable n, cut to string size - 1 units.
void SetVariable(char16_t* ioVariables, int inStringSize, int inIndex, std::u16string_view inText);

}  // namespace platform::nsis
