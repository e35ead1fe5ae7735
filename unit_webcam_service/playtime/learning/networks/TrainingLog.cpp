#include "unit_webcam_service/playtime/learning/networks/TrainingLog.h"

#include "unit_webcam_service/playtime/learning/linalg/CarriageReturnMarker.h"
#include "vek/Path.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace vek {

namespace {

struct LogState {
  FILE* mFile = nullptr;
  MBString mPath;
  bool mEcho = false;
  bool mReported = false;
};

LogState& State() {
  static LogState state;
  return state;
}

FILE* OpenLogFile(const MBString& inPath, const char* inMode) {
  return Path(inPath, Path::kDefaultKind, false).OpenFile(inMode);
}

void ReportOnce(const char* inWhat) {
  LogState& state = State();
  if (state.mReported) return;
  state.mReported = true;
  std::fprintf(stderr, "# The training log %s cannot be %s; its lines are lost.\n", state.mPath.GetUTF8().c_str(),
               inWhat);
}

void Append(const std::string& inText) {
  LogState& state = State();
  if (state.mFile != nullptr && std::fwrite(inText.data(), 1, inText.size(), state.mFile) != inText.size()) {
    ReportOnce("written");
  }
}

}  // namespace

void TrainingLog::Open(const MBString& inPath, bool inEcho) {
  Close();
  LogState& state = State();
  state.mPath = inPath;
  state.mEcho = inEcho;
  state.mReported = false;
  state.mFile = OpenLogFile(inPath, "wb");
  if (state.mFile == nullptr) ReportOnce("opened");
}

void TrainingLog::Close() {
  LogState& state = State();
  if (state.mFile != nullptr) std::fclose(state.mFile);
  state.mFile = nullptr;
}

void TrainingLog::Write(const char* inText) {
  const std::string text(inText);
  Append(text);
  if (State().mEcho) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
}

void TrainingLog::Write(const MBString& inText) { Write(inText.GetUTF8().c_str()); }

void TrainingLog::Print(const char* inFormat, ...) {
  va_list args;
  va_start(args, inFormat);
  MBString text;
  text.FormatV(inFormat, args);
  va_end(args);
  Write(text);
}

void TrainingLog::Mark() { Append(CarriageReturnMarker + "\n"); }

void TrainingLog::Rewind() {
  LogState& state = State();
  if (state.mFile == nullptr) return;
  std::fclose(state.mFile);
  state.mFile = nullptr;
  std::vector<std::string> kept;
  if (FILE* in = OpenLogFile(state.mPath, "rb")) {
    std::string line;
    for (int c = std::fgetc(in);; c = std::fgetc(in)) {
      if (c == EOF || c == '\n') {
        if (line == CarriageReturnMarker) break;
        if (c == '\n' || !line.empty()) kept.push_back(line);
        if (c == EOF) break;
        line.clear();
      } else {
        line.push_back(static_cast<char>(c));
      }
    }
    std::fclose(in);
  } else {
    ReportOnce("read back");
  }
  state.mFile = OpenLogFile(state.mPath, "wb");
  if (state.mFile == nullptr) {
    ReportOnce("reopened");
    return;
  }
  for (const std::string& line : kept) Append(line + "\n");
}

}  // namespace vek
