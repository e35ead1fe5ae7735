// UTF-16 text of the registry layer: conversion to and from UTF-8 and the case folding that makes
// key and value names compare without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace platform::registry {

// UTF-16 to UTF-8. An unpaired surrogate is kept as its own three-byte form, so every name a
// caller can pass survives a round trip through the store.
std::string ToUtf8(std::u16string_view inText);

// UTF-8 to UTF-16. Malformed bytes become U+FFFD; the three-byte form of a surrogate made by
// ToUtf8 comes back as that surrogate.
std::u16string ToUtf16(std::string_view inText);

// Upper-cases one UTF-16 unit: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters,
// the scripts a name in this system uses.
char16_t FoldUnit(char16_t inUnit);

// The folded form of a name, used as its identity in the store.
std::u16string Fold(std::u16string_view inText);

}  // namespace platform::registry
