#include "ProductRemoval.h"

#include "FolderRemoval.h"
#include "ProductFolders.h"
#include "ProductRegistryRemoval.h"
#include "platform/display/Display.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/FindFiles.h"
#include "platform/fs/SpecialFolders.h"
#include "platform/registry/WideText.h"
#include "unit_installer_utils/DriverSequences.h"
#include "vek/FileUtilities.h"
#include "vek/Registry.h"
#include "vek/ServiceHelpers.h"

#include <string>
#include <vector>

namespace vek {

namespace {

namespace fs = platform::fs;

constexpr int kRetries = 5;
constexpr int kClosePasses = 500;

constexpr char16_t kPanelClass[] = u"TLumoraControlPanelMainForm";
constexpr char16_t kPanelTitle[] = u"Lumora Control Panel";
constexpr char16_t kShutDownMessage[] = u"ShutDownControlPanel";
// The older family service program (no ".exe" on this platform).
constexpr char kLegacyServiceProgram[] = "LumoraService";
constexpr char16_t kCameraService[] = u"LumoraVistaroService";
constexpr char16_t kHardwareId[] = u"SW\\{9E2DBAE3-C2E9-4F7C-AFA9-8DD49AC92626}";
constexpr char16_t kCatalog[] = u"LumoraVistaro.cat";

constexpr const char* kStartMenuFolders[] = {"Vek", "Lumora 3D", "Lumora", "Games\\Lumora 3D"};
constexpr const char* kKeptSharedFolders[] = {"LumoraGames", "LumoraCaptures"};
constexpr const char* kFonts[] = {"LCDM2B__.TTF", "LCDM2L__.TTF", "LCDM2N__.TTF", "LCDM2U__.TTF",
                                  "LCDMB___.TTF", "LCDML___.TTF", "LCDMN___.TTF", "LCDMU___.TTF"};

MBString Folder(int inCsidl) { return GetSpecialFolder(inCsidl); }

std::string WithSeparator(std::string inFolder) {
  if (!inFolder.empty() && inFolder.back() != '\\' && inFolder.back() != '/') inFolder += '\\';
  return inFolder;
}

bool FileThere(const std::string& inPath) { return fs::FileExists(fs::NativePathIgnoringCase(inPath)); }

// The files of a folder whose names match a pattern, as the folder's text followed by the name.
void AddMatches(int inCsidl, const char* inPattern, std::vector<MBString>& ioFiles) {
  const MBString folder = Folder(inCsidl);
  std::string native = fs::NativePathIgnoringCase(folder.ToUTF8());
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  std::vector<fs::FindEntry> entries;
  if (!fs::FindFiles(native + "/" + inPattern, entries)) return;
  for (const auto& entry : entries) {
    if (!entry.isDirectory) ioFiles.push_back(folder + MBString(entry.name));
  }
}

bool StopRequested(ProgressThreadData* inData) { return inData && inData->mStopRequested.load(); }

void Announce(ProgressThreadData* inData, const RemovalStage& inStage) {
  if (inData) inData->SetProgress(MBString(inStage.mText).GetWide().c_str(), inStage.mPosition);
}

}  // namespace

WindowCalls DesktopWindowCalls() {
  WindowCalls calls;
  calls.mFind = [](const char16_t* inClassName, const char16_t* inTitle) -> void* {
    return platform::display::FindWindowW(inClassName, inTitle);
  };
  calls.mRegisterMessage = [](const char16_t* inName) -> unsigned {
    return platform::display::RegisterWindowMessageW(inName);
  };
  calls.mSend = [](void* inWindow, unsigned inMessage) {
    platform::display::SendMessageW(static_cast<platform::display::HWND>(inWindow), inMessage, 0, 0);
  };
  return calls;
}

void CloseControlPanel(const WindowCalls& inCalls) {
  void* window = inCalls.mFind(kPanelClass, kPanelTitle);
  if (!window) return;
  const unsigned message = inCalls.mRegisterMessage(kShutDownMessage);
  inCalls.mSend(window, message);
  for (int pass = 0; pass < kClosePasses; ++pass) {
    void* now = inCalls.mFind(kPanelClass, kPanelTitle);
    if (!now) {
      Sleep(100);
      return;
    }
    if (now == window) {
      Sleep(10);
    } else {
      // Another window of the program: ask it too, and give it the whole count.
      inCalls.mSend(now, message);
      window = now;
      pass = -1;
    }
  }
}

void RunLegacyServiceRemoval() {
  const std::string folders[] = {
      RegistryGetString(kRegistryMachine, MBString("SOFTWARE\\Vek\\InstallCommon"), false, kRegistryView32),
      RegistryGetString(kRegistryMachine, MBString("Software\\Vek\\Installed\\Unit\\oem-service\\InstallDir"), false,
                        kRegistryView32),
      "C:\\Program Files\\Vek\\Lumora\\Common",
  };
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const std::string program = WithSeparator(folder) + kLegacyServiceProgram;
    if (!FileThere(program)) continue;
    // Started with no descriptor of ours but the standard three.
    const std::string native = fs::NativePathIgnoringCase(program);
    int exitCode = 0;
    RunProcessAndWait(platform::registry::ToUtf16("\"" + native + "\" -u"), exitCode);
    return;
  }
}

