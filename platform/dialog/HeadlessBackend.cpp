#include "platform/dialog/HeadlessBackend.h"

#include "platform/dialog/WindowManager.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace platform::dialog {

using detail::JsonString;
using detail::Record;
using detail::Window;
using detail::WindowManager;

namespace {

constexpr int kFontHeight = 12;

std::vector<std::pair<int, std::string>>& PendingErrors() {
  static std::vector<std::pair<int, std::string>> sErrors;
  return sErrors;
}

bool IsPushButton(const WindowSnapshot& inControl) {
  const DWORD type = inControl.mStyle & BS_TYPEMASK;
  return inControl.mClass == kButtonClass && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

const WindowSnapshot* FindControl(const WindowSnapshot& inDialog, int inId) {
  for (const auto& control : inDialog.mChildren) {
    if (control.mId == inId) return &control;
  }
  return nullptr;
}

void Post(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL, uint8_t inModifiers) {
  WindowManager::Get().GetHostApi().mPost(inWindow, inMessage, inW, inL, inModifiers);
}

void RecordAction(HWND inDialog, const std::string& inMembers) { Record(inDialog, "action", inMembers); }

// Blocks until a message for this thread arrives.
void WaitForMessages() {
  auto& manager = WindowManager::Get();
  std::unique_lock lock(manager.GetMutex());
  auto& queue = manager.QueueOf(std::this_thread::get_id());
  queue.mWake.wait(lock, [&] { return !queue.mPosted.empty() || !queue.mSent.empty() || queue.mQuit; });
}

}  // namespace

HeadlessBackend::HeadlessBackend() {
  const char* path = std::getenv("VEK_UI_SCRIPT");
  if (path && *path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      PendingErrors().emplace_back(0, std::string("cannot read the script ") + path);
    } else {
      std::ostringstream text;
      text << file.rdbuf();
      mLines = ParseScript(text.str(), PendingErrors());
    }
  }
  mUsed.assign(mLines.size(), false);
}

LONG HeadlessBackend::GetBaseUnits() { return static_cast<LONG>(MAKEWPARAM(8, 16)); }

int HeadlessBackend::GetMetric(int inIndex) {
  switch (inIndex) {
    case SM_CXSCREEN: return 1920;
    case SM_CYSCREEN: return 1080;
    case SM_CXICON:
    case SM_CYICON: return 32;
    default: return 0;
  }
}

LOGFONTW HeadlessBackend::GetMessageFont() {
  LOGFONTW font;
  font.lfHeight = -kFontHeight;
  font.lfWeight = 400;
  const std::u16string face = u"Segoe UI";
  std::copy(face.begin(), face.end(), font.lfFaceName);
  return font;
}

SIZE HeadlessBackend::MeasureText(const LOGFONTW& inFont, const std::u16string& inText, int inMaxWidth, UINT inFormat) {
  const int height = std::max(1, std::abs(static_cast<int>(inFont.lfHeight)));
  const int charWidth = (height * 7 + 6) / 12;
  const int lineHeight = (height * 4 + 1) / 3;
  // The text as drawn: prefixes taken out, tabs expanded.
  std::u16string text;
  for (size_t i = 0; i < inText.size(); ++i) {
    char16_t c = inText[i];
    if (c == u'\r') continue;
    if (c == u'&' && !(inFormat & DT_NOPREFIX)) {
      if (i + 1 < inText.size() && inText[i + 1] == u'&') ++i;
      else continue;
    }
    if (c == u'\t' && (inFormat & DT_EXPANDTABS)) {
      text.append(8, u' ');
      continue;
    }
    text += c;
  }
  if (inFormat & DT_SINGLELINE) {
    for (auto& c : text) c = c == u'\n' ? u' ' : c;
    return {static_cast<LONG>(text.size()) * charWidth, lineHeight};
  }
  const int maxChars = (inFormat & DT_WORDBREAK) ? std::max(1, inMaxWidth / charWidth) : INT32_MAX;
  int widest = 0;
  int lines = 0;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(u'\n', start), text.size());
    const std::u16string paragraph = text.substr(start, end - start);
    // Greedy breaking at blanks; a word wider than the line stands alone.
    int lineLength = 0;
    size_t pos = 0;
    bool any = false;
    while (pos < paragraph.size()) {
      size_t wordEnd = paragraph.find(u' ', pos);
      if (wordEnd == std::u16string::npos) wordEnd = paragraph.size();
      const int word = static_cast<int>(wordEnd - pos);
      const int needed = any ? lineLength + 1 + word : word;
      if (any && needed > maxChars) {
        widest = std::max(widest, lineLength);
        ++lines;
        lineLength = word;
      } else {
        lineLength = needed;
      }
      any = true;
      pos = wordEnd + 1;
    }
    widest = std::max(widest, lineLength);
    ++lines;
    if (end >= text.size()) break;
    start = end + 1;
  }
  return {static_cast<LONG>(widest * charWidth), static_cast<LONG>(lines * lineHeight)};
}

