#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/com/ClassTable.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"

using namespace platform::com;

namespace {

class IShape : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("0C7A1E01-0000-4000-8000-00000000A001");
  virtual int Corners() = 0;
};

class IPolygon : public IShape {
public:
  using Base = IShape;
  static constexpr IID kIid = MakeGuid("0C7A1E01-0000-4000-8000-00000000A002");
  virtual int Sides() = 0;
};

class IColoured : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("0C7A1E01-0000-4000-8000-00000000A003");
  virtual int Colour() = 0;
};

class IUnused : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("0C7A1E01-0000-4000-8000-00000000A004");
};

class Square : public ComObject<IPolygon, IColoured> {
public:
  int Corners() override { return 4; }
  int Sides() override { return 4; }
  int Colour() override { return 0xFF0000; }
};

ULONG CountOf(IUnknown* inObject) {
  inObject->AddRef();
  return inObject->Release();
}

TEST(ComObject, QueryInterfaceFollowsTheIdentityRules) {
  long before = LiveObjectCount();
  auto* square = new Square;
  EXPECT_EQ(before + 1, LiveObjectCount());
  EXPECT_EQ(1u, CountOf(square->Unknown()));

  ComPtr<IPolygon> polygon;
  ComPtr<IColoured> coloured;
  ComPtr<IShape> shape;
  ASSERT_EQ(S_OK, QueryInterfaceAs(square->Unknown(), polygon.ReleaseAndGetAddressOf()));
  ASSERT_EQ(S_OK, polygon.As(coloured));
  ASSERT_EQ(S_OK, coloured.As(shape));  // an ancestor's id, through another interface
  EXPECT_EQ(4, shape->Corners());
  EXPECT_EQ(0xFF0000, coloured->Colour());
  EXPECT_EQ(4u, CountOf(square->Unknown()));

  // One identity: IUnknown from every interface is the same pointer.
  ComPtr<IUnknown> fromPolygon, fromColoured;
  ASSERT_EQ(S_OK, polygon.As(fromPolygon));
  ASSERT_EQ(S_OK, coloured.As(fromColoured));
  EXPECT_EQ(fromPolygon.Get(), fromColoured.Get());
  EXPECT_EQ(square->Unknown(), fromPolygon.Get());

  // Unknown interface: E_NOINTERFACE, null output, no reference taken.
  ULONG count = CountOf(square->Unknown());
  void* unused = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, square->QueryInterface(IUnused::kIid, &unused));
  EXPECT_EQ(nullptr, unused);
  EXPECT_EQ(count, CountOf(square->Unknown()));
  EXPECT_EQ(E_POINTER, square->QueryInterface(IID_IUnknown, nullptr));

  square->Release();  // the creation reference
  EXPECT_EQ(before + 1, LiveObjectCount());
  polygon = nullptr;
  coloured = nullptr;
  shape = nullptr;
  fromPolygon = nullptr;
  EXPECT_EQ(before + 1, LiveObjectCount());
  fromColoured.Reset();  // the last reference
  EXPECT_EQ(before, LiveObjectCount());
}

TEST(ComObject, ReferenceCountIsThreadSafe) {
  long before = LiveObjectCount();
  auto* square = new Square;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([square] {
      for (int i = 0; i < 20000; ++i) {
        square->AddRef();
        square->Release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(1u, CountOf(square->Unknown()));
  EXPECT_EQ(0u, square->Release());
  EXPECT_EQ(before, LiveObjectCount());
}

TEST(ComPtr, HoldsExactlyOneReference) {
  auto* square = new Square;
  {
    ComPtr<IPolygon> a = ComPtr<IPolygon>::Adopt(square);
    EXPECT_EQ(1u, CountOf(a.Get()));
    ComPtr<IPolygon> b = a;
    EXPECT_EQ(2u, CountOf(a.Get()));
    ComPtr<IPolygon> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(2u, CountOf(a.Get()));
    c = c;  // self-assignment keeps the reference
    EXPECT_EQ(2u, CountOf(a.Get()));
    IPolygon* raw = nullptr;
    EXPECT_EQ(S_OK, c.CopyTo(&raw));
    EXPECT_EQ(3u, CountOf(a.Get()));
    raw->Release();
    IPolygon* detached = c.Detach();
    EXPECT_EQ(2u, CountOf(a.Get()));
    detached->Release();
  }
  ComPtr<IColoured> none;
  ComPtr<IPolygon> empty;
  EXPECT_EQ(E_POINTER, empty.As(none));
}

const CLSID kSquareClass = MakeGuid("0C7A1E01-0000-4000-8000-00000000C001");

HRESULT CreateSquare(REFIID inIid, void** outObject) {
  auto* square = new Square;
  HRESULT result = square->QueryInterface(inIid, outObject);
  square->Release();
  return result;
}

TEST(ClassTable, CreatesRegisteredClassesByClsid) {
  long before = LiveObjectCount();
  IColoured* coloured = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstanceAs(kSquareClass, &coloured));
  {
    ScopedClassRegistration registration(kSquareClass, CreateSquare);
    ASSERT_EQ(S_OK, CoCreateInstanceAs(kSquareClass, &coloured));
    EXPECT_EQ(0xFF0000, coloured->Colour());
    EXPECT_EQ(1u, CountOf(coloured));
    coloured->Release();
    EXPECT_EQ(before, LiveObjectCount());

    // A failed QueryInterface inside creation frees the new object and gives a null output.
    void* unused = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE,
              CoCreateInstance(kSquareClass, nullptr, CLSCTX_INPROC_SERVER, IUnused::kIid, &unused));
    EXPECT_EQ(nullptr, unused);
    EXPECT_EQ(before, LiveObjectCount());

    auto* outer = new Square;
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              CoCreateInstance(kSquareClass, outer->Unknown(), CLSCTX_ALL, IID_IUnknown, &unused));
    outer->Release();
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(kSquareClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &unused));
    EXPECT_EQ(E_POINTER, CoCreateInstance(kSquareClass, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr));
  }
  EXPECT_FALSE(IsClassRegistered(kSquareClass));
}

TEST(ClassTable, ScopedRegistrationRestoresThePreviousClass) {
  RegisterClass(kSquareClass, [](REFIID, void**) { return E_FAIL; });
  {
    ScopedClassRegistration fake(kSquareClass, CreateSquare);
    IColoured* coloured = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstanceAs(kSquareClass, &coloured));
    coloured->Release();
  }
  void* unused = nullptr;
  EXPECT_EQ(E_FAIL, CoCreateInstance(kSquareClass, nullptr, CLSCTX_ALL, IID_IUnknown, &unused));
  EXPECT_TRUE(UnregisterClass(kSquareClass));
  EXPECT_FALSE(UnregisterClass(kSquareClass));
}

TEST(ClassTable, InitialisationIsCountedPerThread) {
  std::thread([] {
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_SPEED_OVER_MEMORY));
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(S_OK, CoInitialize(nullptr));  // all undone: a new model is fine
    CoUninitialize();
  }).join();
}

}  // namespace
