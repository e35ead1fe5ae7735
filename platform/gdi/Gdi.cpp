#include "platform/gdi/Gdi.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::gdi {

enum class ObjectKind { DC, Font, Bitmap };

struct GdiObject {
  explicit GdiObject(ObjectKind inKind) : kind(inKind) {}
  virtual ~GdiObject() = default;
  ObjectKind kind;
};

namespace {

std::atomic<uint64_t> gRasteriserCalls{0};

// Every FreeType call goes through this, so the count is complete.
template <class F>
auto CallFreeType(F&& inCall) {
  gRasteriserCalls.fetch_add(1, std::memory_order_relaxed);
  return inCall();
}

struct FontObject : GdiObject {
  FontObject() : GdiObject(ObjectKind::Font) {}
  ~FontObject() override {
    if (face) CallFreeType([&] { return FT_Done_Face(face); });
  }
  FT_Face face = nullptr;
  bool embolden = false;
  bool slant = false;
  bool underline = false;
  TEXTMETRICA metrics;
};

struct BitmapObject : GdiObject {
  BitmapObject() : GdiObject(ObjectKind::Bitmap) {}
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // B, G, R, reserved bytes; rows top-down
};

struct DCObject : GdiObject {
  DCObject() : GdiObject(ObjectKind::DC) {}
  FontObject* font = nullptr;
  BitmapObject* bitmap = nullptr;
  COLORREF textColour = 0;
  COLORREF backColour = 0xFFFFFF;
  uint32_t align = 0;
};

struct Library {
  std::mutex lock;
  FT_Library freeType = nullptr;
  bool triedInit = false;
  bool substitutesLoaded = false;
  std::map<std::string, std::string> substitutes;
};

Library& GetLibrary() {
  static Library library;
  return library;
}

std::string Lower(std::string inText) {
  for (char& c : inText) c = char(std::tolower(static_cast<unsigned char>(c)));
  return inText;
}

void LoadSubstitutes(Library& ioLibrary) {
  if (ioLibrary.substitutesLoaded) return;
  ioLibrary.substitutesLoaded = true;
  ioLibrary.substitutes.emplace("segoe ui", "DejaVu Sans");
  const char* text = std::getenv("VEK_GDI_FACE_SUBSTITUTES");
  if (!text) return;
  std::string all(text);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    std::string item = all.substr(start, end - start);
    size_t eq = item.find('=');
    if (eq != std::string::npos && eq > 0 && eq + 1 < item.size())
      ioLibrary.substitutes[Lower(item.substr(0, eq))] = item.substr(eq + 1);
    start = end + 1;
  }
}

