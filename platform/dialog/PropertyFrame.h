// Property pages of an object and the frame that shows them. An object lists the class ids of its
// pages through ISpecifyPropertyPages; OleCreatePropertyFrame shows them in a modal frame.
#pragma once

#include "platform/com/IUnknown.h"
#include "platform/dialog/PropertyPage.h"
#include "platform/dialog/SpecifyPropertyPages.h"

namespace platform::dialog {

using namespace platform::com;

// The frame's own controls besides OK (IDOK) and Cancel (IDCANCEL); page tabs are buttons from
// kPageTabBaseId on, one per page, when there is more than one page.
inline constexpr int kPropertyFrameApplyId = 0x3021;
inline constexpr int kPropertyFramePageAreaId = 0x3020;
inline constexpr int kPropertyFramePageTabBaseId = 0x3100;

// Shows the pages for the objects in a modal frame (kind "property-frame", caption "<caption>
// Properties") owned by inOwner: each page is created by class id (CoCreateInstance), given a site
// and the objects, and the first one is activated in the page area. OK applies the changed pages
// and ends the frame, Apply applies them, Cancel ends it; a page may end the frame itself by posting
// WM_COMMAND IDOK to it. S_OK once the frame has ended, whichever way. E_INVALIDARG for no objects
// or no pages, E_POINTER for missing objects or pages, else the error of a page that cannot be
// created or given its objects.
HRESULT OleCreatePropertyFrame(HWND inOwner, UINT inX, UINT inY, LPCOLESTR inCaption, ULONG inObjectCount,
                               IUnknown** inObjects, ULONG inPageCount, const CLSID* inPages, LCID inLocale,
                               DWORD inReserved, void* inReserved2);

}  // namespace platform::dialog
