// The property pages of a device as its filter learns them from the device's property bag
// ("PropertyPages": class ids joined by ';') and hands them out through ISpecifyPropertyPages. A
// filter answers ISpecifyPropertyPages only when its device has pages.
#pragma once

#include "platform/com/IPropertyBag.h"
#include "platform/dialog/SpecifyPropertyPages.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform::dshow {

std::u16string PageListText(const std::vector<com::CLSID>& inPages);
// False for a text that is not a list of class ids (the pages are then taken as none).
bool ParsePageList(std::u16string_view inText, std::vector<com::CLSID>& outPages);

// The pages of a bag; none when it names none or names them badly.
std::vector<com::CLSID> ReadPageList(com::IPropertyBag* inBag);

// GetPages: a copy in task memory; E_POINTER for a null output, E_OUTOFMEMORY.
com::HRESULT CopyPages(const std::vector<com::CLSID>& inPages, dialog::CAUUID* outPages);

}  // namespace platform::dshow