std::string Utf8FromUtf16(const char16_t* inText) {
  std::string out;
  for (const char16_t* p = inText; p && *p; ++p) {
    uint32_t c = *p;
    if (c >= 0xD800 && c <= 0xDFFF) c = '?';
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The file and index fontconfig offers for the family and style: the family itself when
// installed, else its best match.
bool FindFace(const std::string& inFamily, bool inBold, bool inItalic, std::string& outFile, int& outIndex) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(inFamily.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, inBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, inItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  int index = 0;
  bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (found) {
    outFile = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    outIndex = index;
  }
  FcPatternDestroy(match);
  return found;
}

int Round26_6(FT_Pos inValue) { return int((inValue + 32) >> 6); }

FontObject* AsFont(HGDIOBJ inObject) {
  return inObject && inObject->kind == ObjectKind::Font ? static_cast<FontObject*>(inObject) : nullptr;
}
BitmapObject* AsBitmap(HGDIOBJ inObject) {
  return inObject && inObject->kind == ObjectKind::Bitmap ? static_cast<BitmapObject*>(inObject) : nullptr;
}
DCObject* AsDC(HGDIOBJ inObject) {
  return inObject && inObject->kind == ObjectKind::DC ? static_cast<DCObject*>(inObject) : nullptr;
}

// The glyph of a character loaded into the face's slot and rendered to 8-bit coverage; false when
// the face has no glyph for it (character 0 stands for the face's missing-glyph shape).
bool LoadRendered(FontObject& ioFont, uint32_t inCharacter) {
  FT_UInt index = 0;
  if (inCharacter != 0) {
    index = CallFreeType([&] { return FT_Get_Char_Index(ioFont.face, inCharacter); });
    if (index == 0) return false;
  }
  if (CallFreeType([&] { return FT_Load_Glyph(ioFont.face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL); }) != 0)
    return false;
  if (ioFont.embolden) CallFreeType([&] { FT_GlyphSlot_Embolden(ioFont.face->glyph); return 0; });
  if (ioFont.slant) CallFreeType([&] { FT_GlyphSlot_Oblique(ioFont.face->glyph); return 0; });
  return CallFreeType([&] { return FT_Render_Glyph(ioFont.face->glyph, FT_RENDER_MODE_NORMAL); }) == 0;
}

}  // namespace

HDC CreateCompatibleDC(HDC) { return new DCObject(); }

BOOL DeleteDC(HDC inDC) {
  DCObject* dc = AsDC(inDC);
  if (!dc) return 0;
  delete dc;
  return 1;
}

int GetDeviceCaps(HDC inDC, int inIndex) {
  if (!AsDC(inDC)) return 0;
  return inIndex == LOGPIXELSY ? 96 : 0;
}

HFONT CreateFontW(int inHeight, int, int, int, int inWeight, uint32_t inItalic, uint32_t inUnderline, uint32_t,
                  uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char16_t* inFaceName) {
  Library& library = GetLibrary();
  std::lock_guard<std::mutex> guard(library.lock);
  if (!library.triedInit) {
    library.triedInit = true;
    if (CallFreeType([&] { return FT_Init_FreeType(&library.freeType); }) != 0) library.freeType = nullptr;
  }
  if (!library.freeType) return nullptr;
  LoadSubstitutes(library);
  std::string family = Utf8FromUtf16(inFaceName);
  auto substitute = library.substitutes.find(Lower(family));
  if (substitute != library.substitutes.end()) family = substitute->second;
  const bool bold = inWeight >= 600;
  const bool italic = inItalic != 0;
  std::string file;
  int index = 0;
  if (!FindFace(family, bold, italic, file, index)) return nullptr;

  auto font = std::make_unique<FontObject>();
  if (CallFreeType([&] { return FT_New_Face(library.freeType, file.c_str(), index, &font->face); }) != 0) {
    font->face = nullptr;
    return nullptr;
  }
  // Negative heights ask for the character (em) height, positive ones for the cell height.
  int pixels = inHeight < 0 ? -inHeight : inHeight;
  if (pixels == 0) pixels = 16;
  if (inHeight > 0 && font->face->units_per_EM > 0 && font->face->height > 0)
    pixels = std::max(1, int(std::lround(double(pixels) * font->face->units_per_EM / font->face->height)));
  if (CallFreeType([&] { return FT_Set_Pixel_Sizes(font->face, 0, FT_UInt(pixels)); }) != 0) return nullptr;
  font->embolden = bold && !(font->face->style_flags & FT_STYLE_FLAG_BOLD);
  font->slant = italic && !(font->face->style_flags & FT_STYLE_FLAG_ITALIC);
  font->underline = inUnderline != 0;

  const FT_Size_Metrics& m = font->face->size->metrics;
  TEXTMETRICA& tm = font->metrics;
  tm.tmAscent = Round26_6(m.ascender);
  tm.tmDescent = std::max(0, Round26_6(-m.descender));
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = std::max(0, tm.tmHeight - pixels);
  tm.tmMaxCharWidth = Round26_6(m.max_advance) + (font->embolden ? 1 : 0);
  tm.tmAveCharWidth = std::max(1, pixels / 2);
  tm.tmWeight = bold ? FW_BOLD : FW_NORMAL;
  tm.tmOverhang = 0;
  tm.tmDefaultChar = 0;
  tm.tmBreakChar = ' ';
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmItalic = italic ? 1 : 0;
  tm.tmUnderlined = font->underline ? 1 : 0;
  tm.tmCharSet = uint8_t(DEFAULT_CHARSET);
  return font.release();
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* inInfo, uint32_t, void** outBits, void*, uint32_t) {
  if (outBits) *outBits = nullptr;
  if (!inInfo || inInfo->bmiHeader.biBitCount != 32 || inInfo->bmiHeader.biCompression != BI_RGB) return nullptr;
  const int width = inInfo->bmiHeader.biWidth;
  const int height = std::abs(inInfo->bmiHeader.biHeight);
  // Glyph bitmaps only: refuse sizes no font needs rather than allocating without bound.
  if (width < 1 || height < 1 || width > 16384 || height > 16384) return nullptr;
  auto bitmap = new BitmapObject();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->pixels.assign(size_t(width) * size_t(height), 0u);
  if (outBits) *outBits = bitmap->pixels.data();
  return bitmap;
}

BOOL GdiFlush() { return 1; }

HGDIOBJ SelectObject(HDC inDC, HGDIOBJ inObject) {
  DCObject* dc = AsDC(inDC);
  if (!dc || !inObject) return nullptr;
  if (FontObject* font = AsFont(inObject)) {
    HGDIOBJ old = dc->font;
    dc->font = font;
    return old;
  }
  if (BitmapObject* bitmap = AsBitmap(inObject)) {
    HGDIOBJ old = dc->bitmap;
    dc->bitmap = bitmap;
    return old;
  }
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ inObject) {
  if (!inObject || inObject->kind == ObjectKind::DC) return 0;
  delete inObject;
  return 1;
}

COLORREF SetTextColor(HDC inDC, COLORREF inColour) {
  DCObject* dc = AsDC(inDC);
  if (!dc) return 0xFFFFFFFF;
  COLORREF old = dc->textColour;
  dc->textColour = inColour & 0xFFFFFF;
  return old;
}

COLORREF SetBkColor(HDC inDC, COLORREF inColour) {
  DCObject* dc = AsDC(inDC);
  if (!dc) return 0xFFFFFFFF;
  COLORREF old = dc->backColour;
  dc->backColour = inColour & 0xFFFFFF;
  return old;
}

uint32_t SetTextAlign(HDC inDC, uint32_t inAlign) {
  DCObject* dc = AsDC(inDC);
  if (!dc) return 0xFFFFFFFF;
  uint32_t old = dc->align;
  dc->align = inAlign;
  return old;
}

BOOL GetTextMetricsA(HDC inDC, TEXTMETRICA* outMetrics) {
  DCObject* dc = AsDC(inDC);
  if (!dc || !dc->font || !outMetrics) return 0;
  *outMetrics = dc->font->metrics;
  return 1;
}

BOOL GetTextExtentPoint32W(HDC inDC, const char16_t* inText, int inCount, SIZE* outSize) {
  DCObject* dc = AsDC(inDC);
  if (!dc || !dc->font || !inText || inCount < 0 || !outSize) return 0;
  int width = 0;
  for (int i = 0; i < inCount; ++i) {
    uint32_t c = inText[i];
    FT_UInt index = 0;
    if (c != 0) {
      index = CallFreeType([&] { return FT_Get_Char_Index(dc->font->face, c); });
      if (index == 0) return 0;
    }
    if (CallFreeType([&] { return FT_Load_Glyph(dc->font->face, index, FT_LOAD_DEFAULT); }) != 0) return 0;
    width += Round26_6(dc->font->face->glyph->advance.x) + (dc->font->embolden ? 1 : 0);
  }
  outSize->cx = width;
  outSize->cy = dc->font->metrics.tmHeight;
  return 1;
}

BOOL ExtTextOutW(HDC inDC, int inX, int inY, uint32_t inOptions, const void*, const char16_t* inText,
                 uint32_t inCount, const int*) {
  DCObject* dc = AsDC(inDC);
  if (!dc || !dc->font || !dc->bitmap || (!inText && inCount > 0)) return 0;
  FontObject& font = *dc->font;
  BitmapObject& bitmap = *dc->bitmap;
  auto channel = [](COLORREF c, int shift) { return int((c >> shift) & 0xFF); };
  const int fr = channel(dc->textColour, 0), fg = channel(dc->textColour, 8), fb = channel(dc->textColour, 16);
  const int br = channel(dc->backColour, 0), bg = channel(dc->backColour, 8), bb = channel(dc->backColour, 16);
  auto put = [&](int x, int y, int coverage) {
    if (x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height) return;
    auto mix = [coverage](int back, int fore) { return uint32_t((back * (255 - coverage) + fore * coverage + 127) / 255); };
    bitmap.pixels[size_t(y) * size_t(bitmap.width) + size_t(x)] =
        mix(bb, fb) | (mix(bg, fg) << 8) | (mix(br, fr) << 16);
  };
  int penX = inX;
  for (uint32_t i = 0; i < inCount; ++i) {
    if (!LoadRendered(font, inText[i])) return 0;
    FT_GlyphSlot slot = font.face->glyph;
    const int advance = Round26_6(slot->advance.x);
    if (inOptions & ETO_OPAQUE)
      for (int y = inY; y < inY + font.metrics.tmHeight; ++y)
        for (int x = penX; x < penX + advance; ++x) put(x, y, 0);
    const FT_Bitmap& glyph = slot->bitmap;
    const int left = penX + slot->bitmap_left;
    const int top = inY + font.metrics.tmAscent - slot->bitmap_top;
    for (unsigned row = 0; row < glyph.rows; ++row) {
      const unsigned char* source = glyph.buffer + ptrdiff_t(row) * glyph.pitch;
      for (unsigned column = 0; column < glyph.width; ++column)
        if (source[column]) put(left + int(column), top + int(row), source[column]);
    }
    if (font.underline) {
      const int y = inY + font.metrics.tmAscent + std::max(1, font.metrics.tmDescent / 2);
      for (int x = penX; x < penX + advance; ++x) put(x, y, 255);
    }
    penX += advance;
  }
  return 1;
}

void SetFaceSubstitute(const std::string& inFace, const std::string& inSubstitute) {
  Library& library = GetLibrary();
  std::lock_guard<std::mutex> guard(library.lock);
  LoadSubstitutes(library);
  library.substitutes[Lower(inFace)] = inSubstitute;
}

std::string GetFaceSubstitute(const std::string& inFace) {
  Library& library = GetLibrary();
  std::lock_guard<std::mutex> guard(library.lock);
  LoadSubstitutes(library);
  auto found = library.substitutes.find(Lower(inFace));
  return found == library.substitutes.end() ? inFace : found->second;
}

uint64_t GetRasteriserCallCount() { return gRasteriserCalls.load(std::memory_order_relaxed); }

}  // namespace platform::gdi
