// Interfaces that particular filters and pins answer: capture formats (IAMStreamConfig), file
// sources, audio volume, the renderers' quality statistics and quality messages, and setup.
#pragma once

#include "platform/dshow/StreamInterfaces.h"

namespace platform::dshow {

class IAMStreamConfig : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("C6E13340-30AC-11D0-A18C-00A0C9118956");
  virtual HRESULT SetFormat(AM_MEDIA_TYPE* inType) = 0;
  virtual HRESULT GetFormat(AM_MEDIA_TYPE** outType) = 0;
  // The count of capabilities and the size of one capability record (128 for video).
  virtual HRESULT GetNumberOfCapabilities(int* outCount, int* outSize) = 0;
  virtual HRESULT GetStreamCaps(int inIndex, AM_MEDIA_TYPE** outType, BYTE* outCaps) = 0;
};

class IFileSourceFilter : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("56A868A6-0AD4-11CE-B03A-0020AF0BA770");
  virtual HRESULT Load(LPCOLESTR inFileName, const AM_MEDIA_TYPE* inType) = 0;
  virtual HRESULT GetCurFile(LPOLESTR* outFileName, AM_MEDIA_TYPE* outType) = 0;
};

class IBasicAudio : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("56A868B3-0AD4-11CE-B03A-0020AF0BA770");
  // Hundredths of a decibel, -10000 (silence) to 0.
  virtual HRESULT put_Volume(long inVolume) = 0;
  virtual HRESULT get_Volume(long* outVolume) = 0;
  virtual HRESULT put_Balance(long inBalance) = 0;
  virtual HRESULT get_Balance(long* outBalance) = 0;
};

class IQualProp : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("1BD0ECB0-F8E2-11CE-AAC6-0020AF0B99A3");
  virtual HRESULT get_FramesDroppedInRenderer(int* outFrames) = 0;
  virtual HRESULT get_FramesDrawn(int* outFrames) = 0;
  // Hundredths of a frame per second.
  virtual HRESULT get_AvgFrameRate(int* outRate) = 0;
  // Milliseconds.
  virtual HRESULT get_Jitter(int* outJitter) = 0;
  virtual HRESULT get_AvgSyncOffset(int* outOffset) = 0;
  virtual HRESULT get_DevSyncOffset(int* outDeviation) = 0;
};

enum QualityMessageType : int32_t { Famine = 0, Flood = 1 };

struct Quality {
  QualityMessageType Type;
  long Proportion;  // thousandths of the rate the sender can take
  REFERENCE_TIME Late;
  REFERENCE_TIME TimeStamp;
};

class IQualityControl : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("56A868A5-0AD4-11CE-B03A-0020AF0BA770");
  virtual HRESULT Notify(IBaseFilter* inSender, Quality inQuality) = 0;
  virtual HRESULT SetSink(IQualityControl* inSink) = 0;
};

class IAMovieSetup : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("A3D8CEC0-7E5A-11CF-BBC5-00805F6CEF20");
  virtual HRESULT Register() = 0;
  virtual HRESULT Unregister() = 0;
};

// The windowless control of a mixing video renderer. Windows and device contexts are opaque here.
class IVMRWindowlessControl : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("0EB1088C-4DCD-46F0-878F-39DAE86A51B7");
  virtual HRESULT GetNativeVideoSize(LONG* outWidth, LONG* outHeight, LONG* outAspectX, LONG* outAspectY) = 0;
  virtual HRESULT GetMinIdealVideoSize(LONG* outWidth, LONG* outHeight) = 0;
  virtual HRESULT GetMaxIdealVideoSize(LONG* outWidth, LONG* outHeight) = 0;
  virtual HRESULT SetVideoPosition(const RECT* inSource, const RECT* inDestination) = 0;
  virtual HRESULT GetVideoPosition(RECT* outSource, RECT* outDestination) = 0;
  virtual HRESULT GetAspectRatioMode(DWORD* outMode) = 0;
  virtual HRESULT SetAspectRatioMode(DWORD inMode) = 0;
  virtual HRESULT SetVideoClippingWindow(void* inWindow) = 0;
  virtual HRESULT RepaintVideo(void* inWindow, void* inDeviceContext) = 0;
  virtual HRESULT DisplayModeChanged() = 0;
  virtual HRESULT GetCurrentImage(BYTE** outImage) = 0;
  virtual HRESULT SetBorderColor(DWORD inColour) = 0;
  virtual HRESULT GetBorderColor(DWORD* outColour) = 0;
  virtual HRESULT SetColorKey(DWORD inColour) = 0;
  virtual HRESULT GetColorKey(DWORD* outColour) = 0;
};

inline constexpr IID IID_IAMStreamConfig = IAMStreamConfig::kIid;
inline constexpr IID IID_IFileSourceFilter = IFileSourceFilter::kIid;
inline constexpr IID IID_IBasicAudio = IBasicAudio::kIid;
inline constexpr IID IID_IQualProp = IQualProp::kIid;
inline constexpr IID IID_IQualityControl = IQualityControl::kIid;
inline constexpr IID IID_IVMRWindowlessControl = IVMRWindowlessControl::kIid;
inline constexpr IID IID_IAMovieSetup = IAMovieSetup::kIid;

}  // namespace platform::dshow