const ScriptLine* HeadlessBackend::TakeLine(const WindowSnapshot& inDialog) {
  const std::string kind = detail::ToUtf8(inDialog.mKind.empty() ? std::u16string(u"dialog") : inDialog.mKind);
  const std::string caption = detail::ToUtf8(inDialog.mText);
  for (size_t i = 0; i < mLines.size(); ++i) {
    const ScriptLine& line = mLines[i];
    if (mUsed[i] || (line.mKind != "*" && line.mKind != kind)) continue;
    if (!line.mCaptionIs.empty() && caption != line.mCaptionIs) continue;
    if (!line.mCaptionHas.empty() && caption.find(line.mCaptionHas) == std::string::npos) continue;
    if (!line.mTextHas.empty()) {
      const bool found = std::any_of(inDialog.mChildren.begin(), inDialog.mChildren.end(), [&](const WindowSnapshot& c) {
        return detail::ToUtf8(c.mText).find(line.mTextHas) != std::string::npos;
      });
      if (!found) continue;
    }
    mUsed[i] = true;
    return &line;
  }
  return nullptr;
}

void HeadlessBackend::Opened(HWND inWindow) {
  std::vector<std::pair<int, std::string>> errors;
  {
    std::lock_guard lock(mMutex);
    errors.swap(PendingErrors());
  }
  for (const auto& [line, why] : errors) {
    Record(nullptr, "script-error", "\"line\":" + std::to_string(line) + ",\"why\":" + JsonString(why));
  }
  WindowSnapshot dialog;
  if (!WindowManager::Get().Snapshot(inWindow, dialog)) return;
  std::u16string signature = dialog.mKind + u'\n' + dialog.mText;
  for (const auto& control : dialog.mChildren) signature += u'\n' + control.mText;
  Plan plan;
  int lineNumber = 0;
  {
    std::lock_guard lock(mMutex);
    plan.mLine = TakeLine(dialog);
    plan.mRepeat = !plan.mLine && signature == mPreviousSignature;
    mPreviousSignature = signature;
    if (plan.mLine) lineNumber = plan.mLine->mLineNumber;
  }
  std::vector<int> buttons;
  int defaultId = 0;
  for (const auto& control : dialog.mChildren) {
    if (!IsPushButton(control) || !control.mVisible) continue;
    buttons.push_back(control.mId);
    if (control.mDefault && !defaultId) defaultId = control.mId;
  }
  if (plan.mRepeat) {
    plan.mCandidates.assign(buttons.rbegin(), buttons.rend());
  } else {
    if (!defaultId && std::find(buttons.begin(), buttons.end(), IDOK) != buttons.end()) defaultId = IDOK;
    if (defaultId) plan.mCandidates.push_back(defaultId);
    for (int id : buttons) {
      if (id != defaultId) plan.mCandidates.push_back(id);
    }
  }
  if (lineNumber) Record(inWindow, "script", "\"line\":" + std::to_string(lineNumber));
  std::lock_guard lock(mMutex);
  mPlans[inWindow] = plan;
}

void HeadlessBackend::Destroyed(HWND inWindow) {
  std::lock_guard lock(mMutex);
  mPlans.erase(inWindow);
}

