#include "vek/CXDialogItem.h"

namespace vek {

CXDialogItem::CXDialogItem(uint16_t inClass, int inId, uint32_t inStyle, uint32_t inExStyle, int inX, int inY,
                           int inCx, int inCy, const std::u16string& inText)
    : mStyle(inStyle), mExStyle(inExStyle), mX(inX), mY(inY), mCx(inCx), mCy(inCy), mId(inId), mClass(inClass),
      mText(inText) {}

CXDialogItem::~CXDialogItem() = default;

platform::dialog::DialogItem CXDialogItem::ToTemplateItem() const {
  platform::dialog::DialogItem item;
  item.mStyle = mStyle;
  item.mExStyle = mExStyle;
  item.mX = static_cast<int16_t>(mX);
  item.mY = static_cast<int16_t>(mY);
  item.mCx = static_cast<int16_t>(mCx);
  item.mCy = static_cast<int16_t>(mCy);
  item.mId = mId;
  item.mClass = platform::dialog::ClassOfAtom(mClass);
  item.mText = mText;
  return item;
}

}  // namespace vek
