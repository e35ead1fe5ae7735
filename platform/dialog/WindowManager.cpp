#include "platform/dialog/WindowManager.h"

#include "platform/dialog/HeadlessBackend.h"
#include "platform/dl/DynamicLibrary.h"
#include "platform/registry/WideText.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#ifndef VEK_DIALOG_GTK_MODULE_PATH
#define VEK_DIALOG_GTK_MODULE_PATH ""
#endif
#ifndef VEK_DIALOG_BUILD_ROOT
#define VEK_DIALOG_BUILD_ROOT ""
#endif

namespace platform::dialog::detail {

namespace {

constexpr const char* kGtkModuleName = "libvek_dialog_gtk.so";

bool HostSnapshot(HWND inWindow, WindowSnapshot& outSnapshot) {
  return WindowManager::Get().Snapshot(inWindow, outSnapshot);
}

BOOL HostPost(HWND inWindow, UINT inMessage, WPARAM inW, LPARAM inL, uint8_t inModifiers) {
  auto& manager = WindowManager::Get();
  std::lock_guard lock(manager.GetMutex());
  Window* window = manager.Find(inWindow);
  if (!window) return FALSE;
  manager.PostLocked(*window, inMessage, inW, inL, inModifiers);
  return TRUE;
}

void HostRecord(HWND inWindow, const std::string& inEvent, const std::string& inMembers) {
  Record(inWindow, inEvent, inMembers);
}

// The GTK module beside the program, in the lib folder of an installation, or, for a program run
// from the build tree only, where the build put it: an installed program never loads code from a
// folder of the build machine.
std::vector<std::string> GtkModuleCandidates() {
  std::vector<std::string> candidates;
  const std::string exe = platform::dl::ExecutablePath();
  const auto slash = exe.rfind('/');
  if (slash != std::string::npos) {
    const std::string folder = exe.substr(0, slash);
    candidates.push_back(folder + "/" + kGtkModuleName);
    candidates.push_back(folder + "/../lib/" + kGtkModuleName);
  }
  const std::string buildRoot = VEK_DIALOG_BUILD_ROOT;
  if (*VEK_DIALOG_GTK_MODULE_PATH && !buildRoot.empty() && exe.compare(0, buildRoot.size(), buildRoot) == 0) {
    candidates.push_back(VEK_DIALOG_GTK_MODULE_PATH);
  }
  return candidates;
}

std::unique_ptr<Backend> LoadGtkBackend(const HostApi& inHost) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return nullptr;
  const std::vector<std::string> candidates = GtkModuleCandidates();
  for (const auto& path : candidates) {
    if (access(path.c_str(), R_OK) != 0) continue;
    platform::dl::DynamicLibrary library;
    if (!library.Open(path)) continue;
    auto create = library.Function<CreateBackendFunction>(kGtkModuleEntry);
    if (!create) continue;
    Backend* backend = create(&inHost);
    // GTK keeps threads and handlers of its own: the module stays for the life of the process.
    library.Release();
    return std::unique_ptr<Backend>(backend);
  }
  return nullptr;
}

void AppendEscaped(std::string& ioOut, const std::string& inUtf8) {
  for (unsigned char c : inUtf8) {
    switch (c) {
      case '"': ioOut += "\\\""; break;
      case '\\': ioOut += "\\\\"; break;
      case '\n': ioOut += "\\n"; break;
      case '\r': ioOut += "\\r"; break;
      case '\t': ioOut += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          ioOut += buffer;
        } else {
          ioOut += static_cast<char>(c);
        }
    }
  }
}

}  // namespace

WindowManager& WindowManager::Get() {
  static WindowManager* sManager = new WindowManager();  // outlives every static destructor
  return *sManager;
}

WindowManager::WindowManager() {
  mHostApi.mSnapshot = &HostSnapshot;
  mHostApi.mPost = &HostPost;
  mHostApi.mRecord = &HostRecord;
}

Backend& WindowManager::GetBackend() {
  std::lock_guard lock(mBackendMutex);
  if (!mBackend) {
    if (!std::getenv("VEK_UI_SCRIPT")) mBackend = LoadGtkBackend(mHostApi);
    if (!mBackend) mBackend = std::make_unique<HeadlessBackend>();
  }
  return *mBackend;
}

void WindowManager::ResetBackend() {
  std::lock_guard lock(mBackendMutex);
  // A GTK back end cannot be unloaded; only the headless one is replaced.
  if (mBackend && mBackend->IsHeadless()) mBackend.reset();
}

void WindowManager::SetBackend(std::unique_ptr<Backend> inBackend) {
  std::lock_guard lock(mBackendMutex);
  mBackend = std::move(inBackend);
}

Window* WindowManager::Find(HWND inWindow) {
  const auto found = mWindows.find(inWindow);
  return found == mWindows.end() ? nullptr : found->second.get();
}

ThreadQueue& WindowManager::QueueOf(std::thread::id inThread) {
  auto& queue = mQueues[inThread];
  if (!queue) queue = std::make_unique<ThreadQueue>();
  return *queue;
}

HWND WindowManager::NewHandle() {
  mNextHandle += 2;
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(mNextHandle));
}

