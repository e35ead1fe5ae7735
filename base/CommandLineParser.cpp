#include "vek/CommandLineParser.h"

#include "vek/CTextFileRead.h"
#include "vek/Path.h"

namespace vek {
namespace {

// The wide white-space class of the runtime library.
bool IsWideSpace(char16_t inUnit) {
  return (inUnit >= 0x09 && inUnit <= 0x0D) || inUnit == 0x20 || inUnit == 0x85 || inUnit == 0xA0 ||
         inUnit == 0x1680 || (inUnit >= 0x2000 && inUnit <= 0x200A) || inUnit == 0x2028 || inUnit == 0x2029 ||
         inUnit == 0x202F || inUnit == 0x205F || inUnit == 0x3000;
}

bool StartsWith(const MBString& inText, const char16_t* inPrefix) {
  const std::u16string_view prefix(inPrefix);
  return inText.GetWide().compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

CommandLineParser::CommandLineParser(const MBString& inCommandLine, const char* const* inFlagNames,
                                     const MBString& inOptionsFileExtension, const ValuedOption* inValuedOptions)
    : mCommandLine(inCommandLine) {
  SetFlagOptions(inFlagNames);
  SetValuedOptions(inValuedOptions);
  Parse(inOptionsFileExtension);
}

CommandLineParser::~CommandLineParser() = default;

void CommandLineParser::SetFlagOptions(const char* const* inFlagNames) {
  mFlags.clear();
  mFlagCount = 0;
  for (const char* const* name = inFlagNames; name && *name; ++name) mFlags[MBString(*name)] = false;
}

MBString CommandLineParser::FromArguments(int inArgc, char** inArgv) {
  std::string line;
  for (int i = 0; i < inArgc; ++i) {
    if (i) line += ' ';
    line += '"';
    for (const char* c = inArgv[i]; *c; ++c) {
      if (*c != '"') line += *c;
    }
    line += '"';
  }
  return MBString(line);
}

void CommandLineParser::SetValuedOptions(const ValuedOption* inValuedOptions) {
  mAllValues.clear();
  mArities.clear();
  for (const ValuedOption* row = inValuedOptions; row && row->name; ++row) mArities[MBString(row->name)] = row->count;
}

bool CommandLineParser::NextToken(MBString& outToken, int inStart) {
  const std::u16string& text = mCommandLine.GetWide();
  size_t position = inStart < 0 ? 0 : static_cast<size_t>(inStart);
  while (position < text.size() && IsWideSpace(text[position])) ++position;
  if (position >= text.size()) {
    mPosition = static_cast<int>(text.size());
    return false;
  }
  if (text[position] == u'"') {
    const size_t start = position + 1;
    const size_t close = text.find(u'"', start);
    const size_t end = close == std::u16string::npos ? text.size() : close;
    outToken = MBString(text.substr(start, end - start));
    mPosition = static_cast<int>(close == std::u16string::npos ? text.size() : close + 1);
    return true;
  }
  size_t end = position;
  while (end < text.size() && !IsWideSpace(text[end])) ++end;
  outToken = MBString(text.substr(position, end - position));
  mPosition = static_cast<int>(end);
  return true;
}

void CommandLineParser::Parse(const MBString& inOptionsFileExtension) {
  mPosition = 0;
  MBString token;
  if (NextToken(token, mPosition)) {
    mProgram = token;
    while (NextToken(token, mPosition)) mTokens.push_back(token);
  }
  for (size_t i = 0; i < mTokens.size(); ++i) {
    const MBString& current = mTokens[i];
    if (!inOptionsFileExtension.IsEmpty()) {
      Path path(current);
      path.MakeAbsoluteFromCurrent();
      if (path.GetParts(kPathExtension | kPathLowerCase) == inOptionsFileExtension && path.Exists()) {
        if (path.IsAbsolute()) path.SetCurrentDirectory();
        ReadOptionsFile(path.GetText());
        continue;
      }
    }
    if (auto flag = mFlags.find(current); flag != mFlags.end()) {
      flag->second = true;
      ++mFlagCount;
      continue;
    }
    if (auto arity = mArities.find(current); arity != mArities.end()) {
      std::vector<MBString>& values = mAllValues[current];
      for (int taken = 0; taken < arity->second && i + 1 < mTokens.size(); ++taken) values.push_back(mTokens[++i]);
      continue;
    }
    if (StartsWith(current, u"-") && i + 1 < mTokens.size()) {
      const MBString& value = mTokens[++i];
      mAllValues[current].push_back(value);
      mValues.emplace(current, value);  // the first value stays
      continue;
    }
    mArguments.push_back(current);
  }
}

void CommandLineParser::ReadOptionsFile(const MBString& inPath) {
  try {
    CTextFileRead reader(inPath);
    MBString line;
    while (reader.ReadLine(line)) {
      line.Trim();
      if (line.IsEmpty() || line[0] == u'#') continue;
      const int equals = line.Find(MBString(u'='));
      if (equals >= 0) {
        MBString name = line.Mid(0, static_cast<size_t>(equals));
        MBString value = line.Mid(static_cast<size_t>(equals) + 1);
        name.Trim();
        value.Trim();
        const MBString option = MBString(u'-') + name;
        mAllValues[option].push_back(value);
        mValues[option] = value;
      } else if (StartsWith(line, u"set ")) {
        MBString name = line.Mid(4);
        name.Trim();
        if (auto flag = mFlags.find(MBString(u'-') + name); flag != mFlags.end()) {
          flag->second = true;
          ++mFlagCount;
        } else {
          mUndeclaredSetNames.push_back(name);
        }
      } else {
        mArguments.push_back(line);
      }
    }
  } catch (const CTextFileException&) {
    // A read failure ends the file quietly: what was read so far stays.
  }
}

bool CommandLineParser::HasOption(const MBString& inName) const {
  const auto flag = mFlags.find(inName);
  return flag != mFlags.end() && flag->second;
}

MBString CommandLineParser::GetValue(const MBString& inName, const MBString& inDefault) const {
  const auto value = mValues.find(inName);
  return value == mValues.end() ? inDefault : value->second;
}

bool CommandLineParser::GetOption(const MBString& inName, MBString& outValue) const {
  const auto value = mValues.find(inName);
  if (value == mValues.end()) return false;
  outValue = value->second;
  return true;
}

MBString CommandLineParser::GetArgument(int inIndex, const MBString& inDefault) const {
  return inIndex >= 0 && inIndex < GetArgumentCount() ? mArguments[static_cast<size_t>(inIndex)] : inDefault;
}

std::vector<MBString> CommandLineParser::GetAllValues(const MBString& inName) const {
  const auto values = mAllValues.find(inName);
  return values == mAllValues.end() ? std::vector<MBString>() : values->second;
}

}  // namespace vek
