#include "unit_webcam_service/service/VistaroControlImpl.h"
#include "unit_webcam_service/service/ServiceLog.h"

#include "platform/com/ClassTable.h"
#include "platform/com/IPropertyBag.h"
#include "platform/com/Variant.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DeviceEnumeration.h"
#include "platform/ks/KsFilterProxyImpl.h"
#include "platform/sync/Events.h"
#include "platform/sync/Sections.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/WaitableTimers.h"
#include "platform/sync/Waits.h"
#include "vek/FrameSections.h"
#include "unit_webcam_driver/protocol/VistaroProtocol.h"
#include "unit_webcam_driver/protocol/WireFields.h"
#include "unit_webcam_service/gfx/buffers/SharedBufferWriter.h"
#include "unit_webcam_service/service/CameraListImpl.h"
#include "unit_webcam_service/service/OutputNodeImpl.h"
#include "unit_webcam_service/service/StatusCard.h"
#include "unit_webcam_service/service/VistaroProcessImpl.h"
#include "vek/AutoLock.h"
#include "vek/Diagnostics.h"
#include "platform/sync/Processes.h"
#include "vek/Launch.h"
#include "platform/registry/RegistryTypes.h"
#include "platform/session/Sessions.h"
#include "vek/Registry.h"
#include "vek/RegistryImpersonator.h"
#include "vek/Timestamp.h"
#include "vek/TimerQueue.h"
#include "vek/TopWindows.h"
#include "vek/UserToken.h"
#include "vek/VersionResources.h"
#include "vek/VirtualCallback.h"
#include "vek/Thread.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace lumora {

using platform::com::ComPtr;
using namespace platform::ks;
namespace sync = platform::sync;

namespace {

// The capture settings: the console user's first, the machine's in their absence.
constexpr const char* kCaptureSettingsKey = "Software\\Vek\\LumoraVistaro\\";

// A relative due time in 100 ns units, as waitable timers take it.
int64_t RelativeDueTime(int64_t inMilliseconds) { return -inMilliseconds * 10000; }

std::u16string ReadBagText(platform::dshow::IMoniker* inMoniker, const char16_t* inName) {
  ComPtr<platform::com::IPropertyBag> bag;
  if (FAILED(inMoniker->BindToStorage(nullptr, nullptr, platform::com::IID_IPropertyBag,
                                      reinterpret_cast<void**>(bag.ReleaseAndGetAddressOf())))) {
    return {};
  }
  platform::com::VARIANT value;
  platform::com::VariantInit(&value);
  std::u16string text;
  if (SUCCEEDED(bag->Read(inName, &value, nullptr)) && value.vt == platform::com::VT_BSTR && value.bstrVal) {
    text.assign(value.bstrVal, platform::com::SysStringLen(value.bstrVal));
  }
  platform::com::VariantClear(&value);
  return text;
}

std::atomic<VistaroControlImpl::FrameServerQuery> gFrameServerQuery{&vek::IsEarly14393FrameServer};

}  // namespace

// Watches one client process; its thread ends when the process ends or the watchers are stopped.
class VistaroControlImpl::ExeWatcher {
public:
  ExeWatcher(VistaroControlImpl& inOwner, uint32_t inProcessId)
      : mThread(vek::Thread::kInfinite), mOwner(inOwner), mProcessId(inProcessId) {}

  bool Start() {
    return mThread.Start(std::make_unique<vek::MemberCallback<ExeWatcher, void>>(this, &ExeWatcher::Main),
                         vek::Thread::kNormal);
  }
  vek::Thread& GetThread() { return mThread; }

  const vek::MBString& GetExeName() {
    if (!mHaveName) {
      mName = vek::GetProcessExeName(mProcessId);
      mHaveName = true;
    }
    return mName;
  }

private:
  void Main() {
    sync::Handle process;
    // A process already gone (or out of reach) ends the watcher at once.
    if (sync::OpenProcess(process, static_cast<pid_t>(mProcessId)) == sync::kSuccess) {
      sync::WaitForAny({&process, &mOwner.mWatchersStopEvent}, sync::kInfinite);
    }
    // The owner deletes this watcher here: nothing of it is used afterwards.
    VistaroControlImpl& owner = mOwner;
    const uint32_t id = mProcessId;
    owner.OnWatcherEnded(id);
  }

  vek::Thread mThread;
  VistaroControlImpl& mOwner;
  uint32_t mProcessId;
  bool mHaveName = false;
  vek::MBString mName;
};

std::unique_ptr<VistaroControl> CreateVistaroControl(const sync::Handle& inWakeEvent) {
  return std::unique_ptr<VistaroControl>(new (std::nothrow) VistaroControlImpl(inWakeEvent));
}

