// A DVD navigator for tests: the scripted source's video output plus the navigator's control and
// information interfaces, answering from a script the test fills and recording every command and
// every change of the filter's state as a line of text. Its saved states (SimulatedDvdState) carry
// a number that survives saving through IPersistStream, so a test can tell which state came back.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/com/StreamInterfaces.h"
#include "platform/dshow/DvdInterfaces.h"
#include "tests/support/ScriptedSourceFilter.h"

#include <mutex>
#include <string>
#include <vector>

namespace vek::test {

struct DvdSubpictureStream {
  LCID mLanguage = 0;
  bool mEnabled = true;
};

struct DvdScript {
  bool mAnswerInfo = true;  // whether IDvdInfo2 is offered
  std::u16string mDirectory = u"/media/dvd";
  ULONGLONG mDiscId = 0x0123456789ABCDEFull;
  bool mTitleTimeKnown = true;
  DVD_HMSF_TIMECODE mTitleTime{1, 30, 0, 0};
  ULONG mTitleTimeFlags = DVD_TC_FLAG_25fps;
  ULONG mChapters = 12;
  DVD_PLAYBACK_LOCATION2 mLocation{1, 1, {0, 0, 0, 0}, DVD_TC_FLAG_25fps};
  // The number the next GetState gives its state; 0 makes GetState fail.
  uint32_t mStateNumber = 1;
  bool mSubpictureFails = false;
  ULONG mCurrentSubpicture = 0;
  BOOL mSubpicturesDisabled = FALSE;
  std::vector<DvdSubpictureStream> mSubpictures;
};

class SimulatedDvdState : public platform::com::ComObject<IDvdState, platform::com::IPersistStream> {
public:
  static constexpr CLSID kClsid = MakeGuid("5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E20");
  explicit SimulatedDvdState(uint32_t inNumber = 0, ULONGLONG inDiscId = 0) : mNumber(inNumber), mDiscId(inDiscId) {}
  static void Register();

  uint32_t Number() const { return mNumber; }

  HRESULT GetDiscID(ULONGLONG* outDiscId) override;
  HRESULT GetParentalLevel(ULONG* outLevel) override;
  HRESULT GetClassID(CLSID* outClassId) override;
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(platform::com::IStream* inStream) override;
  HRESULT Save(platform::com::IStream* inStream, BOOL inClearDirty) override;
  HRESULT GetSizeMax(ULONGLONG* outSize) override;

private:
  uint32_t mNumber;
  ULONGLONG mDiscId;
};

class SimulatedDvdNavigator : public ScriptedSourceFilter, public IDvdControl2, public IDvdInfo2 {
public:
  static constexpr CLSID kClsid = MakeGuid("5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E21");

  explicit SimulatedDvdNavigator(HRESULT* outResult = nullptr);
  ~SimulatedDvdNavigator() override;

  // Registers the navigator and its state class; every new navigator starts with the script set
  // here, and the newest one made is Current().
  static void Register(const DvdScript& inScript = DvdScript());
  static void Unregister();
  static SimulatedDvdNavigator* Current();

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;
  HRESULT GetClassID(CLSID* outClassId) override;

  // The filter's state changes, recorded as "Stop", "Pause" and "Run".
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME inStart) override;

  // IDvdControl2
  HRESULT SetOption(DVD_OPTION_FLAG inFlag, BOOL inState) override;
  HRESULT SetDVDDirectory(LPCOLESTR inFolder) override;
  HRESULT PlayTitle(ULONG inTitle, DWORD inFlags, IDvdCmd** outCommand) override;
  HRESULT PlayChapter(ULONG inChapter, DWORD inFlags, IDvdCmd** outCommand) override;
  HRESULT PlayAtTime(DVD_HMSF_TIMECODE* inTime, DWORD inFlags, IDvdCmd** outCommand) override;
  HRESULT PlayForwards(double inSpeed, DWORD inFlags, IDvdCmd** outCommand) override;
  HRESULT ShowMenu(DVD_MENU_ID inMenu, DWORD inFlags, IDvdCmd** outCommand) override;
  HRESULT SelectRelativeButton(DVD_RELATIVE_BUTTON inDirection) override;
  HRESULT ActivateButton() override;
  HRESULT SelectAtPosition(POINT inPoint) override;
  HRESULT ActivateAtPosition(POINT inPoint) override;
  HRESULT SetSubpictureState(BOOL inOn, DWORD inFlags, IDvdCmd** outCommand) override;
  HRESULT SelectSubpictureStream(ULONG inStream, DWORD inFlags, IDvdCmd** outCommand) override;
  HRESULT AcceptParentalLevelChange(BOOL inAccept) override;
  HRESULT SetState(IDvdState* inState, DWORD inFlags, IDvdCmd** outCommand) override;

  // IDvdInfo2
  HRESULT GetDVDDirectory(LPOLESTR outFolder, ULONG inSize, ULONG* outActualSize) override;
  HRESULT GetDiscID(LPCOLESTR inPath, ULONGLONG* outDiscId) override;
  HRESULT GetTotalTitleTime(DVD_HMSF_TIMECODE* outTime, ULONG* outFlags) override;
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* outLocation) override;
  HRESULT GetNumberOfChapters(ULONG inTitle, ULONG* outCount) override;
  HRESULT GetCurrentSubpicture(ULONG* outAvailable, ULONG* outCurrent, BOOL* outDisabled) override;
  HRESULT IsSubpictureStreamEnabled(ULONG inStream, BOOL* outEnabled) override;
  HRESULT GetSubpictureLanguage(ULONG inStream, LCID* outLanguage) override;
  HRESULT GetState(IDvdState** outState) override;

  DvdScript& Script() { return mScript; }  // change under Lock()
  std::mutex& Lock() { return mMutex; }
  std::vector<std::string> Calls();
  void ClearCalls();

private:
  void Record(const std::string& inLine);

  std::mutex mMutex;
  DvdScript mScript;
  std::vector<std::string> mCalls;
};

}  // namespace vek::test
