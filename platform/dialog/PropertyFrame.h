// Property pages of an object and the frame that shows them. An object lists the class ids of its
// pages through ISpecifyPropertyPages; OleCreatePropertyFrame shows them in a modal frame.
//
// There is no dialog layer yet to draw a frame, so OleCreatePropertyFrame answers E_NOTIMPL after
// checking its arguments; callers treat that as "not supported".
#pragma once

#include "platform/com/IUnknown.h"

namespace platform::dialog {

using namespace platform::com;

// Windows are opaque here; a null owner is the desktop.
struct WindowTag;
using HWND = WindowTag*;
using LCID = DWORD;

// A counted array of GUIDs, allocated with CoTaskMemAlloc by the one who fills it and freed by the
// caller.
struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};

class ISpecifyPropertyPages : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("B196B28B-BAB4-101A-B69C-00AA00341D07");
  virtual HRESULT GetPages(CAUUID* outPages) = 0;
};

inline constexpr IID IID_ISpecifyPropertyPages = ISpecifyPropertyPages::kIid;

// Shows the pages for the objects, modal, at (inX, inY) of the owner, with the caption. E_POINTER
// for missing objects or pages where counts say there are some, E_INVALIDARG for no objects;
// otherwise E_NOTIMPL until a dialog layer exists.
HRESULT OleCreatePropertyFrame(HWND inOwner, UINT inX, UINT inY, LPCOLESTR inCaption, ULONG inObjectCount,
                               IUnknown** inObjects, ULONG inPageCount, const CLSID* inPages, LCID inLocale,
                               DWORD inReserved, void* inReserved2);

}  // namespace platform::dialog
