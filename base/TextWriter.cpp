#include "vek/TextWriter.h"

#include "vek/Variant.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vek {

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";

// "%g" gives "inf" for a number too large to hold (a text such as "5e4099" reads as one), and the
// reader takes no letters: such a value is written as a number that reads back as the same infinity.
std::string DoubleText(double inValue) {
  if (std::isinf(inValue)) return inValue > 0 ? "1e999" : "-1e999";
  return Variant(inValue).AsString();
}
}  // namespace

bool TextWriter::Put(const char* inBytes, size_t inCount) {
  if (mFailed) return false;
  if (inCount && !Write(inBytes, inCount)) mFailed = true;
  return !mFailed;
}

bool TextWriter::Put(const char* inText) { return Put(inText, std::strlen(inText)); }

bool TextWriter::WriteEscapedString(const std::string& inText, bool inEscape) {
  if (!inEscape) return Put(inText);
  std::string escaped;
  escaped.reserve(inText.size() + 8);
  for (const char byte : inText) {
    const auto value = static_cast<unsigned char>(byte);
    if (byte == '\\' || byte == '"') {
      escaped += '\\';
      escaped += byte;
    } else if (byte == '\n') {
      escaped += "\\n";
    } else if (value >= 0x20 && value <= 0x7F) {
      escaped += byte;
    } else {
      escaped += '\\';
      escaped += kHexDigits[value >> 4];
      escaped += kHexDigits[value & 15];
    }
  }
  return Put(escaped);
}

bool TextWriter::WriteQuoted(const std::string& inText) {
  return Put("\"", 1) && WriteEscapedString(inText, true) && Put("\"", 1);
}

bool TextWriter::WriteInt(int inValue) {
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%d", inValue);
  return Put(text, size_t(length));
}

bool TextWriter::WriteHexLines(const uint8_t* inBytes, size_t inCount, int inWidth, const std::string& inIndent,
                               const char* inLineBreak) {
  std::string line;
  int digits = 0;
  for (size_t i = 0; i < inCount; ++i) {
    line += kHexDigits[inBytes[i] >> 4];
    line += kHexDigits[inBytes[i] & 15];
    digits += 2;
    if (digits > inWidth) {
      line += inLineBreak;
      line += inIndent;
      if (!Put(line)) return false;
      line.clear();
      digits = 0;
    }
  }
  return Put(line);
}

bool TextWriter::WriteValue(const Variant& inValue, const std::string& inIndent, const std::string& inUnit,
                            const std::string& inSuffix, const TextSyntax& inSyntax) {
  if (!Put(inIndent)) return false;
  const std::string inner = inIndent + inUnit;
  const std::string deeper = inner + inUnit;
  switch (inValue.GetType()) {
    case Variant::kInvalid: Put(inSyntax.mInvalid); break;
    case Variant::kUndefined: Put(inSyntax.mUndefined); break;
    case Variant::kBool: Put(inValue.AsBool(false) ? inSyntax.mTrue : inSyntax.mFalse); break;
    case Variant::kInt: Put(inValue.AsString()); break;
    case Variant::kDouble: Put(DoubleText(inValue.AsDouble())); break;
    case Variant::kString: WriteQuoted(inValue.AsString()); break;
    case Variant::kStringMap: {
      Put("{") && Put(inSyntax.mLineBreak);
      const Variant::StringMap& map = inValue.GetStringMap();
      size_t index = 0;
      for (const auto& [key, value] : map) {
        const char* suffix = ++index == map.size() ? "" : ",";
        if (!(Put(inner) && WriteQuoted(key) && Put(inSyntax.mSeparator))) return false;
        // Containers start on a line of their own; scalars and the null markers follow the key.
        if (value.IsContainer()) {
          Put(inSyntax.mLineBreak) && WriteValue(value, deeper, inUnit, suffix, inSyntax);
        } else {
          WriteValue(value, "", "", suffix, inSyntax);
        }
        if (mFailed) return false;
      }
      Put(inIndent) && Put("}");
      break;
    }
    case Variant::kIntMap: {
      Put(inSyntax.mIntMapOpen) && Put(inSyntax.mLineBreak);
      const Variant::IntMap& map = inValue.GetIntMap();
      size_t index = 0;
      for (const auto& [key, value] : map) {
        const char* suffix = ++index == map.size() ? "" : ",";
        if (!(Put(inner) && WriteInt(key) && Put(inSyntax.mSeparator))) return false;
        if (value.IsScalar()) {
          WriteValue(value, "", "", suffix, inSyntax);
        } else {
          Put(inSyntax.mLineBreak) && WriteValue(value, deeper, inUnit, suffix, inSyntax);
        }
        if (mFailed) return false;
      }
      Put(inIndent) && Put(inSyntax.mIntMapClose);
      break;
    }
    case Variant::kArray: {
      Put("[") && Put(inSyntax.mLineBreak);
      const Variant::Array& array = inValue.GetArray();
      for (size_t i = 0; i < array.size() && !mFailed; ++i) {
        WriteValue(array[i], inner, inUnit, i + 1 == array.size() ? "" : ",", inSyntax);
      }
      Put(inIndent) && Put("]");
      break;
    }
    case Variant::kBinary: {
      const BinaryBlobWrapper* blob = inValue.GetBinary(nullptr);
      const int width = std::max(77 - int(inIndent.size()), 40);
      // The reader takes a digit first: a negative subtype is written as its 32-bit pattern
      // ("0x..."), which reads back as the same number.
      const int subtype = inValue.GetBinarySubtype();
      char pattern[16];
      std::snprintf(pattern, sizeof pattern, "0x%08X", static_cast<unsigned>(subtype));
      Put("< ") && (subtype >= 0 ? WriteInt(subtype) : Put(pattern)) && Put(",\n") && Put(inIndent);
      if (blob) WriteHexLines(blob->GetBytes().GetData(), blob->GetBytes().GetSize(), width, inIndent, inSyntax.mLineBreak);
      Put("\n") && Put(inIndent) && Put(">");
      break;
    }
  }
  return Put(inSuffix) && Put(inSyntax.mLineBreak);
}

}  // namespace vek
