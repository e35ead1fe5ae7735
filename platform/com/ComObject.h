// ComObject<Interfaces...>: the reference counting and QueryInterface that every COM class of the
// stand-in layers shares. A class derives from ComObject<IA, IB> and implements the interfaces'
// own operations; instances are made with new (count 1) and die with their last Release.
#pragma once

#include <atomic>
#include <type_traits>

#include "platform/com/IUnknown.h"

namespace platform::com {

// Live COM objects of the process (made and not yet destroyed), for leak checks.
long LiveObjectCount();

namespace detail {
void CountObject(int inDelta);

template <typename T, typename = void>
struct HasBase : std::false_type {};
template <typename T>
struct HasBase<T, std::void_t<typename T::Base>> : std::true_type {};

// Whether an interface or one of its named ancestors has the id.
template <typename Interface>
constexpr bool AnswersTo(REFIID inIid) {
  if (inIid == Interface::kIid) return true;
  if constexpr (HasBase<Interface>::value) {
    return AnswersTo<typename Interface::Base>(inIid);
  } else {
    return false;
  }
}

template <typename First, typename... Rest>
struct FirstOf {
  using Type = First;
};
}  // namespace detail

template <typename... Interfaces>
class ComObject : public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0, "a COM object implements at least one interface");
  using Primary = typename detail::FirstOf<Interfaces...>::Type;

public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT QueryInterface(REFIID inIid, void** outObject) override {
    if (outObject == nullptr) return E_POINTER;
    *outObject = nullptr;
    void* found = nullptr;
    if (inIid == IID_IUnknown) {
      // One identity: IUnknown is always reached through the first interface.
      found = static_cast<IUnknown*>(static_cast<Primary*>(this));
    } else {
      ((found == nullptr && detail::AnswersTo<Interfaces>(inIid)
            ? (found = static_cast<Interfaces*>(this), 0)
            : 0),
       ...);
      if (found == nullptr) found = QueryOtherInterface(inIid);
    }
    if (found == nullptr) return E_NOINTERFACE;
    AddRef();
    *outObject = found;
    return S_OK;
  }

  ULONG AddRef() override { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

  ULONG Release() override {
    ULONG remaining = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) delete this;
    return remaining;
  }

  // The IUnknown of this object's identity.
  IUnknown* Unknown() { return static_cast<IUnknown*>(static_cast<Primary*>(this)); }

protected:
  ComObject() { detail::CountObject(+1); }
  ~ComObject() override { detail::CountObject(-1); }

  // For interfaces not in the list (for example one served by a member object): the pointer to
  // hand out, or null. The caller adds the reference.
  virtual void* QueryOtherInterface(REFIID inIid) { return nullptr; }

private:
  std::atomic<ULONG> mRefCount{1};
};

}  // namespace platform::com
