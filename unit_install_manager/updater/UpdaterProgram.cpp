// The updater's command line, its single instance, the schedule and the outcome boxes of a
// visible check.
#include "unit_install_manager/updater/SoftwareUpdater.h"
#include "unit_install_manager/updater/UpdaterConstants.h"

#include "platform/sync/Mutexes.h"
#include "vek/CUPDialog.h"
#include "vek/CommandLineParser.h"
#include "vek/MessageBoxParams.h"
#include "vek/Registry.h"
#include "vek/ShowErrorBox.h"

#include <algorithm>
#include <memory>

namespace vek {

namespace {

using namespace platform::dialog;

constexpr int kTryAgain = 23;
constexpr int kTryBrowser = 24;

MBString TranslatedText(const char* inEnglish) {
  const MBString english(inEnglish);
  return english.Translate();
}

MessageBoxParams WithButtons(const std::vector<MBString>& inCaptions) {
  MessageBoxParams params;
  const std::u16string joined = JoinButtonCaptions(inCaptions);
  std::copy(joined.begin(), joined.end(), params.mButtons);
  return params;
}

void ShowInformation(const MBString& inText, const MBString& inTitle) {
  const MessageBoxParams ok = WithButtons({TranslatedText("OK")});
  ShowErrorBox(nullptr, inText.c_str(), inTitle.c_str(), MB_ICONINFORMATION, &ok);
}

enum class Outcome { Finished, Cancelled, NotContacted };

// One pass under the progress dialog. The check runs on a copy that the task owns: a task still
// busy after a cancel is left to finish on its own and must not touch the caller's updater.
Outcome CheckWithProgress(SoftwareUpdater& ioUpdater, const MBString& inTitle) {
  auto pass = std::make_shared<SoftwareUpdater>(ioUpdater);
  const MBString title = inTitle + MBString(" - ") + TranslatedText("Checking...");
  CUPDialog dialog(nullptr, [pass](ProgressThreadData* inData) { return pass->CheckForUpdates(inData); }, 0,
                   title.c_str(), true);
  const int result = dialog.Start();
  if (result >= 0x10000) return Outcome::Cancelled;
  ioUpdater = *pass;  // the task has returned
  return result == CUPDialog::kSucceeded ? Outcome::Finished : Outcome::NotContacted;
}

}  // namespace

int RunSoftwareUpdater(const MBString& inCommandLine, SoftwareUpdater& ioUpdater) {
  platform::sync::Handle mutex;
  bool existed = false;
  platform::sync::CreateMutex(mutex, true, "VekSoftwareUpdater", &existed);
  if (existed) return 0;

  static const char* const kFlags[] = {"-fresh", "-now", "-verbose", nullptr};
  const CommandLineParser parser(inCommandLine, kFlags);
  const bool verbose = parser.HasOption(MBString("-verbose"));
  const bool now = parser.HasOption(MBString("-now"));
  if (parser.HasOption(MBString("-fresh")))
    RegistryDeleteKeyTree(vek::kRegistryCurrentUser, MBString(updater::kUpdatesKey), vek::kRegistryView32);
  ioUpdater.SetImmediateCheck(now);

  const int days = RegistryRead(vek::kRegistryLocalMachine, MBString(updater::kVekKey),
                                MBString("SoftwareUpdateInterval"), vek::kRegistryView32)
                       .AsInt(7);
  if (days == 0) ioUpdater.WriteNextCheckTime(0);
  if (!verbose && !now && !ioUpdater.IsCheckDue()) return 0;

  const MBString title = TranslatedText("Lumora Software Updater");
  const MBString downloadPage(updater::kDownloadPageAddress);
  ioUpdater.TakeCheckTime();
  for (;;) {
    Outcome outcome = Outcome::Finished;
    if (verbose) {
      outcome = CheckWithProgress(ioUpdater, title);
    } else {
      ioUpdater.CheckForUpdates(nullptr);
    }
    if (outcome != Outcome::Cancelled && ioUpdater.WasFound()) {
      ioUpdater.ShowUpdateMessage(ioUpdater.GetDescriptor());
      break;
    }
    if (!verbose) break;
    if (outcome == Outcome::Finished) {
      ShowInformation(TranslatedText("There are no appropriate software updates."), title);
      break;
    }
    if (outcome == Outcome::Cancelled) {
      ShowInformation(TranslatedText("Software checking cancelled on request."), title);
      break;
    }
    const MBString warning =
        TranslatedText(
            "The Vek website could not be contacted. This could be because you are behind a firewall, or "
            "your network is not connected. If you are behind a firewall, please visit ") +
        downloadPage + TranslatedText(" to check for newer versions of your Lumora software.");
    const MessageBoxParams choices =
        WithButtons({TranslatedText("Try Again"), TranslatedText("Try Browser"), TranslatedText("Cancel")});
    const int answer = ShowErrorBox(nullptr, warning.c_str(), title.c_str(), MB_ICONWARNING, &choices);
    if (answer == kTryAgain) continue;
    if (answer == kTryBrowser && !ioUpdater.OpenAddress(ioUpdater.GetBrowserAddress())) {
      ShowInformation(TranslatedText("Your bowser could not be launched. Please visit ") + downloadPage +
                          TranslatedText(" to check for newer versions of your Lumora software."),
                      title);
    }
    break;
  }
  ioUpdater.WriteNextCheckTime(days);
  return 0;
}

}  // namespace vek
