// The device's state: what the service sent (format lists per application, maximum resolution),
// the client list (pins in the run state) with its change count, and the frame tokens on their
// way back to the service. One per device, owned by the device's object bag.
//
// Locks: the device mutex guards the format lists, the maximum resolution and the pending token
// list and is held across filter and pin walks (then a filter's control mutex, then a pin's
// processing mutex). The client list, the returned-token list and the event targets each have a
// lock of their own: the client list is changed under client filters' control mutexes and read
// under the service filter's, so none of the framework's mutexes covers it. The client-list and
// event-target locks are taken last; the returned-token lock is taken before the device mutex.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "unit_webcam_driver/protocol/ApplicationFormatLists.h"
#include "unit_webcam_driver/protocol/ClientList.h"
#include "unit_webcam_driver/protocol/MaxResolution.h"
#include "unit_webcam_driver/protocol/StreamSourceRecord.h"
#include "unit_webcam_driver/webcam-driver/DeviceContextBase.h"
#include "unit_webcam_driver/webcam-driver/TokenList.h"

namespace lumora::driver {

class DeviceContext final : public DeviceContextBase {
public:
  explicit DeviceContext(platform::ks::PKSDEVICE inDevice);
  ~DeviceContext() override;

  void ClearFilter(platform::ks::PKSFILTER inFilter) override;
  int32_t GetFormatListsVersion() override;
  bool SelectFormatsForCaller(ApplicationFormatList& outList) override;
  int32_t NextPinInstanceId() override;
  bool AddOrUpdateClient(int32_t inPinInstanceId, const platform::ks::KS_DATAFORMAT_VIDEOINFOHEADER& inFormat,
                         int64_t inProcessId) override;
  bool RemoveClient(int32_t inPinInstanceId) override;
  void SignalTokens() override;
  void QueueTokens(const TokenList& inTokens) override;

  platform::com::NTSTATUS RouteStreamSource(const StreamSourceRecord& inRecord);
  bool GatherReturnedTokens();

  // What the property handlers do with the device's state.
  // Events are raised on every filter of the service (each may have enabled them), never on a
  // client application's, and only once some filter made a property request.
  void AddEventTarget(platform::ks::PKSFILTER inFilter);
  void RecordPropertyRequest() { mRequestSeen.store(true); }
  void SetFormatLists(ApplicationFormatLists& ioLists);
  void SetMaxResolution(const MaxResolution& inResolution);
  // The next returned token (last in, first out per gathered batch), or -1.
  FrameToken TakeReturnedToken();
  int32_t GetClientListChangeCount();
  ClientList CopyClientList();
  // A record that cannot be delivered: its token goes back through the pending list.
  void ReturnToken(FrameToken inToken);

  platform::ks::PFN_ZWQUERYINFORMATIONPROCESS QueryRoutine() const override { return mQueryRoutine; }
  platform::ks::PKSDEVICE Device() const { return mDevice; }

private:
  void RaiseEvent(uint32_t inEventId);

  platform::ks::PKSDEVICE mDevice;
  platform::ks::PFN_ZWQUERYINFORMATIONPROCESS mQueryRoutine;

  std::mutex mTargetsMutex;
  std::vector<platform::ks::PKSFILTER> mEventTargets;
  std::atomic<bool> mRequestSeen{false};

  ApplicationFormatLists mFormatLists;  // device mutex
  int32_t mFormatListsVersion = 0;      // device mutex
  std::atomic<int32_t> mNextPinInstanceId{1};

  std::mutex mClientsMutex;
  ClientList mClients;

  std::mutex mReturnedMutex;
  TokenList mReturnedTokens;
  TokenList mPendingTokens;  // device mutex

  MaxResolution mMaxResolution;  // device mutex
};

// The device's state from any of its objects (null when the device has none).
DeviceContext* DeviceContextOf(void* inObject);

}  // namespace lumora::driver