HeadlessBackend::Outcome HeadlessBackend::Press(HWND inDialog, int inId, bool inWaitIfDisabled, uint64_t inDeadline,
                                                const char* inWhy, bool& outDone) {
  outDone = true;
  WindowSnapshot dialog;
  if (!WindowManager::Get().Snapshot(inDialog, dialog)) return Outcome::Acted;
  const WindowSnapshot* control = FindControl(dialog, inId);
  const std::string members = "\"action\":\"press\",\"id\":" + std::to_string(inId) + ",\"by\":" + JsonString(std::string(inWhy));
  if (!control || control->mClass != kButtonClass) {
    Record(inDialog, "refused", members + ",\"why\":\"no such button\"");
    return Outcome::Acted;
  }
  if (!control->mVisible || !control->mEnabled) {
    if (inWaitIfDisabled && inDeadline != UINT64_MAX) {
      outDone = false;
      return Outcome::LetTimePass;
    }
    Record(inDialog, "refused", members + ",\"why\":\"" + (control->mVisible ? "disabled" : "hidden") + "\"");
    return Outcome::Acted;
  }
  RecordAction(inDialog, members);
  Post(control->mHandle, BM_CLICK, 0, 0, 0);
  return Outcome::Acted;
}

HeadlessBackend::Outcome HeadlessBackend::Step(HWND inDialog, Plan& ioPlan, uint64_t inDeadline, uint64_t& outUntil) {
  if (!ioPlan.mLine || ioPlan.mNextStep >= ioPlan.mLine->mSteps.size()) return Default(inDialog, ioPlan, inDeadline, outUntil);
  const ScriptStep& step = ioPlan.mLine->mSteps[ioPlan.mNextStep];
  WindowSnapshot dialog;
  if (!WindowManager::Get().Snapshot(inDialog, dialog)) return Outcome::Acted;
  switch (step.mKind) {
    case ScriptStep::Kind::Press:
    case ScriptStep::Kind::Check: {
      bool done = false;
      const Outcome outcome = Press(inDialog, static_cast<int>(step.mNumber), true, inDeadline, "script", done);
      if (done) ++ioPlan.mNextStep;
      outUntil = inDeadline;
      return outcome;
    }
    case ScriptStep::Kind::Key: {
      HWND target = GetFocus();
      if (!target || (target != inDialog && GetParent(target) != inDialog)) target = inDialog;
      RecordAction(inDialog, "\"action\":\"key\",\"key\":" + JsonString(step.mText));
      Post(target, WM_KEYDOWN, static_cast<WPARAM>(step.mKey), 0, step.mModifiers);
      break;
    }
    case ScriptStep::Kind::Close:
      if (dialog.mCloseEnabled) {
        RecordAction(inDialog, "\"action\":\"close\"");
        Post(inDialog, WM_SYSCOMMAND, SC_CLOSE, 0, 0);
      } else {
        Record(inDialog, "refused", "\"action\":\"close\",\"why\":\"grey\"");
      }
      break;
    case ScriptStep::Kind::Click:
      RecordAction(inDialog, "\"action\":\"click\"");
      Post(inDialog, WM_LBUTTONDOWN, 0, 0, 0);
      break;
    case ScriptStep::Kind::Quit:
      RecordAction(inDialog, "\"action\":\"quit\",\"code\":" + std::to_string(step.mNumber));
      PostQuitMessage(static_cast<int>(step.mNumber));
      break;
    case ScriptStep::Kind::Wait:
      if (!ioPlan.mWaiting) {
        ioPlan.mWaiting = true;
        ioPlan.mWaitUntil = Now() + static_cast<uint64_t>(step.mNumber);
      }
      if (Now() < ioPlan.mWaitUntil) {
        outUntil = ioPlan.mWaitUntil;
        return Outcome::LetTimePass;
      }
      ioPlan.mWaiting = false;
      break;
    case ScriptStep::Kind::Progress: {
      const bool reached = std::any_of(dialog.mChildren.begin(), dialog.mChildren.end(), [&](const WindowSnapshot& c) {
        return c.mClass == kProgressClass && c.mPosition >= step.mNumber;
      });
      if (!reached) return Outcome::WaitForEvents;
      break;
    }
    case ScriptStep::Kind::Path:
    case ScriptStep::Kind::Cancel: break;
  }
  ++ioPlan.mNextStep;
  return Outcome::Acted;
}

