#include "vek/TopWindows.h"

#include "platform/display/Display.h"
#include "platform/sysinfo/SysInfo.h"

namespace vek {

int WindowMatch(const WindowDescription& inA, const WindowDescription& inB) {
  const bool sameClass = inA.mClass.IsEqual(inB.mClass, true);
  const bool sameTitle = inA.mTitle.IsEqual(inB.mTitle, true);
  const bool sameHandle = inA.mHandle == inB.mHandle;
  if (sameClass) return 2 + (sameTitle ? 2 : 0) + (sameHandle ? 1 : 0);
  return sameTitle ? 1 : 0;
}

std::vector<WindowDescription> EnumerateTopWindows() {
  namespace display = platform::display;
  std::vector<WindowDescription> windows;
  display::EnumWindows(
      [](display::HWND inWindow, display::LPARAM inList) -> display::BOOL {
        auto& list = *reinterpret_cast<std::vector<WindowDescription>*>(inList);
        if (!display::IsWindowVisible(inWindow)) return platform::com::TRUE;
        platform::com::RECT client{};
        if (!display::GetClientRect(inWindow, &client)) return platform::com::TRUE;
        if (client.right - client.left <= 100 || client.bottom - client.top <= 40) return platform::com::TRUE;
        char16_t text[1000];
        if (display::GetWindowTextW(inWindow, text, 1000) <= 0) return platform::com::TRUE;
        char16_t className[1000];
        if (display::GetClassNameW(inWindow, className, 1000) <= 0) className[0] = 0;
        WindowDescription description;
        description.mHandle = inWindow;
        description.mTitle = MBString(text);
        description.mClass = MBString(className);
        if (description.mClass.IsEqual(MBString("Progman"))) return platform::com::TRUE;
        list.push_back(description);
        return platform::com::TRUE;
      },
      reinterpret_cast<display::LPARAM>(&windows));
  return windows;
}

MBString GetProcessExeName(uint32_t inProcessId) {
  namespace sysinfo = platform::sysinfo;
  MBString name;
  sysinfo::SnapshotHandle snapshot = sysinfo::CreateToolhelp32Snapshot(sysinfo::TH32CS_SNAPPROCESS, 0);
  if (!snapshot) return name;
  sysinfo::PROCESSENTRY32W entry;
  for (auto more = sysinfo::Process32FirstW(snapshot, &entry); more; more = sysinfo::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == inProcessId) {
      name = MBString(entry.szExeFile);
      break;
    }
  }
  sysinfo::CloseSnapshot(snapshot);
  return name;
}

MBString GetComputerName() {
  namespace sysinfo = platform::sysinfo;
  for (auto format : {sysinfo::ComputerNameDnsFullyQualified, sysinfo::ComputerNameDnsHostname}) {
    char16_t buffer[1024];
    sysinfo::DWORD size = 1024;
    if (sysinfo::GetComputerNameExW(format, buffer, &size) && size > 0) return MBString(buffer);
  }
  return MBString();
}

}  // namespace vek
