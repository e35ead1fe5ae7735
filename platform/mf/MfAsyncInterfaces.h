// Asynchronous calls and events: results and callbacks (run on a work-queue thread), event
// generators and the event queue that serves them, shutting objects down, and services.
#pragma once

#include "platform/mf/MfAttributeInterfaces.h"

namespace platform::mf {

class IMFAsyncCallback;

// What a completed asynchronous call hands its callback: the caller's state object, the object
// the call produced, and the status of the call.
class IMFAsyncResult : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("AC6B7889-0740-4D51-8619-905994A55CC6");
  // E_POINTER when the call carried no state object.
  virtual HRESULT GetState(IUnknown** outState) = 0;
  // The status of the asynchronous call.
  virtual HRESULT GetStatus() = 0;
  virtual HRESULT SetStatus(HRESULT inStatus) = 0;
  // E_POINTER when there is no object.
  virtual HRESULT GetObject(IUnknown** outObject) = 0;
  virtual IUnknown* GetStateNoAddRef() = 0;
};

class IMFAsyncCallback : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("A27003CF-2354-4F2A-8D6A-AB7CFF15437E");
  // The work queue to run Invoke on; E_NOTIMPL means the standard queue.
  virtual HRESULT GetParameters(DWORD* outFlags, DWORD* outQueue) = 0;
  virtual HRESULT Invoke(IMFAsyncResult* inResult) = 0;
};

// An object that raises events: taken one at a time, blocking or through a callback.
class IMFMediaEventGenerator : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("2CD0BD52-BCD5-4B89-B62C-EADC0C031E7D");
  virtual HRESULT GetEvent(DWORD inFlags, IMFMediaEvent** outEvent) = 0;
  virtual HRESULT BeginGetEvent(IMFAsyncCallback* inCallback, IUnknown* inState) = 0;
  virtual HRESULT EndGetEvent(IMFAsyncResult* inResult, IMFMediaEvent** outEvent) = 0;
  virtual HRESULT QueueEvent(MediaEventType inType, REFGUID inExtendedType, HRESULT inStatus,
                             const PROPVARIANT* inValue) = 0;
};

// The queue an event generator keeps its events in. One reader at a time: a blocked GetEvent or a
// pending BeginGetEvent excludes another (MF_E_MULTIPLE_SUBSCRIBERS; the same callback again is
// MF_E_MULTIPLE_BEGIN). Shutdown releases a blocked GetEvent and completes a pending request, both
// with MF_E_SHUTDOWN; every call after it answers MF_E_SHUTDOWN.
class IMFMediaEventQueue : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("36F846FC-2256-48B6-B58E-E2B638316581");
  // Waits for an event unless inFlags has MF_EVENT_FLAG_NO_WAIT (then MF_E_NO_EVENTS_AVAILABLE).
  virtual HRESULT GetEvent(DWORD inFlags, IMFMediaEvent** outEvent) = 0;
  // The callback is invoked on a work-queue thread once an event is there.
  virtual HRESULT BeginGetEvent(IMFAsyncCallback* inCallback, IUnknown* inState) = 0;
  virtual HRESULT EndGetEvent(IMFAsyncResult* inResult, IMFMediaEvent** outEvent) = 0;
  virtual HRESULT QueueEvent(IMFMediaEvent* inEvent) = 0;
  virtual HRESULT QueueEventParamVar(MediaEventType inType, REFGUID inExtendedType, HRESULT inStatus,
                                     const PROPVARIANT* inValue) = 0;
  virtual HRESULT QueueEventParamUnk(MediaEventType inType, REFGUID inExtendedType, HRESULT inStatus,
                                     IUnknown* inObject) = 0;
  virtual HRESULT Shutdown() = 0;
};

class IMFShutdown : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("97EC2EA4-0E42-4937-97AC-9D6D328824E1");
  virtual HRESULT Shutdown() = 0;
  // MF_E_INVALIDREQUEST until Shutdown was called.
  virtual HRESULT GetShutdownStatus(MFSHUTDOWN_STATUS* outStatus) = 0;
};

class IMFGetService : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("FA993888-4383-415A-A930-DD472A8CF6F7");
  // MF_E_UNSUPPORTED_SERVICE for a service the object does not offer.
  virtual HRESULT GetService(REFGUID inService, REFIID inIid, void** outObject) = 0;
};

}  // namespace platform::mf
