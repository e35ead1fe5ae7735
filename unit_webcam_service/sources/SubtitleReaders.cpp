#include "unit_webcam_service/sources/SubtitleReaders.h"

#include "vek/CTextFileRead.h"

#include <cstdint>
#include <string>

namespace vek {
namespace {

bool IsSpace(char16_t inUnit) { return inUnit == u' ' || (inUnit >= u'\t' && inUnit <= u'\r'); }

char16_t ToLower(char16_t inUnit) { return inUnit >= u'A' && inUnit <= u'Z' ? char16_t(inUnit + 32) : inUnit; }

bool EqualIgnoringCase(const std::u16string& inText, const char* inAscii) {
  size_t i = 0;
  for (; inAscii[i]; ++i) {
    if (i >= inText.size() || ToLower(inText[i]) != ToLower(char16_t(inAscii[i]))) return false;
  }
  return i == inText.size();
}

// A decimal integer from the index: leading white space, an optional sign, digits; 0 when there
// are none. Values beyond the int range saturate (the text is outside input).
int ReadInteger(const std::u16string& inText, size_t inIndex) {
  size_t i = inIndex;
  while (i < inText.size() && IsSpace(inText[i])) ++i;
  bool negative = false;
  if (i < inText.size() && (inText[i] == u'+' || inText[i] == u'-')) negative = inText[i++] == u'-';
  int64_t value = 0;
  for (; i < inText.size() && inText[i] >= u'0' && inText[i] <= u'9'; ++i) {
    value = value * 10 + (inText[i] - u'0');
    if (value > INT32_MAX) value = int64_t(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int(value);
}

MediaPosition AtSeconds(double inSeconds) {
  MediaPosition position;
  position.SetSeconds(inSeconds);
  return position;
}

// Removes every "<" .. ">" pair; a "<" without a later ">" stays with the rest of the line.
std::u16string RemoveTags(const std::u16string& inLine) {
  std::u16string result;
  size_t i = 0;
  while (i < inLine.size()) {
    if (inLine[i] == u'<') {
      const size_t close = inLine.find(u'>', i + 1);
      if (close == std::u16string::npos) {
        result.append(inLine, i, std::u16string::npos);
        break;
      }
      i = close + 1;
      continue;
    }
    result += inLine[i++];
  }
  return result;
}

// An overlapping cue cuts the previous one short: its later entry goes.
void DropLaterLast(SubtitleTable& ioTable, double inSeconds) {
  if (!ioTable.empty() && std::prev(ioTable.end())->first.GetSeconds() > inSeconds) {
    ioTable.erase(std::prev(ioTable.end()));
  }
}

bool ParseSRTTimeAt(const std::u16string& inText, size_t inFrom, double& outSeconds) {
  if (inText.size() < inFrom + 12) return false;
  const double hours = ReadInteger(inText, inFrom);
  const double minutes = ReadInteger(inText, inFrom + 3);
  const double seconds = ReadInteger(inText, inFrom + 6);
  const double milliseconds = ReadInteger(inText, inFrom + 9);
  outSeconds = hours * 3600.0 + minutes * 60.0 + seconds + milliseconds / 1000.0;
  return true;
}

}  // namespace

bool ParseSRTTime(const MBString& inText, double& outSeconds) { return ParseSRTTimeAt(inText.GetWide(), 0, outSeconds); }

bool ReadSRTSubtitles(const MBString& inPath, SubtitleTable& ioTable, bool& ioTimesSettled) {
  bool read = false;
  try {
    CTextFileRead file(inPath);
    if (!file.IsOpen()) return false;
    file.DetectUtf8WithoutBom();
    std::u16string line;
    while (file.ReadLine(line)) {
      if (line.empty()) continue;  // otherwise the cue number, which is not used
      std::u16string timing;
      if (!file.ReadLine(timing)) break;
      double start = 0.0;
      double end = 0.0;
      if (timing.size() < 29 || !ParseSRTTimeAt(timing, 0, start) || !ParseSRTTimeAt(timing, 17, end)) continue;
      std::u16string text;
      bool first = true;
      while (file.ReadLine(line) && !line.empty()) {
        if (!first) text += u'\n';
        first = false;
        text += RemoveTags(line);
      }
      DropLaterLast(ioTable, start);
      ioTable[AtSeconds(start)] = MBString(std::move(text));
      ioTable[AtSeconds(end)] = MBString();
      ioTimesSettled = true;
      read = true;
    }
  } catch (const CTextFileException&) {
    // A failed read ends the file; what was read stays.
  }
  return read;
}

bool ReadSAMISubtitles(const MBString& inPath, SubtitleTable& ioTable, bool& ioTimesSettled) {
  static const char kSync[] = "<SYNC Start=";
  constexpr size_t kSyncLength = sizeof(kSync) - 1;
  bool read = false;
  try {
    CTextFileRead file(inPath);
    if (!file.IsOpen()) return false;
    double current = 0.0;
    std::u16string caption;
    bool open = false;
    std::u16string line;
    while (file.ReadLine(line)) {
      const size_t first = line.find_first_not_of(u' ');
      if (first == std::u16string::npos) continue;
      size_t from = 0;
      if (EqualIgnoringCase(line.substr(first, kSyncLength), kSync)) {
        if (open) {
          if (!caption.empty()) DropLaterLast(ioTable, current);
          ioTable[AtSeconds(current)] = MBString(caption);
          caption.clear();
        }
        current = ReadInteger(line, first + kSyncLength) / 1000.0;
        const size_t close = line.find(u'>');
        from = close == std::u16string::npos ? 0 : close + 1;
        ioTimesSettled = true;
        open = true;
        read = true;
      } else if (!open) {
        continue;
      }
      std::u16string entity;
      std::u16string tag;
      bool inEntity = false;
      bool inTag = false;
      for (size_t i = from; i < line.size(); ++i) {
        const char16_t unit = line[i];
        if (inEntity) {
          entity += unit;
          if (unit == u';') inEntity = false;
        } else if (inTag) {
          if (unit == u'>') {
            inTag = false;
            if (EqualIgnoringCase(tag, "br")) caption += u'\n';
          } else {
            tag += unit;
          }
        } else if (unit == u'&') {
          entity.clear();
          inEntity = true;
        } else if (unit == u'<') {
          tag.clear();
          inTag = true;
        } else {
          caption += unit;
        }
      }
      if (EqualIgnoringCase(entity, "nbsp;")) {
        caption.clear();
        ioTable[AtSeconds(current)] = MBString();
        open = false;
      }
    }
  } catch (const CTextFileException&) {
    // A failed read ends the file; what was read stays.
  }
  return read;
}

}  // namespace vek
