// The header of a value container file ("EBV1" enciphered, "PBV1" plain); the containers
// themselves are read and written by Variant (SaveContainer, ReadContainer).
#pragma once

#include <cstdio>
#include <string>

namespace vek {

// Field offsets of the 127-byte header; each text field ends with a NUL byte.
constexpr int kContainerHeaderSize = 127;
constexpr int kContainerNameOffset = 5;
constexpr int kContainerNumberOffset = 26;
constexpr int kContainerDescriptionOffset = 33;
constexpr int kContainerLengthOffset = 114;

// Reads the header at the file's position; false for a short read or an unknown magic.
bool ReadContainerHeaderFromFile(FILE* inFile, std::string& outName, int& outNumber, std::string& outDescription,
                                 bool& outEnciphered);

}  // namespace vek
