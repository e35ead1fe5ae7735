#include "platform/dialog/PropertyFrame.h"

namespace platform::dialog {

HRESULT OleCreatePropertyFrame(HWND inOwner, UINT inX, UINT inY, LPCOLESTR inCaption, ULONG inObjectCount,
                               IUnknown** inObjects, ULONG inPageCount, const CLSID* inPages, LCID inLocale,
                               DWORD inReserved, void* inReserved2) {
  if (inObjectCount == 0) return E_INVALIDARG;
  if (inObjects == nullptr || (inPageCount > 0 && inPages == nullptr)) return E_POINTER;
  return E_NOTIMPL;
}

}  // namespace platform::dialog
