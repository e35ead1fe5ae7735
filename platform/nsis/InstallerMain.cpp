// vek-installer: runs an installer script (InstallerScript.h) with its plug-ins, as the installer
// runtime would. Usage: vek-installer <script file>, or "-" for standard input. Exit code 0 when
// every line succeeded, 1 at the first failure, 2 for a bad command line or an unreadable script.
#include "platform/nsis/InstallerScript.h"
#include "platform/registry/Registry.h"

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vek-installer <script>|-\n";
    return 2;
  }
  std::stringstream text;
  if (std::string(argv[1]) == "-") {
    text << std::cin.rdbuf();
  } else {
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
      std::cerr << "vek-installer: cannot read " << argv[1] << "\n";
      return 2;
    }
    text << file.rdbuf();
  }
  // Installers are 32-bit programs: the registry's 32-bit view is theirs and their plug-ins'.
  platform::registry::SetDefaultView(platform::registry::View::Bits32);
  platform::nsis::InstallerRuntime runtime;
  platform::nsis::InstallerScript script(runtime, std::cout);
  return script.Run(text.str()) ? 0 : 1;
}
