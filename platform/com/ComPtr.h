// ComPtr<T>: holds one reference to a COM object and releases it when it goes.
#pragma once

#include <utility>

#include "platform/com/IUnknown.h"

namespace platform::com {

template <typename T>
class ComPtr {
public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference.
  explicit ComPtr(T* inObject) : mObject(inObject) {
    if (mObject != nullptr) mObject->AddRef();
  }
  ComPtr(const ComPtr& inOther) : ComPtr(inOther.mObject) {}
  ComPtr(ComPtr&& inOther) noexcept : mObject(std::exchange(inOther.mObject, nullptr)) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& inOther) {
    ComPtr(inOther).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& inOther) noexcept {
    ComPtr(std::move(inOther)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  // Adopts a reference the caller already owns (no AddRef).
  static ComPtr Adopt(T* inObject) {
    ComPtr result;
    result.mObject = inObject;
    return result;
  }
  void Attach(T* inObject) {
    Reset();
    mObject = inObject;
  }
  // Gives up the reference without releasing it.
  T* Detach() { return std::exchange(mObject, nullptr); }

  void Reset() {
    if (T* object = std::exchange(mObject, nullptr)) object->Release();
  }
  void Swap(ComPtr& inOther) noexcept { std::swap(mObject, inOther.mObject); }

  T* Get() const { return mObject; }
  T* operator->() const { return mObject; }
  T& operator*() const { return *mObject; }
  explicit operator bool() const { return mObject != nullptr; }

  // For out-parameters: releases what is held and hands out the slot.
  T** ReleaseAndGetAddressOf() {
    Reset();
    return &mObject;
  }
  void** ReleaseAndGetVoidAddress() { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }

  // QueryInterface into another holder.
  template <typename U>
  HRESULT As(ComPtr<U>& outOther) const {
    if (mObject == nullptr) {
      outOther.Reset();
      return E_POINTER;
    }
    return mObject->QueryInterface(IidOf<U>, outOther.ReleaseAndGetVoidAddress());
  }

  // Hands a new reference to a caller's raw out-parameter.
  HRESULT CopyTo(T** outObject) const {
    if (outObject == nullptr) return E_POINTER;
    *outObject = mObject;
    if (mObject != nullptr) mObject->AddRef();
    return S_OK;
  }

private:
  T* mObject = nullptr;
};

template <typename T, typename U>
bool operator==(const ComPtr<T>& inA, const ComPtr<U>& inB) {
  return inA.Get() == inB.Get();
}

}  // namespace platform::com
