// IWMOutputMediaProps over one media type: what GetOutputProps and GetOutputFormat hand out and
// SetOutputProps takes back. SetMediaType changes the copy only.
#pragma once

#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/wm/MediaTypeRecord.h"
#include "platform/wm/WMInterfaces.h"

namespace platform::wm {

class OutputMediaProps final : public ComObject<IWMOutputMediaProps> {
public:
  explicit OutputMediaProps(MediaTypeRecord inType) : mType(std::move(inType)) {}

  HRESULT GetType(GUID* outMajorType) override;
  HRESULT GetMediaType(WM_MEDIA_TYPE* outType, DWORD* ioSize) override;
  HRESULT SetMediaType(WM_MEDIA_TYPE* inType) override;

private:
  std::mutex mMutex;
  MediaTypeRecord mType;
};

}  // namespace platform::wm
