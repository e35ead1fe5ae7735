// What tests script of the readers of the process: the video formats an output offers, header
// attributes set or taken away, interfaces a reader withholds, and failures of single calls.
// Formats, attributes and withheld interfaces are taken by a reader when it opens (or, for
// interfaces, when asked); failures are taken by the calls as they come. Reset puts everything back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/wm/WMTypes.h"

namespace platform::wm {

// The calls a failure can be injected into. The last two are things the reader does on its own
// thread: the opened status carries the result (nothing is opened), and playback stops with an
// error status carrying it (at the next packet read).
enum class ReaderCall {
  CreateReader,
  Open,
  OpenStream,
  Close,
  Start,
  StartAtPosition,
  Stop,
  Pause,
  Resume,
  GetOutputCount,
  GetOutputProps,
  SetOutputProps,
  GetOutputFormatCount,
  GetOutputFormat,
  SetAllocateForOutput,
  GetAllocateForOutput,
  GetMaxOutputSampleSize,
  SetOutputSetting,
  GetOutputSetting,
  GetBufferProgress,
  GetStreamCount,
  GetStream,
  GetStreamType,
  GetStreamNumber,
  GetType,
  GetMediaType,
  GetAttributeCountEx,
  GetAttributeIndices,
  GetAttributeByIndexEx,
  GetTime,
  SetTimer,
  KillTimer,
  OpenedStatus,
  Playback,
};

// One video format an output offers: RGB formats are bottom-up unless mBottomUp is false.
struct OfferedFormat {
  GUID mSubtype;
  bool mBottomUp = true;
};

class ReaderScript {
public:
  // YV12, YUY2, RGB24 and RGB32, the RGB ones bottom-up.
  static std::vector<OfferedFormat> DefaultFormats();
  // The video formats offered by outputs of readers opened from now on, in this order. Formats of
  // 4:2:0 and 4:2:2 layouts are left out for movies of odd sizes.
  static void SetOfferedFormats(std::vector<OfferedFormat> inFormats);
  static std::vector<OfferedFormat> OfferedFormats();

  // After inAfter calls go through, the next inTimes calls (-1: every one) answer inResult.
  static void FailCall(ReaderCall inCall, HRESULT inResult, int inTimes = 1, int inAfter = 0);
  // The result a call must answer now, when one was injected for it.
  static std::optional<HRESULT> TakeFailure(ReaderCall inCall);

  // QueryInterface of readers answers E_NOINTERFACE for it.
  static void WithholdInterface(REFIID inIid);
  static bool IsWithheld(REFIID inIid);

  // An attribute that readers opened from now on report with this type and value instead of their
  // own (or beside them); RemoveAttribute takes one away.
  static void SetAttribute(WORD inStream, std::u16string inName, WMT_ATTR_DATATYPE inType, std::vector<BYTE> inValue);
  static void RemoveAttribute(WORD inStream, std::u16string inName);
  struct AttributeChange {
    WORD mStream = 0;
    std::u16string mName;
    bool mRemove = false;
    WMT_ATTR_DATATYPE mType = WMT_TYPE_DWORD;
    std::vector<BYTE> mValue;
  };
  static std::vector<AttributeChange> AttributeChanges();

  // The AvgTimePerFrame that video formats carry instead of the movie's (0: no frame rate).
  static void SetAvgTimePerFrame(std::optional<REFERENCE_TIME> inValue);
  static std::optional<REFERENCE_TIME> AvgTimePerFrame();

  // The pixel-aspect property of video samples: the movie's (nullopt), none (an empty array) or
  // these bytes.
  static void SetPixelAspectProperty(std::optional<std::vector<BYTE>> inBytes);
  static std::optional<std::vector<BYTE>> PixelAspectProperty();

  static void Reset();

  // Resets on the way in and out, for one test.
  class Scope {
  public:
    Scope() { Reset(); }
    ~Scope() { Reset(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };
};

}  // namespace platform::wm
