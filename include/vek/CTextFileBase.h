// The common part of the text file reader: the encoding and the open file.
#pragma once

namespace vek {

class CTextFileBase {
public:
  enum Encoding : int {
    kCodePage = 0,          // no byte-order mark
    kUtf16BigEndian = 1,    // FE FF
    kUtf16LittleEndian = 2, // FF FE
    kUtf8 = 3,              // EF BB BF, or detected
  };

  CTextFileBase() = default;
  virtual ~CTextFileBase();
  CTextFileBase(const CTextFileBase&) = delete;
  CTextFileBase& operator=(const CTextFileBase&) = delete;

  // Closes the file when open.
  virtual void Close();

  int GetEncoding() const { return mEncoding; }
  bool IsOpen() const { return mFile >= 0; }

protected:
  int mEncoding = kCodePage;
  int mFile = -1;
};

}  // namespace vek