VistaroControlImpl::VistaroControlImpl(const sync::Handle& inWakeEvent) : mWakeEvent(inWakeEvent) {
  sync::CreateEvent(mClientListEvent, sync::EventReset::Auto, false);
  sync::CreateEvent(mTokensEvent, sync::EventReset::Auto, false);
  sync::CreateEvent(mWatchersStopEvent, sync::EventReset::Manual, false);
  sync::CreateEvent(mWatcherEndedEvent, sync::EventReset::Auto, false);
  sync::CreateEvent(mReleaseStoppedEvent, sync::EventReset::Manual, false);
  sync::CreateWaitableTimer(mIdleTimer, false);
  // The sections a crashed service of this root left (a live host may still hold some: those stay).
  for (const std::string& name : sync::DeleteLeftoverSections(kFrameSectionNamePrefix)) {
    LogServiceEvent("Vistaro control: removed the frame section %s an earlier service left\n", name.c_str());
  }
  mPool = vek::gfx::SharedBuffers::Create(vek::MBString(kFrameSectionBaseName), true, kFrameSectionCount,
                                          kFrameSectionDigits, true);
  sync::CreateWaitableTimer(mCameraCheckTimer, false);
  sync::CreateEvent(mProcessWakeEvent, sync::EventReset::Auto, false);
  sync::CreateEvent(mProcessStoppedEvent, sync::EventReset::Auto, false);
  sync::CreateEvent(mNodeFinishedEvent, sync::EventReset::Auto, false);
  mProcess = CreateVistaroProcess(mPool.get(), mProcessWakeEvent, kDefaultQuality);
}

VistaroControlImpl::~VistaroControlImpl() {
  StopWatchers();
  StopAllNodes();
  StopReleaseThread();
  StopProcessing();
}

void VistaroControlImpl::StartReleaseThread() {
  if (mReleaseStarted) return;
  // Started again after a lost camera.
  mReleaseStop = false;
  sync::ResetEvent(mReleaseStoppedEvent);
  mReleaseStarted = mReleaseThread.Start(
      std::make_unique<vek::MemberCallback<VistaroControlImpl, void>>(this, &VistaroControlImpl::ReleaseThreadMain),
      vek::Thread::kNormal);
}

void VistaroControlImpl::ReleaseThreadMain() {
  if (mPool && mPropertySet) {
    std::vector<int32_t> tokens;
    const auto releaseReturned = [&] {
      tokens.clear();
      CollectReturnedTokens(tokens);
      for (int32_t token : tokens) mPool->ReleaseByIndex(token);
    };
    while (!mReleaseStop) {
      releaseReturned();
      sync::WaitForOne(mTokensEvent, sync::kInfinite);
    }
    // Once more after the stop: the driver's events are off by then, and a token returned since the
    // last wake (a client that just closed its pin) would otherwise keep its buffer, and the frame
    // section with it, past the end of the pool.
    releaseReturned();
  }
  sync::SetEvent(mReleaseStoppedEvent);
}

void VistaroControlImpl::StopReleaseThread() {
  if (!mReleaseStarted) return;
  mReleaseStop = true;
  sync::SetEvent(mTokensEvent);
  sync::WaitForOne(mReleaseStoppedEvent, sync::kInfinite);
  mReleaseThread.Wait(vek::Thread::kInfinite);
  mReleaseStarted = false;
}

bool VistaroControlImpl::CollectReturnedTokens(std::vector<int32_t>& outTokens) {
  while (mPropertySet) {
    int32_t token = -1;
    DWORD returned = 0;
    mPropertySet->Get(VistaroPropertySet, VISTARO_PROPERTY_RETURNED_TOKEN, nullptr, 0, &token, sizeof token, &returned);
    if (token < 0) break;
    outTokens.push_back(token);
  }
  return !outTokens.empty();
}

bool VistaroControlImpl::Init() {
  return mClientListEvent.IsValid() && mTokensEvent.IsValid() && mWatchersStopEvent.IsValid() &&
         mWatcherEndedEvent.IsValid() && mReleaseStoppedEvent.IsValid() && mPool && mIdleTimer.IsValid() && mCameraCheckTimer.IsValid() && mProcessWakeEvent.IsValid() &&
         mProcessStoppedEvent.IsValid() && mNodeFinishedEvent.IsValid() && mProcess && mProcess->Init();
}

