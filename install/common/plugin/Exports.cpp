// The 44 exports of the installer plug-in. Each stores the call frame, pops all its arguments (the
// first is on top), does its work and pushes one result.
#include "CallFrame.h"
#include "FileActions.h"
#include "InstallerHelperLibrary.h"
#include "Languages.h"
#include "LocalizedShortcut.h"
#include "RegistryPermission.h"
#include "RegistryText.h"
#include "SystemChecks.h"
#include "platform/osversion/OsVersion.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "platform/shell/FileOperations.h"
#include "unit_installer_utils/DriverSequences.h"
#include "vek/Diagnostics.h"
#include "vek/ServiceHelpers.h"
#include "vek/Translation.h"
#include "vek/VersionResources.h"

using platform::nsis::StackEntry;
using namespace vek::installer;

#define VEK_NSIS_EXPORT(name)                                                                            \
  extern "C" __attribute__((visibility("default"))) void name(void* inParent, int inStringSize,          \
                                                             char16_t* inVariables, StackEntry** inTop, \
                                                             void* inExtra)
#define VEK_NSIS_ENTER() EnterExport(inStringSize, inVariables, inTop)

namespace {

// The plug-in is a 32-bit library by design: its registry calls see the 32-bit view, and on a
// 64-bit machine it is told that it runs under WOW64.
__attribute__((constructor)) void UseThirtyTwoBitView() {
  platform::registry::SetDefaultView(platform::registry::View::Bits32);
}

// The result word of a driver operation.
const char16_t* DriverWord(int inResult) {
  if (inResult == 0) return u"ok";
  if (inResult == 1) return u"reboot";
  return u"failed";
}

std::u16string Text(const Argument& inArgument) { return std::u16string(inArgument.View()); }

// The Version value of a key of installed units and bundles.
bool ReadVersion(const std::u16string& inKey, std::u16string& outText) {
  return ReadMachineText(u"Software\\Vek\\Installed\\" + inKey, u"Version", outText);
}

// The partner edition queries: the library not loading answers "false" (IsOEMUnknown "true").
void PushEdition(bool (*inTest)(int)) {
  int id = 0;
  PushBool(QueryPartnerEdition(id) && inTest(id));
}

}  // namespace

VEK_NSIS_EXPORT(CreateMUIShortcut) {
  VEK_NSIS_ENTER();
  static Argument arguments[14];
  for (Argument& argument : arguments) Pop(argument);
  ShortcutRequest request{Text(arguments[0]),  Text(arguments[1]),  Text(arguments[2]),  Text(arguments[3]),
                          Text(arguments[4]),  Text(arguments[5]),  Text(arguments[6]),  Text(arguments[7]),
                          Text(arguments[8]),  Text(arguments[9]),  Text(arguments[10]), Text(arguments[11]),
                          Text(arguments[12]), Text(arguments[13])};
  PushOk(CreateLocalizedShortcut(request));
}

VEK_NSIS_EXPORT(DriverOSTooOld) {
  VEK_NSIS_ENTER();
  PushBool(GetDriverSigningKind() == 0);
}
VEK_NSIS_EXPORT(DriverWin7NeedsUpdate) {
  VEK_NSIS_ENTER();
  PushBool(GetDriverSigningKind() == 1);
}
VEK_NSIS_EXPORT(DriverUseX86CrossSigned) {
  VEK_NSIS_ENTER();
  PushBool(GetDriverSigningKind() == 2);
}
VEK_NSIS_EXPORT(DriverUseX64CrossSigned) {
  VEK_NSIS_ENTER();
  PushBool(GetDriverSigningKind() == 3);
}
VEK_NSIS_EXPORT(DriverUseX86AttestationSigned) {
  VEK_NSIS_ENTER();
  PushBool(GetDriverSigningKind() == 4);
}
VEK_NSIS_EXPORT(DriverUseX64AttestationSigned) {
  VEK_NSIS_ENTER();
  PushBool(GetDriverSigningKind() == 5);
}

VEK_NSIS_EXPORT(FileExists) {
  VEK_NSIS_ENTER();
  static Argument path;
  Pop(path);
  PushBool(FileReadable(Text(path), false));
}

VEK_NSIS_EXPORT(FreezeLanguage) {
  VEK_NSIS_ENTER();
  WriteLanguageOverride(vek::LanguageTag(vek::LANGID(TextToInt(LanguageVariable()))), true);
  PushResult(u"ok");
}

