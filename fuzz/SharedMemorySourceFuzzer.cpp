// Any bytes as what another program puts behind a "shm://NAME" camera: the first byte chooses the
// section's size around the frame it must hold, the bytes up to the first zero (at most 64) are
// the name in the locator (with its stereo-layout suffix), the rest the frame's content. The source
// opens it or refuses it with a status, and a frame it reads is the frame's size.
#include "platform/sync/Handle.h"
#include "platform/sync/SectionView.h"
#include "platform/sync/Sections.h"
#include "platform/sync/SyncCodes.h"
#include "unit_webcam_service/sources/SharedMemorySource.h"
#include "unit_webcam_service/sources/SourceURI.h"
#include "vek/Path.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The frame a shared-memory camera shows: 320 x 240 BGR.
constexpr uint64_t kFrameBytes = 320 * 240 * 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize < 2 || inSize > (1 << 20)) return 0;
  const uint64_t sizes[] = {0, 1, kFrameBytes - 1, kFrameBytes, kFrameBytes + 4096};
  const uint64_t sectionSize = sizes[inData[0] % 5];
  const uint8_t* nameEnd = std::find(inData + 1, inData + std::min<size_t>(inSize, 65), uint8_t(0));
  const std::string name(inData + 1, nameEnd);
  const uint8_t* content = std::min(nameEnd + 1, inData + inSize);

  platform::sync::Handle section;
  platform::sync::SectionView view;
  const bool made = sectionSize > 0 && lumora::SharedMemorySource::IsAcceptableName(name) &&
                    platform::sync::CreateSection(section, name, sectionSize) == platform::sync::kSuccess;
  if (made && view.Map(section, platform::sync::SectionAccess::ReadWrite) == platform::sync::kSuccess)
    std::memcpy(view.Data(), content, std::min<size_t>(view.Size(), size_t(inData + inSize - content)));
  {
    lumora::SourceURI locator;
    locator.mPath = vek::Path(vek::MBString("shm://" + name), vek::MBString("."), vek::Path::kDefaultKind, false);
    lumora::SharedMemorySource source(locator);
    if (source.IsOpened()) {
      std::vector<vek::gfx::Image> views;
      if (source.ReadViews(views) >= 0 &&
          (views.size() != 1 || views[0].GetWidth() != 320 || views[0].GetHeight() != 240))
        __builtin_trap();
    }
  }
  view.Unmap();
  if (made) platform::sync::DeleteSectionName(name);
  return 0;
}
