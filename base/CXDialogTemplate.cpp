#include "vek/CXDialogTemplate.h"

#include "platform/dl/DynamicLibrary.h"
#include "vek/TranslateToWide.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vek {

using namespace platform::dialog;

namespace {

// The button slots: string number, built-in caption, command id.
struct Slot {
  int mStringId;
  const char16_t* mCaption;
  int mButtonId;
};
constexpr Slot kSlots[CXDialogTemplate::kSlotCount] = {
    {9005, u"&Abort", 3},        {9002, u"Cancel", 2},
    {9009, u"&Continue", 11},    {9010, u"Don't ask me again", 5555},
    {9011, u"Don't tell me again", 5555}, {9012, u"Don't show again", 5555},
    {9006, u"&Help", 300},       {9003, u"&Ignore", 5},
    {9017, u"I&gnore All", 16},  {9008, u"&No", 7},
    {9014, u"N&o to All", 20},   {9001, u"OK", 1},
    {9016, u"Re&port", 301},     {9004, u"&Retry", 4},
    {9018, u"&Skip", 14},        {9019, u"S&kip All", 15},
    {9015, u"&Try Again", 10},   {9007, u"&Yes", 6},
    {9013, u"Y&es to All", 19},  {9020, u"Details", 21},
};
enum SlotIndex {
  kSlotAbort = 0, kSlotCancel = 1, kSlotContinue = 2, kSlotAskAgain = 3, kSlotTellAgain = 4, kSlotShowAgain = 5,
  kSlotHelp = 6, kSlotIgnore = 7, kSlotIgnoreAll = 8, kSlotNo = 9, kSlotNoToAll = 10, kSlotOk = 11, kSlotReport = 12,
  kSlotRetry = 13, kSlotSkip = 14, kSlotSkipAll = 15, kSlotTryAgain = 16, kSlotYes = 17, kSlotYesToAll = 18,
  kSlotDetails = 19
};

// The button sets of the type's low four bits, as slots in order; other values are set 0.
const std::vector<int>& SetSlots(uint32_t inSet) {
  static const std::vector<int> kSets[] = {
      {kSlotOk},
      {kSlotOk, kSlotCancel},
      {kSlotAbort, kSlotRetry, kSlotIgnore},
      {kSlotYes, kSlotNo, kSlotCancel},
      {kSlotYes, kSlotNo},
      {kSlotRetry, kSlotCancel},
      {kSlotCancel, kSlotTryAgain, kSlotContinue},
      {kSlotContinue, kSlotAbort},
      {kSlotSkip, kSlotSkipAll, kSlotCancel},
      {kSlotIgnore, kSlotIgnoreAll, kSlotCancel},
  };
  return kSets[inSet <= 9 ? inSet : 0];
}

bool SetHasCancel(uint32_t inSet) {
  return inSet == 1 || inSet == 3 || inSet == 5 || inSet == 6 || inSet == 8 || inSet == 9;
}

const char16_t kDashLine[] = u"---------------------------\r\n";
constexpr size_t kCopyBufferSize = 8192;

std::u16string Bounded(const char16_t* inText, size_t inMax) {
  std::u16string text;
  if (!inText) return text;
  for (size_t i = 0; i < inMax && inText[i]; ++i) text += inText[i];
  return text;
}

uintptr_t SystemIconOf(uint32_t inType) {
  switch (inType & 0xF0) {
    case 0: return 0;
    case 0x10: return IDI_HAND;
    case 0x20: return IDI_QUESTION;
    case 0x40: return IDI_ASTERISK;
    default: return IDI_EXCLAMATION;
  }
}

}  // namespace

CXDialogTemplate::CXDialogTemplate(HWND inOwner, const char16_t* inText, const char16_t* inCaption, uint32_t inType,
                                   const MessageBoxParams* inParams, DialogMetrics* inMetrics)
    : mOwner(inOwner), mType(inType), mParams(inParams ? *inParams : MessageBoxParams()), mMetrics(inMetrics) {
  if (!mMetrics) {
    mOwnMetrics = CreateDialogMetrics();
    mMetrics = mOwnMetrics.get();
  }
  mMessage = LoadText(inText);
  mCaption = inCaption ? LoadText(inCaption) : std::u16string(u"Error");
  LoadTexts();
  LoadIcon();
  if (mParams.mBackgroundColour != static_cast<COLORREF>(-1)) {
    mBrush = CreateSolidBrush(mParams.mBackgroundColour);
  } else if (mParams.mOptions & MessageBoxParams::kVistaLook) {
    mBrush = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  }
  Layout();
}

