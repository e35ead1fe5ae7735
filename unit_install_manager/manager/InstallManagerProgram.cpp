#include "InstallManagerProgram.h"

#include "FolderRemoval.h"
#include "LegacyMigration.h"
#include "LoggedRegistry.h"
#include "ProductRegistryRemoval.h"
#include "ProductRemoval.h"
#include "RemovalLog.h"
#include "platform/dialog/Dialog.h"
#include "platform/dl/DynamicLibrary.h"
#include "platform/fs/PathMapping.h"
#include "platform/fs/SpecialFolders.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "platform/shell/ShellExecute.h"
#include "vek/CUPDialog.h"
#include "vek/CommandLineParser.h"
#include "vek/FileUtilities.h"
#include "vek/MessageBoxParams.h"
#include "vek/Registry.h"
#include "vek/ShowErrorBox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vek {

namespace {

namespace dialog = platform::dialog;

constexpr int kDeleteAll = 23;  // the box's first own button

constexpr char kTitle[] = "Lumora Install Manager";
constexpr char kLogPath[] = "C:\\vek-uninstall.log";
constexpr char kLogRule[] = "--------------------------\n";
constexpr char kScriptName[] = "_uninsep.bat";
constexpr char kLanguageFolder[] = "Lumora 3D";

struct Options {
  bool mMigrate = false;
  bool mUninstall = false;
  bool mSelfDelete = false;
  bool mSilent = false;
  bool mS = false;
  bool mSysprep = false;
  bool mLangprep = false;
};

Options ParseOptions(const MBString& inCommandLine) {
  static const char* const kFlags[] = {"-migrate", "-uninstall", "-selfdelete", "-silent", "-s", "-sysprep",
                                       "-langprep", nullptr};
  const CommandLineParser parser(inCommandLine, kFlags);
  Options options;
  options.mMigrate = parser.HasOption(MBString("-migrate"));
  options.mUninstall = parser.HasOption(MBString("-uninstall"));
  options.mSelfDelete = parser.HasOption(MBString("-selfdelete"));
  options.mSilent = parser.HasOption(MBString("-silent"));
  options.mS = parser.HasOption(MBString("-s"));
  options.mSysprep = parser.HasOption(MBString("-sysprep"));
  options.mLangprep = parser.HasOption(MBString("-langprep"));
  return options;
}

MessageBoxParams WithButtons(const std::u16string& inCaptions) {
  MessageBoxParams params;
  std::copy_n(inCaptions.c_str(), std::min<size_t>(inCaptions.size() + 1, MessageBoxParams::kTextSize),
              params.mButtons);
  return params;
}

std::u16string Wide(const std::string& inText) { return platform::registry::ToUtf16(inText); }

std::string ExecutablePath() { return platform::dl::ExecutablePath(); }

std::string FolderOf(const std::string& inPath) {
  const size_t slash = inPath.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : inPath.substr(0, slash);
}

std::string NameOf(const std::string& inPath) { return inPath.substr(inPath.rfind('/') + 1); }

// A path in single quotes for the shell, quotes inside escaped.
std::string Quoted(const std::string& inText) {
  std::string quoted = "'";
  for (char c : inText) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool CopyFileTo(const std::string& inFrom, const std::string& inTo) {
  const int from = ::open(inFrom.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  ::unlink(inTo.c_str());
  const int to = ::open(inTo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  bool ok = to >= 0;
  char buffer[65536];
  while (ok) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got == 0) break;
    ok = got > 0 && ::write(to, buffer, size_t(got)) == got;
  }
  if (to >= 0) ok = ::close(to) == 0 && ok;
  ::close(from);
  if (!ok) ::unlink(inTo.c_str());
  return ok;
}

// A folder only this user may use, made afresh in the temporary folder: nobody else can put a
// program or a library where the elevated copy runs.
std::string MakePrivateFolder(const std::string& inTemporary) {
  std::string pattern = inTemporary;
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += std::string("/") + kPrivateFolderPrefix + "XXXXXX";
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back(0);
  return ::mkdtemp(text.data()) ? std::string(text.data()) : std::string();
}

// Whether a folder is one the first run made: named so, in a folder, this user's and closed to others.
bool IsPrivateFolder(const std::string& inFolder) {
  if (NameOf(inFolder).rfind(kPrivateFolderPrefix, 0) != 0) return false;
  struct stat info;
  return ::lstat(inFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

void WriteLogHeader() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::tzset();
  ::localtime_r(&now, &local);
  RemovalLog::Get().Write(kLogRule);
  RemovalLog::Get().Printf("%s\n", LogTimeStamp(local, ::timezone).c_str());
  RemovalLog::Get().Write(kLogRule);
}

int FirstRun(const Options& inOptions) {
  const std::string program = ExecutablePath();
  const std::string temporary = TemporaryFolder();
  if (temporary.empty()) {
    const MessageBoxParams ok = WithButtons(u"OK\n");
    ShowErrorBox(nullptr, u"You must have a TMP/TEMP environment variable.", u"Lumora Install Manager - Error",
                 dialog::MB_ICONINFORMATION, &ok);
    return 1;
  }
  const std::string folder = MakePrivateFolder(temporary);
  const std::string copy = folder + "/" + NameOf(program);
  if (!folder.empty()) {
    CopyFileTo(program, copy);
    // The copy shows its dialogs with the module this program would load.
    if (const std::string module = dialog::DisplayModulePath(); !module.empty())
      CopyFileTo(module, folder + "/" + NameOf(module));
  }
  char arguments[512];
  std::snprintf(arguments, sizeof arguments, "%s %s %s %s %s -selfdelete", inOptions.mMigrate ? "-migrate" : "",
                inOptions.mUninstall ? "-uninstall" : "",
                inOptions.mS ? "-s" : inOptions.mSilent ? "-silent" : "", inOptions.mSysprep ? "-sysprep" : "",
                inOptions.mLangprep ? "-langprep" : "");
  platform::shell::ShellExecuteW(nullptr, nullptr, Wide(copy).c_str(), Wide(arguments).c_str(), Wide(folder).c_str(),
                                 platform::shell::SW_SHOWNORMAL);
  return 0;
}

bool Confirmed(const Options& inOptions) {
  const MessageBoxParams choices = WithButtons(u"Delete All\nQuit\n");
  const char16_t* text = inOptions.mSysprep ? u"Delete all Lumora software, settings and fonts?"
                                            : u"Delete all Lumora software and settings?";
  return ShowErrorBox(nullptr, text, u"Lumora Install Manager", dialog::MB_ICONQUESTION | dialog::MB_DEFBUTTON2,
                      &choices) == kDeleteAll;
}

void RemoveWithProgress(bool inSysprep, bool inRestartSentence) {
  const MBString title = MBString(kTitle) + MBString(" - ") + MBString("Uninstalling") + MBString("...");
  CUPDialog progress(nullptr, [inSysprep](ProgressThreadData* inData) { return RemoveProduct(inData, inSysprep); }, 0,
                     title.GetWide().c_str(), false);
  if (progress.Start() != CUPDialog::kSucceeded) return;
  std::u16string text = u"All Lumora software and settings have now been deleted";
  if (inRestartSentence) text += u". " + std::u16string(u"Please restart Windows prior to reinstalling Lumora software.");
  const MBString caption = MBString(kTitle) + MBString(" - ") + MBString("Finished");
  const MessageBoxParams ok = WithButtons(u"OK\n");
  ShowErrorBox(nullptr, text.c_str(), caption.GetWide().c_str(), dialog::MB_ICONINFORMATION, &ok);
}

}  // namespace

bool CanWriteMachineRegistry() {
  if (!RegistryWriteString(kRegistryMachine, MBString("SOFTWARE\\vekcheck"), MBString("blah"), kRegistryView32))
    return false;
  RegistryDeleteValue(MBString("SOFTWARE"), MBString("vekcheck"), kRegistryMachine, kRegistryView32);
  return true;
}

std::string LogTimeStamp(const std::tm& inLocal, long inWestSeconds) {
  char text[64];
  const int date = (inLocal.tm_year + 1900) * 10000 + (inLocal.tm_mon + 1) * 100 + inLocal.tm_mday;
  if (inWestSeconds == 0) {
    std::snprintf(text, sizeof text, "%d %02d:%02d:%02d GMT", date, inLocal.tm_hour, inLocal.tm_min, inLocal.tm_sec);
  } else {
    const long minutes = (inWestSeconds < 0 ? -inWestSeconds : inWestSeconds) / 60;
    std::snprintf(text, sizeof text, "%d %02d:%02d:%02d GMT%c%02ld%02ld", date, inLocal.tm_hour, inLocal.tm_min,
                  inLocal.tm_sec, inWestSeconds > 0 ? '-' : '+', minutes / 60, minutes % 60);
  }
  return text;
}

std::string TemporaryFolder() {
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value && *value) return platform::fs::ToNativePath(value);
  }
  return "/tmp";
}

