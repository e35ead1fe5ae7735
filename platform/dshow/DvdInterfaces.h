// The DVD navigator's control and information interfaces and its saved state, as far as a graph's
// owner uses them. There is no DVD navigator here; filters that answer these are written by tests.
#pragma once

#include "platform/com/IUnknown.h"
#include "platform/wintypes/WinTypes.h"

namespace platform::dshow {

using namespace platform::com;

using LCID = DWORD;

enum DVD_OPTION_FLAG : int32_t {
  DVD_ResetOnStop = 1,
  DVD_NotifyParentalLevelChange = 2,
  DVD_HMSF_TimeCodeEvents = 3,
};

// Hours, minutes, seconds and frames; packed into a ULONG in that order from the lowest byte.
struct DVD_HMSF_TIMECODE {
  BYTE bHours;
  BYTE bMinutes;
  BYTE bSeconds;
  BYTE bFrames;
};
static_assert(sizeof(DVD_HMSF_TIMECODE) == 4);

enum DVD_TIMECODE_FLAGS : ULONG {
  DVD_TC_FLAG_25fps = 0x1,
  DVD_TC_FLAG_30fps = 0x2,
  DVD_TC_FLAG_DropFrame = 0x4,
  DVD_TC_FLAG_Interpolated = 0x8,
};

struct DVD_PLAYBACK_LOCATION2 {
  ULONG TitleNum;
  ULONG ChapterNum;
  DVD_HMSF_TIMECODE TimeCode;
  ULONG TimeCodeFlags;
};

enum DVD_CMD_FLAGS : DWORD {
  DVD_CMD_FLAG_None = 0x0,
  DVD_CMD_FLAG_Flush = 0x1,
  DVD_CMD_FLAG_SendEvents = 0x2,
  DVD_CMD_FLAG_Block = 0x4,
  DVD_CMD_FLAG_StartWhenRendered = 0x8,
  DVD_CMD_FLAG_EndAfterRendered = 0x10,
};

enum DVD_RELATIVE_BUTTON : int32_t {
  DVD_Relative_Upper = 1,
  DVD_Relative_Lower = 2,
  DVD_Relative_Left = 3,
  DVD_Relative_Right = 4,
};

enum DVD_MENU_ID : int32_t {
  DVD_MENU_Title = 2,
  DVD_MENU_Root = 3,
  DVD_MENU_Subpicture = 4,
  DVD_MENU_Audio = 5,
  DVD_MENU_Angle = 6,
  DVD_MENU_Chapter = 7,
};

// User operations the disc forbids (EC_DVD_VALID_UOPS_CHANGE).
inline constexpr ULONG UOP_FLAG_Play_Title_Or_AtTime = 0x1;
inline constexpr ULONG UOP_FLAG_Play_Chapter_Or_AtTime = 0x20;

// The navigator's error codes (the first parameter of EC_DVD_ERROR).
enum DVD_ERROR : int32_t {
  DVD_ERROR_Unexpected = 1,
  DVD_ERROR_CopyProtectFail = 2,
  DVD_ERROR_InvalidDVD1_0Disc = 3,
  DVD_ERROR_InvalidDiscRegion = 4,
  DVD_ERROR_LowParentalLevel = 5,
  DVD_ERROR_MacrovisionFail = 6,
  DVD_ERROR_IncompatibleSystemAndDecoderRegions = 7,
  DVD_ERROR_IncompatibleDiscAndDecoderRegions = 8,
};

// A command handed to the navigator, for callers that wait for it.
class IDvdCmd : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("5A4A97E4-94EE-4A55-9751-74B5643AA27D");
  virtual HRESULT WaitForStart() = 0;
  virtual HRESULT WaitForEnd() = 0;
};

// A snapshot of the navigator's place; it saves itself through IPersistStream.
class IDvdState : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("86303D6D-1C4A-4087-AB42-F711167048EF");
  virtual HRESULT GetDiscID(ULONGLONG* outDiscId) = 0;
  virtual HRESULT GetParentalLevel(ULONG* outLevel) = 0;
};

// Every command takes DVD_CMD_FLAGS and an optional command object out (null: not wanted).
class IDvdControl2 : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("33BC7430-EEC0-11D2-8201-00A0C9D74842");
  virtual HRESULT SetOption(DVD_OPTION_FLAG inFlag, BOOL inState) = 0;
  // A null folder lets the navigator look for a disc itself.
  virtual HRESULT SetDVDDirectory(LPCOLESTR inFolder) = 0;
  virtual HRESULT PlayTitle(ULONG inTitle, DWORD inFlags, IDvdCmd** outCommand) = 0;
  // A chapter of the current title, counted from 1.
  virtual HRESULT PlayChapter(ULONG inChapter, DWORD inFlags, IDvdCmd** outCommand) = 0;
  virtual HRESULT PlayAtTime(DVD_HMSF_TIMECODE* inTime, DWORD inFlags, IDvdCmd** outCommand) = 0;
  virtual HRESULT PlayForwards(double inSpeed, DWORD inFlags, IDvdCmd** outCommand) = 0;
  virtual HRESULT ShowMenu(DVD_MENU_ID inMenu, DWORD inFlags, IDvdCmd** outCommand) = 0;
  virtual HRESULT SelectRelativeButton(DVD_RELATIVE_BUTTON inDirection) = 0;
  virtual HRESULT ActivateButton() = 0;
  // Points in the navigator's picture (720 x 480).
  virtual HRESULT SelectAtPosition(POINT inPoint) = 0;
  virtual HRESULT ActivateAtPosition(POINT inPoint) = 0;
  virtual HRESULT SetSubpictureState(BOOL inOn, DWORD inFlags, IDvdCmd** outCommand) = 0;
  virtual HRESULT SelectSubpictureStream(ULONG inStream, DWORD inFlags, IDvdCmd** outCommand) = 0;
  virtual HRESULT AcceptParentalLevelChange(BOOL inAccept) = 0;
  virtual HRESULT SetState(IDvdState* inState, DWORD inFlags, IDvdCmd** outCommand) = 0;
};

class IDvdInfo2 : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("34151510-EEC0-11D2-8201-00A0C9D74842");
  // The folder in use, at most inSize wide characters with the terminator.
  virtual HRESULT GetDVDDirectory(LPOLESTR outFolder, ULONG inSize, ULONG* outActualSize) = 0;
  // A null path: the disc in use.
  virtual HRESULT GetDiscID(LPCOLESTR inPath, ULONGLONG* outDiscId) = 0;
  // The title's length; outFlags takes DVD_TIMECODE_FLAGS.
  virtual HRESULT GetTotalTitleTime(DVD_HMSF_TIMECODE* outTime, ULONG* outFlags) = 0;
  virtual HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* outLocation) = 0;
  virtual HRESULT GetNumberOfChapters(ULONG inTitle, ULONG* outCount) = 0;
  virtual HRESULT GetCurrentSubpicture(ULONG* outAvailable, ULONG* outCurrent, BOOL* outDisabled) = 0;
  virtual HRESULT IsSubpictureStreamEnabled(ULONG inStream, BOOL* outEnabled) = 0;
  virtual HRESULT GetSubpictureLanguage(ULONG inStream, LCID* outLanguage) = 0;
  virtual HRESULT GetState(IDvdState** outState) = 0;
};

}  // namespace platform::dshow
