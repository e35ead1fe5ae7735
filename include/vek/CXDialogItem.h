// One control of a message box's in-memory dialog template, in dialog units.
#pragma once

#include "platform/dialog/Dialog.h"

#include <string>

namespace vek {

class CXDialogItem {
public:
  // Classes of the template's items.
  static constexpr uint16_t kButton = 0x80;
  static constexpr uint16_t kEdit = 0x81;
  static constexpr uint16_t kStatic = 0x82;

  CXDialogItem(uint16_t inClass, int inId, uint32_t inStyle, uint32_t inExStyle, int inX, int inY, int inCx, int inCy,
               const std::u16string& inText);
  virtual ~CXDialogItem();

  // The item as the dialogs' template takes it.
  platform::dialog::DialogItem ToTemplateItem() const;

  uint32_t mStyle;
  uint32_t mExStyle;
  int mX;
  int mY;
  int mCx;
  int mCy;
  int mId;
  uint16_t mClass;
  std::u16string mText;
};

}  // namespace vek
