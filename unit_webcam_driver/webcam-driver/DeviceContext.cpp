#include "unit_webcam_driver/webcam-driver/DeviceContext.h"

#include <algorithm>

#include "platform/registry/WideText.h"
#include "unit_webcam_driver/webcam-driver/CallerProcess.h"
#include "unit_webcam_driver/webcam-driver/FilterContext.h"
#include "unit_webcam_driver/webcam-driver/PinContext.h"

namespace lumora::driver {

using namespace platform::ks;

DeviceContextBase::~DeviceContextBase() = default;

namespace {

// Holds the device mutex for a scope.
class DeviceLock {
public:
  explicit DeviceLock(PKSDEVICE inDevice) : mDevice(inDevice) { KsAcquireDevice(mDevice); }
  ~DeviceLock() { KsReleaseDevice(mDevice); }
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

private:
  PKSDEVICE mDevice;
};

// Calls inVisit(pin context) for every pin of every filter in order, under each filter's control
// mutex (the caller holds the device mutex); stops when inVisit answers true.
template <typename Visit>
bool WalkPins(PKSDEVICE inDevice, Visit inVisit) {
  for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(inDevice); factory != nullptr;
       factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
    for (PKSFILTER filter = KsFilterFactoryGetFirstChildFilter(factory); filter != nullptr;
         filter = KsFilterGetNextSiblingFilter(filter)) {
      FilterContext* context = FilterContextOf(filter);
      if (context == nullptr || context->PinFactoryId() < 0) continue;
      KsFilterAcquireControl(filter);
      bool done = false;
      for (PKSPIN pin = KsFilterGetFirstChildPin(filter, ULONG(context->PinFactoryId())); pin != nullptr && !done;
           pin = KsPinGetNextSiblingPin(pin)) {
        if (PinContext* pinContext = PinContextOf(pin)) done = inVisit(*pinContext);
      }
      KsFilterReleaseControl(filter);
      if (done) return true;
    }
  }
  return false;
}

bool SameNameIgnoringCase(const std::u16string& inA, const std::u16string& inB) {
  return inA.size() == inB.size() && platform::registry::Fold(inA) == platform::registry::Fold(inB);
}

}  // namespace

DeviceContext::DeviceContext(PKSDEVICE inDevice)
    : mDevice(inDevice), mQueryRoutine(ResolveQueryInformationProcess()) {}

DeviceContext::~DeviceContext() = default;

DeviceContext* DeviceContextOf(void* inObject) {
  if (inObject == nullptr) return nullptr;
  PKSDEVICE device = KsGetDevice(inObject);
  return device == nullptr ? nullptr : static_cast<DeviceContext*>(device->Context);
}

void DeviceContext::ClearFilter(PKSFILTER inFilter) {
  // A raise in progress holds this lock: once it is ours no event reaches the closing filter.
  std::lock_guard lock(mTargetsMutex);
  mEventTargets.erase(std::remove(mEventTargets.begin(), mEventTargets.end(), inFilter), mEventTargets.end());
}

void DeviceContext::AddEventTarget(PKSFILTER inFilter) {
  std::lock_guard lock(mTargetsMutex);
  mEventTargets.push_back(inFilter);
}

void DeviceContext::RaiseEvent(uint32_t inEventId) {
  if (!mRequestSeen.load()) return;
  std::lock_guard lock(mTargetsMutex);
  for (PKSFILTER filter : mEventTargets) {
    KsFilterGenerateEvents(filter, &VistaroEventSet, inEventId, 0, nullptr, nullptr, nullptr);
  }
}

int32_t DeviceContext::GetFormatListsVersion() {
  DeviceLock lock(mDevice);
  return mFormatListsVersion;
}

bool DeviceContext::SelectFormatsForCaller(ApplicationFormatList& outList) {
  const std::u16string caller = QueryCallerImageName(mQueryRoutine);
  ApplicationFormatLists lists;
  MaxResolution maximum;
  {
    DeviceLock lock(mDevice);
    lists = mFormatLists;
    maximum = mMaxResolution;
  }
  const ApplicationFormatList* chosen = nullptr;
  const ApplicationFormatList* fallback = nullptr;
  for (int32_t i = 0; i < lists.GetCount(); ++i) {
    const ApplicationFormatList* list = lists.GetList(i);
    if (list == nullptr) continue;
    if (list->GetName().empty()) {
      if (fallback == nullptr) fallback = list;
    } else if (!caller.empty() && SameNameIgnoringCase(list->GetName(), caller)) {
      chosen = list;
      break;
    }
  }
  if (chosen == nullptr) chosen = fallback;
  if (chosen == nullptr) return false;

  ApplicationFormatList result = *chosen;
  if (maximum.IsFilterOn()) {
    auto& ranges = result.GetRanges();
    ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                                [&](const ApplicationFormatList::RangePointer& inRange) {
                                  if (!inRange) return true;
                                  const auto& header = inRange->VideoInfoHeader.bmiHeader;
                                  // Lexicographic: narrower always, as wide only when not taller.
                                  if (header.biWidth != maximum.mWidth) return header.biWidth > maximum.mWidth;
                                  return header.biHeight > maximum.mHeight;
                                }),
                 ranges.end());
  }
  outList = std::move(result);
  return true;
}

