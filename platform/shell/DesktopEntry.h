// The keys of an XDG desktop entry's "[Desktop Entry]" group, the file form of shortcuts here.
// Lines of other groups, comments and blank lines are kept as they are.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::shell {

class DesktopEntry {
public:
  // False when the file cannot be read or does not start with the group (after comments).
  bool Read(const std::string& inNativePath);
  bool Write(const std::string& inNativePath) const;

  // The value of a key, empty when missing.
  std::string Get(std::string_view inKey) const;
  // Sets a key (line ends in the value become blanks), keeping its place when it exists.
  void Set(std::string_view inKey, std::string_view inValue);
  // Removes the keys "<inKey>[...]" of every locale.
  void RemoveLocalised(std::string_view inKey);

  // A value as the key-file format writes strings: "\\", "\n", "\t", "\r" escaped, and a leading
  // blank.
  static std::string Escape(std::string_view inText);

private:
  std::vector<std::pair<std::string, std::string>> mKeys;
  std::vector<std::string> mOtherLines;  // everything after the group
  std::vector<std::string> mLeadingLines;
};

}  // namespace platform::shell
