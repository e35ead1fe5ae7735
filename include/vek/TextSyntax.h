// The tokens the value text writer puts out.
#pragma once

namespace vek {

struct TextSyntax {
  // The line break is " " for one-line output, otherwise "\n".
  explicit TextSyntax(bool inOneLine = false) : mLineBreak(inOneLine ? " " : "\n") {}

  const char* mInvalid = "!";
  const char* mUndefined = "@";
  const char* mLineBreak;
  const char* mSeparator = " = ";
  const char* mTrue = "T";
  const char* mFalse = "F";
  const char* mIntMapOpen = "(";
  const char* mIntMapClose = ")";
};

}  // namespace vek
