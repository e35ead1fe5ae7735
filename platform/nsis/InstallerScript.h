// A small installer script run through the installer runtime, line by line, stopping at the first
// failure. Words are separated by blanks; a word in quotes may hold blanks, and its quote is one of
// " ' ` (there is no escape: a word holds the other two, so a command line with a quoted program
// goes in single quotes). Empty lines and lines starting with "#" are skipped.
//
//   plugin <path>                        the plug-in that the following calls go to (loaded now)
//   stringsize <n>                       the string size (empties the stack and the variables)
//   var <n> <text>                       sets variable n (0 to 24)
//   language <id>                        sets the language variable ($LANGUAGE, variable 24)
//   call <export> [<argument>...] [-> <word>]
//                                        calls an export; fails when the stack was not left with one
//                                        result, or when the result is not the word
//   copy <from> <to>                     copies a file, overwriting, making the destination's folders
//   regview <32|64>                      the registry view of the following regwrite lines (the
//                                        runtime's default view until one is given)
//   regwrite <HKLM|HKCU> <key> <name> <sz|expand|dword> <value>
//                                        writes a registry value
//   exec <command line> [-> <code>]      runs a program and waits for it; fails when it cannot be
//                                        started or ends with another exit code
//   exec <program> <argument>... [-> <code>]
//                                        the same with the program and each argument a word of its
//                                        own (a program path with blanks cannot be quoted inside a
//                                        command line word)
//
// Paths are Windows-form or POSIX; every call's result is written as "<export>: <result>".
#pragma once

#include "platform/nsis/InstallerRuntime.h"
#include "platform/registry/Registry.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace platform::nsis {

class InstallerScript {
public:
  InstallerScript(InstallerRuntime& inRuntime, std::ostream& inOutput);

  // Runs every line; false at the first failure, whose reason (with the line number) is written to
  // the output and kept in Failure().
  bool Run(std::string_view inScript);
  bool RunLine(std::string_view inLine);

  const std::string& Failure() const { return mFailure; }

  // Splits a line into words; false for an unterminated quote.
  static bool SplitWords(std::string_view inLine, std::vector<std::string>& outWords);

private:
  bool Fail(const std::string& inWhy);
  bool DoCall(const std::vector<std::string>& inWords);
  bool DoCopy(const std::vector<std::string>& inWords);
  bool DoRegWrite(const std::vector<std::string>& inWords);
  bool DoRegView(const std::vector<std::string>& inWords);
  bool DoExec(const std::vector<std::string>& inWords);

  InstallerRuntime& mRuntime;
  std::ostream& mOutput;
  std::string mPlugin;
  std::string mFailure;
  std::optional<registry::View> mView;
};

}  // namespace platform::nsis
