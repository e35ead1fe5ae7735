// The value's own entry points to the text format.
#include "vek/FILEStream.h"
#include "vek/Lexer.h"
#include "vek/Path.h"
#include "vek/Variant.h"

#include <cstring>

namespace vek {

namespace {

// The first pass of ToText: only counts.
class MeasuringWriter : public TextWriter {
public:
  size_t GetCount() const { return mCount; }

protected:
  bool Write(const char*, size_t inCount) override {
    mCount += inCount;
    return true;
  }

private:
  size_t mCount = 0;
};

// The second pass: fills the measured area, refusing to run past it.
class FillingWriter : public TextWriter {
public:
  explicit FillingWriter(std::string& ioText) : mText(ioText) {}
  bool IsFull() const { return mUsed == mText.size(); }

protected:
  bool Write(const char* inBytes, size_t inCount) override {
    if (inCount > mText.size() - mUsed) return false;
    std::memcpy(mText.data() + mUsed, inBytes, inCount);
    mUsed += inCount;
    return true;
  }

private:
  std::string& mText;
  size_t mUsed = 0;
};

template <class Reader>
bool ReadWith(Reader& ioReader, Variant& outValue, std::string* outError) {
  const int result = ioReader.ReadValue(outValue);
  if (outError) *outError = ioReader.GetError();
  return result != 2;
}

}  // namespace

bool Variant::FromText(const std::string& inText, std::string* outError) {
  return FromText(inText.data(), int(inText.size()), outError);
}

bool Variant::FromText(const char* inBytes, int inLength, std::string* outError) {
  Lexer lexer(inBytes, inLength);
  return ReadWith(lexer, *this, outError);
}

bool Variant::FromFILE(FILE* inFile, std::string* outError, const MBString& inFolder,
                       const std::vector<MBString>& inIncludeFolders) {
  FILEStream stream(inFile, inFolder, inIncludeFolders);
  return ReadWith(stream, *this, outError);
}

bool Variant::LoadFile(const Path& inPath, std::string* outError) {
  return LoadFile(inPath, outError, NoIncludeFolders);
}

bool Variant::LoadFile(const Path& inPath, std::string* outError, const std::vector<MBString>& inIncludeFolders) {
  FILE* file = inPath.Open("rb");
  if (!file) {
    if (outError) *outError = "Could not open file.";
    return false;
  }
  const bool done = FromFILE(file, outError, inPath.GetParts(kPathFolder), inIncludeFolders);
  std::fclose(file);
  return done;
}

bool Variant::WriteToFile(FILE* inFile) const {
  if (!inFile) return false;
  FILEStream stream(inFile, MBString("."), NoIncludeFolders);
  const bool written = stream.WriteValue(*this, "", " ", "", TextSyntax(false));
  // Buffered bytes count too: a full disk shows at the flush.
  return std::fflush(inFile) == 0 && written;
}

bool Variant::SaveFile(const Path& inPath) const {
  FILE* file = inPath.Open("wb");
  if (!file) return false;
  const bool written = WriteToFile(file);
  return std::fclose(file) == 0 && written;
}

std::string Variant::ToText() const {
  const TextSyntax syntax(false);
  MeasuringWriter measure;
  if (!measure.WriteValue(*this, "", " ", "", syntax)) return std::string();
  std::string text(measure.GetCount(), '\0');
  FillingWriter fill(text);
  if (!fill.WriteValue(*this, "", " ", "", syntax) || !fill.IsFull()) return std::string();
  return text;
}

}  // namespace vek