void VistaroControlImpl::ControlThreadMain(vek::ThreadCallbacks& ioCallbacks) {
  const HRESULT com = platform::com::CoInitializeEx(nullptr,
                                                    platform::com::COINIT_MULTITHREADED |
                                                        platform::com::COINIT_SPEED_OVER_MEMORY);
  // Known before the open, whose client-list read may already start streams: they get the card
  // from their first request and no processing starts for them.
  mEarlyFrameServer = gFrameServerQuery.load()();
  if (!OpenVirtualCamera()) {
    // Stays away long enough that the supervisor's restart does not spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(kOpenFailureWaitMs));
    if (SUCCEEDED(com)) platform::com::CoUninitialize();
    ioCallbacks.Exit();
    return;
  }
  mLastCameraList.reset(CreateCameraList());
  StartReleaseThread();
  vek::WorkerPool::Initialise(vek::Thread::kLowest);

  // The settings record's counter is made at the first load.
  RefreshSettings();
  const sync::Handle* settingsEvent = mSettings.GetChangeEvent();
  if (settingsEvent && settingsEvent->IsValid()) {
    // The five of the loop, then the camera's disconnect event while it is open.
    const sync::Handle* handles[] = {&mWakeEvent, settingsEvent, &mClientListEvent, &mIdleTimer, &mCameraCheckTimer,
                                     nullptr};
    constexpr size_t kLoopHandles = 5;
    bool woken = false;
    for (;;) {
      if (ioCallbacks.ShouldStop()) break;
      if (woken) StartCameraCheck();
      if (!mOpen) ReopenVirtualCamera();
      CameraCheck();
      RefreshSettings();
      int32_t count = -1;
      if (ReadChangeCount(count) && count >= 0 && count != mClientList.GetChangeCount()) ReadClientList();
      ReportUsage();
      handles[kLoopHandles] = mOpen ? mDisconnectEvent : nullptr;
      const size_t waited = handles[kLoopHandles] ? kLoopHandles + 1 : kLoopHandles;
      const uint32_t index =
          sync::WaitForAny(std::span<const sync::Handle* const>(handles, waited), sync::kInfinite);
      if (index == sync::kWaitFailed) {
        // A broken handle would make this loop spin: end as if stopped.
        break;
      }
      woken = index == sync::kWaitObject0;
      if (index == sync::kWaitObject0 + 3) EndUsageSession();
      if (index == sync::kWaitObject0 + kLoopHandles) OnCameraLost();
    }
  }
  // Without a settings event the thread still ends through the whole teardown, so nothing it
  // started keeps running.
  Teardown(ioCallbacks);
  if (SUCCEEDED(com)) platform::com::CoUninitialize();
  ioCallbacks.Exit();
}

bool VistaroControlImpl::OpenVirtualCamera() {
  if (mOpen) return true;
  if (!FindVirtualCamera()) return false;
  if (!mFormats.BuildFormatLists() || !mFormats.SendFormatLists(mPropertySet.Get())) return false;
  mFormats.OnCameraOpened();
  ReadClientList();
  mClientListEventEnabled = EnableEvent(VISTARO_EVENT_CLIENT_LIST_CHANGED, mClientListEvent, mClientListEventData);
  mTokensEventEnabled = EnableEvent(VISTARO_EVENT_TOKENS_AVAILABLE, mTokensEvent, mTokensEventData);
  mOpen = true;
  return true;
}

void VistaroControlImpl::OnCameraLost() {
  LogServiceEvent("Vistaro control: the virtual camera's driver went away; the camera is opened again when it is back\n");
  // Its clients' streams went with it: as when the last client leaves.
  mClientList = ClientList();
  ReconcileOutputNodes();
  if (mPool) mPool->Stop();
  StopProcessing();
  mLastUsageText = vek::MBString();
  sync::SetWaitableTimer(mIdleTimer, RelativeDueTime(kIdleDelayMs), 0);
  // Nothing may use the interfaces once they are released: the pacing threads and the
  // buffer-release thread end first. The driver's event enablings went with it.
  FinishStoppingNodes();
  mClientListEventEnabled = false;
  mTokensEventEnabled = false;
  StopReleaseThread();
  // The tokens the driver held never come back: their buffers, and the sections with them, go.
  if (mPool) mPool->ReleaseAllTokens();
  mControl.Reset();
  mPropertySet.Reset();
  mConnection.Reset();
  mDisconnectEvent = nullptr;
  mOpen = false;
  // The timer's ticks try again besides the wakes.
  sync::SetWaitableTimer(mCameraCheckTimer, RelativeDueTime(kCameraCheckPeriodMs), kCameraCheckPeriodMs);
}

bool VistaroControlImpl::ReopenVirtualCamera() {
  if (!OpenVirtualCamera()) {
    // A proxy that bound but whose formats could not be sent is let go until the next try.
    mControl.Reset();
    mPropertySet.Reset();
    mConnection.Reset();
    mDisconnectEvent = nullptr;
    return false;
  }
  LogServiceEvent("Vistaro control: the virtual camera is open again\n");
  StartReleaseThread();
  mForceSettings = true;
  if (!mCameraCheckPending) sync::CancelWaitableTimer(mCameraCheckTimer);
  return true;
}

bool VistaroControlImpl::FindVirtualCamera() {
  platform::dshow::RegisterSystemDeviceEnum();
  RegisterKsProxy();
  ComPtr<platform::dshow::ICreateDevEnum> devices;
  if (FAILED(platform::com::CoCreateInstanceAs(CLSID_SystemDeviceEnum, devices.ReleaseAndGetAddressOf()))) return false;
  ComPtr<platform::dshow::IEnumMoniker> monikers;
  if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.ReleaseAndGetAddressOf(), 0) != S_OK ||
      !monikers) {
    return false;
  }
  for (;;) {
    ComPtr<platform::dshow::IMoniker> moniker;
    if (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) != S_OK || !moniker) return false;
    if (ReadBagText(moniker.Get(), u"FriendlyName").find(u"Vistaro") == std::u16string::npos) continue;
    if (ReadBagText(moniker.Get(), u"DevicePath").find(u"root") == std::u16string::npos) continue;
    ComPtr<platform::dshow::IBaseFilter> filter;
    if (FAILED(moniker->BindToObject(nullptr, nullptr, platform::dshow::IID_IBaseFilter,
                                     reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf())))) {
      continue;
    }
    ComPtr<IKsPropertySet> propertySet;
    ComPtr<IKsControl> control;
    if (FAILED(filter.As(propertySet))) continue;
    DWORD support = 0;
    if (propertySet->QuerySupported(VistaroPropertySet, VISTARO_PROPERTY_CLIENT_LIST, &support) != S_OK) continue;
    if (FAILED(filter.As(control))) continue;
    mPropertySet = propertySet;
    mControl = control;
    // How the host's end is noticed; a proxy without the link is used without it.
    mConnection.Reset();
    mDisconnectEvent = nullptr;
    HANDLE gone = nullptr;
    if (SUCCEEDED(filter.As(mConnection)) && SUCCEEDED(mConnection->GetDisconnectEvent(&gone))) {
      mDisconnectEvent = FromHANDLE(gone);
    }
    return true;
  }
}

