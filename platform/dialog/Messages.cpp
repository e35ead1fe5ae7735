// Message queues, sending across threads, timers and the dialogs' clock.
#include "platform/dialog/Dialog.h"
#include "platform/dialog/WindowCalls.h"
#include "platform/dialog/WindowManager.h"

#include <algorithm>

namespace platform::dialog {

using detail::QueuedMessage;
using detail::SentMessage;
using detail::ThreadQueue;
using detail::Window;
using detail::WindowManager;

namespace {

// Whether inWindow is inFilter or one of its controls (a null filter takes every window).
bool Matches(WindowManager& inManager, HWND inWindow, HWND inFilter) {
  if (!inFilter) return true;
  for (Window* window = inManager.Find(inWindow); window; window = window->mChild ? inManager.Find(window->mParent) : nullptr) {
    if (window->mHandle == inFilter) return true;
  }
  return false;
}

bool InRange(UINT inMessage, UINT inFirst, UINT inLast) {
  return (inFirst == 0 && inLast == 0) || (inMessage >= inFirst && inMessage <= inLast);
}

// Handles the messages other threads sent to this thread's windows.
void DeliverSent(WindowManager& inManager, std::unique_lock<std::mutex>& ioLock) {
  ThreadQueue& queue = inManager.QueueOf(std::this_thread::get_id());
  while (!queue.mSent.empty()) {
    std::shared_ptr<SentMessage> sent = queue.mSent.front();
    queue.mSent.pop_front();
    ioLock.unlock();
    const LRESULT result = detail::CallWindow(sent->mWindow, sent->mMessage, sent->mW, sent->mL);
    ioLock.lock();
    sent->mResult = result;
    sent->mDone = true;
    inManager.NotifySent();
  }
}

bool HasWork(ThreadQueue& inQueue, uint64_t inNow) {
  if (!inQueue.mPosted.empty() || !inQueue.mSent.empty() || inQueue.mQuit) return true;
  for (const auto& timer : inQueue.mTimers) {
    if (timer.mDue <= inNow) return true;
  }
  return false;
}

uint64_t NextTimer(ThreadQueue& inQueue) {
  uint64_t due = UINT64_MAX;
  for (const auto& timer : inQueue.mTimers) due = std::min(due, timer.mDue);
  return due;
}

}  // namespace

BOOL PeekMessageW(MSG* outMessage, HWND inWindow, UINT inFirst, UINT inLast, UINT inRemove) {
  if (!outMessage) return FALSE;
  auto& manager = WindowManager::Get();
  Backend& backend = manager.GetBackend();
  std::unique_lock lock(manager.GetMutex());
  DeliverSent(manager, lock);
  ThreadQueue& queue = manager.QueueOf(std::this_thread::get_id());
  for (auto it = queue.mPosted.begin(); it != queue.mPosted.end(); ++it) {
    if (!InRange(it->mMessage.message, inFirst, inLast)) continue;
    if (it->mMessage.hwnd && !Matches(manager, it->mMessage.hwnd, inWindow)) continue;
    *outMessage = it->mMessage;
    outMessage->time = static_cast<DWORD>(backend.Now());
    if (inRemove & PM_REMOVE) {
      queue.mModifiers = it->mModifiers;
      queue.mPosted.erase(it);
    }
    return TRUE;
  }
  if (queue.mQuit && InRange(WM_QUIT, inFirst, inLast)) {
    *outMessage = MSG{};
    outMessage->message = WM_QUIT;
    outMessage->wParam = static_cast<WPARAM>(queue.mQuitCode);
    if (inRemove & PM_REMOVE) queue.mQuit = false;
    return TRUE;
  }
  const uint64_t now = backend.Now();
  for (auto& timer : queue.mTimers) {
    if (timer.mDue > now || !InRange(WM_TIMER, inFirst, inLast) || !Matches(manager, timer.mWindow, inWindow)) continue;
    *outMessage = MSG{};
    outMessage->hwnd = timer.mWindow;
    outMessage->message = WM_TIMER;
    outMessage->wParam = timer.mId;
    outMessage->time = static_cast<DWORD>(now);
    if (inRemove & PM_REMOVE) timer.mDue = now + timer.mInterval;
    return TRUE;
  }
  return FALSE;
}

BOOL WaitMessage() {
  auto& manager = WindowManager::Get();
  Backend& backend = manager.GetBackend();
  for (;;) {
    detail::PaintPending();
    uint64_t deadline = UINT64_MAX;
    {
      std::unique_lock lock(manager.GetMutex());
      DeliverSent(manager, lock);
      ThreadQueue& queue = manager.QueueOf(std::this_thread::get_id());
      if (HasWork(queue, backend.Now())) return TRUE;
      deadline = NextTimer(queue);
    }
    backend.Idle(deadline);
    std::unique_lock lock(manager.GetMutex());
    if (HasWork(manager.QueueOf(std::this_thread::get_id()), backend.Now())) return TRUE;
  }
}

BOOL GetMessageW(MSG* outMessage, HWND inWindow, UINT inFirst, UINT inLast) {
  while (!PeekMessageW(outMessage, inWindow, inFirst, inLast, PM_REMOVE)) WaitMessage();
  return outMessage->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG* inMessage) { return inMessage && inMessage->message == WM_KEYDOWN; }

LRESULT DispatchMessageW(const MSG* inMessage) {
  if (!inMessage || !inMessage->hwnd) return 0;
  return detail::CallWindow(inMessage->hwnd, inMessage->message, inMessage->wParam, inMessage->lParam);
}

void PostQuitMessage(int inExitCode) {
  auto& manager = WindowManager::Get();
  {
    std::lock_guard lock(manager.GetMutex());
    ThreadQueue& queue = manager.QueueOf(std::this_thread::get_id());
    queue.mQuit = true;
    queue.mQuitCode = inExitCode;
  }
  detail::Record(nullptr, "quit", "\"code\":" + std::to_string(inExitCode));
}

BOOL PostMessageW(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mPostMessageW(inWindow, inMessage, inW, inL);
  auto& manager = WindowManager::Get();
  manager.GetBackend();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  if (!window) return FALSE;
  manager.PostLocked(*window, inMessage, inW, inL, 0);
  return TRUE;
}

LRESULT SendMessageW(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL) {
  if (const WindowCalls* host = detail::ForeignWindowCalls()) return host->mSendMessageW(inWindow, inMessage, inW, inL);
  auto& manager = WindowManager::Get();
  Backend& backend = manager.GetBackend();
  std::unique_lock lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  if (!window) return 0;
  if (window->mThread == std::this_thread::get_id()) {
    lock.unlock();
    return detail::CallWindow(inWindow, inMessage, inW, inL);
  }
  auto sent = std::make_shared<SentMessage>();
  sent->mWindow = inWindow;
  sent->mMessage = inMessage;
  sent->mW = inW;
  sent->mL = inL;
  ThreadQueue& queue = manager.QueueOf(window->mThread);
  queue.mSent.push_back(sent);
  queue.mWake.notify_all();
  backend.Wake();
  // Done, or the window went (DestroyWindow completes what was sent to it).
  manager.SentDone().wait(lock, [&] { return sent->mDone || !manager.Find(inWindow); });
  return sent->mDone ? sent->mResult : 0;
}

LRESULT SendDlgItemMessageW(HWND inDialog, int inId, UINT inMessage, WPARAM inW, LPARAM inL) {
  HWND control = GetDlgItem(inDialog, inId);
  return control ? SendMessageW(control, inMessage, inW, inL) : 0;
}

LRESULT CallWindowProcW(WNDPROC inProc, HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL) {
  return inProc ? inProc(inWindow, inMessage, inW, inL) : 0;
}

int16_t GetKeyState(int inKey) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  const uint8_t modifiers = manager.QueueOf(std::this_thread::get_id()).mModifiers;
  const bool down = (inKey == VK_CONTROL && (modifiers & kModControl)) || (inKey == VK_SHIFT && (modifiers & kModShift));
  return down ? static_cast<int16_t>(0x8000) : 0;
}