VEK_NSIS_EXPORT(FreezeMUIDLL) {
  VEK_NSIS_ENTER();
  static Argument path;
  Pop(path);
  FreezeResourceLibrary(Text(path));
  PushResult(u"ok");
}

VEK_NSIS_EXPORT(GetLanguageCode) {
  VEK_NSIS_ENTER();
  const int id = vek::SelectUILanguage(false, true).GetId();
  if (id != 0) {
    PushResult(platform::registry::ToUtf16(std::to_string(id)));
  } else {
    PushResult(LanguageVariable());
  }
}

VEK_NSIS_EXPORT(HasIncompatibleWindowsFrameServer) {
  VEK_NSIS_ENTER();
  PushBool(vek::IsEarly14393FrameServer());
}

VEK_NSIS_EXPORT(InstallFont) {
  VEK_NSIS_ENTER();
  PushResult(u"error");
}

VEK_NSIS_EXPORT(InstallOrUpdateDriver) {
  VEK_NSIS_ENTER();
  static Argument inf, hardwareId, service, catalog;
  Pop(inf);
  Pop(hardwareId);
  Pop(service);
  Pop(catalog);
  const int result = vek::InstallOrUpdateDriverSequence(Text(inf), Text(hardwareId), Text(service), Text(catalog));
  vek::DebugPrint("InstallOrUpdateDriver returned: %d\n", result);
  PushResult(DriverWord(result));
}

VEK_NSIS_EXPORT(IsD3DX11Installed) {
  VEK_NSIS_ENTER();
  PushBool(SystemFilesReadable({u"d3dx11_42.dll", u"d3dx10_42.dll", u"D3DCompiler_42.dll"}));
}

VEK_NSIS_EXPORT(IsD3DX9Installed) {
  VEK_NSIS_ENTER();
  PushBool(SystemFilesReadable({u"d3dx9_42.dll"}));
}

VEK_NSIS_EXPORT(IsKorvanu105) {
  VEK_NSIS_ENTER();
  std::u16string version;
  PushBool(ReadVersion(u"Bundle\\experience-korvanu-bundle", version) && version == u"10005");
}

VEK_NSIS_EXPORT(IsOEMAdvanced) {
  VEK_NSIS_ENTER();
  PushEdition([](int inId) { return inId == 2 || inId == 4; });
}
VEK_NSIS_EXPORT(IsOEMAdvancedEnglish) {
  VEK_NSIS_ENTER();
  PushEdition([](int inId) { return (inId == 2 || inId == 4) && IsUILanguageEnglish(); });
}
VEK_NSIS_EXPORT(IsOEMBasic) {
  VEK_NSIS_ENTER();
  PushEdition([](int inId) { return inId == 1 || inId == 3; });
}
VEK_NSIS_EXPORT(IsOEMBasicEnglish) {
  VEK_NSIS_ENTER();
  PushEdition([](int inId) { return (inId == 1 || inId == 3) && IsUILanguageEnglish(); });
}
VEK_NSIS_EXPORT(IsOEMBrontel) {
  VEK_NSIS_ENTER();
  PushEdition([](int inId) { return inId == 1 || inId == 2; });
}
VEK_NSIS_EXPORT(IsOEMBrontelAdvanced) {
  VEK_NSIS_ENTER();
  PushEdition([](int inId) { return inId == 2; });
}
VEK_NSIS_EXPORT(IsOEMBrontelBasic) {
  VEK_NSIS_ENTER();
  PushEdition([](int inId) { return inId == 1; });
}
VEK_NSIS_EXPORT(IsOEMQuarrin) {
  VEK_NSIS_ENTER();
  PushEdition([](int inId) { return inId == 3 || inId == 4; });
}
VEK_NSIS_EXPORT(IsOEMQuarrinAdvanced) {
  VEK_NSIS_ENTER();
  PushEdition([](int inId) { return inId == 4; });
}
VEK_NSIS_EXPORT(IsOEMQuarrinBasic) {
  VEK_NSIS_ENTER();
  PushEdition([](int inId) { return inId == 3; });
}
VEK_NSIS_EXPORT(IsOEMTamsek) {
  VEK_NSIS_ENTER();
  PushBool(HasPnpDeviceWithSubsystem({kTamsekSubsystemPattern}, 1));
}
VEK_NSIS_EXPORT(IsOEMUnknown) {
  VEK_NSIS_ENTER();
  int id = 0;
  PushBool(!QueryPartnerEdition(id) || id == 0);
}

