#include "platform/wm/ReaderScript.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace platform::wm {

namespace {

struct Failure {
  HRESULT mResult;
  int mTimes;
  int mAfter;
};

struct State {
  std::mutex mMutex;
  std::vector<OfferedFormat> mFormats = ReaderScript::DefaultFormats();
  std::map<ReaderCall, Failure> mFailures;
  std::vector<IID> mWithheld;
  std::vector<ReaderScript::AttributeChange> mAttributes;
  std::optional<REFERENCE_TIME> mAvgTimePerFrame;
  std::optional<std::vector<BYTE>> mPixelAspect;
};

State& TheState() {
  static State state;
  return state;
}

}  // namespace

std::vector<OfferedFormat> ReaderScript::DefaultFormats() {
  return {{WMMEDIASUBTYPE_YV12, false}, {WMMEDIASUBTYPE_YUY2, false}, {WMMEDIASUBTYPE_RGB24, true},
          {WMMEDIASUBTYPE_RGB32, true}};
}

void ReaderScript::SetOfferedFormats(std::vector<OfferedFormat> inFormats) {
  State& state = TheState();
  std::lock_guard lock(state.mMutex);
  state.mFormats = std::move(inFormats);
}

std::vector<OfferedFormat> ReaderScript::OfferedFormats() {
  State& state = TheState();
  std::lock_guard lock(state.mMutex);
  return state.mFormats;
}

void ReaderScript::FailCall(ReaderCall inCall, HRESULT inResult, int inTimes, int inAfter) {
  State& state = TheState();
  std::lock_guard lock(state.mMutex);
  if (inTimes == 0) {
    state.mFailures.erase(inCall);
    return;
  }
  state.mFailures[inCall] = {inResult, inTimes, inAfter};
}

std::optional<HRESULT> ReaderScript::TakeFailure(ReaderCall inCall) {
  State& state = TheState();
  std::lock_guard lock(state.mMutex);
  auto found = state.mFailures.find(inCall);
  if (found == state.mFailures.end()) return std::nullopt;
  Failure& failure = found->second;
  if (failure.mAfter > 0) {
    --failure.mAfter;
    return std::nullopt;
  }
  const HRESULT result = failure.mResult;
  if (failure.mTimes > 0 && --failure.mTimes == 0) state.mFailures.erase(found);
  return result;
}

void ReaderScript::WithholdInterface(REFIID inIid) {
  State& state = TheState();
  std::lock_guard lock(state.mMutex);
  state.mWithheld.push_back(inIid);
}

bool ReaderScript::IsWithheld(REFIID inIid) {
  State& state = TheState();
  std::lock_guard lock(state.mMutex);
  return std::find(state.mWithheld.begin(), state.mWithheld.end(), inIid) != state.mWithheld.end();
}

void ReaderScript::SetAttribute(WORD inStream, std::u16string inName, WMT_ATTR_DATATYPE inType,
                                std::vector<BYTE> inValue) {
  State& state = TheState();
  std::lock_guard lock(state.mMutex);
  state.mAttributes.push_back({inStream, std::move(inName), false, inType, std::move(inValue)});
}

void ReaderScript::RemoveAttribute(WORD inStream, std::u16string inName) {
  State& state = TheState();
  std::lock_guard lock(state.mMutex);
  state.mAttributes.push_back({inStream, std::move(inName), true, WMT_TYPE_DWORD, {}});
}

std::vector<ReaderScript::AttributeChange> ReaderScript::AttributeChanges() {
  State& state = TheState();
  std::lock_guard lock(state.mMutex);
  return state.mAttributes;
}

void ReaderScript::SetAvgTimePerFrame(std::optional<REFERENCE_TIME> inValue) {
  State& state = TheState();
  std::lock_guard lock(state.mMutex);
  state.mAvgTimePerFrame = inValue;
}

std::optional<REFERENCE_TIME> ReaderScript::AvgTimePerFrame() {
  State& state = TheState();
  std::lock_guard lock(state.mMutex);
  return state.mAvgTimePerFrame;
}

void ReaderScript::SetPixelAspectProperty(std::optional<std::vector<BYTE>> inBytes) {
  State& state = TheState();
  std::lock_guard lock(state.mMutex);
  state.mPixelAspect = std::move(inBytes);
}

std::optional<std::vector<BYTE>> ReaderScript::PixelAspectProperty() {
  State& state = TheState();
  std::lock_guard lock(state.mMutex);
  return state.mPixelAspect;
}

void ReaderScript::Reset() {
  State& state = TheState();
  std::lock_guard lock(state.mMutex);
  state.mFormats = DefaultFormats();
  state.mFailures.clear();
  state.mWithheld.clear();
  state.mAttributes.clear();
  state.mAvgTimePerFrame.reset();
  state.mPixelAspect.reset();
}

}  // namespace platform::wm
