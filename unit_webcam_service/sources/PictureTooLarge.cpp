#include "unit_webcam_service/sources/PictureTooLarge.h"

#include "unit_webcam_service/io/ImageSizeLimit.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "vek/Variant.h"

#include <algorithm>
#include <climits>

namespace lumora {

vek::Status PictureTooLargeStatus(const vek::Path& inFile, uint64_t inWidth, uint64_t inHeight) {
  vek::Variant details(vek::Variant::kStringMap);
  details["FILE"] = inFile.GetParts(vek::kPathFull).GetUTF8();
  details["WIDTH"] = int(std::min<uint64_t>(inWidth, INT_MAX));
  details["HEIGHT"] = int(std::min<uint64_t>(inHeight, INT_MAX));
  details["LIMIT"] = int(vek::gfx::kMaxPictureSide);
  vek::Status status;
  status.CheckSuccess(false, vek::StatusCode(ecSourcePictureTooLarge), details);
  return status;
}

}  // namespace lumora
