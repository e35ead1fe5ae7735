#include "platform/dialog/HeadlessScript.h"

#include "platform/dialog/Backend.h"

#include <cctype>
#include <charconv>

namespace platform::dialog {

namespace {

bool IsBlank(char inChar) { return inChar == ' ' || inChar == '\t' || inChar == '\r'; }

bool ReadNumber(const std::string& inText, int64_t inMin, int64_t inMax, int64_t& outValue) {
  if (inText.empty()) return false;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(inText.data(), inText.data() + inText.size(), value);
  if (error != std::errc() || end != inText.data() + inText.size() || value < inMin || value > inMax) return false;
  outValue = value;
  return true;
}

// One token: key, operator ("", "=" or "~=") and value. False with a reason for a malformed one.
bool ReadToken(std::string_view inLine, size_t& ioPos, std::string& outKey, std::string& outOp, std::string& outValue,
               std::string& outWhy) {
  outKey.clear();
  outOp.clear();
  outValue.clear();
  while (ioPos < inLine.size() && !IsBlank(inLine[ioPos]) && inLine[ioPos] != '=' && inLine[ioPos] != '~') {
    outKey += inLine[ioPos++];
  }
  if (ioPos < inLine.size() && inLine[ioPos] == '~') {
    if (ioPos + 1 >= inLine.size() || inLine[ioPos + 1] != '=') {
      outWhy = "\"~\" without \"=\"";
      return false;
    }
    outOp = "~=";
    ioPos += 2;
  } else if (ioPos < inLine.size() && inLine[ioPos] == '=') {
    outOp = "=";
    ++ioPos;
  }
  if (outOp.empty()) return true;
  if (ioPos < inLine.size() && inLine[ioPos] == '"') {
    ++ioPos;
    for (;;) {
      if (ioPos >= inLine.size()) {
        outWhy = "unterminated quote";
        return false;
      }
      char c = inLine[ioPos++];
      if (c == '"') break;
      if (c == '\\') {
        if (ioPos >= inLine.size()) {
          outWhy = "unterminated quote";
          return false;
        }
        c = inLine[ioPos++];
      }
      outValue += c;
    }
    if (ioPos < inLine.size() && !IsBlank(inLine[ioPos])) {
      outWhy = "text after a closing quote";
      return false;
    }
  } else {
    while (ioPos < inLine.size() && !IsBlank(inLine[ioPos])) outValue += inLine[ioPos++];
  }
  return true;
}

bool ReadLine(std::string_view inLine, ScriptLine& outLine, std::string& outWhy) {
  size_t pos = 0;
  bool haveKind = false;
  while (true) {
    while (pos < inLine.size() && IsBlank(inLine[pos])) ++pos;
    if (pos >= inLine.size()) break;
    std::string key, op, value;
    if (!ReadToken(inLine, pos, key, op, value, outWhy)) return false;
    if (key.empty()) {
      outWhy = "empty name";
      return false;
    }
    if (!haveKind) {
      if (!op.empty()) {
        outWhy = "a line starts with the kind of dialog";
        return false;
      }
      outLine.mKind = key;
      haveKind = true;
      continue;
    }
    ScriptStep step;
    int64_t number = 0;
    if (key == "caption" && op == "=") {
      outLine.mCaptionIs = value;
      continue;
    }
    if (key == "caption" && op == "~=") {
      outLine.mCaptionHas = value;
      continue;
    }
    if (key == "text" && op == "~=") {
      outLine.mTextHas = value;
      continue;
    }
    if (op == "~=") {
      outWhy = "\"~=\" only with caption or text";
      return false;
    }
    if ((key == "press" || key == "check") && op == "=" && ReadNumber(value, 0, 0xFFFF, number)) {
      step.mKind = key == "press" ? ScriptStep::Kind::Press : ScriptStep::Kind::Check;
      step.mNumber = number;
    } else if (key == "key" && op == "=" && ParseKeyName(value, step.mKey, step.mModifiers)) {
      step.mKind = ScriptStep::Kind::Key;
      step.mText = value;
    } else if (key == "close" && op.empty()) {
      step.mKind = ScriptStep::Kind::Close;
    } else if (key == "click" && op.empty()) {
      step.mKind = ScriptStep::Kind::Click;
    } else if (key == "quit" && (op.empty() || ReadNumber(value, INT32_MIN, INT32_MAX, number))) {
      step.mKind = ScriptStep::Kind::Quit;
      step.mNumber = number;
    } else if (key == "wait" && op == "=" && ReadNumber(value, 0, 86400000, number)) {
      step.mKind = ScriptStep::Kind::Wait;
      step.mNumber = number;
    } else if (key == "progress" && op == "=" && ReadNumber(value, 0, 0xFFFF, number)) {
      step.mKind = ScriptStep::Kind::Progress;
      step.mNumber = number;
    } else if (key == "path" && op == "=" && !value.empty()) {
      step.mKind = ScriptStep::Kind::Path;
      step.mText = value;
    } else if (key == "cancel" && op.empty()) {
      step.mKind = ScriptStep::Kind::Cancel;
    } else {
      outWhy = "unknown or malformed step \"" + key + "\"";
      return false;
    }
    outLine.mSteps.push_back(step);
  }
  return haveKind;
}

}  // namespace

bool ParseKeyName(std::string_view inName, int& outKey, uint8_t& outModifiers) {
  outModifiers = 0;
  for (;;) {
    if (inName.substr(0, 5) == "Ctrl+") {
      outModifiers |= kModControl;
      inName.remove_prefix(5);
    } else if (inName.substr(0, 6) == "Shift+") {
      outModifiers |= kModShift;
      inName.remove_prefix(6);
    } else {
      break;
    }
  }
  struct Named {
    const char* mName;
    int mKey;
  };
  static const Named kNames[] = {{"Escape", VK_ESCAPE}, {"Enter", VK_RETURN}, {"Return", VK_RETURN},
                                 {"Space", VK_SPACE},   {"Tab", VK_TAB},      {"Left", VK_LEFT},
                                 {"Right", VK_RIGHT},   {"Up", VK_UP},        {"Down", VK_DOWN},
                                 {"Backspace", VK_BACK}};
  for (const auto& named : kNames) {
    if (inName == named.mName) {
      outKey = named.mKey;
      return true;
    }
  }
  if (inName.size() == 1 && std::isalnum(static_cast<unsigned char>(inName[0]))) {
    outKey = std::toupper(static_cast<unsigned char>(inName[0]));
    return true;
  }
  return false;
}

std::vector<ScriptLine> ParseScript(std::string_view inText, std::vector<std::pair<int, std::string>>& outErrors) {
  std::vector<ScriptLine> lines;
  int number = 0;
  while (!inText.empty()) {
    const size_t end = inText.find('\n');
    std::string_view line = inText.substr(0, end);
    inText = end == std::string_view::npos ? std::string_view() : inText.substr(end + 1);
    ++number;
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') continue;
    ScriptLine parsed;
    parsed.mLineNumber = number;
    std::string why;
    if (ReadLine(line.substr(first), parsed, why)) {
      lines.push_back(std::move(parsed));
    } else {
      outErrors.emplace_back(number, why.empty() ? "empty line" : why);
    }
  }
  return lines;
}

}  // namespace platform::dialog
