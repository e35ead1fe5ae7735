// The answers of the headless back end: a script file (VEK_UI_SCRIPT), one line per dialog.
//
//   # a comment
//   msgbox caption~="Install" check=5555 press=1
//   progress progress=40 press=2
//   sysbox key=Escape
//   * wait=6000
//   save path="/tmp/report.html"
//
// A line starts with the kind of dialog it answers ("*" for any; the kinds are the templates'
// own: msgbox, progress, sysbox, save, dialog ...). Conditions: caption=TEXT (the whole caption),
// caption~=TEXT (part of it), text~=TEXT (part of any control's text). Steps, done in order:
//   press=ID   click the button with that id (a disabled one is waited for while timers run)
//   check=ID   click the check box with that id
//   key=NAME   a key to the focused control: Escape, Enter, Space, Tab, Left, Right, Up, Down, a
//              letter or digit, each with "Ctrl+" or "Shift+" in front when held
//   close      the title bar's Close (refused while it is grey)
//   click      a click on the dialog itself
//   quit[=N]   a quit request to the dialog's thread (code N, default 0)
//   wait=MS    lets MS milliseconds of the dialogs' clock pass (timers run)
//   progress=P waits until a progress bar of the dialog reaches P
//   path=PATH  the file a save request takes; cancel: the save request is cancelled
// Values with blanks are quoted; inside quotes \" and \\ stand for " and \.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dialog {

struct ScriptStep {
  enum class Kind { Press, Check, Key, Close, Click, Quit, Wait, Progress, Path, Cancel };
  Kind mKind = Kind::Press;
  int64_t mNumber = 0;     // id, code, milliseconds or percentage
  int mKey = 0;            // virtual key
  uint8_t mModifiers = 0;  // kModControl, kModShift
  std::string mText;       // the path, or the key's name as written
};

struct ScriptLine {
  int mLineNumber = 0;
  std::string mKind;  // "*" for any
  std::string mCaptionIs;
  std::string mCaptionHas;
  std::string mTextHas;
  std::vector<ScriptStep> mSteps;
};

// Parses a script. Lines that do not read are left out and their numbers (from 1) and reasons
// returned in outErrors.
std::vector<ScriptLine> ParseScript(std::string_view inText, std::vector<std::pair<int, std::string>>& outErrors);

// The virtual key of a key name ("Escape", "Ctrl+C"); false for an unknown name.
bool ParseKeyName(std::string_view inName, int& outKey, uint8_t& outModifiers);

}  // namespace platform::dialog
