#include "unit_install_manager/launcher/Launcher.h"

#include "platform/shell/ShellExecute.h"
#include "vek/CommandLineParser.h"
#include "vek/FamilyConstants.h"
#include "vek/Launch.h"
#include "vek/OpenURL.h"
#include "vek/Partner.h"
#include "vek/Path.h"
#include "vek/WindowsVersion.h"

#include <unistd.h>

namespace vek {

namespace {

// Windows Vista: the first level on which an administrator's programs run elevated.
constexpr int kLevelVista = 17;
constexpr const char* kPartnerWords[] = {"norvalis", "pelmo", "zorivuze", "zodevevo", "divoderev",
                                         "vavodozev", "obrin", "urvo", "jusk"};

}  // namespace

bool IsAdministrator() { return geteuid() == 0; }

const char* PartnerWord(int inIndex) {
  return inIndex >= 1 && inIndex <= 9 ? kPartnerWords[inIndex - 1] : nullptr;
}

MBString PartnerRedirect(const MBString& inTarget) {
  const char* word = PartnerWord(ReadPartnerIndex());
  if (!word) return inTarget;
  return MBString(kPartnerPagePrefix) + word + "/url=" + inTarget;
}

int RunLauncher(const MBString& inCommandLine) {
  static const char* const kFlags[] = {"-trans", "-runningAsDesktop", nullptr};
  const CommandLineParser parser(inCommandLine, kFlags);

  if (!parser.HasOption(MBString("-runningAsDesktop")) && ProcessWindowsVersion().IsAtLeast(kLevelVista) &&
      IsAdministrator()) {
    // The copy carries the marker, so it never relaunches in turn.
    const MBString copy = inCommandLine + " -runningAsDesktop";
    int code = 1;
    return WaitForProcessExit(nullptr, &copy, nullptr, &code) ? code : 1;
  }

  MBString value;
  if (parser.GetOption(MBString("-smartlaunch"), value) && !value.IsEmpty()) return RunSmartLaunch(value) ? 0 : 1;

  if (parser.GetOption(MBString("-shellexecute"), value) && !value.IsEmpty()) {
    MBString target = value;
    if (parser.HasOption(MBString("-trans"))) target = TranslateMarkedText(target);
    if (Path(target, MBString("."), Path::kDefaultKind, true).IsLocator()) target = PartnerRedirect(target);
    // Success only when the shell opened it, so that a caller can still try its other ways.
    const intptr_t result = platform::shell::ShellExecuteW(nullptr, u"open", target.c_str(), nullptr, nullptr,
                                                           platform::shell::SW_SHOWNORMAL);
    return result > 32 ? 0 : 1;
  }
  return 1;
}

}  // namespace vek
