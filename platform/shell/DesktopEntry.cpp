#include "platform/shell/DesktopEntry.h"

#include <fstream>
#include <sstream>

namespace platform::shell {

namespace {

constexpr const char* kGroup = "[Desktop Entry]";

}  // namespace

bool DesktopEntry::Read(const std::string& inNativePath) {
  mKeys.clear();
  mOtherLines.clear();
  mLeadingLines.clear();
  std::ifstream file(inNativePath, std::ios::binary);
  if (!file) return false;
  std::string line;
  bool inGroup = false;
  bool afterGroup = false;
  while (std::getline(file, line)) {
    if (afterGroup) {
      mOtherLines.push_back(line);
      continue;
    }
    if (!inGroup) {
      if (line == kGroup) {
        inGroup = true;
      } else if (line.empty() || line[0] == '#') {
        mLeadingLines.push_back(line);
      } else {
        return false;
      }
      continue;
    }
    if (!line.empty() && line[0] == '[') {
      afterGroup = true;
      mOtherLines.push_back(line);
      continue;
    }
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    size_t start = equals + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    mKeys.emplace_back(key, line.substr(start));
  }
  return inGroup;
}

bool DesktopEntry::Write(const std::string& inNativePath) const {
  std::ostringstream text;
  for (const auto& line : mLeadingLines) text << line << "\n";
  text << kGroup << "\n";
  for (const auto& [key, value] : mKeys) text << key << "=" << value << "\n";
  for (const auto& line : mOtherLines) text << line << "\n";
  std::ofstream file(inNativePath, std::ios::binary | std::ios::trunc);
  file << text.str();
  file.flush();
  return bool(file);
}

std::string DesktopEntry::Get(std::string_view inKey) const {
  for (const auto& [key, value] : mKeys) {
    if (key == inKey) return value;
  }
  return {};
}

void DesktopEntry::Set(std::string_view inKey, std::string_view inValue) {
  std::string value(inValue);
  for (char& c : value) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  for (auto& [key, existing] : mKeys) {
    if (key == inKey) {
      existing = value;
      return;
    }
  }
  mKeys.emplace_back(std::string(inKey), value);
}

void DesktopEntry::RemoveLocalised(std::string_view inKey) {
  const std::string prefix = std::string(inKey) + "[";
  std::erase_if(mKeys, [&](const auto& inPair) { return inPair.first.rfind(prefix, 0) == 0; });
}

std::string DesktopEntry::Escape(std::string_view inText) {
  std::string out;
  for (size_t i = 0; i < inText.size(); ++i) {
    const char c = inText[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ':
        out += i == 0 ? "\\s" : " ";
        break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace platform::shell