bool WriteSelfDeleteBatch() {
  const std::string program = ExecutablePath();
  const std::string folder = FolderOf(program);
  const bool isCopy = IsPrivateFolder(folder);
  // The copy's own folder holds the script; a program run by hand gets a private folder for it.
  const std::string scriptFolder = isCopy ? folder : MakePrivateFolder(TemporaryFolder());
  if (scriptFolder.empty()) return false;
  const std::string script = scriptFolder + "/" + kScriptName;

  // The program may still be running when the script starts: it is deleted until it is gone (for
  // at most a minute), then its folder goes when empty, then the script and its folder.
  std::string text = "#!/bin/sh\nn=0\nwhile [ -e " + Quoted(program) + " ] && [ $n -lt 600 ]; do\n  rm -f " +
                     Quoted(program) + "\n  [ -e " + Quoted(program) + " ] && sleep 0.1\n  n=$((n+1))\ndone\n";
  if (isCopy) {
    if (const std::string module = dialog::DisplayModulePath();
        !module.empty() && FolderOf(module) == folder)
      text += "rm -f " + Quoted(module) + "\n";
  }
  text += "rm -f " + Quoted(script) + "\nrmdir " + Quoted(folder) + " 2>/dev/null\n";
  if (scriptFolder != folder) text += "rmdir " + Quoted(scriptFolder) + " 2>/dev/null\n";
  text += "exit 0\n";

  ::unlink(script.c_str());
  const int fd = ::open(script.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  if (::close(fd) != 0 || !written) {
    ::unlink(script.c_str());
    return false;
  }
  platform::shell::ShellExecuteW(nullptr, u"open", Wide(script).c_str(), nullptr, nullptr, platform::shell::SW_HIDE);
  return true;
}

int InstallManagerMain(const MBString& inCommandLine) {
  // A 32-bit program of the family: its registry is the 32-bit view.
  platform::registry::SetDefaultView(platform::registry::View::Bits32);
  if (!CanWriteMachineRegistry()) {
    dialog::MessageBoxW(nullptr, u"You must have Administrator privileges to perform this task.",
                        u"Lumora Install Manager - Error", dialog::MB_OK | dialog::MB_ICONINFORMATION);
    return 1;
  }
  Options options = ParseOptions(inCommandLine);
  const bool restartSentence = RegistryRead(kRegistryMachine, MBString("Software\\Vek"),
                                            MBString("ShowRestartMessageAfterUninstall"), kRegistryView32)
                                   .AsInt(0) != 0;

  if (!options.mSelfDelete) return FirstRun(options);

  bool confirm = true;
  if (!options.mUninstall && !options.mSysprep) {
    if (options.mMigrate || options.mLangprep)
      confirm = false;
    else
      options.mUninstall = true;
  }
  if (confirm && !options.mS && !Confirmed(options)) return 1;

  if (std::getenv("VEK_NO_HANDLE_EXCEPTION")) {
    if (RemovalLog::Get().Open(kLogPath)) WriteLogHeader();
  }
  if (options.mMigrate) {
    RemovePublisherUninstallEntries();
    MigrateLegacyUnits();
  }
  if (options.mLangprep) {
    for (const int csidl : {platform::fs::CSIDL_COMMON_PROGRAMS, platform::fs::CSIDL_PROGRAMS})
      RemoveFolderLogged(GetSpecialFolder(csidl) + MBString(kLanguageFolder), false, true, 5);
    DeleteRegValueLogged(kRegistryMachine, MBString("SOFTWARE\\Vek"), MBString("LanguageOverride"));
  }
  if (options.mUninstall || options.mSysprep) {
    if (options.mSilent || options.mS)
      RemoveProduct(nullptr, options.mSysprep);
    else
      RemoveWithProgress(options.mSysprep, restartSentence);
  }
  RemovalLog::Get().Close();
  WriteSelfDeleteBatch();
  return 0;
}

}  // namespace vek