int32_t DeviceContext::NextPinInstanceId() { return mNextPinInstanceId.fetch_add(1); }

bool DeviceContext::AddOrUpdateClient(int32_t inPinInstanceId, const KS_DATAFORMAT_VIDEOINFOHEADER& inFormat,
                                      int64_t inProcessId) {
  {
    std::lock_guard lock(mClientsMutex);
    int32_t index = mClients.Find(inPinInstanceId);
    if (index < 0) {
      ClientEntry entry;
      entry.mPinInstanceId = inPinInstanceId;
      entry.mFormat = inFormat;
      entry.mProcessId = inProcessId;
      if (!mClients.Append(entry)) return false;
    } else {
      ClientEntry& entry = mClients.GetEntry(index);
      entry.mFormat = inFormat;
      entry.mProcessId = inProcessId;
    }
    mClients.SetChangeCount(mClients.GetChangeCount() + 1);
  }
  RaiseEvent(VISTARO_EVENT_CLIENT_LIST_CHANGED);
  return true;
}

bool DeviceContext::RemoveClient(int32_t inPinInstanceId) {
  {
    std::lock_guard lock(mClientsMutex);
    int32_t index = mClients.Find(inPinInstanceId);
    if (index < 0) return false;
    mClients.SetChangeCount(mClients.GetChangeCount() + 1);
    mClients.RemoveAt(index);
  }
  RaiseEvent(VISTARO_EVENT_CLIENT_LIST_CHANGED);
  return true;
}

void DeviceContext::SignalTokens() { RaiseEvent(VISTARO_EVENT_TOKENS_AVAILABLE); }

void DeviceContext::QueueTokens(const TokenList& inTokens) {
  {
    DeviceLock lock(mDevice);
    (void)mPendingTokens.AppendAll(inTokens);
  }
  SignalTokens();
}

void DeviceContext::ReturnToken(FrameToken inToken) {
  {
    DeviceLock lock(mDevice);
    (void)mPendingTokens.Append(inToken);
  }
  SignalTokens();
}

NTSTATUS DeviceContext::RouteStreamSource(const StreamSourceRecord& inRecord) {
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  bool taken = false;
  {
    DeviceLock lock(mDevice);
    taken = WalkPins(mDevice, [&](PinContext& ioPin) {
      if (ioPin.PinInstanceId() != inRecord.mEntry.mPinInstanceId) return false;
      status = ioPin.SetSource(inRecord);
      return true;
    });
    if (!taken) (void)mPendingTokens.Append(inRecord.mToken);
  }
  if (!taken) SignalTokens();
  return status;
}

bool DeviceContext::GatherReturnedTokens() {
  // The caller holds mReturnedMutex.
  if (!mReturnedTokens.IsEmpty()) return true;
  TokenList collected;
  {
    DeviceLock lock(mDevice);
    if (mReturnedTokens.AppendAll(mPendingTokens)) mPendingTokens.Clear();
    WalkPins(mDevice, [&](PinContext& ioPin) {
      ioPin.TakeTokens(collected);
      return false;
    });
  }
  (void)mReturnedTokens.AppendAll(collected);
  return !mReturnedTokens.IsEmpty();
}

FrameToken DeviceContext::TakeReturnedToken() {
  std::lock_guard lock(mReturnedMutex);
  if (!GatherReturnedTokens()) return kNoFrameToken;
  return mReturnedTokens.TakeLast();
}

void DeviceContext::SetFormatLists(ApplicationFormatLists& ioLists) {
  DeviceLock lock(mDevice);
  mFormatLists.Swap(ioLists);
  ++mFormatListsVersion;
}

void DeviceContext::SetMaxResolution(const MaxResolution& inResolution) {
  DeviceLock lock(mDevice);
  mMaxResolution = inResolution;
}

int32_t DeviceContext::GetClientListChangeCount() {
  std::lock_guard lock(mClientsMutex);
  return mClients.GetChangeCount();
}

ClientList DeviceContext::CopyClientList() {
  std::lock_guard lock(mClientsMutex);
  return mClients;
}

}  // namespace lumora::driver