void RemoveProductFiles(bool inSysprep) {
  for (const MBString& folder : CollectProductFolders()) RemoveFolderLogged(folder, false, true, kRetries);

  for (const char* name : kStartMenuFolders) {
    for (const int csidl : {fs::CSIDL_COMMON_PROGRAMS, fs::CSIDL_PROGRAMS})
      RemoveFolderLogged(Folder(csidl) + MBString(name), false, true, kRetries);
  }

  const MBString shared = Folder(fs::CSIDL_COMMON_APPDATA) + MBString("Vek");
  if (inSysprep) {
    RemoveFolderLogged(shared, false, true, kRetries);
  } else {
    std::vector<fs::FindEntry> entries;
    fs::FindFiles(fs::NativePathIgnoringCase(shared.ToUTF8()) + "/*", entries);
    for (const auto& entry : entries) {
      if (!entry.isDirectory || entry.name == "." || entry.name == "..") continue;
      const MBString name(entry.name);
      bool kept = false;
      for (const char* keep : kKeptSharedFolders) kept = kept || name.IsEqual(MBString(keep), true);
      if (!kept) RemoveFolderLogged(shared + MBString(u'\\') + name, false, true, kRetries);
    }
    // Empty user data folders go too.
    RemoveFolderLogged(shared, true, true, 0);
  }

  std::vector<MBString> files;
  files.push_back(Folder(fs::CSIDL_DESKTOPDIRECTORY) + MBString("Vek Lost And Found.lnk"));
  files.push_back(Folder(fs::CSIDL_STARTUP) + MBString("Lumora Control Panel.lnk"));
  files.push_back(Folder(fs::CSIDL_COMMON_STARTUP) + MBString("Lumora Control Panel.lnk"));
  files.push_back(Folder(fs::CSIDL_COMMON_STARTUP) + MBString("Start 3-D Demo Reel.lnk"));
  files.push_back(Folder(fs::CSIDL_COMMON_DESKTOPDIRECTORY) + MBString("Start 3-D Demo Reel.lnk"));
  for (const int csidl : {fs::CSIDL_DESKTOPDIRECTORY, fs::CSIDL_COMMON_DESKTOPDIRECTORY, fs::CSIDL_STARTMENU,
                          fs::CSIDL_COMMON_STARTMENU, fs::CSIDL_PROGRAMS, fs::CSIDL_COMMON_PROGRAMS})
    AddMatches(csidl, "*Lumora*.lnk", files);
  AddMatches(fs::CSIDL_DESKTOPDIRECTORY, "*Fennoro*.lnk", files);
  AddMatches(fs::CSIDL_COMMON_DESKTOPDIRECTORY, "*Fennoro*.lnk", files);
  AddMatches(fs::CSIDL_COMMON_DESKTOPDIRECTORY, "*Vistaro Demo*.lnk", files);
  const std::string plugin = RegistryGetString(
      kRegistryMachine, MBString("SOFTWARE\\Vek\\") + MBString(kDesignPluginFolderValue), false, kRegistryView32);
  if (!plugin.empty()) {
    for (const char* file : kDesignPluginFiles) files.push_back(MBString(WithSeparator(plugin) + file));
  }
  if (inSysprep) {
    for (const char* font : kFonts) files.push_back(Folder(fs::CSIDL_FONTS) + MBString(font));
  }
  for (const MBString& file : files) DeleteFileLogged(file);
}

void ResetTileCache() {
  const uint32_t one = 1;
  RegistryWriteData(MBString("Software\\Microsoft\\Windows\\CurrentVersion\\ImmersiveShell\\StateStore"),
                    MBString("ResetCache"), kRegistryCurrentUser, &one, sizeof one, false, true);
}

bool RemoveProduct(ProgressThreadData* inData, bool inSysprep) {
  if (StopRequested(inData)) return false;
  Announce(inData, kRemovalStages[0]);
  CloseControlPanel(DesktopWindowCalls());
  RunLegacyServiceRemoval();
  StopAndDeleteService(kCameraService, 5000);
  UninstallDriverSequence(kHardwareId, kCameraService, kCatalog);

  if (StopRequested(inData)) return false;
  Announce(inData, kRemovalStages[1]);
  RemoveProductFiles(inSysprep);

  if (StopRequested(inData)) return false;
  Announce(inData, kRemovalStages[2]);
  RemoveProductRegistry();
  ResetTileCache();

  if (StopRequested(inData)) return false;
  Announce(inData, kRemovalStages[3]);
  return true;
}

}  // namespace vek
