#include "tests/support/SimulatedDvdNavigator.h"

#include "platform/com/ClassTable.h"

#include <cstdio>
#include <cstring>

namespace vek::test {

namespace {

constexpr char kStateMagic[4] = {'D', 'V', 'D', 'S'};

std::mutex gRegistryMutex;
DvdScript gScript;
SimulatedDvdNavigator* gCurrent = nullptr;

std::string Timecode(const DVD_HMSF_TIMECODE& inTime) {
  char text[32];
  std::snprintf(text, sizeof(text), "%d:%02d:%02d.%02d", inTime.bHours, inTime.bMinutes, inTime.bSeconds,
                inTime.bFrames);
  return text;
}

std::string Narrow(const std::u16string& inText) {
  std::string text;
  for (char16_t c : inText) text.push_back(c < 0x80 ? char(c) : '?');
  return text;
}

}  // namespace

// ---- Saved states ------------------------------------------------------------------------------

void SimulatedDvdState::Register() {
  platform::com::RegisterClass(kClsid, [](REFIID inIid, void** outObject) {
    auto* state = new SimulatedDvdState;
    const HRESULT hr = state->QueryInterface(inIid, outObject);
    state->Release();
    return hr;
  });
}

HRESULT SimulatedDvdState::GetDiscID(ULONGLONG* outDiscId) {
  if (outDiscId == nullptr) return E_POINTER;
  *outDiscId = mDiscId;
  return S_OK;
}

HRESULT SimulatedDvdState::GetParentalLevel(ULONG* outLevel) {
  if (outLevel == nullptr) return E_POINTER;
  *outLevel = 8;
  return S_OK;
}

HRESULT SimulatedDvdState::GetClassID(CLSID* outClassId) {
  if (outClassId == nullptr) return E_POINTER;
  *outClassId = kClsid;
  return S_OK;
}

HRESULT SimulatedDvdState::Load(platform::com::IStream* inStream) {
  unsigned char bytes[16] = {};
  ULONG read = 0;
  if (inStream == nullptr || FAILED(inStream->Read(bytes, sizeof(bytes), &read)) || read != sizeof(bytes) ||
      std::memcmp(bytes, kStateMagic, 4) != 0)
    return E_FAIL;
  std::memcpy(&mNumber, bytes + 4, 4);
  std::memcpy(&mDiscId, bytes + 8, 8);
  return S_OK;
}

HRESULT SimulatedDvdState::Save(platform::com::IStream* inStream, BOOL) {
  unsigned char bytes[16];
  std::memcpy(bytes, kStateMagic, 4);
  std::memcpy(bytes + 4, &mNumber, 4);
  std::memcpy(bytes + 8, &mDiscId, 8);
  return inStream != nullptr ? inStream->Write(bytes, sizeof(bytes), nullptr) : E_POINTER;
}

HRESULT SimulatedDvdState::GetSizeMax(ULONGLONG* outSize) {
  if (outSize == nullptr) return E_POINTER;
  *outSize = 16;
  return S_OK;
}

// ---- The navigator -----------------------------------------------------------------------------

SimulatedDvdNavigator::SimulatedDvdNavigator(HRESULT* outResult) : ScriptedSourceFilter(ScriptedSourceScript{}, outResult) {
  std::lock_guard lock(gRegistryMutex);
  mScript = gScript;
  gCurrent = this;
}

SimulatedDvdNavigator::~SimulatedDvdNavigator() {
  std::lock_guard lock(gRegistryMutex);
  if (gCurrent == this) gCurrent = nullptr;
}

void SimulatedDvdNavigator::Register(const DvdScript& inScript) {
  {
    std::lock_guard lock(gRegistryMutex);
    gScript = inScript;
  }
  SimulatedDvdState::Register();
  platform::com::RegisterClass(kClsid, [](REFIID inIid, void** outObject) {
    HRESULT hr = S_OK;
    auto* filter = new SimulatedDvdNavigator(&hr);
    filter->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(inIid, outObject);
    filter->NonDelegatingRelease();
    return hr;
  });
}

void SimulatedDvdNavigator::Unregister() {
  platform::com::UnregisterClass(kClsid);
  platform::com::UnregisterClass(SimulatedDvdState::kClsid);
}

SimulatedDvdNavigator* SimulatedDvdNavigator::Current() {
  std::lock_guard lock(gRegistryMutex);
  return gCurrent;
}

HRESULT SimulatedDvdNavigator::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IDvdControl2::kIid) return GetInterface(static_cast<IDvdControl2*>(this), outObject);
  if (inIid == IDvdInfo2::kIid) {
    bool answer = false;
    {
      std::lock_guard lock(mMutex);
      answer = mScript.mAnswerInfo;
    }
    if (answer) return GetInterface(static_cast<IDvdInfo2*>(this), outObject);
    *outObject = nullptr;
    return E_NOINTERFACE;
  }
  return ScriptedSourceFilter::NonDelegatingQueryInterface(inIid, outObject);
}

