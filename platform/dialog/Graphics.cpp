// Brushes, fonts, icons, painting records and the metrics of the back end.
#include "platform/dialog/Dialog.h"
#include "platform/dialog/WindowManager.h"
#include "platform/dl/DynamicLibrary.h"
#include "platform/registry/WideText.h"

#include <algorithm>
#include <map>
#include <set>
#include <unistd.h>

namespace platform::dialog {

using detail::GdiObject;
using detail::Window;
using detail::WindowManager;

namespace {

struct Objects {
  std::mutex mMutex;
  std::set<GdiObject*> mLive;
  std::map<int, GdiObject*> mSysBrushes;
  std::map<uintptr_t, GdiObject*> mSysIcons;
  std::map<HWND, GdiObject*> mDeviceContexts;
};

Objects& TheObjects() {
  static Objects* sObjects = new Objects();
  return *sObjects;
}

HGDIOBJ AddObject(GdiObject* inObject) {
  auto& objects = TheObjects();
  std::lock_guard lock(objects.mMutex);
  objects.mLive.insert(inObject);
  return reinterpret_cast<HGDIOBJ>(inObject);
}

const char* SystemIconName(uintptr_t inId) {
  switch (inId) {
    case IDI_HAND: return "dialog-error";
    case IDI_QUESTION: return "dialog-question";
    case IDI_EXCLAMATION: return "dialog-warning";
    case IDI_ASTERISK: return "dialog-information";
    case IDI_APPLICATION: return "application-x-executable";
    default: return nullptr;
  }
}

std::string ModuleFile(HMODULE inModule) {
  if (!inModule) return platform::dl::ExecutablePath();
  return platform::dl::ModulePathOf(inModule);
}

}  // namespace

namespace detail {

GdiObject* FindObject(HGDIOBJ inObject) {
  auto& objects = TheObjects();
  std::lock_guard lock(objects.mMutex);
  auto* object = reinterpret_cast<GdiObject*>(inObject);
  return objects.mLive.count(object) ? object : nullptr;
}

HDC DeviceContextOf(HWND inWindow) {
  auto& objects = TheObjects();
  std::lock_guard lock(objects.mMutex);
  GdiObject*& dc = objects.mDeviceContexts[inWindow];
  if (!dc) {
    dc = new GdiObject();
    dc->mKind = GdiObject::Kind::DeviceContext;
    dc->mWindow = inWindow;
    dc->mStock = true;
    objects.mLive.insert(dc);
  }
  return reinterpret_cast<HDC>(dc);
}

void ReleaseDeviceContext(HWND inWindow) {
  auto& objects = TheObjects();
  std::lock_guard lock(objects.mMutex);
  const auto found = objects.mDeviceContexts.find(inWindow);
  if (found == objects.mDeviceContexts.end()) return;
  objects.mLive.erase(found->second);
  delete found->second;
  objects.mDeviceContexts.erase(found);
}

PaintRecord* RecordOf(HDC inDC) {
  GdiObject* object = FindObject(inDC);
  if (!object || object->mKind != GdiObject::Kind::DeviceContext) return nullptr;
  Window* window = WindowManager::Get().Find(object->mWindow);
  return window ? &window->mPaint : nullptr;
}

}  // namespace detail

HDC BeginPaint(HWND inWindow, RECT* outPaintRect) {
  if (outPaintRect) GetClientRect(inWindow, outPaintRect);
  return IsWindow(inWindow) ? detail::DeviceContextOf(inWindow) : nullptr;
}

void EndPaint(HWND inWindow) {}

int FillRect(HDC inDC, const RECT* inRect, HBRUSH inBrush) {
  GdiObject* brush = detail::FindObject(inBrush);
  if (!inRect || !brush || brush->mKind != GdiObject::Kind::Brush) return 0;
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  PaintRecord* record = detail::RecordOf(inDC);
  if (!record) return 0;
  record->mFills.emplace_back(*inRect, brush->mColour);
  return 1;
}

COLORREF SetTextColor(HDC inDC, COLORREF inColour) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  PaintRecord* record = detail::RecordOf(inDC);
  if (!record) return 0xFFFFFFFF;
  const COLORREF previous = record->mTextColour;
  record->mHasTextColour = true;
  record->mTextColour = inColour;
  return previous;
}

COLORREF SetBkColor(HDC inDC, COLORREF inColour) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  PaintRecord* record = detail::RecordOf(inDC);
  if (!record) return 0xFFFFFFFF;
  const COLORREF previous = record->mBackground;
  record->mHasBackground = true;
  record->mBackground = inColour;
  return previous;
}

int SetBkMode(HDC inDC, int inMode) { return detail::FindObject(inDC) ? OPAQUE : 0; }

BOOL DrawIcon(HDC inDC, int inX, int inY, HICON inIcon) {
  GdiObject* icon = detail::FindObject(inIcon);
  if (!icon || icon->mKind != GdiObject::Kind::Icon) return FALSE;
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  PaintRecord* record = detail::RecordOf(inDC);
  if (!record) return FALSE;
  record->mIcons.emplace_back(POINT{inX, inY}, icon->mIconSource);
  return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF inColour) {
  auto* brush = new GdiObject();
  brush->mKind = GdiObject::Kind::Brush;
  brush->mColour = inColour & 0x00FFFFFF;
  return AddObject(brush);
}

COLORREF GetSysColor(int inIndex) {
  switch (inIndex) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    default: return RGB(240, 240, 240);
  }
}

