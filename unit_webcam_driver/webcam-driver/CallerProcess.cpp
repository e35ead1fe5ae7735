#include "unit_webcam_driver/webcam-driver/CallerProcess.h"

#include <cstring>

#include "unit_webcam_driver/webcam-driver/DriverPool.h"

namespace lumora::driver {

using namespace platform::ks;

namespace {
constexpr ULONG kImageNameBufferSize = 2048;
}

PFN_ZWQUERYINFORMATIONPROCESS ResolveQueryInformationProcess() {
  char16_t name[] = u"ZwQueryInformationProcess";
  UNICODE_STRING routine{USHORT(sizeof name - sizeof(char16_t)), USHORT(sizeof name), name};
  return reinterpret_cast<PFN_ZWQUERYINFORMATIONPROCESS>(MmGetSystemRoutineAddress(&routine));
}

int64_t QueryProcessId(PFN_ZWQUERYINFORMATIONPROCESS inRoutine) {
  if (inRoutine == nullptr) return 0;
  PROCESS_BASIC_INFORMATION info{};
  ULONG length = 0;
  if (!NT_SUCCESS(inRoutine(ZwCurrentProcess(), ProcessBasicInformation, &info, sizeof info, &length))) return 0;
  return int64_t(info.UniqueProcessId);
}

bool QueryImageFileName(PFN_ZWQUERYINFORMATIONPROCESS inRoutine, std::u16string& outName) {
  if (inRoutine == nullptr) return false;
  ULONG needed = 0;
  if (inRoutine(ZwCurrentProcess(), ProcessImageFileName, nullptr, 0, &needed) != STATUS_INFO_LENGTH_MISMATCH) {
    return false;
  }
  if (needed == 0 || needed > kImageNameBufferSize) return false;
  void* buffer = ExAllocatePoolWithTag(PagedPool, kImageNameBufferSize, kTagImageName);
  if (buffer == nullptr) return false;
  bool read = false;
  ULONG length = 0;
  if (NT_SUCCESS(inRoutine(ZwCurrentProcess(), ProcessImageFileName, buffer, kImageNameBufferSize, &length))) {
    const auto* name = static_cast<const UNICODE_STRING*>(buffer);
    const auto* begin = static_cast<const uint8_t*>(buffer);
    const auto* text = reinterpret_cast<const uint8_t*>(name->Buffer);
    // The text must lie inside the buffer the routine filled.
    if (text >= begin + sizeof(UNICODE_STRING) && text + name->Length <= begin + kImageNameBufferSize) {
      outName.assign(name->Buffer, name->Length / sizeof(char16_t));
      read = true;
    }
  }
  ExFreePoolWithTag(buffer, kTagImageName);
  return read;
}

std::u16string QueryCallerImageName(PFN_ZWQUERYINFORMATIONPROCESS inRoutine) {
  std::u16string path;
  if (!QueryImageFileName(inRoutine, path)) return {};
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace lumora::driver