bool VistaroControlImpl::ReadChangeCount(int32_t& outCount) {
  if (!mPropertySet) return false;
  int32_t value = -1;
  DWORD returned = 0;
  if (FAILED(mPropertySet->Get(VistaroPropertySet, VISTARO_PROPERTY_CLIENT_LIST_CHANGE_COUNT, nullptr, 0, &value,
                               sizeof value, &returned)) ||
      returned != sizeof value) {
    return false;
  }
  outCount = value;
  return true;
}

bool VistaroControlImpl::ReadClientList() {
  if (!mPropertySet) return false;
  bool read = false;
  for (int attempt = 0; attempt < kClientListAttempts; ++attempt) {
    DWORD size = 0;
    mPropertySet->Get(VistaroPropertySet, VISTARO_PROPERTY_CLIENT_LIST, nullptr, 0, nullptr, 0, &size);
    if (size == 0) continue;
    std::vector<uint8_t> buffer;
    try {
      buffer.resize(size);
    } catch (const std::bad_alloc&) {
      continue;
    }
    DWORD returned = 0;
    if (FAILED(mPropertySet->Get(VistaroPropertySet, VISTARO_PROPERTY_CLIENT_LIST, nullptr, 0, buffer.data(), size,
                                 &returned))) {
      continue;
    }
    // The payload comes from another process: the decoder checks every count against the bytes.
    ClientList list;
    if (NT_SUCCESS(DecodePayload(list, buffer.data(), std::min<size_t>(returned, size)))) {
      mClientList = std::move(list);
      read = true;
    }
    break;
  }
  if (read) OnClientListRead();
  return read;
}

void VistaroControlImpl::OnClientListRead() {
  mForceSettings = true;
  RefreshSettings();
  ReconcileOutputNodes();
  if (mClientList.GetCount() == 0) {
    if (mPool) mPool->Stop();
    StopProcessing();
    mLastUsageText = vek::MBString();
    sync::SetWaitableTimer(mIdleTimer, RelativeDueTime(kIdleDelayMs), 0);
  } else {
    sync::CancelWaitableTimer(mIdleTimer);
    mSessionActive = true;
    StartProcessing();
    WatchClients(false);
  }
}

void VistaroControlImpl::RefreshSettings() {
  if (mSettingsLoaded && !mForceSettings && !mSettings.IsStale()) return;
  const bool forced = mForceSettings;
  mForceSettings = false;
  // The settings are those of the user the clients run for, read in that user's hive; no session
  // keeps the values held.
  const uint32_t session = ClientSession(mClientList);
  if (session != platform::session::kNoSession) {
    vek::RegistryImpersonator impersonation(session, platform::registry::KEY_READ);
    // Forced refreshes come with every client-list change and wake: the key (whose values may be
    // large) is read again only when something in it, the machine's key or the user moved.
    vek::UserToken token;
    const int64_t user =
        impersonation.GetKey() && vek::QueryUserToken(session, token) && token.mValid ? int64_t(token.mUser) : -1;
    const uint64_t machineTime = vek::RegistryKeyWriteTime(1, vek::MBString(kCaptureSettingsKey));
    bool read = true;
    if (mSettingsLoaded && user == mSettingsUser && machineTime == mMachineSettingsTime) {
      read = mSettings.LoadWhenChanged();
    } else {
      mSettings.Load();
    }
    mSettingsLoaded = true;
    mSettingsUser = user;
    mMachineSettingsTime = machineTime;
    if (read) {
      LogServiceEvent("Vistaro settings: read for session %u\n", session);
      SendCaptureSettings();
    } else {
      LogServiceEvent("Vistaro settings: unchanged for session %u, not read again\n", session);
    }
    RecreateAnalytics();
    // Every node takes the new configured rate.
    if (mSettings.IsChanged("FPS")) ReconcileOutputNodes();
  }
  if (forced || mSettings.IsChanged("Width") || mSettings.IsChanged("Height")) {
    mFormats.SendMaxResolution(mPropertySet.Get(), mSettings);
  }
  // Also when nothing could be read: the values in force are handed on again.
  // Whose they are: the files they name open with that user's rights (none known: nobody's).
  if (mProcess) mProcess->SetSettings(mSettings, mSettingsLoaded ? mSettingsUser : VistaroProcess::kUnknownUser);
}

