// Turns a program's command line into declared flags, valued options, further options read from
// options files, and plain arguments. Option names include their leading "-" ("-install"). The
// parser never fails: malformed or missing pieces become arguments or are dropped.
#pragma once

#include "vek/MBString.h"

#include <map>
#include <vector>

namespace vek {

class CommandLineParser {
public:
  // One row of a valued-option table; a null name ends the table.
  struct ValuedOption {
    const char* name;
    int count;
  };

  // Flag names: a null-terminated list of UTF-8 texts (null: no flags). Valued options: a table
  // (null: none). An empty options-file extension (compared with the lower-cased extension of a
  // token, without its dot) turns options files off.
  CommandLineParser(const MBString& inCommandLine, const char* const* inFlagNames = nullptr,
                    const MBString& inOptionsFileExtension = MBString(), const ValuedOption* inValuedOptions = nullptr);
  virtual ~CommandLineParser();

  // A program's arguments as a command line this parser reads back into the same arguments: each
  // in quotes, its own quotes dropped, since the parser has no escape for them.
  static MBString FromArguments(int inArgc, char** inArgv);

  void SetFlagOptions(const char* const* inFlagNames);
  void SetValuedOptions(const ValuedOption* inValuedOptions);
  void Parse(const MBString& inOptionsFileExtension);

  // The next token at or after inStart: false when only white space is left. Quoted tokens run to
  // the next double quote and lose their quotes; there is no escape character.
  bool NextToken(MBString& outToken, int inStart);

  // The flag's state; false for a name that is not a declared flag.
  bool HasOption(const MBString& inName) const;
  // How many times declared flags were given.
  int GetOptionCount() const { return mFlagCount; }

  const MBString& GetCommandLine() const { return mCommandLine; }
  const MBString& GetProgram() const { return mProgram; }
  const std::vector<MBString>& GetTokens() const { return mTokens; }
  // One value per option name: the first of an undeclared option on the command line, the last
  // assignment of an options file.
  bool HasValue(const MBString& inName) const { return mValues.count(inName) != 0; }
  MBString GetValue(const MBString& inName, const MBString& inDefault = MBString()) const;
  // The same, as a found flag and a copy.
  bool GetOption(const MBString& inName, MBString& outValue) const;
  const std::map<MBString, MBString>& GetValues() const { return mValues; }
  // Every value given for an option name, in order.
  std::vector<MBString> GetAllValues(const MBString& inName) const;
  const std::map<MBString, std::vector<MBString>>& GetAllValuesMap() const { return mAllValues; }
  const std::map<MBString, bool>& GetFlags() const { return mFlags; }
  const std::map<MBString, int>& GetArities() const { return mArities; }
  // Names of "set" lines of options files that are not declared flags (without the "-").
  const std::vector<MBString>& GetUndeclaredSetNames() const { return mUndeclaredSetNames; }
  const std::vector<MBString>& GetArguments() const { return mArguments; }
  int GetArgumentCount() const { return static_cast<int>(mArguments.size()); }
  // The argument at an index, or the default when there is none.
  MBString GetArgument(int inIndex, const MBString& inDefault = MBString()) const;

protected:
  // Reads one options file; stops quietly at a file that does not open or a failed read.
  void ReadOptionsFile(const MBString& inPath);

private:
  MBString mCommandLine;
  int mPosition = 0;
  MBString mProgram;
  std::vector<MBString> mTokens;
  std::map<MBString, MBString> mValues;
  std::map<MBString, bool> mFlags;
  int mFlagCount = 0;
  std::map<MBString, std::vector<MBString>> mAllValues;
  std::map<MBString, int> mArities;
  std::vector<MBString> mUndeclaredSetNames;
  std::vector<MBString> mArguments;
};

}  // namespace vek