HRESULT SimulatedDvdNavigator::GetClassID(CLSID* outClassId) {
  if (outClassId == nullptr) return E_POINTER;
  *outClassId = kClsid;
  return S_OK;
}

void SimulatedDvdNavigator::Record(const std::string& inLine) {
  std::lock_guard lock(mMutex);
  mCalls.push_back(inLine);
}

std::vector<std::string> SimulatedDvdNavigator::Calls() {
  std::lock_guard lock(mMutex);
  return mCalls;
}

void SimulatedDvdNavigator::ClearCalls() {
  std::lock_guard lock(mMutex);
  mCalls.clear();
}

HRESULT SimulatedDvdNavigator::Stop() {
  Record("Stop");
  return ScriptedSourceFilter::Stop();
}

HRESULT SimulatedDvdNavigator::Pause() {
  Record("Pause");
  return ScriptedSourceFilter::Pause();
}

HRESULT SimulatedDvdNavigator::Run(REFERENCE_TIME inStart) {
  Record("Run");
  return ScriptedSourceFilter::Run(inStart);
}

HRESULT SimulatedDvdNavigator::SetOption(DVD_OPTION_FLAG inFlag, BOOL inState) {
  Record("SetOption " + std::to_string(inFlag) + " " + std::to_string(inState));
  return S_OK;
}

HRESULT SimulatedDvdNavigator::SetDVDDirectory(LPCOLESTR inFolder) {
  Record("SetDVDDirectory " + (inFolder != nullptr ? Narrow(inFolder) : std::string("(null)")));
  return S_OK;
}

HRESULT SimulatedDvdNavigator::PlayTitle(ULONG inTitle, DWORD inFlags, IDvdCmd**) {
  Record("PlayTitle " + std::to_string(inTitle) + " flags " + std::to_string(inFlags));
  return S_OK;
}

HRESULT SimulatedDvdNavigator::PlayChapter(ULONG inChapter, DWORD inFlags, IDvdCmd**) {
  Record("PlayChapter " + std::to_string(inChapter) + " flags " + std::to_string(inFlags));
  return S_OK;
}

HRESULT SimulatedDvdNavigator::PlayAtTime(DVD_HMSF_TIMECODE* inTime, DWORD inFlags, IDvdCmd**) {
  if (inTime == nullptr) return E_POINTER;
  Record("PlayAtTime " + Timecode(*inTime) + " flags " + std::to_string(inFlags));
  return S_OK;
}

HRESULT SimulatedDvdNavigator::PlayForwards(double inSpeed, DWORD inFlags, IDvdCmd**) {
  char text[64];
  std::snprintf(text, sizeof(text), "PlayForwards %g flags %u", inSpeed, unsigned(inFlags));
  Record(text);
  return S_OK;
}

HRESULT SimulatedDvdNavigator::ShowMenu(DVD_MENU_ID inMenu, DWORD inFlags, IDvdCmd**) {
  Record("ShowMenu " + std::to_string(inMenu) + " flags " + std::to_string(inFlags));
  return S_OK;
}

HRESULT SimulatedDvdNavigator::SelectRelativeButton(DVD_RELATIVE_BUTTON inDirection) {
  Record("SelectRelativeButton " + std::to_string(inDirection));
  return S_OK;
}

HRESULT SimulatedDvdNavigator::ActivateButton() {
  Record("ActivateButton");
  return S_OK;
}

HRESULT SimulatedDvdNavigator::SelectAtPosition(POINT inPoint) {
  Record("SelectAtPosition " + std::to_string(inPoint.x) + " " + std::to_string(inPoint.y));
  return S_OK;
}

HRESULT SimulatedDvdNavigator::ActivateAtPosition(POINT inPoint) {
  Record("ActivateAtPosition " + std::to_string(inPoint.x) + " " + std::to_string(inPoint.y));
  return S_OK;
}

HRESULT SimulatedDvdNavigator::SetSubpictureState(BOOL inOn, DWORD inFlags, IDvdCmd**) {
  Record("SetSubpictureState " + std::to_string(inOn) + " flags " + std::to_string(inFlags));
  return S_OK;
}

