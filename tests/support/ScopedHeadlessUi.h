// Dialogs answered by a script for one test: VEK_UI_SCRIPT names a script file, VEK_UI_LOG a
// transcript, both in a folder of the test's own; the headless back end starts afresh. The suite
// links platform_dialog.
#pragma once

#include "platform/dialog/Dialog.h"
#include "tests/support/ScopedTempFolder.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace vek::testing {

class ScopedHeadlessUi {
public:
  explicit ScopedHeadlessUi(const std::string& inScript = "") {
    setenv("VEK_UI_SCRIPT", mFolder.Write("script", inScript).c_str(), 1);
    mLog = mFolder.File("transcript.jsonl");
    setenv("VEK_UI_LOG", mLog.c_str(), 1);
    platform::dialog::ResetBackend();
  }
  ~ScopedHeadlessUi() {
    unsetenv("VEK_UI_LOG");
    platform::dialog::ResetBackend();
    unsetenv("VEK_UI_SCRIPT");
  }
  ScopedHeadlessUi(const ScopedHeadlessUi&) = delete;
  ScopedHeadlessUi& operator=(const ScopedHeadlessUi&) = delete;

  // The transcript's lines, or those of one event ("open", "text", "action", "end" ...).
  std::vector<std::string> Lines(const std::string& inEvent = "") const {
    return EventLines(mFolder.Read("transcript.jsonl"), inEvent);
  }
  // The lines of a transcript's text, or those of one event; also for a transcript that a
  // program under test wrote.
  static std::vector<std::string> EventLines(const std::string& inTranscript, const std::string& inEvent = "") {
    std::vector<std::string> lines;
    std::istringstream text(inTranscript);
    std::string line;
    const std::string marker = "\"event\":\"" + inEvent + "\"";
    while (std::getline(text, line)) {
      if (inEvent.empty() || line.find(marker) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  // The number after "inKey": in a line; -1 when there is none.
  static long long Number(const std::string& inLine, const std::string& inKey) {
    const std::string marker = "\"" + inKey + "\":";
    const auto at = inLine.find(marker);
    if (at == std::string::npos) return -1;
    return std::strtoll(inLine.c_str() + at + marker.size(), nullptr, 10);
  }
  const ScopedTempFolder& Folder() const { return mFolder; }

private:
  ScopedTempFolder mFolder;
  std::string mLog;
};

}  // namespace vek::testing