void VistaroControlImpl::SendCaptureSettings() {
  if (!mProcess) return;
  const vek::MBString key(kCaptureSettingsKey);
  auto read = [&key](const char* inName) { return vek::RegistryRead(2, key, vek::MBString(inName)); };
  const vek::Variant experimental = read("ExperimentalMode");
  const vek::Variant memory = read("CaptureMemoryLimit");
  const vek::Variant threads = read("CaptureThreadCount");
  const vek::Variant folder = read("CapturePath");
  const vek::Variant prefix = read("CapturePrefix");
  const int64_t megabytes = memory.IsNull() ? kDefaultCaptureMemoryMB : memory.AsInt(kDefaultCaptureMemoryMB);
  mProcess->SetCaptureSettings(experimental.AsBool(false), uint64_t(std::max<int64_t>(megabytes, 0)) * 1048576u,
                               uint32_t(threads.IsNull() ? 1 : threads.AsInt(1)),
                               vek::MBString(folder.IsNull() ? "" : folder.AsString("").c_str()),
                               vek::MBString(prefix.IsNull() ? "" : prefix.AsString("").c_str()));
}

uint32_t VistaroControlImpl::ClientSession(const ClientList& inClients) {
  std::vector<uint32_t> sessions;
  for (int32_t i = 0; i < inClients.GetCount(); ++i) {
    const int64_t id = inClients.GetEntry(i).mProcessId;
    if (id <= 0 || id > INT32_MAX) continue;  // not a process this machine can have
    uint32_t session = 0;
    // Session 0 holds the services, never a user at a desktop.
    if (platform::session::ProcessIdToSessionId(pid_t(id), session) != sync::kSuccess || session == 0 ||
        std::find(sessions.begin(), sessions.end(), session) != sessions.end()) {
      continue;
    }
    sessions.push_back(session);
  }
  const uint32_t console = platform::session::ActiveConsoleSessionId();
  if (sessions.empty()) return console;
  if (sessions.size() == 1) return sessions.front();
  return std::find(sessions.begin(), sessions.end(), console) != sessions.end() ? console : sessions.back();
}

void VistaroControlImpl::StartCameraCheck() {
  mForceSettings = true;
  mCameraCheckPending = true;
  mCameraCheckStart = 0.0;
  sync::SetWaitableTimer(mCameraCheckTimer, RelativeDueTime(kCameraCheckPeriodMs), kCameraCheckPeriodMs);
}

void VistaroControlImpl::CameraCheck() {
  if (!mCameraCheckPending) return;
  const double now = vek::TimerQueue::Now();
  bool compare = false;
  if (mCameraCheckStart < 1e-6) {
    mCameraCheckStart = now;
    compare = true;
  } else if (now > mCameraCheckStart + kCameraCheckLastMs) {
    mCameraCheckPending = false;  // one last comparison
    compare = true;
  } else {
    compare = now > mCameraCheckStart + kCameraCheckFirstMs;
  }
  if (compare) {
    std::unique_ptr<CameraList> current(CreateCameraList());
    const auto* last = dynamic_cast<const CameraListImpl*>(mLastCameraList.get());
    const auto* next = dynamic_cast<const CameraListImpl*>(current.get());
    if (!(last && next && last->Equals(*next))) {
      // The set of cameras changed.
      mLastCameraList = std::move(current);
      mCameraCheckPending = false;
      if (mClientList.GetCount() == 0) {
        mLaunchPending = true;
      } else {
        if (mProcess && (!mLastCameraList || mLastCameraList->GetCount() == 0)) mProcess->RestartCamera();
        WatchClients(true);
      }
    }
  }
  // While the camera is lost the ticks go on: they try to open it again.
  if (!mCameraCheckPending && mOpen) sync::CancelWaitableTimer(mCameraCheckTimer);
}

void VistaroControlImpl::WatchClients(bool inForceLaunch) {
  bool launch = inForceLaunch;
  if (mLaunchPending) {
    launch = true;
    mLaunchPending = false;
  }
  for (int32_t i = 0; i < mClientList.GetCount(); ++i) {
    const int64_t id = mClientList.GetEntry(i).mProcessId;
    if (id <= 0 || id > UINT32_MAX) continue;  // not a process this machine can have
    std::lock_guard<std::mutex> lock(mWatchersLock);
    if (mWatchers.count(uint32_t(id)) == 0) {
      StartWatcher(uint32_t(id));
      launch = true;
    }
  }
  if (launch) {
    StampLastActive();
    vek::RunSmartLaunch(vek::MBString("VistaroSettings"));
  }
}

void VistaroControlImpl::StartWatcher(uint32_t inProcessId) {
  std::unique_ptr<ExeWatcher> watcher(new (std::nothrow) ExeWatcher(*this, inProcessId));
  if (!watcher) return;
  ExeWatcher* started = watcher.get();
  mWatchers[inProcessId] = std::move(watcher);
  // A watcher whose thread did not start stays until the teardown removes it.
  started->Start();
}