HeadlessBackend::Outcome HeadlessBackend::Default(HWND inDialog, Plan& ioPlan, uint64_t inDeadline, uint64_t& outUntil) {
  WindowSnapshot dialog;
  if (!WindowManager::Get().Snapshot(inDialog, dialog)) return Outcome::Acted;
  const bool hasProgress = std::any_of(dialog.mChildren.begin(), dialog.mChildren.end(),
                                       [](const WindowSnapshot& c) { return c.mClass == kProgressClass; });
  if (hasProgress) return Outcome::WaitForEvents;
  if (ioPlan.mNextCandidate < ioPlan.mCandidates.size()) {
    bool done = false;
    const Outcome outcome = Press(inDialog, ioPlan.mCandidates[ioPlan.mNextCandidate], true, inDeadline, "default", done);
    if (done) ++ioPlan.mNextCandidate;
    outUntil = inDeadline;
    return outcome;
  }
  switch (ioPlan.mFallback++) {
    case 0:
      if (dialog.mCloseEnabled) {
        RecordAction(inDialog, "\"action\":\"close\",\"by\":\"default\"");
        Post(inDialog, WM_SYSCOMMAND, SC_CLOSE, 0, 0);
      }
      return Outcome::Acted;
    case 1:
      RecordAction(inDialog, "\"action\":\"key\",\"key\":\"Escape\",\"by\":\"default\"");
      Post(inDialog, WM_KEYDOWN, VK_ESCAPE, 0, 0);
      return Outcome::Acted;
    case 2:
      Record(inDialog, "stuck", "");
      PostQuitMessage(0);
      return Outcome::Acted;
    default: return Outcome::WaitForEvents;
  }
}

void HeadlessBackend::Idle(uint64_t inDeadline) {
  auto& manager = WindowManager::Get();
  HWND dialog = nullptr;
  {
    std::lock_guard lock(mMutex);
    std::lock_guard windows(manager.GetMutex());
    for (auto& [handle, plan] : mPlans) {
      Window* window = manager.Find(handle);
      if (window && window->mThread == std::this_thread::get_id() && window->mVisible && window->mEnabled &&
          !window->mEnded) {
        dialog = handle;  // the newest one wins: handles grow
      }
    }
  }
  Outcome outcome = Outcome::WaitForEvents;
  uint64_t until = inDeadline;
  if (dialog) {
    Plan plan;
    {
      std::lock_guard lock(mMutex);
      plan = mPlans[dialog];
    }
    outcome = Step(dialog, plan, inDeadline, until);
    std::lock_guard lock(mMutex);
    if (mPlans.count(dialog)) mPlans[dialog] = plan;
  } else if (inDeadline != UINT64_MAX) {
    outcome = Outcome::LetTimePass;
  }
  switch (outcome) {
    case Outcome::Acted: return;
    case Outcome::LetTimePass: {
      const uint64_t target = std::min(until, inDeadline);
      if (target != UINT64_MAX) {
        uint64_t now = mNow.load();
        while (now < target && !mNow.compare_exchange_weak(now, target)) {
        }
        return;
      }
      break;
    }
    case Outcome::WaitForEvents: break;
  }
  WaitForMessages();
}

bool HeadlessBackend::SetClipboard(const std::u16string& inText) {
  std::lock_guard lock(mMutex);
  mClipboard = inText;
  return true;
}

std::u16string HeadlessBackend::GetClipboard() {
  std::lock_guard lock(mMutex);
  return mClipboard;
}

bool HeadlessBackend::AskSaveFile(HWND inOwner, const SaveRequest& inRequest, std::u16string& outPath) {
  const ScriptLine* line = nullptr;
  {
    std::lock_guard lock(mMutex);
    WindowSnapshot request;
    request.mKind = u"save";
    request.mText = inRequest.mTitle;
    line = TakeLine(request);
  }
  if (line) {
    for (const auto& step : line->mSteps) {
      if (step.mKind == ScriptStep::Kind::Cancel) return false;
      if (step.mKind == ScriptStep::Kind::Path) {
        outPath = detail::FromUtf8(step.mText);
        return true;
      }
    }
  }
  std::u16string proposed = inRequest.mFolder;
  if (!proposed.empty() && proposed.back() != u'/') proposed += u'/';
  proposed += inRequest.mFileName;
  if (inRequest.mFileName.empty()) return false;
  struct stat info;
  if (stat(detail::ToUtf8(proposed).c_str(), &info) == 0) return false;
  outPath = proposed;
  return true;
}

}  // namespace platform::dialog
