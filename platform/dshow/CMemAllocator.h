// CMemAllocator: the allocator that pins fall back to: one block of memory cut into the agreed
// number of aligned buffers, each behind its own sample.
#pragma once

#include "platform/dshow/CBaseAllocator.h"

namespace platform::dshow {

class CMemAllocator : public CBaseAllocator {
public:
  CMemAllocator(const char* inName, IUnknown* inOuter, HRESULT* outResult);
  ~CMemAllocator() override;

  static CUnknown* CreateInstance(IUnknown* inOuter, HRESULT* outResult);

protected:
  HRESULT Alloc() override;
  void Free() override;

private:
  BYTE* mBlock = nullptr;
};

inline constexpr CLSID CLSID_MemoryAllocator = MakeGuid("1E651CC0-B199-11D0-8212-00C04FC32C45");

}  // namespace platform::dshow
