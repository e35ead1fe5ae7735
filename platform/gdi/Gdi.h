// The font and bitmap calls of the Windows graphics interface that the renderer's fonts make,
// backed by FreeType (rasterising) and fontconfig (finding a face). Face names the system asks
// for but Linux lacks resolve to a configured substitute ("Segoe UI" -> "DejaVu Sans" by
// default); a face that still cannot be found falls back to fontconfig's best match.
#pragma once

#include <cstdint>
#include <string>

namespace platform::gdi {

struct GdiObject;
using HGDIOBJ = GdiObject*;
using HDC = GdiObject*;
using HFONT = GdiObject*;
using HBITMAP = GdiObject*;
using COLORREF = uint32_t;  // 0x00BBGGRR
using BOOL = int;

constexpr int LOGPIXELSY = 90;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr uint32_t DEFAULT_CHARSET = 1;
constexpr uint32_t OUT_DEFAULT_PRECIS = 0;
constexpr uint32_t CLIP_DEFAULT_PRECIS = 0;
constexpr uint32_t ANTIALIASED_QUALITY = 4;
constexpr uint32_t VARIABLE_PITCH = 2;
constexpr uint32_t TA_LEFT = 0;
constexpr uint32_t ETO_OPAQUE = 2;
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t DIB_RGB_COLORS = 0;

constexpr COLORREF RGB(uint8_t inRed, uint8_t inGreen, uint8_t inBlue) {
  return COLORREF(inRed) | (COLORREF(inGreen) << 8) | (COLORREF(inBlue) << 16);
}

struct BITMAPINFOHEADER {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // negative: rows run top-down
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 32;
  uint32_t biCompression = BI_RGB;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
};

struct TEXTMETRICA {
  int32_t tmHeight = 0;
  int32_t tmAscent = 0;
  int32_t tmDescent = 0;
  int32_t tmInternalLeading = 0;
  int32_t tmExternalLeading = 0;
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
  int32_t tmWeight = 0;
  int32_t tmOverhang = 0;
  int32_t tmDigitizedAspectX = 96;
  int32_t tmDigitizedAspectY = 96;
  uint8_t tmFirstChar = 0;
  uint8_t tmLastChar = 0;
  uint8_t tmDefaultChar = 0;
  uint8_t tmBreakChar = 0;
  uint8_t tmItalic = 0;
  uint8_t tmUnderlined = 0;
  uint8_t tmStruckOut = 0;
  uint8_t tmPitchAndFamily = 0;
  uint8_t tmCharSet = 0;
};

struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};

HDC CreateCompatibleDC(HDC inDC);
BOOL DeleteDC(HDC inDC);
int GetDeviceCaps(HDC inDC, int inIndex);
// Null when no face can be had at all (no font installed, or the matched file unreadable).
HFONT CreateFontW(int inHeight, int inWidth, int inEscapement, int inOrientation, int inWeight, uint32_t inItalic,
                  uint32_t inUnderline, uint32_t inStrikeOut, uint32_t inCharSet, uint32_t inOutPrecision,
                  uint32_t inClipPrecision, uint32_t inQuality, uint32_t inPitchAndFamily, const char16_t* inFaceName);
HBITMAP CreateDIBSection(HDC inDC, const BITMAPINFO* inInfo, uint32_t inUsage, void** outBits, void* inSection,
                         uint32_t inOffset);
BOOL GdiFlush();
HGDIOBJ SelectObject(HDC inDC, HGDIOBJ inObject);
BOOL DeleteObject(HGDIOBJ inObject);
COLORREF SetTextColor(HDC inDC, COLORREF inColour);
COLORREF SetBkColor(HDC inDC, COLORREF inColour);
uint32_t SetTextAlign(HDC inDC, uint32_t inAlign);
BOOL GetTextMetricsA(HDC inDC, TEXTMETRICA* outMetrics);
// False for a character the selected face has no glyph for (tmDefaultChar, 0, always has one: the
// face's own missing-glyph shape).
BOOL GetTextExtentPoint32W(HDC inDC, const char16_t* inText, int inCount, SIZE* outSize);
BOOL ExtTextOutW(HDC inDC, int inX, int inY, uint32_t inOptions, const void* inRect, const char16_t* inText,
                 uint32_t inCount, const int* inDx);

// Face substitutes, compared without case. Defaults: "Segoe UI" -> "DejaVu Sans"; the variable
// VEK_GDI_FACE_SUBSTITUTES ("Face=Substitute;...") adds to or replaces them at first use.
void SetFaceSubstitute(const std::string& inFace, const std::string& inSubstitute);
std::string GetFaceSubstitute(const std::string& inFace);

// How many FreeType calls the layer has made in this process (for checks that warm drawing
// rasterises nothing).
uint64_t GetRasteriserCallCount();

}  // namespace platform::gdi
