#include "vek/FILEStream.h"

#include "TextReader.h"
#include "vek/Path.h"

namespace vek {

const std::vector<MBString> NoIncludeFolders;

namespace {

// Folders are kept as plain file paths (never locators) so that equal folders compare equal.
MBString FolderText(const MBString& inFolder) { return Path(inFolder, 1, false).GetText(); }

}  // namespace

struct FILEStream::Reader {
  class Source {
  public:
    struct Mark {
      int mLine;
      int mColumn;
      size_t mDepth;
    };

    explicit Source(FILEStream& inStream) : mStream(inStream) {}

    int Get() { return mStream.Get(); }
    void PutBack(int inChar) { mStream.PutBack(inChar); }
    bool SkipMark(int inFirst) { return mStream.SkipMark(inFirst); }
    bool OpenInclude(const std::string& inName, bool inQuoted) { return mStream.FindInclude(inName, inQuoted); }
    Mark GetMark() const {
      const TextPosition& top = mStream.mStack.back().mPosition;
      return {top.mLine, top.mColumn, mStream.mStack.size()};
    }
    TextPosition PositionOf(const Mark& inMark) const {
      // A mark in a file that has been left since keeps the line and column with the name of the
      // file now on top.
      const size_t depth = std::min(inMark.mDepth, mStream.mStack.size());
      TextPosition position;
      position.mName = mStream.mStack[depth - 1].mPosition.mName;
      position.mLine = inMark.mLine;
      position.mColumn = inMark.mColumn;
      return position;
    }

  private:
    FILEStream& mStream;
  };

  explicit Reader(FILEStream& inStream) : mSource(inStream), mReader(mSource) {}

  Source mSource;
  text::TextReader<Source> mReader;
};

FILEStream::FILEStream(FILE* inFile, const MBString& inFolder, const std::vector<MBString>& inIncludeFolders)
    : mIncludeFolders(inIncludeFolders), mReader(std::make_unique<Reader>(*this)) {
  mStack.push_back(Entry{inFile, TextPosition(), {}});
  Path folder(inFolder, 1, false);
  folder.MakeAbsoluteFromCurrent();
  mFolders.push_back(folder.GetText());
}

FILEStream::~FILEStream() {
  while (mStack.size() > 1) PopInclude();
}

void FILEStream::PopInclude() {
  std::fclose(mStack.back().mFile);
  mStack.pop_back();
  if (mPushedFolder.back()) mFolders.pop_back();
  mPushedFolder.pop_back();
}

int FILEStream::Get() {
  for (;;) {
    Entry& top = mStack.back();
    int c;
    if (!top.mPutBack.empty()) {
      c = top.mPutBack.back();
      top.mPutBack.pop_back();
    } else {
      c = top.mFile ? std::getc(top.mFile) : EOF;
    }
    if (c == EOF) {
      // The end (or a read error) of an included file goes back to the file that included it.
      if (mStack.size() == 1) return -1;
      PopInclude();
      continue;
    }
    if (c == '\n') {
      ++top.mPosition.mLine;
      top.mPosition.mColumn = 0;
    } else {
      ++top.mPosition.mColumn;
    }
    return c;
  }
}

void FILEStream::PutBack(int inChar) {
  if (inChar < 0) return;
  Entry& top = mStack.back();
  top.mPutBack.push_back(inChar);
  if (top.mPosition.mColumn > 0) {
    --top.mPosition.mColumn;
  } else {
    --top.mPosition.mLine;
  }
}

bool FILEStream::SkipMark(int inFirst) {
  const int second = Get();
  bool mark = false;
  int length = 2;
  if (inFirst == 0xEF && second == 0xBB) {
    const int third = Get();
    if (third == 0xBF) {
      mark = true;
      length = 3;
    } else {
      PutBack(third);
    }
  } else {
    mark = (inFirst == 0xFF && second == 0xFE) || (inFirst == 0xFE && second == 0xFF);
  }
  if (!mark) {
    PutBack(second);
    return false;
  }
  // A mark takes no room on the line.
  TextPosition& position = mStack.back().mPosition;
  position.mColumn = std::max(0, position.mColumn - length);
  return true;
}

bool FILEStream::FindInclude(const std::string& inName, bool inQuoted) {
  const MBString name(inName);
  const Path direct(name, 1, false);
  if (direct.IsAbsolute() && direct.Exists()) return PushInclude(direct);
  const auto tryFolders = [&](const std::vector<MBString>& inFolders, bool& outFound) {
    for (const MBString& folder : inFolders) {
      const Path candidate(folder + MBString(u'\\') + name, 1, false);
      if (candidate.Exists()) {
        outFound = true;
        return PushInclude(candidate);
      }
    }
    return false;
  };
  bool found = false;
  if (inQuoted) {
    const bool opened = tryFolders(mFolders, found);
    if (found) return opened;
  }
  const bool opened = tryFolders(mIncludeFolders, found);
  return found && opened;
}

bool FILEStream::PushInclude(const Path& inPath) {
  if (mStack.size() >= kMaxOpenFiles) return false;
  FILE* file = inPath.Open("rb");
  if (!file) return false;
  const MBString folder = FolderText(inPath.GetParts(kPathFolder));
  const bool push = folder != mFolders.back();
  if (push) mFolders.push_back(folder);
  mPushedFolder.push_back(push);
  Entry entry{file, TextPosition(), {}};
  entry.mPosition.mName = inPath.GetText();
  mStack.push_back(std::move(entry));
  return true;
}

int FILEStream::NextToken() { return mReader->mReader.NextToken(); }

int FILEStream::ReadValue(Variant& outValue) {
  const int result = mReader->mReader.ReadValue(outValue);
  return mReader->mReader.GetError().empty() ? result : 2;
}

bool FILEStream::ReadString(std::string& outText) { return mReader->mReader.ReadString(outText); }

void FILEStream::ReadNumber(int inFirst, Variant& outValue) { mReader->mReader.ReadNumber(inFirst, outValue); }

bool FILEStream::ReadHex(Variant& ioValue) { return mReader->mReader.ReadHex(ioValue); }

TextPosition FILEStream::GetPosition() const { return mStack.back().mPosition; }

const std::string& FILEStream::GetError() const { return mReader->mReader.GetError(); }

bool FILEStream::Write(const char* inBytes, size_t inCount) {
  FILE* file = mStack.back().mFile;
  return file && std::fwrite(inBytes, 1, inCount, file) == inCount;
}

}  // namespace vek
