// What the message box's layout measures: the dialog base units, system metrics, the message font
// and the size of text in a font. The box asks an object of this interface, so the layout can be
// computed against fixed numbers as well as against the dialogs' back end.
#pragma once

#include "platform/dialog/Dialog.h"

#include <memory>
#include <string>

namespace vek {

class DialogMetrics {
public:
  virtual ~DialogMetrics() = default;
  // Low word: horizontal base unit, high word: vertical base unit.
  virtual long GetDialogBaseUnits() = 0;
  // SM_CXICON, SM_CYICON, SM_CXSCREEN, SM_CYSCREEN.
  virtual int GetSystemMetrics(int inIndex) = 0;
  // The message font of the non-client metrics; false when there is none.
  virtual bool GetMessageFont(platform::dialog::LOGFONTW& outFont) = 0;
  // DrawTextW with DT_CALCRECT: ioRect keeps its left and top and takes the text's size; with
  // DT_WORDBREAK lines break within the rectangle's width.
  virtual void MeasureText(const platform::dialog::LOGFONTW& inFont, const std::u16string& inText,
                           platform::dialog::RECT& ioRect, unsigned inFormat) = 0;
};

// The metrics of the dialogs' back end.
std::unique_ptr<DialogMetrics> CreateDialogMetrics();

}  // namespace vek
