// Any text after "gen://" as a generated camera's locator: the source either makes a picture no
// larger than the largest output size, or fails with the bad-size code, and never crashes.
#include "unit_webcam_service/sources/GeneratedSource.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "vek/Status.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  const std::string locator = "gen://" + std::string(reinterpret_cast<const char*>(inData), inSize);
  auto source = lumora::CreateGeneratedSource(lumora::SourceURI(vek::Path(vek::MBString(locator))));
  if (!source) __builtin_trap();
  vek::Status status;
  const int state = source->GetState(&status);
  vek::gfx::ImageDescriptor format;
  const bool made = source->GetFormat(format);
  if (state == lumora::kSourceRunning) {
    if (!made || format.mWidth < 1 || format.mHeight < 1 || format.mWidth > uint32_t(lumora::kSourceMaxWidth) ||
        format.mHeight > uint32_t(lumora::kSourceMaxHeight)) {
      __builtin_trap();
    }
  } else if (state != lumora::kSourceFailed || made || status.GetCode() != lumora::ecSourceBadSize) {
    __builtin_trap();
  }
  std::vector<vek::gfx::Image> views;
  source->ReadViews(views);
  vek::gfx::Image frame;
  source->GetFrame(frame);
  if (made && (!frame.IsValid() || frame.GetWidth() != format.mWidth)) __builtin_trap();
  source->Shutdown();
  return 0;
}
