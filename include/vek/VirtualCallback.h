// Callback objects: small heap objects behind one abstract interface that carry a target (an
// object and a member function, or a free function) and, for the bound forms, a copied value.
// Threads, worker jobs, timers and observers take them instead of bare function pointers.
//
// Ownership: a callback is held in one owning pointer (std::unique_ptr). An operation that takes
// one receives the pointer by value, so the caller's pointer is empty from the call on, whatever
// the operation does; the receiver keeps it or deletes it. Destroying a callback never destroys
// its target. A callback is immutable and not locked: several threads may invoke one at once.
#pragma once

#include "vek/Diagnostics.h"

#include <memory>
#include <new>

namespace vek {

template <class R>
class VirtualCallback {
public:
  virtual ~VirtualCallback() = default;
  // A new callback of the same kind over the same target and a copy of the bound value; null when
  // the allocation fails.
  virtual std::unique_ptr<VirtualCallback<R>> Clone() const = 0;
  virtual R Invoke() = 0;
};

template <class A, class R>
class VirtualCallback1Arg {
public:
  virtual ~VirtualCallback1Arg() = default;
  virtual std::unique_ptr<VirtualCallback1Arg<A, R>> Clone() const = 0;
  virtual R Invoke(A inArg) = 0;
};

namespace detail {

// The check before each call: a callback without a target ends the process.
#define VEK_CALLBACK_CHECK(inCondition, inText) \
  ((void)AssertionFailure(static_cast<bool>(inCondition), "vek/VirtualCallback", __LINE__, inText))

template <class Concrete, class Base>
std::unique_ptr<Base> CloneOf(const Concrete& inSource) {
  return std::unique_ptr<Base>(new (std::nothrow) Concrete(inSource));
}

}  // namespace detail

// Calls R (T::*)() on an object.
template <class T, class R>
class MemberCallback : public VirtualCallback<R> {
public:
  using Function = R (T::*)();
  MemberCallback(T* inObject, Function inFunction) : mObject(inObject), mFunction(inFunction) {}
  std::unique_ptr<VirtualCallback<R>> Clone() const override {
    return detail::CloneOf<MemberCallback, VirtualCallback<R>>(*this);
  }
  R Invoke() override {
    VEK_CALLBACK_CHECK(mObject && mFunction, "obj && func");
    return (mObject->*mFunction)();
  }

private:
  T* mObject;
  Function mFunction;
};

// Calls R (T::*)(P) on an object with a copy of the bound value.
template <class T, class B, class R, class P = B>
class BoundMemberCallback : public VirtualCallback<R> {
public:
  using Function = R (T::*)(P);
  BoundMemberCallback(T* inObject, Function inFunction, const B& inBound)
      : mObject(inObject), mFunction(inFunction), mBound(inBound) {}
  std::unique_ptr<VirtualCallback<R>> Clone() const override {
    return detail::CloneOf<BoundMemberCallback, VirtualCallback<R>>(*this);
  }
  R Invoke() override {
    VEK_CALLBACK_CHECK(mObject && mFunction, "obj && func");
    B copy = mBound;
    return (mObject->*mFunction)(copy);
  }

private:
  T* mObject;
  Function mFunction;
  B mBound;
};

// Calls R (T::*)(A) on an object with the call's argument.
template <class T, class A, class R>
class MemberCallback1Arg : public VirtualCallback1Arg<A, R> {
public:
  using Function = R (T::*)(A);
  MemberCallback1Arg(T* inObject, Function inFunction) : mObject(inObject), mFunction(inFunction) {}
  std::unique_ptr<VirtualCallback1Arg<A, R>> Clone() const override {
    return detail::CloneOf<MemberCallback1Arg, VirtualCallback1Arg<A, R>>(*this);
  }
  R Invoke(A inArg) override {
    VEK_CALLBACK_CHECK(mObject && mFunction, "obj && func");
    return (mObject->*mFunction)(inArg);
  }

private:
  T* mObject;
  Function mFunction;
};

// Calls R (T::*)(P, A) on an object: the bound value first, then the call's argument.
template <class T, class A, class B, class R, class P = B>
class BoundMemberCallback1Arg : public VirtualCallback1Arg<A, R> {
public:
  using Function = R (T::*)(P, A);
  BoundMemberCallback1Arg(T* inObject, Function inFunction, const B& inBound)
      : mObject(inObject), mFunction(inFunction), mBound(inBound) {}
  std::unique_ptr<VirtualCallback1Arg<A, R>> Clone() const override {
    return detail::CloneOf<BoundMemberCallback1Arg, VirtualCallback1Arg<A, R>>(*this);
  }
  R Invoke(A inArg) override {
    VEK_CALLBACK_CHECK(mObject && mFunction, "obj && func");
    B copy = mBound;
    return (mObject->*mFunction)(copy, inArg);
  }

private:
  T* mObject;
  Function mFunction;
  B mBound;
};

// Calls a free function R (*)(P) with a copy of the bound value.
template <class B, class R, class P = B>
class BoundCallback : public VirtualCallback<R> {
public:
  using Function = R (*)(P);
  BoundCallback(Function inFunction, const B& inBound) : mFunc(inFunction), mBound(inBound) {}
  std::unique_ptr<VirtualCallback<R>> Clone() const override {
    return detail::CloneOf<BoundCallback, VirtualCallback<R>>(*this);
  }
  R Invoke() override {
    VEK_CALLBACK_CHECK(mFunc != 0, "mFunc != 0");
    B copy = mBound;
    return mFunc(copy);
  }

private:
  Function mFunc;
  B mBound;
};

// Calls a free function R (*)(P, A): the bound value, then the call's argument.
template <class A, class B, class R, class P = B>
class BoundCallback1Arg : public VirtualCallback1Arg<A, R> {
public:
  using Function = R (*)(P, A);
  BoundCallback1Arg(Function inFunction, const B& inBound) : mFunc(inFunction), mBound(inBound) {}
  std::unique_ptr<VirtualCallback1Arg<A, R>> Clone() const override {
    return detail::CloneOf<BoundCallback1Arg, VirtualCallback1Arg<A, R>>(*this);
  }
  R Invoke(A inArg) override {
    VEK_CALLBACK_CHECK(mFunc, "mFunc");
    B copy = mBound;
    return mFunc(copy, inArg);
  }

private:
  Function mFunc;
  B mBound;
};

// Calls a free function R (*)().
template <class R>
class CallbackNoArg : public VirtualCallback<R> {
public:
  using Function = R (*)();
  explicit CallbackNoArg(Function inFunction) : mFunction(inFunction) {}
  std::unique_ptr<VirtualCallback<R>> Clone() const override {
    return detail::CloneOf<CallbackNoArg, VirtualCallback<R>>(*this);
  }
  R Invoke() override {
    VEK_CALLBACK_CHECK(mFunction, "func");
    return mFunction();
  }

private:
  Function mFunction;
};

#undef VEK_CALLBACK_CHECK

// Creation functions: a new owning pointer, null when the allocation fails.
template <class T, class R>
std::unique_ptr<VirtualCallback<R>> NewMemberCallback(T* inObject, R (T::*inFunction)()) {
  return std::unique_ptr<VirtualCallback<R>>(new (std::nothrow) MemberCallback<T, R>(inObject, inFunction));
}

template <class T, class R, class P, class B>
std::unique_ptr<VirtualCallback<R>> NewBoundMemberCallback(T* inObject, R (T::*inFunction)(P), const B& inBound) {
  return std::unique_ptr<VirtualCallback<R>>(
      new (std::nothrow) BoundMemberCallback<T, B, R, P>(inObject, inFunction, inBound));
}

template <class T, class A, class R>
std::unique_ptr<VirtualCallback1Arg<A, R>> NewMemberCallback1Arg(T* inObject, R (T::*inFunction)(A)) {
  return std::unique_ptr<VirtualCallback1Arg<A, R>>(
      new (std::nothrow) MemberCallback1Arg<T, A, R>(inObject, inFunction));
}

template <class T, class A, class R, class P, class B>
std::unique_ptr<VirtualCallback1Arg<A, R>> NewBoundMemberCallback1Arg(T* inObject, R (T::*inFunction)(P, A),
                                                                      const B& inBound) {
  return std::unique_ptr<VirtualCallback1Arg<A, R>>(
      new (std::nothrow) BoundMemberCallback1Arg<T, A, B, R, P>(inObject, inFunction, inBound));
}

template <class R, class P, class B>
std::unique_ptr<VirtualCallback<R>> NewBoundCallback(R (*inFunction)(P), const B& inBound) {
  return std::unique_ptr<VirtualCallback<R>>(new (std::nothrow) BoundCallback<B, R, P>(inFunction, inBound));
}

template <class A, class R, class P, class B>
std::unique_ptr<VirtualCallback1Arg<A, R>> NewBoundCallback1Arg(R (*inFunction)(P, A), const B& inBound) {
  return std::unique_ptr<VirtualCallback1Arg<A, R>>(
      new (std::nothrow) BoundCallback1Arg<A, B, R, P>(inFunction, inBound));
}

template <class R>
std::unique_ptr<VirtualCallback<R>> NewCallbackNoArg(R (*inFunction)()) {
  return std::unique_ptr<VirtualCallback<R>>(new (std::nothrow) CallbackNoArg<R>(inFunction));
}

}  // namespace vek