VEK_NSIS_EXPORT(IsVidluneInstalled) {
  VEK_NSIS_ENTER();
  std::u16string version;
  PushBool(ReadVersion(u"Unit\\vidlune", version) && !version.empty());
}

VEK_NSIS_EXPORT(IsVistaroInstalled) {
  VEK_NSIS_ENTER();
  std::u16string version;
  ReadVersion(u"Unit\\webcam", version);
  ReadVersion(u"Unit\\webcam-service", version);
  PushBool(!version.empty());
}

VEK_NSIS_EXPORT(IsWindowsXP) {
  VEK_NSIS_ENTER();
  platform::osversion::OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = platform::osversion::kBasicVersionInfoSize;
  PushBool(platform::osversion::GetVersionEx(&info) && info.dwMajorVersion == 5 && info.dwMinorVersion == 1);
}

VEK_NSIS_EXPORT(IsWow64) {
  VEK_NSIS_ENTER();
  PushBool(vek::IsWow64());
}

VEK_NSIS_EXPORT(MapLanguage) {
  VEK_NSIS_ENTER();
  static Argument map;
  Pop(map);
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  if (ParseLanguageMap(Text(map), pairs)) {
    for (const auto& [source, target] : pairs) {
      if (MapLanguagePair(source, target)) break;
    }
  }
  PushResult(u"error");
}

VEK_NSIS_EXPORT(RMDirIfEmptyRecursive) {
  VEK_NSIS_ENTER();
  static Argument folder;
  Pop(folder);
  PushOk(RemoveEmptyFolderTree(Text(folder)));
}

VEK_NSIS_EXPORT(SetLocalizedName) {
  VEK_NSIS_ENTER();
  static Argument path, id, library;
  Pop(path);
  Pop(id);
  Pop(library);
  std::u16string libraryPath = Text(library);
  if (libraryPath.size() <= 8192) libraryPath += u".dll";
  PushOk(platform::shell::SHSetLocalizedName(path.mText, libraryPath.c_str(), TextToInt(id.View())) ==
         platform::com::S_OK);
}

VEK_NSIS_EXPORT(SetRegistryPermissionEveryoneFullControl) {
  VEK_NSIS_ENTER();
  static KeyPathArgument path;
  Pop(path);
  // A path cut to the buffer would name another key.
  PushOk(!path.mCut && GrantEveryoneAccess(std::u16string(path.View())));
}

VEK_NSIS_EXPORT(StartWindowsService) {
  VEK_NSIS_ENTER();
  static Argument service;
  Pop(service);
  PushOk(vek::StartServiceAndWait(Text(service), 2000));
}

VEK_NSIS_EXPORT(StopService) {
  VEK_NSIS_ENTER();
  static Argument service;
  Pop(service);
  PushOk(vek::StopServiceAndWait(Text(service), 2000));
}

VEK_NSIS_EXPORT(StringContainsUnicode) {
  VEK_NSIS_ENTER();
  static Argument text;
  Pop(text);
  PushBool(ContainsNonPrintableAscii(Text(text)));
}

VEK_NSIS_EXPORT(Translate) {
  VEK_NSIS_ENTER();
  static Argument text;
  Pop(text);
  const std::u16string translation = vek::installer::Translate(Text(text));
  PushResult(translation.empty() ? text.View() : std::u16string_view(translation));
}

VEK_NSIS_EXPORT(UninstallDriver) {
  VEK_NSIS_ENTER();
  static Argument hardwareId, service, catalog;
  Pop(hardwareId);
  Pop(service);
  Pop(catalog);
  const int result = vek::UninstallDriverSequence(Text(hardwareId), Text(service), Text(catalog));
  vek::DebugPrint("UninstallDriver returned: %d\n", result);
  PushResult(DriverWord(result));
}

VEK_NSIS_EXPORT(UninstallService) {
  VEK_NSIS_ENTER();
  static Argument service;
  Pop(service);
  PushOk(vek::StopAndDeleteService(Text(service), 5000));
}

VEK_NSIS_EXPORT(WaitForFileHandleRelease) {
  VEK_NSIS_ENTER();
  static Argument path, timeout;
  Pop(path);
  Pop(timeout);
  PushOk(WaitForExclusiveAccess(Text(path), TextToInt(timeout.View())));
}