Window& WindowManager::Add(std::unique_ptr<Window> inWindow) {
  Window& window = *inWindow;
  mWindows[window.mHandle] = std::move(inWindow);
  return window;
}

void WindowManager::Remove(HWND inWindow) { mWindows.erase(inWindow); }

std::vector<HWND> WindowManager::TopLevelOf(std::thread::id inThread) {
  std::vector<HWND> result;
  for (auto& [handle, window] : mWindows) {
    if (!window->mChild && window->mThread == inThread) result.push_back(handle);
  }
  return result;  // handles grow, so this is the order of creation
}

Window* WindowManager::TopOf(Window* inWindow) {
  while (inWindow && inWindow->mChild) inWindow = Find(inWindow->mParent);
  return inWindow;
}

void WindowManager::PostLocked(Window& inWindow, UINT inMessage, WPARAM inW, LPARAM inL, uint8_t inModifiers) {
  ThreadQueue& queue = QueueOf(inWindow.mThread);
  QueuedMessage message;
  message.mMessage.hwnd = inWindow.mHandle;
  message.mMessage.message = inMessage;
  message.mMessage.wParam = inW;
  message.mMessage.lParam = inL;
  message.mModifiers = inModifiers;
  queue.mPosted.push_back(message);
  queue.mWake.notify_all();
  if (mBackend) mBackend->Wake();
}

bool WindowManager::Snapshot(HWND inWindow, WindowSnapshot& outSnapshot) {
  std::lock_guard lock(mMutex);
  Window* window = Find(inWindow);
  if (!window) return false;
  SnapshotLocked(*window, outSnapshot);
  return true;
}

void WindowManager::SnapshotLocked(Window& inWindow, WindowSnapshot& outSnapshot) {
  outSnapshot.mHandle = inWindow.mHandle;
  outSnapshot.mClass = inWindow.mClass;
  outSnapshot.mText = inWindow.mText;
  outSnapshot.mKind = inWindow.mKind;
  outSnapshot.mStyle = inWindow.mStyle;
  outSnapshot.mExStyle = inWindow.mExStyle;
  outSnapshot.mId = inWindow.mId;
  outSnapshot.mEnabled = inWindow.mEnabled;
  outSnapshot.mVisible = inWindow.mVisible;
  outSnapshot.mCheck = inWindow.mCheck;
  outSnapshot.mPosition = inWindow.mPosition;
  outSnapshot.mRangeMin = inWindow.mRangeMin;
  outSnapshot.mRangeMax = inWindow.mRangeMax;
  outSnapshot.mCloseEnabled = inWindow.mCloseEnabled;
  outSnapshot.mTopmost = inWindow.mTopmost;
  outSnapshot.mPaint = inWindow.mPaint;
  outSnapshot.mHasFont = GetFontInfo(inWindow.mFont, outSnapshot.mFont);
  if (inWindow.mChild) {
    outSnapshot.mRect = inWindow.mRect;
    Window* parent = Find(inWindow.mParent);
    outSnapshot.mDefault = (inWindow.mStyle & BS_TYPEMASK) == BS_DEFPUSHBUTTON && inWindow.mClass == kButtonClass;
    (void)parent;
  } else {
    // The client area: the frame is a fixed border and caption band.
    outSnapshot.mRect = {inWindow.mRect.left + 3, inWindow.mRect.top + 26, inWindow.mRect.right - 3,
                         inWindow.mRect.bottom - 3};
  }
  outSnapshot.mChildren.clear();
  for (HWND child : inWindow.mChildren) {
    if (Window* control = Find(child)) {
      outSnapshot.mChildren.emplace_back();
      SnapshotLocked(*control, outSnapshot.mChildren.back());
    }
  }
}

std::string ToUtf8(const std::u16string& inText) { return platform::registry::ToUtf8(inText); }
std::u16string FromUtf8(const std::string& inText) { return platform::registry::ToUtf16(inText); }

std::string JsonString(const std::string& inUtf8) {
  std::string out = "\"";
  AppendEscaped(out, inUtf8);
  out += '"';
  return out;
}

std::string JsonString(const std::u16string& inText) { return JsonString(ToUtf8(inText)); }

void Record(HWND inWindow, const std::string& inEvent, const std::string& inMembers) {
  Backend& backend = WindowManager::Get().GetBackend();
  std::string line = "{\"t\":" + std::to_string(backend.Now()) + ",\"event\":" + JsonString(inEvent);
  if (inWindow) line += ",\"window\":" + std::to_string(reinterpret_cast<uintptr_t>(inWindow));
  if (!inMembers.empty()) line += "," + inMembers;
  line += "}\n";
  if (const char* path = std::getenv("VEK_UI_LOG"); path && *path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const ssize_t written = write(fd, line.data(), line.size());
      (void)written;
      close(fd);
    }
  }
  if (backend.IsHeadless()) {
    const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    (void)written;
  }
}

}  // namespace platform::dialog::detail

namespace platform::dialog {

std::string DisplayModulePath() {
  for (const auto& path : detail::GtkModuleCandidates()) {
    if (access(path.c_str(), R_OK) == 0) return path;
  }
  return {};
}

}  // namespace platform::dialog
