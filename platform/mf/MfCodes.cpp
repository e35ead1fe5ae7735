#include "platform/mf/MfCodes.h"

namespace platform::mf {

const char* MfResultName(HRESULT inResult) {
#define VEK_MF_NAME_RESULT_CODE(inName, inValue) \
  if (inResult == inName) return #inName;
  VEK_MF_RESULT_CODES(VEK_MF_NAME_RESULT_CODE)
#undef VEK_MF_NAME_RESULT_CODE
  return nullptr;
}

}  // namespace platform::mf
