// The control object: finds the virtual camera, offers the formats, follows the client list and
// the driver's events on the control thread, and tears it all down in a fixed order.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/ks/IKsConnection.h"
#include "platform/ks/IKsControl.h"
#include "platform/ks/IKsPropertySet.h"
#include "platform/ks/KsMedia.h"
#include "platform/sync/Handle.h"
#include "unit_webcam_driver/protocol/ClientList.h"
#include "unit_webcam_driver/protocol/StreamSourceRecord.h"
#include "unit_webcam_service/gfx/buffers/SharedBuffers.h"
#include "unit_webcam_service/service/CameraList.h"
#include "unit_webcam_service/service/OutputNode.h"
#include "unit_webcam_service/service/VistaroProcess.h"
#include "vek/CriticalSection.h"
#include "vek/ThreadCallbacks.h"
#include "vek/Thread.h"
#include "unit_webcam_service/service/VistaroAnalyticsImpl.h"
#include "unit_webcam_service/service/VistaroControl.h"
#include "unit_webcam_service/service/VistaroOutputFormats.h"
#include "unit_webcam_service/service/WebcamSettings.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <mutex>

namespace lumora {

class VistaroControlImpl : public VistaroControl, public OutputNodeObserver {
public:
  explicit VistaroControlImpl(const platform::sync::Handle& inWakeEvent);
  ~VistaroControlImpl() override;

  bool Init() override;
  void ControlThreadMain(vek::ThreadCallbacks& ioCallbacks) override;

  void OnNodeFinished(OutputNode* inNode) override;
  int64_t OnFrameRequest(const vek::gfx::ImageDescriptor& inDescriptor, const ClientEntry& inEntry,
                         int64_t inFrameIndex, int64_t inLastSequence) override;

  // Draws a status card into a pool buffer of the master format under the key and publishes it; a
  // buffer whose image cannot be had goes back unpublished, so no undrawn frame is served. False
  // when the pool gave no buffer (stopped, no master format, or full).
  static bool RenderCard(vek::gfx::SharedBuffers& ioPool, int32_t inKey, const vek::MBString& inFirstLine,
                         const vek::MBString& inSecondLine, int inCode);

  // The session whose user's settings apply: the clients' own session (the console's when they
  // are in several and it is among them, else the last one met), else the console's; kNoSession
  // when there is none. Processes in session 0 (services) and gone processes count for none.
  static uint32_t ClientSession(const ClientList& inClients);

  // Whether the system's frame server is one of the early builds that need the update card; read
  // once as the control thread starts. Tests substitute their own answer.
  using FrameServerQuery = bool (*)();
  static void SetFrameServerQuery(FrameServerQuery inQuery);

  // The key of the frame-server card, served to every stream while the early frame server runs.
  static constexpr int32_t kFrameServerCardKey = 5;
  static constexpr int kFrameServerCardCode = 305;

  // How long a failed open waits before the thread ends (the supervisor restarts the service).
  static constexpr uint32_t kOpenFailureWaitMs = 5000;
  static constexpr int kClientListAttempts = 10;
  static constexpr int64_t kIdleDelayMs = 30000;
  static constexpr double kCameraCheckFirstMs = 2000;
  static constexpr double kCameraCheckLastMs = 5000;
  static constexpr int64_t kCameraCheckPeriodMs = 500;
  // Lookups of a fresh frame after the first, 1 ms apart.
  static constexpr int kFrameRetries = 4;
  static constexpr int kNodeStopPolls = 100;
  static constexpr uint32_t kNodeStopPollMs = 10;
  static constexpr int32_t kDefaultQuality = 50;
  static constexpr int64_t kDefaultCaptureMemoryMB = 1536;