CXDialogTemplate::~CXDialogTemplate() {
  if (mIcon) DestroyIcon(mIcon);
  if (mFont) DeleteObject(mFont);
  if (mBrush) DeleteObject(mBrush);
}

std::u16string CXDialogTemplate::LoadString(int inId, size_t inMax) const {
  std::vector<char16_t> buffer(inMax + 1);
  const int length = LoadStringW(mParams.mStringModule, static_cast<UINT>(inId), buffer.data(),
                                 static_cast<int>(buffer.size()));
  return std::u16string(buffer.data(), static_cast<size_t>(std::max(0, length)));
}

std::u16string CXDialogTemplate::LoadText(const char16_t* inTextOrId) const {
  if (IS_INTRESOURCE(inTextOrId)) return LoadString(static_cast<int>(reinterpret_cast<uintptr_t>(inTextOrId)), kMaxText);
  return Bounded(inTextOrId, kMaxText);
}

void CXDialogTemplate::LoadTexts() {
  // Caption-defined buttons.
  if (mParams.mButtonsStringId) mButtonTexts = LoadString(mParams.mButtonsStringId, kMaxButtonsText);
  if (mButtonTexts.empty()) mButtonTexts = Bounded(mParams.mButtons, kMaxButtonsText);
  // The Report caption.
  std::u16string report;
  if (mParams.mReportStringId) report = LoadString(mParams.mReportStringId, kMaxSlotText);
  if (report.empty()) report = Bounded(mParams.mReportButtonText, kMaxSlotText);
  // Slots: built-in, then the caller's texts or the string resources.
  for (int slot = 0; slot < kSlotCount; ++slot) mSlotTexts[slot] = kSlots[slot].mCaption;
  if (!report.empty()) mSlotTexts[kSlotReport] = report;
  if (mParams.mUseButtonTexts) {
    for (int slot = 0; slot < MessageBoxParams::kSlotCount; ++slot) {
      if (slot == kSlotShowAgain || (slot == kSlotReport && !report.empty())) continue;
      const std::u16string text = Bounded(mParams.mButtonTexts[slot], kMaxSlotText);
      if (!text.empty()) mSlotTexts[slot] = text;
    }
    mSlotTexts[kSlotDetails] = TranslateToWide("Details");
  } else if (!(mType & kNoCaptionResources)) {
    for (int slot = 0; slot < kSlotCount; ++slot) {
      if (slot == kSlotReport && !report.empty()) continue;
      const std::u16string text = LoadString(kSlots[slot].mStringId, kMaxSlotText);
      if (!text.empty()) mSlotTexts[slot] = text;
    }
  }
  mSlotTexts[kSlotShowAgain] = TranslateToWide("Don't show this next time");
}

void CXDialogTemplate::LoadIcon() {
  HMODULE module = mParams.mIconModule;
  int iconId = mParams.mIconId;
  if (iconId == -1) {
    for (const char16_t* name : {u"APP_ICON", u"APPICON", u"MAINICON"}) {
      if ((mIcon = LoadIconW(module, name))) break;
    }
    if (!mIcon) mIcon = LoadIconW(module, MAKEINTRESOURCEW(101));
    iconId = 0;
  }
  if (!mIcon && iconId != 0) mIcon = LoadIconW(module, MAKEINTRESOURCEW(static_cast<uintptr_t>(static_cast<uint16_t>(iconId))));
  if (!mIcon && mParams.mIconName[0]) {
    const std::u16string name = Bounded(mParams.mIconName, MessageBoxParams::kTextSize - 1);
    mIcon = LoadIconW(module, name.c_str());
  }
  if (!mIcon) {
    if (const uintptr_t system = SystemIconOf(mType)) mIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(system));
  }
}

