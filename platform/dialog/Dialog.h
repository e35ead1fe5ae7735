// Dialogs in the shape of the USER window calls the system's dialogs are written against.
//
// A dialog is a model: a top-level window with child controls (id, class, text, styles, rectangle),
// laid out from a template in dialog units and run on the caller's thread. Each thread has its own
// message queue: posted and sent messages, timers, a quit request. Windows live in this process
// only; a handle is never reused.
//
// What the user sees and does comes from a back end, chosen at the first dialog of the process:
//   - headless, when VEK_UI_SCRIPT is set or no X display answers: every dialog takes the next
//     script line that matches it, else its default answer, at once and in virtual time
//     (HeadlessAgent.h);
//   - GTK 3, loaded on first use from its own module, so programs that never show a dialog never
//     load GTK.
// Every dialog, its texts, buttons, progress and answers go to the transcript named by VEK_UI_LOG
// (JSON lines), and in headless mode to standard error as well.
#pragma once

#include "platform/wintypes/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::dialog {

using com::BOOL;
using com::FALSE;
using com::TRUE;
using com::BYTE;
using com::DWORD;
using com::LONG;
using com::LONG_PTR;
using com::POINT;
using com::RECT;
using com::SIZE;
using com::UINT;
using com::ULONG_PTR;
using com::WORD;

// Windows are opaque here; a null owner is the desktop.
struct WindowTag;
using HWND = WindowTag*;
struct ModuleTag;
using HINSTANCE = ModuleTag*;
using HMODULE = HINSTANCE;
struct GdiTag;
using HGDIOBJ = GdiTag*;
using HFONT = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HDC = HGDIOBJ;
using HICON = HGDIOBJ;
struct MenuTag;
using HMENU = MenuTag*;
using COLORREF = DWORD;  // 0x00BBGGRR
using WPARAM = uint64_t;
using LPARAM = int64_t;
using LRESULT = int64_t;
using INT_PTR = int64_t;
using UINT_PTR = uint64_t;

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