UINT_PTR SetTimer(HWND inWindow, UINT_PTR inId, UINT inMilliseconds, void* inProc) {
  auto& manager = WindowManager::Get();
  Backend& backend = manager.GetBackend();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  if (!window || inProc) return 0;
  ThreadQueue& queue = manager.QueueOf(window->mThread);
  const uint32_t interval = std::max<UINT>(inMilliseconds, 10);
  for (auto& timer : queue.mTimers) {
    if (timer.mWindow == inWindow && timer.mId == inId) {
      timer.mInterval = interval;
      timer.mDue = backend.Now() + interval;
      return inId;
    }
  }
  queue.mTimers.push_back({inWindow, inId, interval, backend.Now() + interval});
  queue.mWake.notify_all();
  return inId;
}

BOOL KillTimer(HWND inWindow, UINT_PTR inId) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  if (!window) return FALSE;
  auto& timers = manager.QueueOf(window->mThread).mTimers;
  const auto end = std::remove_if(timers.begin(), timers.end(),
                                  [&](const detail::Timer& t) { return t.mWindow == inWindow && t.mId == inId; });
  const bool found = end != timers.end();
  timers.erase(end, timers.end());
  return found ? TRUE : FALSE;
}

uint64_t GetTickCount64() { return WindowManager::Get().GetBackend().Now(); }

void Sleep(DWORD inMilliseconds) { WindowManager::Get().GetBackend().Sleep(inMilliseconds); }

}  // namespace platform::dialog