void VistaroControlImpl::OnWatcherEnded(uint32_t inProcessId) {
  // All of it under the watchers lock: the teardown takes an empty map for "no watcher uses this
  // object any more" and goes on to destroy it, so nothing may follow the removal outside the lock.
  std::lock_guard<std::mutex> lock(mWatchersLock);
  auto found = mWatchers.find(inProcessId);
  const bool removed = found != mWatchers.end();
  if (removed) {
    found->second->GetThread().MarkFinished();
    mWatchers.erase(found);
  }
  if (mWatchers.empty()) {
    sync::CancelWaitableTimer(mIdleTimer);
    EndUsageSession();
  }
  if (removed) sync::SetEvent(mWatcherEndedEvent);
}

void VistaroControlImpl::StopWatchers() {
  if (mWatchersStopEvent.IsValid()) sync::SetEvent(mWatchersStopEvent);
  for (int i = 0; i < 100; ++i) {
    {
      std::lock_guard<std::mutex> lock(mWatchersLock);
      if (mWatchers.empty()) return;
    }
    sync::WaitForOne(mWatcherEndedEvent, 10);
  }
  std::lock_guard<std::mutex> lock(mWatchersLock);
  for (auto& [id, watcher] : mWatchers) {
    watcher->GetThread().Terminate();
    watcher->GetThread().MarkFinished();
  }
  mWatchers.clear();
}

vek::MBString VistaroControlImpl::ClientExeName(const ClientEntry& inEntry) {
  std::lock_guard<std::mutex> lock(mWatchersLock);
  if (inEntry.mProcessId <= 0 || inEntry.mProcessId > UINT32_MAX) return {};
  auto found = mWatchers.find(uint32_t(inEntry.mProcessId));
  return found == mWatchers.end() ? vek::MBString() : found->second->GetExeName();
}

void VistaroControlImpl::StampLastActive() {
  vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\LumoraVistaro\\LastActive"),
                           vek::MBString(vek::MakeTimestamp(true, true)));
}

void VistaroControlImpl::RecreateAnalytics() {
  std::lock_guard<std::mutex> lock(mAnalyticsLock);
  mAnalytics.reset(CreateVistaroAnalytics());
  if (mAnalytics) mAnalytics->SetScreenView(vek::MBString("Service"));
}

void VistaroControlImpl::ReportUsage() {
  if (mClientList.GetCount() == 0 || !mProcess) return;
  const vek::MBString client = ClientExeName(mClientList.GetEntry(0));
  std::lock_guard<std::mutex> lock(mAnalyticsLock);
  if (!mAnalytics) return;
  mProcess->ReportState(mAnalytics.get());
  mAnalytics->SetClientApplication(client);
  const vek::MBString hit = mAnalytics->GetHitURL();
  if (!(hit == mLastUsageText)) {
    mLastUsageText = hit;
    mAnalytics->Send();
  }
}

void VistaroControlImpl::EndUsageSession() {
  bool active = true;
  if (!mSessionActive.compare_exchange_strong(active, false)) return;
  std::lock_guard<std::mutex> lock(mAnalyticsLock);
  if (mAnalytics) {
    mAnalytics->EndSession();
    mAnalytics->Send();
  }
}

bool VistaroControlImpl::EnableEvent(uint32_t inId, const sync::Handle& inEvent, KSEVENTDATA& ioData) {
  if (!mControl) return false;
  KSEVENT event{};
  event.Set = VistaroEventSet;
  event.Id = inId;
  event.Flags = KSEVENT_TYPE_ENABLE;
  ioData = KSEVENTDATA{};
  ioData.NotificationType = KSEVENTF_EVENT_HANDLE;
  ioData.EventHandle.Event = ToHANDLE(inEvent);
  ULONG returned = 0;
  return SUCCEEDED(mControl->KsEvent(&event, sizeof event, &ioData, sizeof ioData, &returned));
}

void VistaroControlImpl::DisableEvent(KSEVENTDATA& ioData, bool& ioEnabled) {
  if (!ioEnabled || !mControl) return;
  ULONG returned = 0;
  mControl->KsEvent(nullptr, 0, &ioData, sizeof ioData, &returned);
  ioEnabled = false;
}

void VistaroControlImpl::Teardown(vek::ThreadCallbacks&) {
  // Each step is traced to the debugger output, so a stuck stop shows where it hangs.
  const auto trace = [](const char* inStep) { vek::DebugPrint("Vistaro control teardown: %s\n", inStep); };
  if (mPool) mPool->Stop();
  RequestProcessingStop();
  trace("pool stopped, processing told to stop");
  StopWatchers();
  trace("watchers ended");
  StopAllNodes();
  trace("output nodes ended");
  DisableEvent(mClientListEventData, mClientListEventEnabled);
  DisableEvent(mTokensEventData, mTokensEventEnabled);
  trace("driver events disabled");
  StopReleaseThread();
  trace("release thread ended");
  if (mPool) mPool->Stop();
  StopProcessing();
  trace("processing ended");
  // No token comes back after the release thread ended: the buffers the driver still held go with
  // the service, and so do their sections.
  if (mPool) mPool->ReleaseAllTokens();
  sync::CancelWaitableTimer(mIdleTimer);
  sync::CancelWaitableTimer(mCameraCheckTimer);
  mControl.Reset();
  mPropertySet.Reset();
  trace("camera released");
}

