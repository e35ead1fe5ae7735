// The optional settings of one custom message box (ShowErrorBox).
#pragma once

#include "platform/dialog/Dialog.h"

namespace vek {

// Called by the Report button with the message text and mReportUserData; the box stays open.
using ReportCallback = void (*)(const char16_t* inMessage, int inUserData);

struct MessageBoxParams {
  static constexpr int kTextSize = 260;
  static constexpr int kSlotCount = 19;
  // mOptions bits.
  static constexpr int kRightAligned = 1;
  static constexpr int kVistaLook = 2;
  static constexpr int kWideBox = 4;

  MessageBoxParams();

  int mHelpContextId;     // 0: help by partial key
  int mTimeoutSeconds;    // > 0: the default button is pressed after that many seconds
  int mDisabledSeconds;   // > 0: every button stays disabled that long
  int mX;                 // screen position; both 0: centred
  int mY;
  int mOptions;
  platform::dialog::HMODULE mStringModule;  // null: the program
  platform::dialog::HMODULE mIconModule;    // null: the program
  int mIconId;            // -1: the program's own icon, 0: the type's standard icon, else an icon number
  char16_t mIconName[kTextSize];
  int mButtonsStringId;   // 0: mButtons
  char16_t mButtons[kTextSize];  // up to four captions, each ended by "\n"
  int mReportStringId;    // 0: mReportButtonText
  char16_t mReportButtonText[kTextSize];
  int mReportUserData;
  ReportCallback mReportCallback;  // set: the box has a Report button
  platform::dialog::COLORREF mTextColour;        // -1: the window text colour
  platform::dialog::COLORREF mBackgroundColour;  // -1: none
  const char16_t* mDetails;  // set: a Details button and a hidden details text
  double mFontScale;
  bool mUseButtonTexts;
  char16_t mButtonTexts[kSlotCount][kTextSize];  // per slot; empty keeps the default; slot 5 unused
};

}  // namespace vek