int CXDialogTemplate::MeasureWidth(const std::u16string& inText) {
  RECT rect = {0, 0, 0, 0};
  mMetrics->MeasureText(mFontInfo, inText, rect, DT_CALCRECT | DT_SINGLELINE);
  return rect.right - rect.left;
}

void CXDialogTemplate::AddItem(uint16_t inClass, int inId, uint32_t inStyle, uint32_t inExStyle, const RECT& inRect,
                               const std::u16string& inText) {
  if (mItems.size() >= kMaxItems) return;
  mItems.push_back(std::make_unique<CXDialogItem>(
      inClass, inId, inStyle, inExStyle, inRect.left * 4 / mBaseX, inRect.top * 8 / mBaseY,
      (inRect.right - inRect.left) * 4 / mBaseX, (inRect.bottom - inRect.top) * 8 / mBaseY, inText));
}

void CXDialogTemplate::Layout() {
  const long units = mMetrics->GetDialogBaseUnits();
  mBaseX = std::max(1, static_cast<int>(units & 0xFFFF));
  mBaseY = std::max(1, static_cast<int>((units >> 16) & 0xFFFF));
  const int bx = mBaseX;
  const int by = mBaseY;
  const double unit = bx * 0.125;
  auto U = [unit](int inK) { return static_cast<int>(unit * inK + 0.5); };
  const int K = U(8);
  mUnitK = K;
  const bool vista = (mParams.mOptions & MessageBoxParams::kVistaLook) != 0;
  const int countdown = mParams.mTimeoutSeconds;

  // 1. Button sizes.
  int W = MulDiv(38, bx, 4);
  int H = MulDiv(12, by, 8);
  const int X = MulDiv(13, bx, 4);
  if (vista) {
    W += MulDiv(6, bx, 4);
    H += MulDiv(1, by, 8);
  }
  const double s = (mParams.mFontScale - 1) * 0.5 + 1;
  W = static_cast<int>(W * s);
  H = static_cast<int>(H * s);
  const int T = MulDiv(10, by, 8);

  // 2. The message font, scaled.
  if (!mMetrics->GetMessageFont(mFontInfo)) mFontInfo = LOGFONTW();
  mFontInfo.lfHeight = static_cast<LONG>(mFontInfo.lfHeight * mParams.mFontScale);
  mFont = CreateFontIndirectW(&mFontInfo);

  // 3. Slot widths.
  auto buttonWidth = [&](const std::u16string& inCaption) {
    return std::max(W, MeasureWidth(inCaption) + U(20)) + (countdown > 0 ? X : 0);
  };
  for (int slot = 0; slot < kSlotCount; ++slot) mSlotWidths[slot] = buttonWidth(mSlotTexts[slot]);

  // 4. The message area.
  const int screenWidth = mMetrics->GetSystemMetrics(SM_CXSCREEN);
  const int iconWidth = mMetrics->GetSystemMetrics(SM_CXICON);
  const int iconHeight = mMetrics->GetSystemMetrics(SM_CYICON);
  int limit = screenWidth / 3;
  if (mParams.mOptions & MessageBoxParams::kWideBox) {
    limit = vista ? screenWidth / 2 - U(20) / 2 : screenWidth / 2 + 4 * U(20);
  }
  if (mType & 0xF0) limit -= iconWidth + 2 * K;
  RECT text = {0, 0, limit, limit};
  mMetrics->MeasureText(mFontInfo, mMessage, text, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  const int textWidth = text.right - text.left;
  const int textHeight = text.bottom - text.top;
  const int messageTop = vista ? 4 * K : 2 * K;
  mMessageRect = {2 * K, messageTop, 2 * K + textWidth + 3 * K / 2, messageTop + textHeight + (vista ? 3 * K : K)};
  int boxWidth = textWidth + 3 * K / 2 + 2 * K;
  int boxHeight = textHeight + (vista ? 5 * K : 3 * K);
  if (vista) boxWidth += 2 * K;
  boxHeight = std::max(boxHeight, U(70));

  // 5. The icon.
  int iconBottom = 0;
  if (mIcon) {
    const int g = vista ? 3 * K : K;
    const RECT icon = {g, g, g + iconWidth + 2, g + iconHeight + 2};
    AddItem(CXDialogItem::kStatic, kIconId, WS_CHILD | WS_VISIBLE, 0, icon, u"");
    iconBottom = icon.bottom;
    mMessageRect.left += g + iconWidth;
    mMessageRect.right += g + iconWidth;
    boxWidth = mMessageRect.right + (vista ? 3 * K : K);
    RECT oneLine = {0, 0, limit, limit};
    mMetrics->MeasureText(mFontInfo, u"My", oneLine, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    if (vista && textHeight > oneLine.bottom - oneLine.top) {
      const int up = mMessageRect.top - g;
      mMessageRect.top -= up;
      mMessageRect.bottom -= up;
    }
  }

  // 6. The message.
  AddItem(CXDialogItem::kStatic, mNextId++, WS_CHILD | WS_VISIBLE, 0, mMessageRect, mMessage);

  // 7. The details text, hidden until unfolded.
  if (mParams.mDetails) {
    const int width = std::max<int>(mMessageRect.right - mMessageRect.left, 145) + K;
    mDetailsRect = {mMessageRect.left, mMessageRect.bottom + 2 * K, mMessageRect.left + width,
                    mMessageRect.bottom + 2 * K + 13 * K};
    AddItem(CXDialogItem::kEdit, mNextId++, WS_CHILD | WS_VSCROLL | ES_READONLY | ES_AUTOVSCROLL | ES_MULTILINE,
            WS_EX_CLIENTEDGE, mDetailsRect, Bounded(mParams.mDetails, kMaxText));
  }

  // 8. The button row.
  struct RowButton {
    int mId;
    int mWidth;
    std::u16string mCaption;
  };
  std::vector<RowButton> row;
  auto addSlot = [&](int inSlot) { row.push_back({kSlots[inSlot].mButtonId, mSlotWidths[inSlot], mSlotTexts[inSlot]}); };
  if (mParams.mDetails) addSlot(kSlotDetails);
  std::vector<std::u16string> captions;
  size_t start = 0;
  while (start < mButtonTexts.size() && captions.size() < 4) {
    size_t end = mButtonTexts.find(u'\n', start);
    if (end == std::u16string::npos) end = mButtonTexts.size();
    if (end > start) captions.push_back(mButtonTexts.substr(start, end - start));
    start = end + 1;
  }
  const uint32_t set = mType & 0xF;
  if (!captions.empty()) {
    for (size_t i = 0; i < captions.size(); ++i) {
      row.push_back({kFirstCaptionButtonId + static_cast<int>(i), buttonWidth(captions[i]), captions[i]});
    }
  } else {
    for (int slot : SetSlots(set)) {
      addSlot(slot);
      if ((set == 3 || set == 4) && slot == kSlotYes && (mType & kYesToAll)) addSlot(kSlotYesToAll);
      if ((set == 3 || set == 4) && slot == kSlotNo && (mType & kNoToAll)) addSlot(kSlotNoToAll);
    }
    if (set == 0 || set > 9) mFlags |= kOkBox;
    if (SetHasCancel(set)) mFlags |= kHasCancel;
  }
  if (mType & MB_HELP) addSlot(kSlotHelp);
  if (mParams.mReportCallback) addSlot(kSlotReport);
  int sum = 0;
  for (const auto& button : row) sum += button.mWidth;
  const int count = static_cast<int>(row.size());
  const int J = sum + (count - 1) * K;
  int y = std::max<int>(mMessageRect.bottom, iconBottom) + U(5);
  if (mIcon || mBrush) y += 9;
  switch (mType & 0xF00) {
    case 0x100: mDefaultOrdinal = 2; break;
    case 0x200: mDefaultOrdinal = 3; break;
    case 0x300: mDefaultOrdinal = 4; break;
    case 0x400: mDefaultOrdinal = 5; break;
    case 0x500: mDefaultOrdinal = 6; break;
    default: mDefaultOrdinal = 1; break;
  }
  if (mDefaultOrdinal > count) mDefaultOrdinal = 1;

  // 9. Width and bottom.
  int checkSlot = -1;
  if (mType & kAskAgainBox) checkSlot = kSlotAskAgain;
  else if (mType & kTellAgainBox) checkSlot = kSlotTellAgain;
  else if (mType & kShowAgainBox) checkSlot = kSlotShowAgain;
  const int checkWidth = checkSlot >= 0 ? mSlotWidths[checkSlot] + T : 0;
  boxWidth = std::max(boxWidth, J + 4 * K);
  if (checkSlot >= 0 && checkWidth > boxWidth) boxWidth = 2 * K + checkWidth;
  int boxBottom = y + H + U(12);
  (void)boxHeight;

  // 10 and 11. The buttons, left to right.
  int x = (boxWidth - J) / 2;
  if ((mParams.mOptions & MessageBoxParams::kRightAligned) || vista) x = boxWidth - J - 2 * K;
  for (const auto& button : row) {
    ++mButtonCount;
    uint32_t style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
    if (mButtonCount == mDefaultOrdinal) {
      style |= BS_DEFPUSHBUTTON;
      mDefaultId = button.mId;
    }
    AddItem(CXDialogItem::kButton, button.mId, style, 0, RECT{x, y, x + button.mWidth, y + H}, button.mCaption);
    x += button.mWidth + K;
  }
  int rowBottom = y + H;

  // 12. The check box.
  if (checkSlot >= 0) {
    const int checkX = 2 * K + 5;
    const int checkY = vista ? y : y + H + 2 * K;
    if (!vista) rowBottom = checkY + T;
    AddItem(CXDialogItem::kButton, kCheckBoxId, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0,
            RECT{checkX, checkY, checkX + checkWidth, checkY + T}, mSlotTexts[checkSlot]);
    boxBottom = rowBottom + K;
    boxWidth = std::max(boxWidth, checkX + checkWidth);
    mFlags |= checkSlot == kSlotAskAgain ? 1 : checkSlot == kSlotTellAgain ? 2 : 4;
  }

  // 13. The header.
  if (rowBottom >= boxBottom) boxBottom = rowBottom + 2 * K;
  mHeaderCx = boxWidth * 4 / bx;
  mHeaderCy = boxBottom * 8 / by;
  mHeaderStyle = kHeaderStyle | ((mType & MB_SYSTEMMODAL) ? DS_SYSMODAL : 0);
}

const CXDialogItem* CXDialogTemplate::FindItem(int inId) const {
  for (const auto& item : mItems) {
    if (item->mId == inId) return item.get();
  }
  return nullptr;
}

int CXDialogTemplate::Display() {
  DialogTemplate dialog;
  try {
    dialog.mStyle = mHeaderStyle;
    dialog.mCx = static_cast<int16_t>(std::min(mHeaderCx, 0x7FFF));
    dialog.mCy = static_cast<int16_t>(std::min(mHeaderCy, 0x7FFF));
    dialog.mCaption = mCaption.substr(0, 1023);
    dialog.mKind = u"msgbox";
    for (const auto& item : mItems) dialog.mItems.push_back(item->ToTemplateItem());
  } catch (const std::bad_alloc&) {
    return 2;
  }
  HWND box = CreateDialogIndirectParamW(nullptr, dialog, mOwner, &CXDialogTemplate::BoxProc, reinterpret_cast<LPARAM>(this));
  if (!box) return mResult;
  std::vector<HWND> disabled;
  for (HWND window = mOwner; IsWindow(window); window = GetParent(window)) {
    EnableWindow(window, FALSE);
    disabled.push_back(window);
  }
  while (!mEnded) {
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      WaitMessage();
      continue;
    }
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (message.message == WM_KEYDOWN && HandleKey(box, message)) continue;
    if (!IsDialogMessageW(box, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  for (HWND window : disabled) EnableWindow(window, TRUE);
  DestroyWindow(box);
  return mResult;
}

void CXDialogTemplate::End(HWND inBox, int inResult) {
  mEnded = true;
  mResult = inResult;
  EndDialog(inBox, static_cast<uint32_t>(inResult));
}

LRESULT CXDialogTemplate::IconProc(HWND inIcon, unsigned inMessage, WPARAM inW, LPARAM inL) {
  if (inMessage == WM_PAINT) {
    RECT ignored;
    HDC dc = BeginPaint(inIcon, &ignored);
    auto* self = reinterpret_cast<CXDialogTemplate*>(GetWindowLongPtrW(GetParent(inIcon), GWLP_USERDATA));
    if (self && self->mIcon) DrawIcon(dc, 0, 0, self->mIcon);
    EndPaint(inIcon);
  }
  return 0;
}

void CXDialogTemplate::OnInit(HWND inBox) {
  SetWindowLongPtrW(inBox, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  const WPARAM font = reinterpret_cast<WPARAM>(mFont);
  for (int id = kMessageId; id < mNextId; ++id) SendDlgItemMessageW(inBox, id, WM_SETFONT, font, 0);
  for (int id = 1; id <= 26; ++id) SendDlgItemMessageW(inBox, id, WM_SETFONT, font, 0);
  SendDlgItemMessageW(inBox, kHelpId, WM_SETFONT, font, 0);
  SendDlgItemMessageW(inBox, kCheckBoxId, WM_SETFONT, font, 0);
  SendDlgItemMessageW(inBox, kCheckBoxId, BM_SETCHECK, BST_UNCHECKED, 0);
  SendDlgItemMessageW(inBox, kReportId, WM_SETFONT, font, 0);
  HMENU menu = GetSystemMenu(inBox, FALSE);
  if (mParams.mDisabledSeconds > 0) {
    for (int id = 1; id <= 26; ++id) {
      HWND control = GetDlgItem(inBox, id);
      char16_t className[16];
      if (control && GetClassNameW(control, className, 16) && std::u16string(className) == kButtonClass) {
        EnableWindow(control, FALSE);
      }
    }
    EnableMenuItem(menu, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND | MF_GRAYED);
  }
  if (HWND button = GetDlgItem(inBox, mDefaultId)) SetFocus(button);
  if (!(mFlags & (kHasCancel | kOkBox))) EnableMenuItem(menu, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND | MF_GRAYED);
  if (mIcon) {
    if (HWND icon = GetDlgItem(inBox, kIconId)) SetWindowLongPtrW(icon, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&IconProc));
  }
  if (mType & MB_TOPMOST) SetWindowPos(inBox, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  if (mType & MB_SETFOREGROUND) SetForegroundWindow(inBox);
  if (mParams.mX || mParams.mY) {
    SetWindowPos(inBox, nullptr, mParams.mX, mParams.mY, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  } else if (mOwner && IsWindow(mOwner)) {
    RECT owner;
    RECT box;
    GetWindowRect(mOwner, &owner);
    GetWindowRect(inBox, &box);
    const int left = std::max<int>(0, owner.left + ((owner.right - owner.left) - (box.right - box.left)) / 2);
    const int top = std::max<int>(0, owner.top + ((owner.bottom - owner.top) - (box.bottom - box.top)) / 2);
    SetWindowPos(inBox, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  if (mParams.mTimeoutSeconds > 0) {
    mCountdown = mParams.mTimeoutSeconds;
    mCountdownRunning = true;
    SetTimer(inBox, 1, 1000, nullptr);
  }
  if (mParams.mDisabledSeconds > 0) {
    mDisabledLeft = mParams.mDisabledSeconds;
    SetTimer(inBox, 2, 1000, nullptr);
  }
  SetForegroundWindow(inBox);
}

void CXDialogTemplate::StopCountdown(HWND inBox) {
  if (!mCountdownRunning) return;
  mCountdownRunning = false;
  KillTimer(inBox, 1);
  if (const CXDialogItem* button = FindItem(mDefaultId)) SetDlgItemTextW(inBox, mDefaultId, button->mText.c_str());
}

void CXDialogTemplate::OnCommand(HWND inBox, WPARAM inW) {
  const int id = LOWORD(inW);
  if (id == kDetailsTextId) return;
  if (id == kDetailsId) {
    UnfoldDetails(inBox);
    return;
  }
  StopCountdown(inBox);
  switch (id) {
    case IDCANCEL:
      if (mFlags & kHasCancel) End(inBox, IDCANCEL);
      else if (mFlags & kOkBox) End(inBox, IDOK);
      return;
    case 8: return;
    case kHelpId: {
      std::u16string file;
      const std::string program = platform::dl::ExecutablePath();
      const auto slash = program.rfind('/');
      std::string name = program;
      const auto dot = program.rfind('.');
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
      name += ".hlp";
      for (unsigned char c : name) file += static_cast<char16_t>(c);  // paths of programs are ASCII here
      if (mParams.mHelpContextId) WinHelpW(inBox, file.c_str(), HELP_CONTEXT, static_cast<ULONG_PTR>(mParams.mHelpContextId));
      else WinHelpW(inBox, file.c_str(), HELP_PARTIALKEY, 0);
      return;
    }
    case kReportId:
      if (mParams.mReportCallback) mParams.mReportCallback(mMessage.c_str(), mParams.mReportUserData);
      return;
    case kCheckBoxId: return;
    default: {
      uint32_t result = static_cast<uint32_t>(id) | (static_cast<uint32_t>(inW) & kByCountdown);
      if (SendDlgItemMessageW(inBox, kCheckBoxId, BM_GETCHECK, 0, 0) == BST_CHECKED) {
        result |= (mFlags & 1) ? kAskAgainBox : (mFlags & 2) ? kTellAgainBox : (mFlags & 4) ? kShowAgainBox : 0;
      }
      End(inBox, static_cast<int>(result));
      return;
    }
  }
}

void CXDialogTemplate::OnTimer(HWND inBox, WPARAM inId) {
  if (inId == 1) {
    if (mCountdown > 0) {
      const CXDialogItem* button = FindItem(mDefaultId);
      std::u16string text = button ? button->mText : std::u16string();
      text += u" = ";
      for (char c : std::to_string(mCountdown)) text += static_cast<char16_t>(c);
      SetDlgItemTextW(inBox, mDefaultId, text.c_str());
      --mCountdown;
    } else {
      KillTimer(inBox, 1);
      SendMessageW(inBox, WM_COMMAND, static_cast<WPARAM>(static_cast<uint32_t>(mDefaultId) | kByCountdown), 0);
    }
  } else if (inId == 2) {
    if (mDisabledLeft > 0) {
      std::u16string title = mCaption + u" ";
      for (char c : std::to_string(mDisabledLeft)) title += static_cast<char16_t>(c);
      SetWindowTextW(inBox, title.c_str());
      --mDisabledLeft;
    } else {
      KillTimer(inBox, 2);
      for (int id = 1; id <= 26; ++id) {
        HWND control = GetDlgItem(inBox, id);
        char16_t className[16];
        if (control && GetClassNameW(control, className, 16) && std::u16string(className) == kButtonClass) {
          EnableWindow(control, TRUE);
        }
      }
      if (mFlags & (kHasCancel | kOkBox)) {
        EnableMenuItem(GetSystemMenu(inBox, FALSE), static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND | MF_ENABLED);
      }
      SetWindowTextW(inBox, mCaption.c_str());
      RedrawWindow(inBox, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
  }
}

bool CXDialogTemplate::HandleKey(HWND inBox, const MSG& inMessage) {
  const int key = static_cast<int>(inMessage.wParam);
  if (key == 'C' && GetKeyState(VK_CONTROL) < 0) {
    Copy(inBox);
    return true;
  }
  if (key == VK_LEFT) {
    SendMessageW(inBox, WM_NEXTDLGCTL, 1, 0);
    return true;
  }
  if (key == VK_RIGHT) {
    SendMessageW(inBox, WM_NEXTDLGCTL, 0, 0);
    return true;
  }
  return false;
}

void CXDialogTemplate::Copy(HWND inBox) {
  std::u16string text = kDashLine;
  text += GetWindowText(inBox).substr(0, 1000);
  text += u"\r\n";
  text += kDashLine;
  text += mMessage.substr(0, 4000);
  text += u"\r\n";
  text += kDashLine;
  struct Collect {
    static BOOL Button(HWND inWindow, LPARAM inText) {
      char16_t className[16];
      if (GetClassNameW(inWindow, className, 16) && std::u16string(className) == kButtonClass) {
        auto* out = reinterpret_cast<std::u16string*>(inText);
        std::u16string caption = GetWindowText(inWindow);
        caption.erase(std::remove(caption.begin(), caption.end(), u'&'), caption.end());
        *out += caption + u"   ";
      }
      return TRUE;
    }
  };
  EnumChildWindows(inBox, &Collect::Button, reinterpret_cast<LPARAM>(&text));
  text += u"\r\n";
  text += kDashLine;
  if (text.size() > kCopyBufferSize - 1) text.resize(kCopyBufferSize - 1);
  SetClipboardText(text);
}

void CXDialogTemplate::UnfoldDetails(HWND inBox) {
  HWND details = GetDlgItem(inBox, kDetailsTextId);
  if (!details || IsWindowVisible(details)) return;
  RECT detailsRect;
  GetWindowRect(details, &detailsRect);
  POINT detailsTop = {detailsRect.left, detailsRect.top};
  ScreenToClient(inBox, &detailsTop);
  const int grow = (detailsRect.bottom - detailsRect.top) + 2 * mUnitK;
  RECT box;
  GetWindowRect(inBox, &box);
  SetWindowPos(inBox, nullptr, 0, 0, box.right - box.left, box.bottom - box.top + grow, SWP_NOMOVE | SWP_NOZORDER);
  ShowWindow(GetDlgItem(inBox, kDetailsId), SW_HIDE);
  ShowWindow(details, SW_SHOW);
  // The button row and the check box move below the unfolded text.
  std::vector<int> ids;
  for (int id = 1; id <= 26; ++id) ids.push_back(id);
  ids.push_back(kHelpId);
  ids.push_back(kReportId);
  ids.push_back(kCheckBoxId);
  for (int id : ids) {
    HWND control = GetDlgItem(inBox, id);
    RECT rect;
    if (!control || !GetWindowRect(control, &rect)) continue;
    POINT topLeft = {rect.left, rect.top};
    ScreenToClient(inBox, &topLeft);
    if (topLeft.y > detailsTop.y - mUnitK) {
      SetWindowPos(control, nullptr, topLeft.x, topLeft.y + grow, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
  }
}

INT_PTR CXDialogTemplate::BoxProc(HWND inBox, unsigned inMessage, WPARAM inW, LPARAM inL) {
  auto* self = reinterpret_cast<CXDialogTemplate*>(GetWindowLongPtrW(inBox, GWLP_USERDATA));
  if (inMessage == WM_INITDIALOG) {
    reinterpret_cast<CXDialogTemplate*>(inL)->OnInit(inBox);
    return FALSE;  // the focus is set
  }
  if (!self) return FALSE;
  switch (inMessage) {
    case WM_COMMAND: self->OnCommand(inBox, inW); return TRUE;
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN: self->StopCountdown(inBox); return FALSE;
    case WM_TIMER: self->OnTimer(inBox, inW); return TRUE;
    case WM_ERASEBKGND: {
      if (!self->mBrush) return FALSE;
      const HDC dc = reinterpret_cast<HDC>(inW);
      RECT client;
      GetClientRect(inBox, &client);
      FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
      RECT upper = client;
      RECT message = {0, 0, 0, 0};
      if (HWND text = GetDlgItem(inBox, kMessageId); text && GetWindowRect(text, &message)) {
        POINT bottom = {0, message.bottom};
        ScreenToClient(inBox, &bottom);
        upper.bottom = bottom.y;
      }
      FillRect(dc, &upper, self->mBrush);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
      if (!self->mBrush) return FALSE;
      const HDC dc = reinterpret_cast<HDC>(inW);
      const COLORREF none = static_cast<COLORREF>(-1);
      SetBkColor(dc, self->mParams.mBackgroundColour != none ? self->mParams.mBackgroundColour : GetSysColor(COLOR_WINDOW));
      SetTextColor(dc, self->mParams.mTextColour != none ? self->mParams.mTextColour : GetSysColor(COLOR_WINDOWTEXT));
      if (reinterpret_cast<HWND>(inL) == GetDlgItem(inBox, kMessageId)) return reinterpret_cast<INT_PTR>(self->mBrush);
      return FALSE;
    }
    default: return FALSE;
  }
}

}  // namespace vek