void VistaroControlImpl::ReconcileOutputNodes() {
  vek::AutoLock lock(mNodesLock);
  std::vector<OutputNode*> old;
  old.swap(mNodes);
  for (int32_t i = 0; i < mClientList.GetCount(); ++i) {
    const ClientEntry& entry = mClientList.GetEntry(i);
    OutputNode* node = nullptr;
    for (OutputNode*& candidate : old) {
      if (candidate && candidate->GetId() == entry.mPinInstanceId) {
        node = candidate;
        candidate = nullptr;
        break;
      }
    }
    if (!node) node = CreateOutputNode(this, entry.mPinInstanceId);
    if (!node) continue;
    mNodes.push_back(node);
    node->UpdateFormat(entry, mSettings.mFPS);
  }
  for (OutputNode* node : old) {
    if (!node) continue;
    mStoppingNodes.push_back(node);
    node->Stop();
  }

  vek::gfx::ImageDescriptor master;
  std::vector<vek::gfx::ImageDescriptor> allowed;
  double highestFps = 0.0;
  double widestRatio = 0.0;
  bool alphaSeen = false;
  for (OutputNode* node : mNodes) {
    const vek::gfx::ImageDescriptor d = node->GetImageDescriptor();
    allowed.push_back(d);
    if (!master.IsValid()) master = d;
    highestFps = std::max(highestFps, node->GetFps());
    if (d.mWidth > master.mWidth) {
      master.mWidth = d.mWidth;
      master.mStride = int32_t(std::abs(master.GetBytesPerPixel()) * int64_t(master.mWidth));
      master.mOffset = master.mUOffset = master.mVOffset = 0;
    }
    master.mHeight = std::max(master.mHeight, d.mHeight);
    if (d.mHeight > 0) widestRatio = std::max(widestRatio, double(d.mWidth) / double(d.mHeight));
    if (!d.mAlphaInvalid && vek::gfx::PixelFormatHasAlpha(d.mFormat)) alphaSeen = true;
  }
  if (master.IsValid()) {
    master.mFormat = alphaSeen ? vek::gfx::PixelFormat_BGRA : vek::gfx::PixelFormat_BGR;
    master.mStride = int32_t(std::abs(master.GetBytesPerPixel()) * int64_t(master.mWidth));
    master.mOffset = master.mUOffset = master.mVOffset = 0;
    master.mAlphaInvalid = alphaSeen ? 0 : 1;
    if (master.mHeight > 0 && widestRatio - 0.001 > double(master.mWidth) / double(master.mHeight)) {
      master.mWidth = uint32_t(double(master.mHeight) * widestRatio);
      master.mStride = int32_t(std::abs(master.GetBytesPerPixel()) * int64_t(master.mWidth));
    }
  }
  if (mProcess) mProcess->SetOutputFormat(master, highestFps);
  if (mPool) mPool->SetFormats(master, allowed);
  // The cards are drawn again in the new master format at the next request.
  std::lock_guard<std::mutex> cards(mCardKeysLock);
  mCardKeys.clear();
}

void VistaroControlImpl::OnNodeFinished(OutputNode* inNode) {
  // Signalled under the lock: once the list is empty the teardown goes on and may destroy this
  // object, event included.
  vek::AutoLock lock(mNodesLock);
  auto at = std::find(mStoppingNodes.begin(), mStoppingNodes.end(), inNode);
  if (at != mStoppingNodes.end()) {
    mStoppingNodes.erase(at);
    delete inNode;
    sync::SetEvent(mNodeFinishedEvent);
  }
}

void VistaroControlImpl::StopAllNodes() {
  mClientList = ClientList();
  ReconcileOutputNodes();
  FinishStoppingNodes();
}

void VistaroControlImpl::FinishStoppingNodes() {
  for (int poll = 0; poll < kNodeStopPolls; ++poll) {
    {
      vek::AutoLock lock(mNodesLock);
      if (mStoppingNodes.empty()) return;
    }
    sync::WaitForOne(mNodeFinishedEvent, kNodeStopPollMs);
  }
  vek::AutoLock lock(mNodesLock);
  for (OutputNode* node : mStoppingNodes) {
    node->Terminate();
    delete node;
  }
  mStoppingNodes.clear();
}

void VistaroControlImpl::StartProcessing() {
  if (mPool) mPool->Restart();
  // The early frame server shows the card alone: no camera is opened for it.
  if (mProcessRunning || !mProcess || mEarlyFrameServer) return;
  mProcessRunning = true;
  mProcessCallbacks.mShouldStop =
      std::make_shared<vek::MemberCallback<VistaroControlImpl, bool>>(this, &VistaroControlImpl::ProcessingShouldStop);
  mProcessCallbacks.mOnExit =
      std::make_shared<vek::MemberCallback<VistaroControlImpl, void>>(this, &VistaroControlImpl::OnProcessingExit);
  if (!mProcessThread.Start(
          std::make_unique<vek::MemberCallback<VistaroControlImpl, void>>(this, &VistaroControlImpl::ProcessThreadBody),
          vek::Thread::kNormal)) {
    mProcessRunning = false;
  }
}

