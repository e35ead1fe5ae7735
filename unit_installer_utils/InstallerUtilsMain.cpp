// VekInstallerUtils: installs, updates and uninstalls the virtual camera's driver package and
// device node. No window: the trace goes to the debugger output and the outcome is the exit code.
//   VekInstallerUtils InstallOrUpdateDriver INF HARDWARE-ID SERVICE CATALOG
//   VekInstallerUtils UninstallDriver HARDWARE-ID SERVICE CATALOG
#include "unit_installer_utils/DriverSequences.h"
#include "vek/CommandLineParser.h"

#include <string>

namespace {

bool SameVerb(const vek::MBString& inWord, const char16_t* inVerb) {
  const std::u16string& word = inWord.GetWide();
  const std::u16string_view verb(inVerb);
  if (word.size() != verb.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    if (lower(word[i]) != lower(verb[i])) return false;
  }
  return true;
}

}  // namespace

int main(int inArgc, char** inArgv) {
  const vek::CommandLineParser parser(vek::CommandLineParser::FromArguments(inArgc, inArgv));
  const int count = parser.GetArgumentCount();
  const vek::MBString verb = parser.GetArgument(0, vek::MBString());
  auto argument = [&parser](int inIndex) { return parser.GetArgument(inIndex, vek::MBString()).GetWide(); };
  if (SameVerb(verb, u"InstallOrUpdateDriver") && count == 5) {
    return vek::InstallOrUpdateDriverSequence(argument(1), argument(2), argument(3), argument(4));
  }
  if (SameVerb(verb, u"UninstallDriver") && count == 4) {
    return vek::UninstallDriverSequence(argument(1), argument(2), argument(3));
  }
  return -1;
}
