// The system's own message box, as a plain dialog of this layer.
#include "platform/dialog/Dialog.h"

#include <algorithm>
#include <vector>

namespace platform::dialog {

namespace {

struct Button {
  int mId;
  const char16_t* mCaption;
};

std::vector<Button> ButtonsOf(UINT inSet) {
  switch (inSet) {
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO: return {{IDYES, u"&Yes"}, {IDNO, u"&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}};
    case MB_CANCELTRYCONTINUE: return {{IDCANCEL, u"Cancel"}, {IDTRYAGAIN, u"&Try Again"}, {IDCONTINUE, u"&Continue"}};
    default: return {{IDOK, u"OK"}};
  }
}

uintptr_t IconOf(UINT inType) {
  switch (inType & 0xF0) {
    case 0: return 0;
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
    default: return IDI_EXCLAMATION;
  }
}

struct BoxState {
  UINT mType;
  HICON mIcon;
};

LRESULT IconProc(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL) {
  if (inMessage == WM_PAINT) {
    RECT ignored;
    HDC dc = BeginPaint(inWindow, &ignored);
    auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtrW(GetParent(inWindow), GWLP_USERDATA));
    if (state && state->mIcon) DrawIcon(dc, 0, 0, state->mIcon);
    EndPaint(inWindow);
  }
  return 0;
}

INT_PTR BoxProc(HWND inDialog, UINT inMessage, WPARAM inW, LPARAM inL) {
  auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtrW(inDialog, GWLP_USERDATA));
  switch (inMessage) {
    case WM_INITDIALOG: {
      state = reinterpret_cast<BoxState*>(inL);
      SetWindowLongPtrW(inDialog, GWLP_USERDATA, inL);
      const UINT set = state->mType & 0xF;
      const bool hasCancel = set == MB_OKCANCEL || set == MB_YESNOCANCEL || set == MB_RETRYCANCEL ||
                             set == MB_CANCELTRYCONTINUE || set == MB_OK || set > MB_CANCELTRYCONTINUE;
      if (!hasCancel) EnableMenuItem(GetSystemMenu(inDialog, FALSE), static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND | MF_GRAYED);
      if (HWND icon = GetDlgItem(inDialog, 1000)) {
        SetWindowLongPtrW(icon, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&IconProc));
      }
      if (state->mType & MB_TOPMOST) SetWindowPos(inDialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      // The default button has the focus, so Enter presses it.
      const LRESULT id = SendMessageW(inDialog, DM_GETDEFID, 0, 0);
      if (HIWORD(static_cast<uint64_t>(id)) == DC_HASDEFID) SetFocus(GetDlgItem(inDialog, LOWORD(static_cast<uint64_t>(id))));
      return FALSE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(inW);
      const UINT set = state->mType & 0xF;
      const auto buttons = ButtonsOf(set);
      const bool known = std::any_of(buttons.begin(), buttons.end(), [&](const Button& b) { return b.mId == id; });
      if (known) {
        EndDialog(inDialog, id);
      } else if (id == IDCANCEL && (set == MB_OK || set > MB_CANCELTRYCONTINUE)) {
        EndDialog(inDialog, IDOK);
      }
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace

int MessageBoxW(HWND inOwner, const char16_t* inText, const char16_t* inCaption, UINT inType) {
  const LONG units = GetDialogBaseUnits();
  const int bx = std::max(1, static_cast<int>(LOWORD(static_cast<uint64_t>(units))));
  const int by = std::max(1, static_cast<int>(HIWORD(static_cast<uint64_t>(units))));
  auto toX = [&](int inPixels) { return static_cast<int16_t>(inPixels * 4 / bx); };
  auto toY = [&](int inPixels) { return static_cast<int16_t>(inPixels * 8 / by); };

  BoxState state{inType, nullptr};
  const uintptr_t iconId = IconOf(inType);
  if (iconId) state.mIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(iconId));
  const int iconSize = state.mIcon ? GetSystemMetrics(SM_CXICON) : 0;

  const std::u16string text = inText ? inText : u"";
  RECT textRect = {0, 0, std::max(200, GetSystemMetrics(SM_CXSCREEN) / 3), 0};
  MeasureText(nullptr, text, &textRect, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  const int margin = 12;
  const int buttonWidth = 75;
  const int buttonHeight = 23;
  const int gap = 6;
  const auto buttons = ButtonsOf(inType & 0xF);
  const int rowWidth = static_cast<int>(buttons.size()) * buttonWidth + (static_cast<int>(buttons.size()) - 1) * gap;
  const int textLeft = margin + (iconSize ? iconSize + margin : 0);
  const int contentHeight = std::max<int>(textRect.bottom, iconSize);
  const int width = std::max(textLeft + static_cast<int>(textRect.right) + margin, rowWidth + 2 * margin);
  const int rowTop = margin + contentHeight + margin;
  const int height = rowTop + buttonHeight + margin;

  DialogTemplate box;
  box.mStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER |
               ((inType & MB_SYSTEMMODAL) ? DS_SYSMODAL : 0);
  box.mCx = toX(width);
  box.mCy = toY(height);
  box.mCaption = inCaption ? inCaption : u"Error";
  box.mKind = u"sysbox";
  if (iconSize) {
    box.mItems.push_back({WS_CHILD | WS_VISIBLE, 0, toX(margin), toY(margin), toX(iconSize), toY(iconSize), 1000,
                          kStaticClass, u""});
  }
  box.mItems.push_back({WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0, toX(textLeft), toY(margin), toX(textRect.right),
                        toY(textRect.bottom), 0xFFFF, kStaticClass, text});
  UINT defaultIndex = (inType & 0xF00) >> 8;
  if (defaultIndex >= buttons.size()) defaultIndex = 0;
  int x = (width - rowWidth) / 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    box.mItems.push_back({style, 0, toX(x), toY(rowTop), toX(buttonWidth), toY(buttonHeight), buttons[i].mId,
                          kButtonClass, buttons[i].mCaption});
    x += buttonWidth + gap;
  }
  const INT_PTR result = DialogBoxIndirectParamW(nullptr, box, inOwner, &BoxProc, reinterpret_cast<LPARAM>(&state));
  return result < 0 ? 0 : static_cast<int>(result);
}

}  // namespace platform::dialog