HRESULT SimulatedDvdNavigator::SelectSubpictureStream(ULONG inStream, DWORD inFlags, IDvdCmd**) {
  Record("SelectSubpictureStream " + std::to_string(inStream) + " flags " + std::to_string(inFlags));
  return S_OK;
}

HRESULT SimulatedDvdNavigator::AcceptParentalLevelChange(BOOL inAccept) {
  Record("AcceptParentalLevelChange " + std::to_string(inAccept));
  return S_OK;
}

HRESULT SimulatedDvdNavigator::SetState(IDvdState* inState, DWORD inFlags, IDvdCmd**) {
  if (inState == nullptr) return E_POINTER;
  platform::com::ComPtr<platform::com::IPersistStream> persist;
  CLSID clsid{};
  if (FAILED(inState->QueryInterface(platform::com::IPersistStream::kIid,
                                     reinterpret_cast<void**>(persist.ReleaseAndGetAddressOf()))) ||
      FAILED(persist->GetClassID(&clsid)) || clsid != SimulatedDvdState::kClsid)
    return E_INVALIDARG;
  const uint32_t number = static_cast<SimulatedDvdState*>(inState)->Number();
  Record("SetState " + std::to_string(number) + " flags " + std::to_string(inFlags));
  return S_OK;
}

HRESULT SimulatedDvdNavigator::GetDVDDirectory(LPOLESTR outFolder, ULONG inSize, ULONG* outActualSize) {
  std::lock_guard lock(mMutex);
  const std::u16string& folder = mScript.mDirectory;
  if (outActualSize != nullptr) *outActualSize = ULONG(folder.size() + 1);
  if (outFolder == nullptr || inSize < folder.size() + 1) return E_INVALIDARG;
  folder.copy(outFolder, folder.size());
  outFolder[folder.size()] = u'\0';
  return S_OK;
}

HRESULT SimulatedDvdNavigator::GetDiscID(LPCOLESTR, ULONGLONG* outDiscId) {
  if (outDiscId == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outDiscId = mScript.mDiscId;
  return S_OK;
}

HRESULT SimulatedDvdNavigator::GetTotalTitleTime(DVD_HMSF_TIMECODE* outTime, ULONG* outFlags) {
  if (outTime == nullptr || outFlags == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  if (!mScript.mTitleTimeKnown) return VFW_E_DVD_INVALIDDOMAIN;
  *outTime = mScript.mTitleTime;
  *outFlags = mScript.mTitleTimeFlags;
  return S_OK;
}

HRESULT SimulatedDvdNavigator::GetCurrentLocation(DVD_PLAYBACK_LOCATION2* outLocation) {
  if (outLocation == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outLocation = mScript.mLocation;
  return S_OK;
}

HRESULT SimulatedDvdNavigator::GetNumberOfChapters(ULONG, ULONG* outCount) {
  if (outCount == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outCount = mScript.mChapters;
  return S_OK;
}

HRESULT SimulatedDvdNavigator::GetCurrentSubpicture(ULONG* outAvailable, ULONG* outCurrent, BOOL* outDisabled) {
  if (outAvailable == nullptr || outCurrent == nullptr || outDisabled == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  if (mScript.mSubpictureFails) return VFW_E_DVD_INVALIDDOMAIN;
  *outAvailable = ULONG(mScript.mSubpictures.size());
  *outCurrent = mScript.mCurrentSubpicture;
  *outDisabled = mScript.mSubpicturesDisabled;
  return S_OK;
}

HRESULT SimulatedDvdNavigator::IsSubpictureStreamEnabled(ULONG inStream, BOOL* outEnabled) {
  if (outEnabled == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  if (inStream >= mScript.mSubpictures.size()) return E_INVALIDARG;
  *outEnabled = mScript.mSubpictures[inStream].mEnabled ? TRUE : FALSE;
  return S_OK;
}

HRESULT SimulatedDvdNavigator::GetSubpictureLanguage(ULONG inStream, LCID* outLanguage) {
  if (outLanguage == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  if (inStream >= mScript.mSubpictures.size()) return E_INVALIDARG;
  *outLanguage = mScript.mSubpictures[inStream].mLanguage;
  return S_OK;
}

HRESULT SimulatedDvdNavigator::GetState(IDvdState** outState) {
  if (outState == nullptr) return E_POINTER;
  *outState = nullptr;
  std::lock_guard lock(mMutex);
  if (mScript.mStateNumber == 0) return E_FAIL;
  *outState = new SimulatedDvdState(mScript.mStateNumber, mScript.mDiscId);
  return S_OK;
}

}  // namespace vek::test
