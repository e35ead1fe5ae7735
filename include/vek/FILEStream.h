// The reader and writer of the value text format over a standard I/O file. Reading follows include
// directives into further files, found through the folders of the files already open and a list of
// include folders; writing goes to the file at the top of the stack (the only one when writing).
// The stream never closes the document's own file; it closes every included file it opened.
#pragma once

#include "vek/MBString.h"
#include "vek/TextPosition.h"
#include "vek/TextWriter.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vek {

class Path;
class Variant;

// The empty list of include folders, for readers that allow no include folders.
extern const std::vector<MBString> NoIncludeFolders;

class FILEStream : public TextWriter {
public:
  // The most files open at once: the document and 500 nested includes.
  static constexpr size_t kMaxOpenFiles = 501;

  // inFolder is the document's folder, made absolute against the current directory.
  FILEStream(FILE* inFile, const MBString& inFolder, const std::vector<MBString>& inIncludeFolders);
  ~FILEStream() override;
  FILEStream(const FILEStream&) = delete;
  FILEStream& operator=(const FILEStream&) = delete;

  // The next significant character (0 to 255), -1 at the end, or 2 after a malformed include.
  int NextToken();
  // 0 done, 1 a NUL ended the document early, 2 error (the message in GetError).
  int ReadValue(Variant& outValue);
  // After the opening quote; false on error.
  bool ReadString(std::string& outText);
  // Starting with the first character, already read.
  void ReadNumber(int inFirst, Variant& outValue);
  // After the subtype: the digits up to ">" into the value's blob.
  bool ReadHex(Variant& ioValue);

  // The position in the file at the top of the stack.
  TextPosition GetPosition() const;
  // The first message set during the read, with its position text.
  const std::string& GetError() const;

  // The file an include directive names: absolute names as they are, then (quoted names only)
  // the folders of the open files from the document's up, then the include folders; false when
  // it is not found or cannot be opened.
  bool FindInclude(const std::string& inName, bool inQuoted);
  // Opens the file and makes it the top of the stack; false when too many are open or it does
  // not open.
  bool PushInclude(const Path& inPath);

  struct Entry {
    FILE* mFile;
    TextPosition mPosition;
    std::vector<int> mPutBack;
  };
  struct Reader;
  friend struct Reader;

protected:
  bool Write(const char* inBytes, size_t inCount) override;

private:
  int Get();
  void PutBack(int inChar);
  bool SkipMark(int inFirst);
  void PopInclude();

  std::vector<Entry> mStack;
  std::vector<bool> mPushedFolder;
  std::vector<MBString> mFolders;
  std::vector<MBString> mIncludeFolders;
  std::unique_ptr<Reader> mReader;
};

}  // namespace vek
