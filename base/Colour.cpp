#include "vek/Colour.h"

#include "ColourNames.h"
#include "vek/MBString.h"
#include "vek/Variant.h"

#include <cstdlib>

namespace vek {

namespace {

// Built on the first colour conversion; a function-local static is built once even when several
// threads convert their first colour at the same time, and is only read afterwards.
const Variant& ColourNames() {
  static const Variant names = [] {
    Variant table;
    table.FromText(kColourNameTable, nullptr);
    return table;
  }();
  return names;
}

void FromARGB(Colour& outColour, uint32_t inValue) {
  outColour.mRed = float((inValue >> 16) & 255) / 255.0f;
  outColour.mGreen = float((inValue >> 8) & 255) / 255.0f;
  outColour.mBlue = float(inValue & 255) / 255.0f;
  outColour.mAlpha = float((inValue >> 24) & 255) / 255.0f;
}

bool IsHexDigit(char inChar) {
  return (inChar >= '0' && inChar <= '9') || (inChar >= 'a' && inChar <= 'f') || (inChar >= 'A' && inChar <= 'F');
}

int ChannelByte(float inChannel) {
  if (inChannel < 0.0f) return 0;
  if (inChannel > 1.0f) return 255;
  return int(inChannel * 255 + 0.5);
}

}  // namespace

void Colour::FromVariant(Colour& outColour, const Variant& inValue) {
  outColour.mUnset = false;
  if (inValue.GetType() == Variant::kArray) {
    outColour.mRed = float(inValue[0].AsDouble(0));
    outColour.mGreen = float(inValue[1].AsDouble(0));
    outColour.mBlue = float(inValue[2].AsDouble(0));
    outColour.mAlpha = inValue.GetCount() == 4 ? float(inValue[3].AsDouble(0)) : 1.0f;
    return;
  }
  if (inValue.IsConvertible(Variant::kInt, false)) {
    FromARGB(outColour, uint32_t(inValue.AsInt(0, 0)));
    return;
  }
  if (!inValue.IsScalar()) {
    outColour = Colour(0.0f, 0.0f, 0.0f, 0.0f);
    outColour.mUnset = true;
    return;
  }
  std::string text = inValue.AsString();
  Variant hex;
  if (ParseHex(text, hex)) {
    FromARGB(outColour, uint32_t(hex.AsInt(0, 0)));
    return;
  }
  if (text == "transparent") text = "black:0";
  float alpha = 1.0f;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    const std::string alphaText = text.substr(colon + 1);
    // A fraction, or a percentage (hexadecimal with "0x", octal with a leading 0).
    alpha = alphaText.find('.') != std::string::npos
                ? float(std::strtod(alphaText.c_str(), nullptr))
                : float(double(std::strtoul(alphaText.c_str(), nullptr, 0)) / 100.0);
    text.erase(colon);
  }
  const std::string name = MBString(text).ToLower().GetUTF8();
  FromVariant(outColour, ColourNames()[name]);
  outColour.mAlpha = alpha;
}

bool Colour::ParseHex(const std::string& inText, Variant& outValue) {
  std::string digits = inText;
  if (!digits.empty() && digits[0] == '#') digits.erase(0, 1);
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
  if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  if (digits.size() != 6 && digits.size() != 8) return false;
  for (const char c : digits) {
    if (!IsHexDigit(c)) return false;
  }
  if (digits.size() == 6) digits = "ff" + digits;
  outValue = int(uint32_t(std::strtoul(digits.c_str(), nullptr, 16)));
  return true;
}

uint32_t Colour::ToARGB() const {
  return uint32_t(ChannelByte(mAlpha)) << 24 | uint32_t(ChannelByte(mRed)) << 16 |
         uint32_t(ChannelByte(mGreen)) << 8 | uint32_t(ChannelByte(mBlue));
}

}  // namespace vek