  class ExeWatcher;

private:
  bool OpenVirtualCamera();
  // The driver's host went away (the proxy's disconnect event): what its clients had goes as when
  // the last of them leaves, the camera is released, and it is opened again on the camera-check
  // timer's ticks and at every wake (a device arrival) until the host is back.
  void OnCameraLost();
  // After a loss: opens the camera and starts what the open starts; false while it cannot be had.
  bool ReopenVirtualCamera();
  // One watcher per client process; starts the settings program for a new process (or when forced
  // or pending).
  void WatchClients(bool inForceLaunch);
  void StartWatcher(uint32_t inProcessId);
  void OnWatcherEnded(uint32_t inProcessId);
  void StopWatchers();
  vek::MBString ClientExeName(const ClientEntry& inEntry);
  void StampLastActive();
  void RecreateAnalytics();
  void ReportUsage();
  // The five capture values of the user's (else the machine's) settings key, to the processing object.
  void SendCaptureSettings();
  // Ends the usage session once: the flag is tested and cleared in one step.
  void EndUsageSession();
  bool FindVirtualCamera();
  bool ReadChangeCount(int32_t& outCount);
  bool ReadClientList();
  void OnClientListRead();
  void RefreshSettings();
  // Compares the camera list at once, then again from 2 s to 5 s after that on the timer's ticks,
  // until the set of cameras is seen to change.
  void CameraCheck();
  void StartCameraCheck();
  bool EnableEvent(uint32_t inId, const platform::sync::Handle& inEvent, platform::ks::KSEVENTDATA& ioData);
  void DisableEvent(platform::ks::KSEVENTDATA& ioData, bool& ioEnabled);
  void Teardown(vek::ThreadCallbacks& ioCallbacks);
  // The buffer-release thread: hands every token the driver returned back to the pool.
  void StartReleaseThread();
  void ReleaseThreadMain();
  void StopReleaseThread();
  bool CollectReturnedTokens(std::vector<int32_t>& outTokens);
  vek::gfx::SharedBuffer* RetryFindFrame(const vek::gfx::ImageDescriptor& inDescriptor, const ClientEntry& inEntry,
                                         int32_t& ioKey, int64_t inLastSequence, int inTries);
  void SendStreamSource(const StreamSourceRecord& inRecord);
  // The stream key of every request: the frame-server card while the early frame server runs.
  int32_t StreamKey() const { return mEarlyFrameServer ? kFrameServerCardKey : 0; }
  // Renders the card of a key once per master format.
  void EnsureCard(int32_t inKey);
  // One node per client stream; the master format and the pool's stream formats follow the nodes.
  void ReconcileOutputNodes();
  void StopAllNodes();
  // Waits up to 1 s for the stopping nodes to finish, then ends the rest by force.
  void FinishStoppingNodes();
  void StartProcessing();
  void RequestProcessingStop();
  void StopProcessing();
  bool ProcessingShouldStop() { return mProcessStopRequest; }
  void OnProcessingExit();
  void ProcessThreadBody();

  const platform::sync::Handle& mWakeEvent;
  bool mOpen = false;
  platform::com::ComPtr<platform::ks::IKsPropertySet> mPropertySet;
  platform::com::ComPtr<platform::ks::IKsControl> mControl;
  // The filter's link to its host and the event set when the host goes (null when the proxy has
  // no such link); held with the interfaces above.
  platform::com::ComPtr<platform::ks::IKsConnection> mConnection;
  const platform::sync::Handle* mDisconnectEvent = nullptr;

  VistaroOutputFormats mFormats;
  WebcamSettings mSettings;
  bool mSettingsLoaded = false;
  bool mForceSettings = true;
  // Whose hive the settings were last read from (-1: the service's own) and the machine key's
  // last-write time then: a forced refresh reads again only when one of them, the user's key or
  // the counter moved.
  int64_t mSettingsUser = -1;
  uint64_t mMachineSettingsTime = 0;

  ClientList mClientList;
  platform::sync::Handle mClientListEvent;
  platform::ks::KSEVENTDATA mClientListEventData{};
  bool mClientListEventEnabled = false;
  platform::sync::Handle mTokensEvent;
  platform::ks::KSEVENTDATA mTokensEventData{};
  bool mTokensEventEnabled = false;

  std::unique_ptr<vek::gfx::SharedBuffers> mPool;
  // Set once on the control thread before any node exists.
  std::atomic<bool> mEarlyFrameServer{false};
  // Keys whose card is rendered in the current master format; the lock is taken inside the nodes
  // lock, never around it.
  std::mutex mCardKeysLock;
  std::set<int32_t> mCardKeys;

  platform::sync::Handle mProcessWakeEvent;
  platform::sync::Handle mProcessStoppedEvent;
  std::unique_ptr<VistaroProcess> mProcess;
  vek::Thread mProcessThread{vek::Thread::kInfinite};
  vek::ThreadCallbacks mProcessCallbacks;
  bool mProcessRunning = false;
  std::atomic<bool> mProcessStopRequest{false};

  vek::CriticalSection mNodesLock;
  std::vector<OutputNode*> mNodes;
  std::vector<OutputNode*> mStoppingNodes;
  platform::sync::Handle mNodeFinishedEvent;
  vek::Thread mReleaseThread{vek::Thread::kInfinite};
  std::atomic<bool> mReleaseStop{false};
  bool mReleaseStarted = false;
  platform::sync::Handle mReleaseStoppedEvent;

  platform::sync::Handle mIdleTimer;
  platform::sync::Handle mCameraCheckTimer;
  std::atomic<bool> mSessionActive{false};

  std::mutex mWatchersLock;
  std::map<uint32_t, std::unique_ptr<ExeWatcher>> mWatchers;
  platform::sync::Handle mWatchersStopEvent;
  platform::sync::Handle mWatcherEndedEvent;
  std::mutex mAnalyticsLock;
  std::unique_ptr<VistaroAnalyticsImpl> mAnalytics;
  vek::MBString mLastUsageText;

  std::unique_ptr<CameraList> mLastCameraList;
  bool mCameraCheckPending = false;
  double mCameraCheckStart = 0.0;  // ms of the timer-queue clock; 0: not started
  // The settings program is started when the next client arrives.
  bool mLaunchPending = false;
};

}  // namespace lumora
