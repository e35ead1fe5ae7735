// The 5 x 5 markers that the point motion stage draws at tracks of motion groups 0 to 9: glyph g is
// characters 5g to 5g + 4 of each row, top row first; any character but a space marks a pixel.
#pragma once

namespace lumora {

inline constexpr int kMarkerGlyphCount = 10;
inline constexpr int kMarkerGlyphSide = 5;
inline constexpr const char* kMarkerGlyphRows[kMarkerGlyphSide] = {
    "  x  x   xxxxxxx   xxxxxxxxxxxxxxxxx   x x x xxxxx",
    "  x   x x x   xx   x  x  x   xx x x xxx   x  x    ",
    "xxxxx  x  x   xxxxxx  x  xxxxxx x x x x x   xxxxxx",
    "  x   x x x   xx   x  x  x   xx x x xxx   x      x",
    "  x  x   xxxxxxx   xxxxxxxxxxxxxxxxx   x x x xxxxx",
};

// Whether glyph g marks row r, column c (all from 0).
inline bool MarkerGlyphMarks(int inGlyph, int inRow, int inColumn) {
  return kMarkerGlyphRows[inRow][kMarkerGlyphSide * inGlyph + inColumn] != ' ';
}

}  // namespace lumora