HBRUSH GetSysColorBrush(int inIndex) {
  auto& objects = TheObjects();
  std::lock_guard lock(objects.mMutex);
  GdiObject*& brush = objects.mSysBrushes[inIndex];
  if (!brush) {
    brush = new GdiObject();
    brush->mKind = GdiObject::Kind::Brush;
    brush->mColour = GetSysColor(inIndex);
    brush->mStock = true;
    objects.mLive.insert(brush);
  }
  return reinterpret_cast<HBRUSH>(brush);
}

HFONT CreateFontIndirectW(const LOGFONTW* inFont) {
  if (!inFont) return nullptr;
  auto* font = new GdiObject();
  font->mKind = GdiObject::Kind::Font;
  font->mFont = *inFont;
  return AddObject(font);
}

bool GetFontInfo(HFONT inFont, LOGFONTW& outFont) {
  GdiObject* font = detail::FindObject(inFont);
  if (!font || font->mKind != GdiObject::Kind::Font) return false;
  outFont = font->mFont;
  return true;
}

BOOL DeleteObject(HGDIOBJ inObject) {
  auto& objects = TheObjects();
  std::lock_guard lock(objects.mMutex);
  auto* object = reinterpret_cast<GdiObject*>(inObject);
  if (!objects.mLive.count(object)) return FALSE;
  if (object->mStock) return TRUE;
  objects.mLive.erase(object);
  delete object;
  return TRUE;
}

BOOL DestroyIcon(HICON inIcon) {
  GdiObject* icon = detail::FindObject(inIcon);
  if (!icon || icon->mKind != GdiObject::Kind::Icon) return FALSE;
  return DeleteObject(inIcon);
}

HICON LoadIconW(HMODULE inModule, const char16_t* inName) {
  if (!inName) return nullptr;
  if (!inModule && IS_INTRESOURCE(inName)) {
    const uintptr_t id = reinterpret_cast<uintptr_t>(inName);
    const char* name = SystemIconName(id);
    if (!name) return nullptr;
    auto& objects = TheObjects();
    std::lock_guard lock(objects.mMutex);
    GdiObject*& icon = objects.mSysIcons[id];
    if (!icon) {
      icon = new GdiObject();
      icon->mKind = GdiObject::Kind::Icon;
      icon->mIconSource = name;
      icon->mStock = true;
      objects.mLive.insert(icon);
    }
    return reinterpret_cast<HICON>(icon);
  }
  // A module's icons are PNG files beside it: <file without extension>.icon-<name>.png.
  std::string file = ModuleFile(inModule);
  if (file.empty()) return nullptr;
  const auto slash = file.rfind('/');
  const auto dot = file.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) file.erase(dot);
  const std::string name = IS_INTRESOURCE(inName) ? std::to_string(reinterpret_cast<uintptr_t>(inName))
                                                  : platform::registry::ToUtf8(inName);
  if (name.empty() || name.find('/') != std::string::npos) return nullptr;
  const std::string path = file + ".icon-" + name + ".png";
  if (access(path.c_str(), R_OK) != 0) return nullptr;
  auto* icon = new GdiObject();
  icon->mKind = GdiObject::Kind::Icon;
  icon->mIconSource = path;
  return AddObject(icon);
}

std::string GetIconSource(HICON inIcon) {
  GdiObject* icon = detail::FindObject(inIcon);
  return icon && icon->mKind == GdiObject::Kind::Icon ? icon->mIconSource : std::string();
}

LONG GetDialogBaseUnits() { return WindowManager::Get().GetBackend().GetBaseUnits(); }

int GetSystemMetrics(int inIndex) { return WindowManager::Get().GetBackend().GetMetric(inIndex); }

BOOL SystemParametersInfoW(UINT inAction, UINT inParam, void* ioData, UINT inWinIni) {
  if (inAction != SPI_GETNONCLIENTMETRICS || !ioData) return FALSE;
  auto* metrics = static_cast<NONCLIENTMETRICSW*>(ioData);
  if (metrics->cbSize != sizeof(NONCLIENTMETRICSW) || inParam != sizeof(NONCLIENTMETRICSW)) return FALSE;
  Backend& backend = WindowManager::Get().GetBackend();
  const LOGFONTW font = backend.GetMessageFont();
  *metrics = NONCLIENTMETRICSW();
  metrics->cbSize = sizeof(NONCLIENTMETRICSW);
  metrics->iBorderWidth = 1;
  metrics->iScrollWidth = 17;
  metrics->iScrollHeight = 17;
  metrics->iCaptionWidth = 22;
  metrics->iCaptionHeight = 22;
  metrics->lfCaptionFont = font;
  metrics->iSmCaptionWidth = 22;
  metrics->iSmCaptionHeight = 22;
  metrics->lfSmCaptionFont = font;
  metrics->iMenuWidth = 19;
  metrics->iMenuHeight = 19;
  metrics->lfMenuFont = font;
  metrics->lfStatusFont = font;
  metrics->lfMessageFont = font;
  return TRUE;
}

int MeasureText(HFONT inFont, const std::u16string& inText, RECT* ioRect, UINT inFormat) {
  if (!ioRect) return 0;
  Backend& backend = WindowManager::Get().GetBackend();
  LOGFONTW font;
  if (!GetFontInfo(inFont, font)) font = backend.GetMessageFont();
  const SIZE size = backend.MeasureText(font, inText, ioRect->right - ioRect->left, inFormat);
  ioRect->right = ioRect->left + size.cx;
  ioRect->bottom = ioRect->top + size.cy;
  return size.cy;
}

}  // namespace platform::dialog