void VistaroControlImpl::ProcessThreadBody() { mProcess->ProcessThreadMain(mProcessCallbacks); }

void VistaroControlImpl::OnProcessingExit() { sync::SetEvent(mProcessStoppedEvent); }

void VistaroControlImpl::RequestProcessingStop() {
  if (!mProcessRunning) return;
  mProcessStopRequest = true;
  sync::SetEvent(mProcessWakeEvent);
}

void VistaroControlImpl::StopProcessing() {
  if (!mProcessRunning) return;
  RequestProcessingStop();
  if (sync::WaitForOne(mProcessStoppedEvent, sync::kInfinite) == sync::kWaitObject0) {
    mProcessThread.Wait(vek::Thread::kInfinite);
    mProcessRunning = false;
    mProcessStopRequest = false;
  }
}

int64_t VistaroControlImpl::OnFrameRequest(const vek::gfx::ImageDescriptor& inDescriptor, const ClientEntry& inEntry,
                                           int64_t inFrameIndex, int64_t inLastSequence) {
  if (!mPool) return inLastSequence;
  int32_t key = StreamKey();
  if (key > 0) EnsureCard(key);
  vek::gfx::SharedBuffer* buffer = mPool->FindNewest(inDescriptor, key);
  if (key == 0) {
    if (!buffer) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      buffer = RetryFindFrame(inDescriptor, inEntry, key, inLastSequence, kFrameRetries);
    } else if (buffer->GetSequence() == inLastSequence) {
      // Already sent to this stream: look for a newer one for a few milliseconds.
      mPool->Release(buffer);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      buffer = RetryFindFrame(inDescriptor, inEntry, key, inLastSequence, kFrameRetries);
    }
  }
  if (!buffer) return inLastSequence;
  StreamSourceRecord record;
  record.mEntry = inEntry;
  record.mPictureNumber = inFrameIndex;
  record.mToken = buffer->GetIndex();
  record.mSectionName = buffer->GetKernelName().GetWide();
  const int64_t sequence = buffer->GetSequence();
  // The reader use ends when the driver returns the token, which it may do before the send
  // returns; the release thread then deletes a buffer the pool marked meanwhile (a client left,
  // the formats changed), so the buffer is not touched after the send.
  SendStreamSource(record);
  return sequence;
}

vek::gfx::SharedBuffer* VistaroControlImpl::RetryFindFrame(const vek::gfx::ImageDescriptor& inDescriptor,
                                                           const ClientEntry&, int32_t& ioKey, int64_t inLastSequence,
                                                           int inTries) {
  for (;;) {
    ioKey = StreamKey();
    vek::gfx::SharedBuffer* buffer = mPool->FindNewest(inDescriptor, ioKey);
    if (inTries <= 0 || ioKey != 0) return buffer;
    if (buffer) {
      if (buffer->GetSequence() != inLastSequence) return buffer;
      mPool->Release(buffer);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --inTries;
  }
}

void VistaroControlImpl::EnsureCard(int32_t inKey) {
  // Held while the card is drawn, so two streams never draw the same card.
  std::lock_guard<std::mutex> lock(mCardKeysLock);
  if (mCardKeys.count(inKey) != 0) return;
  // Marked once a buffer was had, drawn or not: it is drawn again only when the formats change. A
  // pool that gave none (stopped for the moment the nodes start before its restart) is asked again
  // at the next request, so such a stream does not stay without a picture.
  if (RenderCard(*mPool, inKey, vek::MBString("Windows update required").Translate(),
                 vek::MBString("(KB3194798 or newer)").Translate(), kFrameServerCardCode)) {
    mCardKeys.insert(inKey);
  }
}

bool VistaroControlImpl::RenderCard(vek::gfx::SharedBuffers& ioPool, int32_t inKey, const vek::MBString& inFirstLine,
                                    const vek::MBString& inSecondLine, int inCode) {
  // Without a master format there is no picture to draw into.
  const vek::gfx::ImageDescriptor master = ioPool.GetMasterFormat();
  if (!master.IsValid()) return false;
  vek::gfx::SharedBufferWriter writer(ioPool, master, inKey);
  if (!writer.IsValid()) return false;
  vek::gfx::Image image;
  if (!writer.GetImage(image)) return true;
  RenderStatusCard(image, inFirstLine, inSecondLine, inCode);
  // Publishes the card; the pool's conversion thread provides it in every stream format.
  writer.SetDrawn(true);
  return true;
}

void VistaroControlImpl::SetFrameServerQuery(FrameServerQuery inQuery) {
  gFrameServerQuery = inQuery ? inQuery : &vek::IsEarly14393FrameServer;
}

void VistaroControlImpl::SendStreamSource(const StreamSourceRecord& inRecord) {
  if (!mPropertySet) return;
  std::vector<uint8_t> bytes;
  if (!NT_SUCCESS(EncodePayload(inRecord, bytes))) return;
  // A pin that is gone answers with a failure; the driver still returns the token.
  mPropertySet->Set(VistaroPropertySet, VISTARO_PROPERTY_STREAM_SOURCE, nullptr, 0, bytes.data(), DWORD(bytes.size()));
}

}  // namespace lumora
