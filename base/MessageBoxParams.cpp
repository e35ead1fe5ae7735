#include "vek/MessageBoxParams.h"

#include <cstring>

namespace vek {

MessageBoxParams::MessageBoxParams() {
  mHelpContextId = 0;
  mTimeoutSeconds = 0;
  mDisabledSeconds = 0;
  mX = 0;
  mY = 0;
  mOptions = 0;
  mStringModule = nullptr;
  mIconModule = nullptr;
  mIconId = 0;
  std::memset(mIconName, 0, sizeof mIconName);
  mButtonsStringId = 0;
  std::memset(mButtons, 0, sizeof mButtons);
  mReportStringId = 0;
  std::memset(mReportButtonText, 0, sizeof mReportButtonText);
  mReportUserData = 0;
  mReportCallback = nullptr;
  mTextColour = static_cast<platform::dialog::COLORREF>(-1);
  mBackgroundColour = static_cast<platform::dialog::COLORREF>(-1);
  mDetails = nullptr;
  mFontScale = 1.0;
  mUseButtonTexts = false;
  std::memset(mButtonTexts, 0, sizeof mButtonTexts);
}

}  // namespace vek
