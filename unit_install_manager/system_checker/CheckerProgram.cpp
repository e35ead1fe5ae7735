#include "unit_install_manager/system_checker/CheckerProgram.h"

#include "platform/com/ClassTable.h"
#include "platform/dialog/Dialog.h"
#include "platform/dshow/DeviceEnumeration.h"
#include "platform/dsound/DSoundRenderer.h"
#include "platform/registry/Registry.h"
#include "unit_install_manager/system_checker/ReportPage.h"
#include "unit_install_manager/system_checker/SystemChecker.h"
#include "vek/CUPDialog.h"
#include "vek/FamilyConstants.h"
#include "vek/MessageBoxParams.h"
#include "vek/OpenURL.h"
#include "vek/ShowErrorBox.h"

#include <memory>
#include <mutex>

namespace vek {

namespace {

const Status& CheckStrictOS(SystemChecker& ioChecker) { return ioChecker.CheckOS(true); }
template <const Status& (SystemChecker::*Step)()>
const Status& Run(SystemChecker& ioChecker) {
  return (ioChecker.*Step)();
}

// "Writing log..." and "Done" have no action of the checker: the copy into the saved report is
// done by the gathering itself.
constexpr GatheringStep kSteps[kGatheringStepCount] = {
    {"Operating System...", &CheckStrictOS, "OS"},
    {"Hard Disk(s)...", &Run<&SystemChecker::CheckDMAHardDisk>, "DMAHardDisk"},
    {"CD-ROM(s)...", &Run<&SystemChecker::CheckDMACDROM>, "DMACDROM"},
    {"Monitor(s)...", &Run<&SystemChecker::ListMonitors>, "Monitors"},
    {"DirectX...", &Run<&SystemChecker::CheckDirectX>, "DX"},
    {"DirectX...", &Run<&SystemChecker::CheckDirectXForDVDMenus>, "DXForDVDMenus"},
    {"DirectShow filters...", &Run<&SystemChecker::ListDirectShowFilters>, "DSFilters"},
    {"DirectShow filters (Elecard)...", &Run<&SystemChecker::CheckElecardFilters>, "DSFilterElecard"},
    {"DirectShow filters (WinDVD)...", &Run<&SystemChecker::CheckWinDVDFilter>, "DSFilterWinDVD"},
    {"DirectSound...", &Run<&SystemChecker::CheckDirectSound>, "DXSound"},
    {"OpenGL...", &Run<&SystemChecker::CheckOpenGL>, "OpenGL"},
    {"Network Card...", &Run<&SystemChecker::CheckNetworkCard>, "NetworkCard"},
    {"Vek files...", &Run<&SystemChecker::ListVekFiles>, "VekFiles"},
    {"Vek registry settings...", &Run<&SystemChecker::ListVekRegistry>, "VekRegistry"},
    {"Applications...", &Run<&SystemChecker::ListApplications>, "Apps"},
    {"Vek components...", &Run<&SystemChecker::CheckResourceDll>, "ResourceDll"},
    {"WMI objects...", &Run<&SystemChecker::ListWmiObjects>, "WMI"},
    {"Writing log...", nullptr, nullptr},
    {"Done", nullptr, nullptr},
};
constexpr int kWritingLog = 17;

}  // namespace

CheckerProgram::CheckerProgram()
    : mApplicationTitle(MBString("Lumora Diagnostic Tool").Translate()),
      mReportPrefix(MBString("Lumora-Diagnosis-").Translate()) {}

const GatheringStep (&GatheringSteps())[kGatheringStepCount] { return kSteps; }

bool GatherSystemInformation(ProgressThreadData* inData, CheckerProgram& ioProgram, const StepObserver& inObserver) {
  std::unique_ptr<SystemChecker> checker;
  for (int index = 0; index < kGatheringStepCount; ++index) {
    if (inData) {
      if (inData->mStopRequested) return false;
      inData->SetProgress(MBString(kSteps[index].mText).Translate().c_str(), index * 100 / kGatheringProgressDivisor);
    }
    if (index == 0) checker = std::make_unique<SystemChecker>(true, false);
    if (kSteps[index].mAction) kSteps[index].mAction(*checker);
    if (index == kWritingLog) ioProgram.mSavedReport = checker->GetReport();
    if (inObserver) inObserver(index);
  }
  ioProgram.mMessage = MBString("Diagnosis Completed.").Translate();
  return true;
}

void RegisterSystemCheckerClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::dshow::RegisterSystemDeviceEnum();
    platform::dsound::RegisterDirectSoundRenderer();
  });
}

int RunSystemChecker() {
  namespace com = platform::com;
  namespace dialog = platform::dialog;
  // A 32-bit program of the family: its registry is the 32-bit view, filters included.
  platform::registry::SetDefaultView(platform::registry::View::Bits32);
  RegisterSystemCheckerClasses();
  const bool comStarted = com::SUCCEEDED(com::CoInitializeEx(nullptr, com::COINIT_MULTITHREADED | com::COINIT_SPEED_OVER_MEMORY));
  CheckerProgram program;

  MBString dialogTitle = program.mApplicationTitle;
  dialogTitle += MBString(" - ");
  dialogTitle += MBString("Gathering Information").Translate();
  dialogTitle += MBString("...");
  auto progress = std::make_unique<CUPDialog>(
      nullptr, [&program](ProgressThreadData* inData) { return GatherSystemInformation(inData, program); }, 0,
      dialogTitle.c_str(), true);

  if (progress->Start() == CUPDialog::kSucceeded) {
    MBString path;
    MessageBoxParams params;
    const std::u16string ok = MBString("OK").Translate().GetWide() + u"\n";
    std::copy_n(ok.c_str(), std::min<size_t>(ok.size() + 1, MessageBoxParams::kTextSize), params.mButtons);
    if (SaveReportPage(program.mSavedReport, program.mMessage, path)) {
      if (!OpenURL(MBString(path.ToUTF8()))) {
        program.mMessage += MBString("Please attach").Translate();
        program.mMessage += MBString(" \"");
        program.mMessage += path;
        program.mMessage += MBString("\" ");
        program.mMessage += MBString("to an email and send it to ").Translate();
        program.mMessage += MBString(kSupportEmail);
        program.mMessage += MBString(".");
        ShowErrorBox(nullptr, program.mMessage.c_str(), program.mApplicationTitle.c_str(), dialog::MB_ICONINFORMATION,
                     &params);
      }
    } else {
      ShowErrorBox(nullptr, program.mMessage.c_str(), dialogTitle.c_str(), dialog::MB_ICONWARNING, &params);
    }
  }
  if (comStarted) com::CoUninitialize();
  progress.reset();
  return 0;
}

}  // namespace vek
