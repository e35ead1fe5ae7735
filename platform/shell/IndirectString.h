// Indirect strings (SHLoadIndirectString): "@<path>,-<id>" names string <id> of the library at
// <path>, in the user-interface language. The path is a Windows-form path, mapped as every other
// (platform/fs); "<folder>\<name>.dll" (or "<folder>/lib<name>.so") names the library
// lib<name>.so, whose strings are the file <folder>/<name>.strings beside it (StringData.h). Only
// absolute paths are read: there is no search of the library path.
//
// The user-interface language is the POSIX locale's (platform/nls); a string the language lacks
// comes from the other sections of its language, then from English (United States).
#pragma once

#include "platform/wintypes/HResult.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::shell {

// The string of an indirect-string source into outBuffer (inBufferSize characters, terminator
// included). A source that does not start with "@" is copied as it is. Results:
//   S_OK; E_INVALIDARG for a null or empty buffer, or a source of the wrong form (no ",-" followed
//   by a decimal id up to 65535, or no path); HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when the
//   strings file is missing or the path is not absolute; HRESULT_FROM_WIN32(ERROR_BAD_FORMAT) for a
//   strings file that does not read; HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND) for an id no
//   section holds; HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) when the string is cut to fit (it
//   is still terminated). On any other failure the buffer holds the empty text. inReserved is
//   ignored.
com::HRESULT SHLoadIndirectString(const char16_t* inSource, char16_t* outBuffer, unsigned inBufferSize,
                                  void** inReserved);

// The same into a string, in the user-interface language or in a given one (a Windows language id).
com::HRESULT LoadIndirectString(std::u16string_view inSource, std::u16string& outText);
com::HRESULT LoadIndirectString(std::u16string_view inSource, uint16_t inLanguage, std::u16string& outText);

// The string of an indirect-string source in every language its library holds it in, as
// (language tag, text) pairs in the order of the library's sections; the same failures as above
// (ERROR_RESOURCE_NAME_NOT_FOUND when no section holds the id).
com::HRESULT LoadIndirectStringLanguages(std::u16string_view inSource,
                                         std::vector<std::pair<std::u16string, std::u16string>>& outTexts);

}  // namespace platform::shell
