// Any bytes as an installer script: every line is split into words, and the lines that change only
// the runtime and the registry (string size, variables, language, registry view and writes, calls)
// are run, against a machine root of the fuzzer's own. Lines that load plug-ins, copy files or run
// programs are split but not run: what they do is the point of a script, not of its parser.
#include "fuzz/FuzzFolder.h"
#include "platform/nsis/InstallerRuntime.h"
#include "platform/nsis/InstallerScript.h"

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = vek::fuzz::MakeFuzzFolder("installer-script-fuzz");
  setenv("VEK_MACHINE_ROOT", folder.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > (1 << 16)) return 0;
  const std::string_view script(reinterpret_cast<const char*>(inData), inSize);
  platform::nsis::InstallerRuntime runtime;
  std::ostringstream output;
  platform::nsis::InstallerScript runner(runtime, output);
  size_t start = 0;
  while (start <= script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string_view::npos) end = script.size();
    const std::string_view line = script.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> words;
    if (!platform::nsis::InstallerScript::SplitWords(line, words) || words.empty()) continue;
    if (words[0] == "exec" || words[0] == "copy" || words[0] == "plugin") continue;
    runner.RunLine(line);
  }
  return 0;
}