constexpr WORD LOWORD(uint64_t inValue) { return static_cast<WORD>(inValue & 0xFFFF); }
constexpr WORD HIWORD(uint64_t inValue) { return static_cast<WORD>((inValue >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD inLow, WORD inHigh) { return WPARAM(inLow) | (WPARAM(inHigh) << 16); }
constexpr COLORREF RGB(BYTE inRed, BYTE inGreen, BYTE inBlue) {
  return COLORREF(inRed) | (COLORREF(inGreen) << 8) | (COLORREF(inBlue) << 16);
}
// Numbered resources and system icons are passed where a name may stand.
inline const char16_t* MAKEINTRESOURCEW(uintptr_t inId) { return reinterpret_cast<const char16_t*>(inId); }
inline bool IS_INTRESOURCE(const void* inName) { return reinterpret_cast<uintptr_t>(inName) <= 0xFFFF; }

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
inline constexpr WORD DC_HASDEFID = 0x534B;

// Buttons, progress bars.
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD EN_CHANGE = 0x0300;
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
inline constexpr UINT PBM_SETRANGE = WM_USER + 1;
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;

// System commands and the system menu.
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;

// Command ids of the standard buttons.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD DS_SYSMODAL = 0x0002;
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD DS_FIXEDSYS = 0x0008;
inline constexpr DWORD DS_CENTER = 0x0800;
inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
inline constexpr DWORD BS_TYPEMASK = 0x000F;
inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_CENTERIMAGE = 0x0200;
inline constexpr DWORD SS_NOPREFIX = 0x0080;
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_AUTOVSCROLL = 0x0040;
inline constexpr DWORD ES_READONLY = 0x0800;

// Window classes of the controls a template names by atom.
inline constexpr WORD kButtonAtom = 0x0080;
inline constexpr WORD kEditAtom = 0x0081;
inline constexpr WORD kStaticAtom = 0x0082;
inline constexpr const char16_t* kButtonClass = u"Button";
inline constexpr const char16_t* kEditClass = u"Edit";
inline constexpr const char16_t* kStaticClass = u"Static";
inline constexpr const char16_t* kProgressClass = u"msctls_progress32";
inline constexpr const char16_t* kDialogClass = u"#32770";

// Keys.
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;

// Window queries and changes.
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int DWLP_MSGRESULT = 0;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// System metrics and colours.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Message boxes and sounds.
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
inline constexpr UINT MB_YESNOCANCEL = 0x0003;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_RETRYCANCEL = 0x0005;
inline constexpr UINT MB_CANCELTRYCONTINUE = 0x0006;
inline constexpr UINT MB_ICONHAND = 0x0010;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x0040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_DEFBUTTON2 = 0x0100;
inline constexpr UINT MB_DEFBUTTON3 = 0x0200;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_HELP = 0x4000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;

// Icons of the system (pass as the name with a null module).
inline constexpr uintptr_t IDI_APPLICATION = 32512;
inline constexpr uintptr_t IDI_HAND = 32513;
inline constexpr uintptr_t IDI_QUESTION = 32514;
inline constexpr uintptr_t IDI_EXCLAMATION = 32515;
inline constexpr uintptr_t IDI_ASTERISK = 32516;

// Text measuring.
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_EXPANDTABS = 0x0040;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;

// Help requests.
inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr UINT HELP_PARTIALKEY = 0x0105;

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt = {0, 0};
};

struct LOGFONTW {
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char16_t lfFaceName[32] = {};
};
static_assert(sizeof(LOGFONTW) == 92);

// The non-client metrics in the form without the padded border width (500 bytes).
struct NONCLIENTMETRICSW {
  UINT cbSize = 0;
  int iBorderWidth = 0;
  int iScrollWidth = 0;
  int iScrollHeight = 0;
  int iCaptionWidth = 0;
  int iCaptionHeight = 0;
  LOGFONTW lfCaptionFont;
  int iSmCaptionWidth = 0;
  int iSmCaptionHeight = 0;
  LOGFONTW lfSmCaptionFont;
  int iMenuWidth = 0;
  int iMenuHeight = 0;
  LOGFONTW lfMenuFont;
  LOGFONTW lfStatusFont;
  LOGFONTW lfMessageFont;
};
static_assert(sizeof(NONCLIENTMETRICSW) == 500);
inline constexpr UINT SPI_GETNONCLIENTMETRICS = 0x0029;

// A dialog as a model: the header and its items, rectangles in dialog units. mKind names the sort
// of dialog for scripts and the transcript ("dialog" when empty); it does not change behaviour.
struct DialogItem {
  DWORD mStyle = 0;
  DWORD mExStyle = 0;
  int16_t mX = 0;
  int16_t mY = 0;
  int16_t mCx = 0;
  int16_t mCy = 0;
  int mId = 0;
  std::u16string mClass;  // kButtonClass, kEditClass, kStaticClass, kProgressClass
  std::u16string mText;
};

struct DialogTemplate {
  DWORD mStyle = 0;
  DWORD mExStyle = 0;
  int16_t mX = 0;
  int16_t mY = 0;
  int16_t mCx = 0;
  int16_t mCy = 0;
  std::u16string mCaption;
  std::u16string mFontFace;  // with DS_SETFONT
  int mFontPoints = 0;
  std::u16string mKind;
  std::vector<DialogItem> mItems;
};

// The class name of a template atom (0x80 button, 0x81 edit, 0x82 static); empty for others.
std::u16string ClassOfAtom(WORD inAtom);

// Dialogs. A modal dialog runs its own loop until EndDialog; a WM_QUIT ends it (result -1 unless
// EndDialog came first) and is posted again for the caller's loop. -1 when it cannot be created.
INT_PTR DialogBoxIndirectParamW(HINSTANCE inInstance, const DialogTemplate& inTemplate, HWND inOwner,
                                DLGPROC inProc, LPARAM inParam);
// A dialog the caller runs: WM_INITDIALOG has been handled when it returns; null on failure.
HWND CreateDialogIndirectParamW(HINSTANCE inInstance, const DialogTemplate& inTemplate, HWND inOwner,
                                DLGPROC inProc, LPARAM inParam);
BOOL EndDialog(HWND inDialog, INT_PTR inResult);
// Keys and commands meant for a dialog: Escape (IDCANCEL, unless the dialog's Cancel button is
// disabled or hidden), Enter (the default button), Tab and the
// arrows (focus), Space (the focused button); other messages of the dialog's windows are dispatched.
// FALSE for messages of other windows.
BOOL IsDialogMessageW(HWND inDialog, MSG* ioMessage);
// The dialog manager's own handling of a message the dialog procedure left.
LRESULT DefDlgProcW(HWND inDialog, UINT inMessage, WPARAM inW, LPARAM inL);
// Converts a rectangle from dialog units to pixels.
BOOL MapDialogRect(HWND inDialog, RECT* ioRect);

// Message queues of the calling thread.
BOOL PeekMessageW(MSG* outMessage, HWND inWindow, UINT inFirst, UINT inLast, UINT inRemove);
// FALSE for WM_QUIT.
BOOL GetMessageW(MSG* outMessage, HWND inWindow, UINT inFirst, UINT inLast);
BOOL WaitMessage();
BOOL TranslateMessage(const MSG* inMessage);
LRESULT DispatchMessageW(const MSG* inMessage);
void PostQuitMessage(int inExitCode);
BOOL PostMessageW(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL);
// From another thread it waits until the window's thread has handled the message; 0 when the
// window is gone or goes meanwhile.
LRESULT SendMessageW(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL);
LRESULT SendDlgItemMessageW(HWND inDialog, int inId, UINT inMessage, WPARAM inW, LPARAM inL);
LRESULT CallWindowProcW(WNDPROC inProc, HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL);
LRESULT DefWindowProcW(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL);
// The modifier keys of the key message being handled (bit 15 set when down).
int16_t GetKeyState(int inKey);

// Timers: WM_TIMER to the window every interval, on the clock of the back end.
UINT_PTR SetTimer(HWND inWindow, UINT_PTR inId, UINT inMilliseconds, void* inProc);
BOOL KillTimer(HWND inWindow, UINT_PTR inId);
// Milliseconds of the dialogs' clock (virtual in headless mode).
uint64_t GetTickCount64();
// Sleeps on the dialogs' clock: in headless mode only virtual time passes.
void Sleep(DWORD inMilliseconds);

// Windows.
BOOL IsWindow(HWND inWindow);
BOOL DestroyWindow(HWND inWindow);
HWND GetDlgItem(HWND inDialog, int inId);
int GetDlgCtrlID(HWND inWindow);
// A child's parent, or a top-level window's owner.
HWND GetParent(HWND inWindow);
BOOL SetWindowTextW(HWND inWindow, const char16_t* inText);
BOOL SetDlgItemTextW(HWND inDialog, int inId, const char16_t* inText);
int GetWindowTextW(HWND inWindow, char16_t* outText, int inMaxCount);
int GetWindowTextLengthW(HWND inWindow);
std::u16string GetWindowText(HWND inWindow);
int GetClassNameW(HWND inWindow, char16_t* outText, int inMaxCount);
BOOL ShowWindow(HWND inWindow, int inCommand);
BOOL IsWindowVisible(HWND inWindow);
BOOL EnableWindow(HWND inWindow, BOOL inEnable);
BOOL IsWindowEnabled(HWND inWindow);
// Top-level windows in screen coordinates, children in their parent's client coordinates are
// given by GetWindowRect in screen coordinates too, as Windows does.
BOOL GetWindowRect(HWND inWindow, RECT* outRect);
BOOL GetClientRect(HWND inWindow, RECT* outRect);
BOOL ScreenToClient(HWND inWindow, POINT* ioPoint);
BOOL ClientToScreen(HWND inWindow, POINT* ioPoint);
BOOL SetWindowPos(HWND inWindow, HWND inAfter, int inX, int inY, int inCx, int inCy, UINT inFlags);
BOOL MoveWindow(HWND inWindow, int inX, int inY, int inCx, int inCy, BOOL inRepaint);
LONG_PTR GetWindowLongPtrW(HWND inWindow, int inIndex);
LONG_PTR SetWindowLongPtrW(HWND inWindow, int inIndex, LONG_PTR inValue);
DWORD GetWindowStyle(HWND inWindow);
BOOL EnumChildWindows(HWND inParent, WNDENUMPROC inProc, LPARAM inParam);
HWND SetFocus(HWND inWindow);
HWND GetFocus();
BOOL SetForegroundWindow(HWND inWindow);
// The thread's active top-level window and the pop-up it last activated.
HWND GetActiveWindow();
HWND GetLastActivePopup(HWND inWindow);
BOOL InvalidateRect(HWND inWindow, const RECT* inRect, BOOL inErase);
BOOL RedrawWindow(HWND inWindow, const RECT* inRect, void* inRegion, UINT inFlags);
HMENU GetSystemMenu(HWND inWindow, BOOL inRevert);
// Only SC_CLOSE by command: the previous state, -1 for other items.
DWORD EnableMenuItem(HMENU inMenu, UINT inItem, UINT inEnable);

// Painting: a device context records fills, colours and icons for the back end.
HDC BeginPaint(HWND inWindow, RECT* outPaintRect);
void EndPaint(HWND inWindow);
int FillRect(HDC inDC, const RECT* inRect, HBRUSH inBrush);
COLORREF SetTextColor(HDC inDC, COLORREF inColour);
COLORREF SetBkColor(HDC inDC, COLORREF inColour);
int SetBkMode(HDC inDC, int inMode);
BOOL DrawIcon(HDC inDC, int inX, int inY, HICON inIcon);

// GDI objects of the dialogs.
HBRUSH CreateSolidBrush(COLORREF inColour);
HBRUSH GetSysColorBrush(int inIndex);
COLORREF GetSysColor(int inIndex);
HFONT CreateFontIndirectW(const LOGFONTW* inFont);
// False for a handle that is no font.
bool GetFontInfo(HFONT inFont, LOGFONTW& outFont);
BOOL DeleteObject(HGDIOBJ inObject);
BOOL DestroyIcon(HICON inIcon);
// A system icon (null module and an IDI_ value) or an icon of a module: a PNG file beside the module
// named "<module file without extension>.icon-<name or number>.png". Null when there is none.
HICON LoadIconW(HMODULE inModule, const char16_t* inName);
// The name of an icon for the back end ("dialog-error" ... for system icons, else the file path).
std::string GetIconSource(HICON inIcon);

// Metrics of the back end.
LONG GetDialogBaseUnits();
int GetSystemMetrics(int inIndex);
BOOL SystemParametersInfoW(UINT inAction, UINT inParam, void* ioData, UINT inWinIni);
// DrawTextW with DT_CALCRECT: the rectangle grows or shrinks to the text in the font (null for the
// message font); with DT_WORDBREAK lines break at blanks within the rectangle's width.
int MeasureText(HFONT inFont, const std::u16string& inText, RECT* ioRect, UINT inFormat);
int MulDiv(int inNumber, int inNumerator, int inDenominator);

// Sounds, the clipboard and help.
BOOL MessageBeep(UINT inType);
BOOL SetClipboardText(const std::u16string& inText);
std::u16string GetClipboardText();
// There is no help viewer: the request is recorded and opens nothing.
BOOL WinHelpW(HWND inWindow, const char16_t* inHelpFile, UINT inCommand, ULONG_PTR inData);

// The system's own message box: a plain dialog of this layer with the type's buttons and icon.
// Returns the id of the button pressed; Escape and Close give IDCANCEL where there is a Cancel
// button and IDOK in an OK box; 0 when the box cannot be shown.
int MessageBoxW(HWND inOwner, const char16_t* inText, const char16_t* inCaption, UINT inType);

// Asking for a file to save into: the title, the folder and name proposed, the filters as
// (description, pattern) pairs. True with the chosen path; false when the user cancels.
struct SaveRequest {
  std::u16string mTitle;
  std::u16string mFolder;
  std::u16string mFileName;
  std::vector<std::pair<std::u16string, std::u16string>> mFilters;
  std::u16string mDefaultExtension;
  bool mPromptOverwrite = true;
};
bool AskSaveFile(HWND inOwner, const SaveRequest& inRequest, std::u16string& outPath);

// String resources. ELF files carry no string tables: a module's strings are the file beside it
// named after it ("<folder>/<program>.strings", "<folder>/<name>.strings" for lib<name>.so; the
// format of platform/shell), in the user-interface language. A null module is the program.
// Copies the string cut to inMax - 1 characters and returns its length; 0 when there is none.
int LoadStringW(HINSTANCE inModule, UINT inId, char16_t* outBuffer, int inMax);
// Binds a module handle to a file path standing for it (a program whose strings live elsewhere, or
// tests); an empty path removes the binding.
void SetModuleFile(HINSTANCE inModule, const std::string& inPath);

// The back end in use: "headless" or "gtk".
std::string GetBackendName();
// Forgets a headless back end, so the next dialog chooses again and reads VEK_UI_SCRIPT afresh
// (tests); a loaded GTK back end stays.
void ResetBackend();

// The display module this program would load for its dialogs (beside the program, in the lib
// folder of an installation, or the build's for a program run from the build tree); empty when
// there is none. A program that runs a copy of itself from elsewhere puts the module beside it.
std::string DisplayModulePath();

}  // namespace platform::dialog
