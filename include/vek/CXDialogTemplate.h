// The custom message box: its texts, icon and layout (in dialog units) worked out when it is made,
// then shown as a dialog of the dialogs' layer, run by its own loop on the caller's thread.
//
// Results of Display: the id of the button pressed (23 to 26 for the caption-defined buttons),
// plus the check box's type bit when it is ticked, plus bit 31 when the countdown pressed the
// default button; Escape and Close give 2 in a box with a Cancel button, 1 in an OK box (set 0),
// and do nothing elsewhere (Close is grey there); 2 when the template cannot be had; -1 when the
// window cannot be made, or when a quit request ends the box first (the request is passed on).
#pragma once

#include "vek/CXDialogItem.h"
#include "vek/DialogMetrics.h"
#include "vek/MessageBoxParams.h"

#include <memory>
#include <string>
#include <vector>

namespace vek {

class CXDialogTemplate {
public:
  static constexpr int kSlotCount = 20;
  static constexpr int kMaxItems = 20;
  static constexpr size_t kMaxText = 65535;
  static constexpr size_t kMaxSlotText = 99;
  static constexpr size_t kMaxButtonsText = 259;
  // Control ids.
  static constexpr int kIconId = 1000;
  static constexpr int kMessageId = 1001;
  static constexpr int kDetailsTextId = 1002;
  static constexpr int kCheckBoxId = 5555;
  static constexpr int kDetailsId = 21;
  static constexpr int kHelpId = 300;
  static constexpr int kReportId = 301;
  static constexpr int kFirstCaptionButtonId = 23;
  // Flag word bits.
  static constexpr int kHasCancel = 8;
  static constexpr int kOkBox = 0x10;
  // Type bits.
  static constexpr uint32_t kAskAgainBox = 0x01000000;
  static constexpr uint32_t kTellAgainBox = 0x02000000;
  static constexpr uint32_t kShowAgainBox = 0x04000000;
  static constexpr uint32_t kYesToAll = 0x08000000;
  static constexpr uint32_t kNoToAll = 0x10000000;
  static constexpr uint32_t kNoCaptionResources = 0x20000000;
  static constexpr uint32_t kNoSound = 0x40000000;
  static constexpr uint32_t kByCountdown = 0x80000000;
  static constexpr uint32_t kHeaderStyle = 0x90C80880;

  // inText and inCaption are texts, or string numbers of the string module when at most 0xFFFF.
  // inMetrics null: the dialogs' own.
  CXDialogTemplate(platform::dialog::HWND inOwner, const char16_t* inText, const char16_t* inCaption, uint32_t inType,
                   const MessageBoxParams* inParams, DialogMetrics* inMetrics = nullptr);
  virtual ~CXDialogTemplate();
  CXDialogTemplate(const CXDialogTemplate&) = delete;
  CXDialogTemplate& operator=(const CXDialogTemplate&) = delete;

  int Display();

  // The layout, for checks.
  const std::vector<std::unique_ptr<CXDialogItem>>& GetItems() const { return mItems; }
  const CXDialogItem* FindItem(int inId) const;
  int GetBoxWidthUnits() const { return mHeaderCx; }
  int GetBoxHeightUnits() const { return mHeaderCy; }
  uint32_t GetHeaderStyle() const { return mHeaderStyle; }
  int GetFlags() const { return mFlags; }
  int GetDefaultId() const { return mDefaultId; }
  const std::u16string& GetSlotText(int inSlot) const { return mSlotTexts[inSlot]; }
  const std::u16string& GetMessage() const { return mMessage; }
  const std::u16string& GetCaption() const { return mCaption; }
  bool HasIcon() const { return mIcon != nullptr; }

private:
  static platform::dialog::INT_PTR BoxProc(platform::dialog::HWND inBox, unsigned inMessage,
                                           platform::dialog::WPARAM inW, platform::dialog::LPARAM inL);
  static platform::dialog::LRESULT IconProc(platform::dialog::HWND inIcon, unsigned inMessage,
                                            platform::dialog::WPARAM inW, platform::dialog::LPARAM inL);
  std::u16string LoadText(const char16_t* inTextOrId) const;
  std::u16string LoadString(int inId, size_t inMax) const;
  void LoadTexts();
  void LoadIcon();
  void Layout();
  int MeasureWidth(const std::u16string& inText);
  void AddItem(uint16_t inClass, int inId, uint32_t inStyle, uint32_t inExStyle, const platform::dialog::RECT& inRect,
               const std::u16string& inText);
  void OnInit(platform::dialog::HWND inBox);
  void OnCommand(platform::dialog::HWND inBox, platform::dialog::WPARAM inW);
  void OnTimer(platform::dialog::HWND inBox, platform::dialog::WPARAM inId);
  bool HandleKey(platform::dialog::HWND inBox, const platform::dialog::MSG& inMessage);
  void StopCountdown(platform::dialog::HWND inBox);
  void Copy(platform::dialog::HWND inBox);
  void UnfoldDetails(platform::dialog::HWND inBox);
  void End(platform::dialog::HWND inBox, int inResult);

  platform::dialog::HWND mOwner;
  uint32_t mType;
  MessageBoxParams mParams;
  std::unique_ptr<DialogMetrics> mOwnMetrics;
  DialogMetrics* mMetrics;
  std::u16string mMessage;
  std::u16string mCaption;
  std::u16string mButtonTexts;
  std::u16string mSlotTexts[kSlotCount];
  int mSlotWidths[kSlotCount] = {};
  std::vector<std::unique_ptr<CXDialogItem>> mItems;
  int mNextId = kMessageId;
  int mDefaultId = 0;
  int mDefaultOrdinal = 1;
  int mButtonCount = 0;
  platform::dialog::HICON mIcon = nullptr;
  platform::dialog::HFONT mFont = nullptr;
  platform::dialog::LOGFONTW mFontInfo;
  platform::dialog::HBRUSH mBrush = nullptr;
  int mFlags = 0;
  bool mEnded = false;
  int mResult = -1;
  // Layout.
  int mBaseX = 0;
  int mBaseY = 0;
  int mUnitK = 0;
  platform::dialog::RECT mMessageRect = {0, 0, 0, 0};
  platform::dialog::RECT mDetailsRect = {0, 0, 0, 0};
  int mHeaderCx = 0;
  int mHeaderCy = 0;
  uint32_t mHeaderStyle = kHeaderStyle;
  // Running.
  int mCountdown = 0;
  bool mCountdownRunning = false;
  int mDisabledLeft = 0;
};

}  // namespace vek
