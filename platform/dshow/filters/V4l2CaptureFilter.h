// The capture filter of cameras and test-pattern devices (CLSID_V4l2CaptureFilter): bound from a
// device's moniker, it opens the device its property bag names ("Transport" "v4l2" with the node
// as "Endpoint", or "testpattern" with "Pattern" and "Formats") and has one capture pin. It
// answers ISpecifyPropertyPages only for a device whose bag names pages (no V4L2 camera does).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/CSource.h"
#include "platform/dshow/DeviceEnumeration.h"
#include "platform/dshow/DevicePropertyPages.h"

namespace platform::dshow {

class CaptureStream;

class V4l2CaptureFilter : public CSource,
                          public IPersistPropertyBag,
                          public IAMFilterMiscFlags,
                          public dialog::ISpecifyPropertyPages {
public:
  explicit V4l2CaptureFilter(HRESULT* outResult);
  ~V4l2CaptureFilter() override;

  static CUnknown* CreateInstance(IUnknown* inOuter, HRESULT* outResult);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;

  HRESULT GetClassID(CLSID* outClassId) override { return CSource::GetClassID(outClassId); }
  HRESULT InitNew() override { return S_OK; }
  // Opens the device; a bag that names no device this filter opens is E_INVALIDARG, a node that
  // is gone ERROR_FILE_NOT_FOUND.
  HRESULT Load(IPropertyBag* inBag, IErrorLog* inErrorLog) override;
  HRESULT Save(IPropertyBag* inBag, BOOL inClearDirty, BOOL inSaveAll) override;

  ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

  HRESULT GetPages(dialog::CAUUID* outPages) override;

  HRESULT Pause() override;
  HRESULT Stop() override;

  CaptureStream* Stream() const { return mStream; }
  std::u16string FriendlyName();

private:
  std::mutex mMutex;
  CaptureStream* mStream = nullptr;  // owned by CSource
  std::u16string mFriendlyName;
  std::vector<CLSID> mPages;
};

}  // namespace platform::dshow
