// How an object lists the class ids of its property pages (what a property frame shows for it).
// Only COM types here, so that filters may answer it without the window layer.
#pragma once

#include "platform/com/IUnknown.h"

namespace platform::dialog {

// A counted array of GUIDs, allocated with CoTaskMemAlloc by the one who fills it and freed by the
// caller.
struct CAUUID {
  com::ULONG cElems;
  com::GUID* pElems;
};

class ISpecifyPropertyPages : public com::IUnknown {
public:
  static constexpr com::IID kIid = com::MakeGuid("B196B28B-BAB4-101A-B69C-00AA00341D07");
  virtual com::HRESULT GetPages(CAUUID* outPages) = 0;
};

inline constexpr com::IID IID_ISpecifyPropertyPages = ISpecifyPropertyPages::kIid;

}  // namespace platform::dialog
